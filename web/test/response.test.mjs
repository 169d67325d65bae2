// Collision response and motion through the JavaScript API, each against
// the same answer found with overlap() alone: the shapes the C tests check
// pixel for pixel, here to show the arguments and results cross intact.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import pelmap, { Mask } from './package.mjs';

function disc(d) {
  return model.grid(d, d, (x, y) => (2 * x + 1 - d) ** 2 + (2 * y + 1 - d) ** 2 <= d * d);
}

function withMasks(grids, f) {
  const masks = grids.map(model.toMask);
  try {
    f(...masks);
  } finally {
    for (const m of masks) m.free();
  }
}

const terrain = model.grid(97, 40, (x, y) => y >= 30 || x + y >= 100 || (x >= 40 && x < 43 && y >= 10));

test('contact: floor normal, count and centroid', () => {
  withMasks([model.grid(70, 20, (x, y) => y >= 10), model.grid(5, 5, () => true)], (floor, box) => {
    assert.equal(floor.contact(box, 30, 20), null);
    const c = floor.contact(box, 30, 7);
    assert.deepEqual(c, { count: 10, x: 32, y: 10.5, nx: 0, ny: -1 });
  });
});

test('pushOut and pushOutAlong agree with searching by overlap()', () => {
  withMasks([terrain, disc(9)], (a, b) => {
    for (let yo = -10; yo < 45; yo += 3)
      for (let xo = -10; xo < 100; xo += 4) {
        const got = a.pushOut(b, xo, yo, 6);
        let want = null;
        for (let dy = -6; dy <= 6; ++dy)
          for (let dx = -6; dx <= 6; ++dx) {
            const d = dx * dx + dy * dy;
            if (d > 36 || a.overlap(b, xo + dx, yo + dy)) continue;
            if (!want || d < want.d) want = { d, dx, dy };
          }
        assert.deepEqual(got, want && { dx: want.dx, dy: want.dy }, `at (${xo}, ${yo})`);
        let k = 0;
        while (k <= 20 && a.overlap(b, xo, yo - k)) ++k;
        assert.equal(a.pushOutAlong(b, xo, yo, 0, -1, 20), k > 20 ? -1 : k, `at (${xo}, ${yo})`);
      }
    assert.equal(a.pushOut(b, 50, 35, -1), null);
    assert.throws(() => a.pushOut(b, 0, 0, 2 ** 31), RangeError);
  });
});

test('cast: the first hit of stepping the points, and the free point before it', () => {
  withMasks([terrain, disc(5)], (a, b) => {
    assert.equal(a.cast(b, -20, 0, 30, -15), null);
    const hit = a.cast(b, 0, 0, 90, 20);
    assert.ok(hit && hit.step > 0);
    assert.equal(a.overlap(b, hit.x, hit.y), true);
    assert.equal(a.overlap(b, hit.free.x, hit.free.y), false);
    // Point k of (0, 0) -> (90, 20) is (k, round(2k / 9)).
    assert.equal(hit.x, hit.step);
    assert.equal(hit.y, Math.round((2 * hit.step) / 9));
    for (let k = 0; k < hit.step; ++k) assert.equal(a.overlap(b, k, Math.round((2 * k) / 9)), false);
    assert.deepEqual(a.cast(b, 50, 35, 60, 35), { step: 0, x: 50, y: 35, free: null });
    const far = a.cast(b, -0x80000000, 10, 0x7fffffff, 10);
    assert.ok(far && far.free && far.x === far.free.x + 1);
  });
});

test('sweep: the corners of diagonal steps too, as stepping its positions gives', () => {
  // The wall (i, 10 - i) touches itself only at corners: a 1 x 1 cast
  // slips through, the sweep stops at it.
  withMasks([model.grid(12, 12, (x, y) => x + y === 10 && x <= 10), model.grid(1, 1, () => true)], (a, dot) => {
    assert.equal(a.cast(dot, 0, 1, 10, 11), null);
    assert.deepEqual(a.sweep(dot, 0, 1, 10, 11), { step: 9, x: 5, y: 5, free: { x: 4, y: 5 } });
  });
  withMasks([terrain, disc(5)], (a, b) => {
    for (const [x1, y1] of [[90, 20], [-30, 40], [37, 41], [0, 60]]) {
      const at = model.sweepPositions(40, 0, x1, y1);
      const j = at.findIndex((p) => a.overlap(b, p.x, p.y));
      const want = j < 0 ? null : { step: j, x: at[j].x, y: at[j].y, free: j ? at[j - 1] : null };
      assert.deepEqual(a.sweep(b, 40, 0, x1, y1), want, `to (${x1}, ${y1})`);
    }
    assert.throws(() => a.sweep(b, 0, 0, 2 ** 31, 0), RangeError);
  });
});

test('move: up the slope, against the wall, stuck inside', () => {
  withMasks([terrain, model.grid(4, 6, () => true)], (a, b) => {
    // The pillar at x = 40 is too high to climb; the slope from x = 70 is not.
    assert.deepEqual(a.move(b, 0, 24, 90, 3, 1),
      { x: 36, y: 24, sides: pelmap.TOUCH_RIGHT | pelmap.TOUCH_BOTTOM });
    const r = a.move(b, 44, 24, 45, 0, 1);
    assert.deepEqual(r, { x: 89, y: 2, sides: 0 }); // its corner on the slope: 92 + 7 < 100
    assert.equal(a.overlap(b, r.x, r.y), false);
    assert.deepEqual(a.move(b, 10, 35, 5, 5, 1), { x: 10, y: 35, sides: pelmap.STUCK });
    assert.deepEqual(a.move(b, 0, 24, 0, 100, 0), { x: 0, y: 24, sides: pelmap.TOUCH_BOTTOM });
    // Down the slope x + y >= 100: 4 px left of x = 80 is 4 px lower.
    assert.deepEqual(a.move(b, 80, 11, -4, 0, 1, 4), { x: 76, y: 15, sides: pelmap.TOUCH_BOTTOM });
    assert.deepEqual(a.move(b, 80, 11, -4, 0, 1, 3), { x: 76, y: 11, sides: 0 });
    assert.deepEqual(a.move(b, 80, 11, -4, 0, 1), { x: 76, y: 11, sides: 0 });
  });
});

test('placementMap: every offset, as overlap() says', () => {
  withMasks([terrain, disc(7)], (a, b) => {
    const m = a.placementMap(b);
    try {
      assert.equal(m.width, 97 + 6);
      assert.equal(m.height, 40 + 6);
      for (let y = 0; y < m.height; ++y)
        for (let x = 0; x < m.width; ++x)
          assert.equal(m.getBit(x, y), a.overlap(b, x - 6, y - 6), `(${x}, ${y})`);
    } finally {
      m.free();
    }
  });
});
