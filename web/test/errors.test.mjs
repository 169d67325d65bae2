// Bad arguments throw JavaScript errors with the reason, before anything
// reaches the library, and leave the module's memory as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Mask, memoryUsage } from './package.mjs';

const INT_MIN = -0x80000000;
const INT_MAX = 0x7fffffff;

test('every bad argument throws the right error and allocates nothing', () => {
  const a = new Mask(40, 10);
  const b = new Mask(33, 3);
  const freed = new Mask(2, 2);
  freed.free();
  const rgba = new Uint8ClampedArray(2 * 2 * 4);
  const image = { width: 2, height: 2, data: rgba };
  // [what, call, error class, message]
  const cases = [
    ['width not an integer', () => new Mask(1.5, 2), TypeError, /width must be an integer, not 1.5/],
    ['width a string', () => new Mask('3', 2), TypeError, /width must be an integer, not "3"/],
    ['height missing', () => new Mask(3), TypeError, /height must be an integer, not undefined/],
    ['width NaN', () => new Mask(NaN, 2), TypeError, /width/],
    ['width zero', () => new Mask(0, 2), RangeError, /width must be at least 1, not 0/],
    ['height negative', () => new Mask(2, -1), RangeError, /height must not be negative/],
    ['width beyond int', () => new Mask(2 ** 31, 1), RangeError, /width must fit a 32-bit/],
    ['too large to allocate', () => new Mask(INT_MAX, INT_MAX), RangeError, /cannot allocate a 2147483647 x 2147483647 mask/],
    ['b not a mask', () => a.overlap({}, 0, 0), TypeError, /b must be a Mask, not Object/],
    ['b null', () => a.overlapArea(null, 0, 0), TypeError, /b must be a Mask, not null/],
    ['b a number', () => a.overlapPos(12, 0, 0), TypeError, /b must be a Mask, not 12/],
    ['b forged', () => a.overlap(Object.create(Mask.prototype), 0, 0), TypeError, /private|Mask/],
    ['b freed', () => a.overlapArea(freed, 0, 0), Error, /b has been freed/],
    ['this freed', () => freed.overlapArea(a, 0, 0), Error, /this mask has been freed/],
    ['freed count', () => freed.count(), Error, /has been freed/],
    ['freed getBit', () => freed.getBit(0, 0), Error, /has been freed/],
    ['freed words', () => freed.words(), Error, /has been freed/],
    ['freed toPBM', () => freed.toPBM(), Error, /has been freed/],
    ['xoffset beyond int', () => a.overlap(b, INT_MAX + 1, 0), RangeError, /xoffset must fit a 32-bit/],
    ['yoffset below int', () => a.overlapArea(b, 0, INT_MIN - 1), RangeError, /yoffset must fit/],
    ['offset a float', () => a.overlapPos(b, 0.5, 0), TypeError, /xoffset must be an integer/],
    ['offset a bigint', () => a.draw(b, 1n, 0), TypeError, /xoffset must be an integer, not 1/],
    ['offset Infinity', () => a.erase(b, 0, Infinity), TypeError, /yoffset must be an integer/],
    ['draw into itself', () => a.draw(a, 0, 0), Error, /another mask than this one/],
    ['erase out of itself', () => a.erase(a, 1, 1), Error, /another mask than this one/],
    ['pixel left of the mask', () => a.getBit(-1, 0), RangeError, /pixel \(-1, 0\) is outside the 40 x 10 mask/],
    ['pixel below the mask', () => a.setBit(0, 10), RangeError, /outside/],
    ['pixel right of the mask', () => a.clearBit(40, 0), RangeError, /outside/],
    ['pixel x a float', () => a.setBit(0.5, 0), TypeError, /x must be an integer/],
    ['scale beyond memory', () => a.scale(INT_MAX, INT_MAX), RangeError, /cannot allocate a 2147483647 x 2147483647 mask/],
    ['scale size a float', () => a.scale(2.5, 2), TypeError, /width must be an integer/],
    ['imageData missing', () => Mask.fromImageData(undefined), TypeError, /imageData must be an ImageData/],
    ['imageData short', () => Mask.fromImageData({ width: 3, height: 2, data: rgba }), RangeError, /holds 16 bytes, not 4 \* 3 \* 2/],
    ['imageData data not bytes', () => Mask.fromImageData({ width: 1, height: 1, data: [0, 0, 0, 0] }), TypeError, /imageData.data must be a Uint8ClampedArray or a Uint8Array, not Array/],
    ['imageData data floats', () => Mask.fromImageData({ width: 1, height: 1, data: new Float32Array(1) }), TypeError, /imageData.data must be .*, not Float32Array/],
    ['imageData data 16-bit', () => Mask.fromImageData({ width: 1, height: 1, data: new Uint16Array(2) }), TypeError, /not Uint16Array/],
    ['imageData data a DataView', () => Mask.fromImageData({ width: 1, height: 1, data: new DataView(new ArrayBuffer(4)) }), TypeError, /not DataView/],
    ['imageData data a buffer', () => Mask.fromImageData({ width: 1, height: 1, data: new ArrayBuffer(4) }), TypeError, /not ArrayBuffer/],
    ['channel outside the pixel', () => Mask.fromImageData(image, 4, 0), RangeError, /channel/],
    ['channel negative', () => Mask.fromImageData(image, -1, 0), RangeError, /channel/],
    ['threshold a float', () => Mask.fromImageData(image, 3, 0.5), TypeError, /threshold must be an integer/],
    ['pixels short', () => Mask.fromPixels(new Uint8Array(7), 3, 2, 5, 1, 0, 0), RangeError, /pixels holds 7 bytes; 3 x 2 at pitch 5 needs 8/],
    ['pixels far too short', () => Mask.fromPixels(new Uint8Array(4), 1000, 1000, 4000, 4, 3, 0), RangeError, /holds 4 bytes/],
    ['pitch below the row', () => Mask.fromPixels(new Uint8Array(64), 4, 2, 3, 1, 0, 0), RangeError, /pitch/],
    ['bytes per pixel zero', () => Mask.fromPixels(new Uint8Array(64), 4, 2, 8, 0, 0, 0), RangeError, /bytes/],
    ['pixels width zero', () => Mask.fromPixels(new Uint8Array(64), 0, 2, 8, 1, 0, 0), RangeError, /w|width/],
    ['pixels not bytes', () => Mask.fromPixels('abcd', 1, 1, 4, 4, 3, 0), TypeError, /pixels must be an ArrayBuffer/],
    ['PBM garbage', () => Mask.fromPBM(new Uint8Array([1, 2, 3])), Error, /cannot read PBM: /],
    ['PBM empty', () => Mask.fromPBM(new Uint8Array(0)), Error, /cannot read PBM: \S/],
    ['PBM truncated', () => Mask.fromPBM(new TextEncoder().encode('P4 64 64\n\x00\x00')), Error, /cannot read PBM: /],
    ['PBM too large', () => Mask.fromPBM(new TextEncoder().encode('P4 2000000000 2000000000\n')), Error, /cannot read PBM: /],
    ['PBM not bytes', () => Mask.fromPBM('P1 1 1 1'), TypeError, /bytes must be an ArrayBuffer/],
    ['PBM offset outside', () => Mask.readPBM(new Uint8Array(3), 4), RangeError, /offset 4 is outside the 3 bytes/],
  ];
  const before = memoryUsage().heapUsed;
  for (const [what, call, kind, message] of cases) {
    assert.throws(call, (e) => e instanceof kind && message.test(e.message), what);
    assert.equal(memoryUsage().heapUsed, before, `${what} left memory allocated`);
  }
  // The masks are unharmed.
  assert.equal(a.count(), 0);
  assert.equal(b.count(), 0);
  a.free();
  b.free();
  freed.free(); // a second free does nothing
});

test('a mask that World bodies use cannot be freed until they let go', async () => {
  const { World } = await import('./package.mjs').then((m) => m.default);
  const world = new World();
  const ship = new Mask(8, 8);
  const other = new Mask(4, 4);
  ship.fill();
  const a = world.add(ship, 0, 0);
  const b = world.add(ship, 20, 0);
  assert.throws(() => ship.free(), /still used by 2 World bodies; remove them first/);
  world.remove(a);
  assert.throws(() => ship.free(), /still used by 1 World body/);
  assert.equal(world.setMask(b, other), true); // the body lets go of ship, takes other
  ship.free();
  assert.throws(() => other.free(), /still used by 1 World body/);
  world.free(); // a freed world lets go of every mask
  other.free();
  assert.equal(other.freed, true);
});
