// Masks release what they take: a million made and freed leave the module's
// heap where it was, whichever operation made them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Mask, memoryUsage } from './package.mjs';

test('a million masks made and freed leave the heap where it was', () => {
  const sprite = new Mask(40, 30);
  sprite.fill();
  const rgba = new Uint8ClampedArray(8 * 8 * 4).fill(200);
  const pbm = sprite.toPBM();
  const makers = [
    (i) => new Mask(1 + (i % 97), i % 45),
    () => sprite.clone(),
    (i) => sprite.scale(1 + (i % 50), 1 + (i % 20)),
    (i) => sprite.flip(i & 1, i & 2),
    (i) => sprite.overlapMask(sprite, i % 50 - 25, i % 30 - 15),
    () => Mask.fromImageData({ width: 8, height: 8, data: rgba }),
    () => Mask.fromPBM(pbm),
  ];
  const before = memoryUsage();
  const live = [];
  for (let i = 0; i < 1_000_000; ++i) {
    live.push(makers[i % makers.length](i));
    // Some masks live a while, so blocks of many sizes are in use at once.
    if (live.length > 64 || i % 3 === 0) live.shift().free();
  }
  for (const m of live) m.free();
  const after = memoryUsage();
  assert.equal(after.heapUsed, before.heapUsed);
  // Freed blocks are reused: the memory grew by at most a little.
  assert.ok(after.heapSize - before.heapSize <= 1 << 20, `grew ${after.heapSize - before.heapSize} bytes`);
  sprite.free();
});

test('masks that grow the memory stay valid, and their memory comes back', () => {
  const before = memoryUsage().heapUsed;
  const small = new Mask(33, 2);
  small.setBit(32, 1);
  const big = [];
  for (let i = 0; i < 4; ++i) big.push(new Mask(4096, 4096)); // 2 MiB each
  const huge = new Mask(32 * 1024, 8192); // 32 MiB: the memory grows
  huge.draw(small, 100, 100);
  assert.equal(huge.count(), 1);
  assert.equal(small.getBit(32, 1), true);
  assert.deepEqual(huge.overlapPos(small, 100, 100), { x: 132, y: 101 });
  for (const m of [huge, small, ...big]) m.free();
  assert.equal(memoryUsage().heapUsed, before);
});

test('the FinalizationRegistry releases masks that were dropped without free()', async (t) => {
  if (typeof globalThis.gc !== 'function') {
    t.skip('needs node --expose-gc');
    return;
  }
  const before = memoryUsage().heapUsed;
  (() => {
    for (let i = 0; i < 1000; ++i) new Mask(256, 256);
  })();
  assert.ok(memoryUsage().heapUsed > before);
  for (let round = 0; round < 50 && memoryUsage().heapUsed > before; ++round) {
    globalThis.gc();
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal(memoryUsage().heapUsed, before);
});

test('an overlap area beyond 2^31 - 1 pixels is counted exactly', () => {
  // Two masks of 2^31 + 2^16 pixels each (256 MiB apiece).
  const a = new Mask(65536, 32769);
  const b = new Mask(65536, 32769);
  try {
    a.fill();
    b.fill();
    assert.equal(a.overlapArea(b, 0, 0), 2 ** 31 + 2 ** 16);
    assert.equal(a.overlapArea(b, 65535, 0), 32769);
    assert.equal(a.overlapArea(b, 0, -1), 2 ** 31);
    assert.equal(a.count(), 2 ** 31 + 2 ** 16);
  } finally {
    a.free();
    b.free();
  }
});

test('Symbol.dispose, what `using` calls, frees a mask and a world', async () => {
  const { World } = await import('./package.mjs').then((m) => m.default);
  const before = memoryUsage().heapUsed;
  const ship = new Mask(8, 8);
  const world = new World();
  world.add(ship, 0, 0);
  world[Symbol.dispose]();
  ship[Symbol.dispose]();
  assert.deepEqual([world.freed, ship.freed], [true, true]);
  assert.equal(memoryUsage().heapUsed, before);
});

test('labels that a 32-bit module cannot hold are refused, and the heap stays whole', () => {
  // 2^30 pixels (128 MiB of mask) need 4 GiB of labels: 4 * 2^30 bytes wrap
  // to 0 in the module's 32-bit size_t.
  const before = memoryUsage().heapUsed;
  const big = new Mask(1 << 15, 1 << 15);
  try {
    big.setBit(12345, 23456);
    const held = memoryUsage().heapUsed;
    assert.throws(() => big.label(), (e) => e instanceof RangeError && /labels of a 32768 x 32768 mask/.test(e.message));
    assert.equal(memoryUsage().heapUsed, held);
    assert.equal(big.count(), 1);
    assert.deepEqual(big.components(4), [{ count: 1, x: 12345, y: 23456, width: 1, height: 1, cx: 12345, cy: 23456 }]);
  } finally {
    big.free();
  }
  assert.equal(memoryUsage().heapUsed, before);
  // The heap still serves: a small label image is right.
  const small = new Mask(3, 2);
  small.setBit(2, 1);
  assert.deepEqual([...small.label().labels], [0, 0, 0, 0, 0, 1]);
  small.free();
});

test('a World dropped without free() lets go of its masks when collected', async (t) => {
  if (typeof globalThis.gc !== 'function') {
    t.skip('needs node --expose-gc');
    return;
  }
  const { World } = await import('./package.mjs').then((m) => m.default);
  const ship = new Mask(8, 8);
  (() => {
    const world = new World();
    world.add(ship, 0, 0);
  })();
  assert.throws(() => ship.free(), /World body/);
  for (let round = 0; round < 50; ++round) {
    globalThis.gc();
    await new Promise((r) => setTimeout(r, 10));
    try {
      ship.free();
      break;
    } catch {
      // not collected yet
    }
  }
  assert.equal(ship.freed, true);
});
