// The TypeScript declarations, used as a game would use them; tsc --strict
// must accept this file, and each @ts-expect-error line must be an error.
import { Mask, STRIPE_BITS, implementation, memoryUsage, type Point, type Rect } from '../src/index.js';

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
const text: string = ship.toString() + implementation() + STRIPE_BITS;
const used: number = memoryUsage().heapUsed + end + area + words.length + text.length + (met ? 1 : 0);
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
for (const m of [ship, rock, mask, again, pixels, ...parts]) m.free();
