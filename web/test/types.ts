// The TypeScript declarations, used as a game would use them; tsc --strict
// must accept this file, and each @ts-expect-error line must be an error.
// types.mjs checks it in a project that has the staged package installed.
import {
  Mask, STRIPE_BITS, TOUCH_BOTTOM, World, implementation, memoryUsage, version, type CastHit, type Contact,
  type Point, type Rect,
} from 'pelmap';

const ship: Mask = new Mask(70, 50);
const rock = Mask.fromImageData({ width: 2, height: 2, data: new Uint8ClampedArray(16) }, 3, 127);
const hit: Point | null = ship.overlapPos(rock, 10, -10);
const area: number = ship.overlapArea(rock, hit ? hit.x : 0, 0);
const met: boolean = ship.overlap(rock, 1, 2);
const box: Rect | null = ship.boundingRect();
const parts: Mask[] = [ship.overlapMask(rock, 0, 0), ship.scale(10, 10), ship.flip(true, false), ship.clone()];
ship.draw(rock, 3, 4);
ship.erase(rock, 3, 4);
const pbm: Uint8Array = ship.toPBM();
const { mask, end } = Mask.readPBM(pbm, 0);
const again: Mask = Mask.fromPBM(pbm.buffer);
const pixels = Mask.fromPixels(new Uint8Array(8), 2, 2, 4, 2, 1, 0);
const words: Uint32Array = ship.words();
const text: string = ship.toString() + implementation() + version() + STRIPE_BITS;
const stripe: 32 = STRIPE_BITS;
const used: number = memoryUsage().heapUsed + end + area + words.length + text.length + stripe + (met ? 1 : 0);
ship.setBit(1, 1);
if (ship.getBit(1, 1) && !ship.freed && ship.check() && box && used > 0) ship.clearBit(1, 1);
ship.print();
const n: number = ship.count() + ship.width + ship.height;
// @ts-expect-error offsets are numbers
ship.overlap(rock, '1', 0);
// @ts-expect-error b is a Mask
ship.overlapArea({}, 0, 0);
// @ts-expect-error width is read only
ship.width = n;
// Collision response and motion.
const touch: Contact | null = ship.contact(rock, 1, 1);
const out = ship.pushOut(rock, 1, 1, 8);
const steps: number = ship.pushOutAlong(rock, 1, 1, 0, -1, 8);
const shot: CastHit | null = ship.cast(rock, 0, 0, 100, 20);
const moved = ship.move(rock, 0, 0, 5, 1, 2);
const onGround: boolean = (moved.sides & TOUCH_BOTTOM) !== 0;
const map: Mask = ship.placementMap(rock);
if (touch && out && shot?.free && onGround) console.log(touch.nx, out.dx, shot.free.x, steps, moved.x);
// @ts-expect-error the cast's endpoints are numbers
ship.cast(rock, 0, 0, '1', 0);
// Images are RGBA bytes.
// @ts-expect-error floats are no pixels
Mask.fromImageData({ width: 1, height: 1, data: new Float32Array(4) });
// Shape analysis: connectivity is 4 or 8.
const counted: number = ship.components(4).length + ship.label(8).count + ship.removeSmallComponents(2, 4);
// @ts-expect-error connectivity is 4 or 8
ship.components(6);
// @ts-expect-error connectivity is 4 or 8
ship.label(5);
// @ts-expect-error connectivity is 4 or 8
ship.componentAt(0, 0, 2);
// World handles are BigInts.
const world = new World();
const body: bigint = world.add(ship, 0, 0);
const moved2: boolean = world.move(body, 1, 1) && counted >= 0;
// @ts-expect-error a handle is a BigInt
world.move(Number(body), 1, 1);
if (moved2) world.remove(body);
world.free();
for (const m of [ship, rock, mask, again, pixels, map, ...parts]) m.free();
