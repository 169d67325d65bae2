// World against a plain model after random operation sequences: every pair,
// the bodies under a mask and a point, every step of a cast; then handles,
// argument checks and memory.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import { Mask, World, memoryUsage } from './package.mjs';

const INT_MIN = -0x80000000;
const INT_MAX = 0x7fffffff;

// Whether grid b at (bx, by) shares a set pixel with grid a at (ax, ay).
function touch(a, ax, ay, b, bx, by) {
  return model.area(a, b, bx - ax, by - ay) > 0;
}

function coordinate(start, d, n, k) {
  if (n === 0) return start;
  const q = (2n * BigInt(k) * BigInt(Math.abs(d)) + BigInt(n)) / (2n * BigInt(n));
  return d < 0 ? start - Number(q) : start + Number(q);
}

const byHandle = (bodies) => [...bodies.entries()].sort((p, q) => (p[0] < q[0] ? -1 : 1));

function modelPairs(bodies) {
  const list = byHandle(bodies);
  const out = [];
  for (let i = 0; i < list.length; ++i)
    for (let j = i + 1; j < list.length; ++j) {
      const [ha, a] = list[i];
      const [hb, b] = list[j];
      if (a.category & b.collides && b.category & a.collides && touch(a.g, a.x, a.y, b.g, b.x, b.y))
        out.push([ha, hb]);
    }
  return out;
}

function modelCast(bodies, g, x0, y0, x1, y1, filter) {
  const dx = x1 - x0, dy = y1 - y0, n = Math.max(Math.abs(dx), Math.abs(dy));
  for (let k = 0; k <= n; ++k) {
    const px = coordinate(x0, dx, n, k), py = coordinate(y0, dy, n, k);
    for (const [h, b] of byHandle(bodies))
      if (b.category & filter && touch(b.g, b.x, b.y, g, px, py)) {
        const free = k ? { x: coordinate(x0, dx, n, k - 1), y: coordinate(y0, dy, n, k - 1) } : null;
        return { body: h, step: k, x: px, y: py, free };
      }
  }
  return null;
}

function modelSweep(bodies, g, x0, y0, x1, y1, filter) {
  const at = model.sweepPositions(x0, y0, x1, y1);
  for (let j = 0; j < at.length; ++j)
    for (const [h, b] of byHandle(bodies))
      if (b.category & filter && touch(b.g, b.x, b.y, g, at[j].x, at[j].y))
        return { body: h, step: j, x: at[j].x, y: at[j].y, free: j ? at[j - 1] : null };
  return null;
}

test('random operation sequences match the model', () => {
  let seed = 16;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const sizes = [[1, 1], [31, 5], [32, 32], [33, 17], [64, 64], [65, 40], [20, 0], [300, 60], [9, 260]];
  const grids = sizes.map(([w, h], i) => model.random(w, h, 7 + i, [0.5, 0.05, 1, 0][i % 4]));
  const masks = grids.map(model.toMask);
  const world = new World();
  const bodies = new Map();
  const position = () => {
    const r = rnd(10);
    return r === 0 ? INT_MAX - rnd(300) : r === 1 ? INT_MIN + rnd(300) : rnd(500) - 100;
  };
  try {
    for (let op = 0; op < 160; ++op) {
      const r = rnd(10);
      if (bodies.size === 0 || r < 3) {
        const m = rnd(masks.length);
        const b = { m, g: grids[m], x: position(), y: position(), category: 1 + rnd(3), collides: 1 + rnd(3) };
        const h = world.add(masks[m], b.x, b.y, b.category, b.collides, BigInt(op));
        assert.ok(!bodies.has(h) && h !== 0n);
        bodies.set(h, b);
      } else {
        const keys = [...bodies.keys()];
        const h = keys[rnd(keys.length)];
        const b = bodies.get(h);
        if (r < 6) {
          b.x = position();
          b.y = position();
          assert.ok(world.move(h, b.x, b.y));
        } else if (r === 6) {
          b.m = rnd(masks.length);
          b.g = grids[b.m];
          assert.ok(world.setMask(h, masks[b.m]));
        } else if (r === 7 && b.g.h > 0) {
          const g = b.g, x = rnd(g.w), y = rnd(g.h);
          const w = 1 + rnd(g.w - x), hh = 1 + rnd(g.h - y), v = rnd(2) === 1;
          for (let j = y; j < y + hh; ++j)
            for (let i = x; i < x + w; ++i) {
              g.set(i, j, v);
              if (v) masks[b.m].setBit(i, j);
              else masks[b.m].clearBit(i, j);
            }
          for (const [o, ob] of bodies) if (ob.m === b.m) assert.ok(world.maskChanged(o, x, y, w, hh));
        } else if (r === 8) {
          assert.ok(world.remove(h));
          assert.ok(!world.remove(h) && world.position(h) === null);
          bodies.delete(h);
        } else {
          b.category = rnd(4);
          b.collides = rnd(4);
          assert.ok(world.setFilter(h, b.category, b.collides));
        }
      }
      if (op % 10 === 9) {
        assert.deepEqual(world.pairs(), modelPairs(bodies));
        const m = rnd(masks.length), x = rnd(400) - 50, y = rnd(400) - 50;
        const filter = [1, 2, 3, 0xffffffff][rnd(4)];
        const sorted = byHandle(bodies);
        assert.deepEqual(
          world.query(masks[m], x, y, filter),
          sorted.filter(([, b]) => b.category & filter && touch(b.g, b.x, b.y, grids[m], x, y)).map(([h]) => h),
        );
        assert.deepEqual(
          world.at(x, y, filter),
          sorted
            .filter(([, b]) => b.category & filter && x - b.x >= 0 && x - b.x < b.g.w && y - b.y >= 0 &&
              y - b.y < b.g.h && b.g.get(x - b.x, y - b.y))
            .map(([h]) => h),
        );
        const x1 = x + rnd(161) - 80, y1 = y + rnd(161) - 80;
        assert.deepEqual(world.cast(masks[m], x, y, x1, y1, filter), modelCast(bodies, grids[m], x, y, x1, y1, filter));
        assert.deepEqual(world.sweep(masks[m], x, y, x1, y1, filter), modelSweep(bodies, grids[m], x, y, x1, y1, filter));
      }
    }
    assert.equal(world.size, bodies.size);
  } finally {
    world.free();
    for (const m of masks) m.free();
  }
});

test('handles, argument checks and memory', () => {
  const before = memoryUsage().heapUsed;
  const m = new Mask(8, 8);
  m.fill();
  const world = new World();
  const a = world.add(m, 0, 0, 1, 1, 2n ** 64n - 1n);
  const b = world.add(m, 4, 4);
  assert.deepEqual(world.pairs(), [[a, b]]);
  assert.equal(world.user(a), 2n ** 64n - 1n);
  assert.deepEqual(world.position(b), { x: 4, y: 4 });
  assert.equal(world.mask(a), m);
  assert.ok(world.remove(a) && !world.remove(a));
  // 0n and a removed body's handle name no body.
  for (const gone of [0n, a]) {
    assert.equal(world.move(gone, 0, 0), false);
    assert.equal(world.position(gone), null);
    assert.equal(world.mask(gone), null);
  }
  assert.notEqual(world.add(m, 0, 0), a);
  assert.throws(() => world.add(m, 2 ** 31, 0), RangeError);
  assert.throws(() => world.add(m, 0, 0, -1), RangeError);
  assert.throws(() => world.add({}, 0, 0), TypeError);
  assert.throws(() => world.add(m, 0, 0, 1, 1, -1n), TypeError);
  const hit = world.cast(m, 100, 4, -100, 4);
  assert.equal(hit.body, b);
  assert.deepEqual([hit.x, hit.y, hit.free], [11, 4, { x: 12, y: 4 }]);
  assert.equal(world.cast(m, 0, 100, 0, 200), null);
  world.free();
  assert.ok(world.freed);
  assert.throws(() => world.pairs(), Error);
  m.free();
  assert.equal(memoryUsage().heapUsed, before);
});

// Every method that takes a handle, called with it.
function handleCalls(m) {
  return {
    remove: (w, h) => w.remove(h),
    move: (w, h) => w.move(h, 5, 5),
    setMask: (w, h) => w.setMask(h, m),
    maskChanged: (w, h) => w.maskChanged(h),
    setFilter: (w, h) => w.setFilter(h, 1, 1),
    position: (w, h) => w.position(h),
    user: (w, h) => w.user(h),
    mask: (w, h) => w.mask(h),
  };
}

test('a handle of the wrong kind or out of range throws in every method, and changes nothing', () => {
  const m = new Mask(4, 4);
  m.fill();
  const world = new World();
  try {
    const a = world.add(m, 0, 0);
    const b = world.add(m, 2, 2);
    // [what, handle, error class]
    const bad = [
      ['the handle as a Number', Number(a), TypeError],
      ['the handle as a string', String(a), TypeError],
      ['a Number that is no handle', 1.5, TypeError],
      ['null', null, TypeError],
      ['undefined', undefined, TypeError],
      ['an object', { a }, TypeError],
      ['a negative BigInt', -1n, RangeError],
      ['a BigInt beyond 64 bits', 2n ** 64n + a, RangeError],
    ];
    for (const [method, call] of Object.entries(handleCalls(m)))
      for (const [what, h, kind] of bad)
        assert.throws(() => call(world, h), kind, `${method} with ${what}`);
    assert.deepEqual([world.position(a), world.position(b)], [{ x: 0, y: 0 }, { x: 2, y: 2 }]);
    assert.deepEqual(world.pairs(), [[a, b]]);
    assert.equal(world.size, 2);
  } finally {
    world.free();
    m.free();
  }
});

test('a freed world throws in every method, whatever it is given', () => {
  const m = new Mask(4, 4);
  const world = new World();
  const a = world.add(m, 0, 0);
  world.free();
  world.free(); // a second free does nothing
  assert.ok(world.freed);
  const calls = {
    ...handleCalls(m),
    size: (w) => w.size,
    add: (w) => w.add(m, 0, 0),
    pairs: (w) => w.pairs(),
    query: (w) => w.query(m, 0, 0),
    at: (w) => w.at(0, 0),
    cast: (w) => w.cast(m, 0, 0, 9, 9),
    sweep: (w) => w.sweep(m, 0, 0, 9, 9),
    moveMany: (w) => w.moveMany(new BigUint64Array(0), new Int32Array(0), new Int32Array(0)),
    snapshot: (w) => w.snapshot(),
    restore: (w) => w.restore({ bytes: new Uint8Array(48), masks: new Map() }),
    hash: (w) => w.hash(),
  };
  for (const [method, call] of Object.entries(calls))
    for (const h of [a, 0n, 'x'])
      assert.throws(() => call(world, h), (e) => e.constructor === Error && /world has been freed/.test(e.message),
        `${method} of a freed world`);
  m.free();
});

// A world of sprites and a terrain, one body removed.
function smallWorld() {
  const sprite = new Mask(12, 8);
  sprite.fill();
  const terrain = new Mask(300, 40);
  for (let x = 0; x < 300; ++x) terrain.setBit(x, 30 + (x % 10));
  const w = new World();
  const bodies = [];
  for (let k = 0; k < 10; ++k) bodies.push(w.add(sprite, 9 * k, 5 * k, 1, U32, BigInt(k)));
  bodies.push(w.add(terrain, -5, 20));
  w.remove(bodies[3]);
  return { w, bodies, sprite, terrain };
}
const U32 = 0xffffffff;

test('moveMany is one move each; a handle not live moves nothing; its arrays are checked', () => {
  const a = smallWorld(), b = smallWorld();
  const live = a.bodies.filter((h) => h !== a.bodies[3]);
  let seed = 9;
  const r = { below: (k) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % k };
  const n = 40;
  const hs = new BigUint64Array(n), xs = new Int32Array(n), ys = new Int32Array(n);
  for (let i = 0; i < n; ++i) {
    hs[i] = live[r.below(live.length)];
    xs[i] = r.below(400) - 100;
    ys[i] = r.below(400) - 100;
  }
  assert.equal(a.w.moveMany(hs, xs, ys), true);
  for (let i = 0; i < n; ++i) assert.ok(b.w.move(hs[i], xs[i], ys[i]));
  assert.equal(a.w.hash(), b.w.hash());
  assert.deepEqual(a.w.pairs(), b.w.pairs());
  const before = a.w.hash();
  hs[7] = a.bodies[3];
  assert.equal(a.w.moveMany(hs, xs, ys), false);
  assert.equal(a.w.hash(), before);
  assert.throws(() => a.w.moveMany([1n], xs, ys), TypeError);
  assert.throws(() => a.w.moveMany(hs, new Float64Array(n), ys), TypeError);
  assert.throws(() => a.w.moveMany(hs, xs, new Int32Array(n - 1)), RangeError);
  for (const s of [a, b]) {
    s.w.free();
    s.sprite.free();
    s.terrain.free();
  }
});

test('snapshot and restore: the same pairs, handles and hash; a malformed one is refused', () => {
  const { w, bodies, sprite, terrain } = smallWorld();
  const s = w.snapshot();
  assert.equal(s.bytes.length, 48 + 48 * 11);
  const h = w.hash(), pairs = w.pairs();
  assert.notEqual(w.hash(true), h);
  const later = [0, 1, 2].map((k) => w.add(sprite, k, k));
  w.move(bodies[0], 500, 500);
  w.remove(bodies[1]);
  w.restore(s);
  assert.equal(w.hash(), h);
  assert.deepEqual(w.pairs(), pairs);
  assert.equal(w.mask(bodies[1]), sprite);
  assert.equal(w.mask(later[0]), null);
  assert.deepEqual([0, 1, 2].map((k) => w.add(sprite, k, k)), later);
  const other = new World();
  other.restore(s);
  assert.deepEqual(other.pairs(), pairs);
  // Every cut and every changed byte is refused, the world unchanged.
  const now = other.hash();
  for (let n = 0; n < s.bytes.length; n += 7)
    assert.throws(() => other.restore({ bytes: s.bytes.subarray(0, n), masks: s.masks }), /malformed/);
  const bad = s.bytes.slice();
  bad[100] ^= 4;
  assert.throws(() => other.restore({ bytes: bad, masks: s.masks }), /malformed/);
  assert.equal(other.hash(), now);
  assert.throws(() => other.restore(s.bytes), TypeError);
  // The masks of a snapshot's bodies cannot be freed while a world uses them.
  assert.throws(() => sprite.free(), /still used/);
  w.free();
  other.free();
  sprite.free();
  terrain.free();
});
