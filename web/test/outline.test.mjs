// Outlines, polygons and convex pieces: each component's rings add up to
// its pixels, pieces are strictly convex with positive area and tile the
// polygons, and bad arguments are refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Mask } from './package.mjs';

const area2 = (pts) =>
  pts.reduce((s, [x, y], i) => {
    const [u, v] = pts[(i + 1) % pts.length];
    return s + x * v - u * y;
  }, 0);

function squareWithHole() {
  const m = new Mask(6, 6);
  for (let y = 1; y < 5; ++y)
    for (let x = 1; x < 5; ++x) if (!(x >= 2 && x < 4 && y >= 2 && y < 4)) m.setBit(x, y);
  m.setBit(5, 5);
  return m;
}

test('outline: rings, parents and areas', () => {
  const m = squareWithHole();
  const rings = m.outline(4);
  assert.deepEqual(rings.map((r) => [r.hole, r.parent]), [[false, -1], [true, 0], [false, -1]]);
  assert.deepEqual(rings[0].points, [[1, 1], [5, 1], [5, 5], [1, 5]]);
  assert.equal(rings.reduce((s, r) => s + area2(r.points), 0), 2 * m.count());
  assert.equal(m.outline(8).length, 2);
  m.free();
});

test('polygons and convex pieces tile the pixels', () => {
  const m = squareWithHole();
  const polygons = m.polygons(1.5);
  const pieces = m.convexPieces(1.5, 8);
  assert.ok(pieces);
  assert.equal(pieces.reduce((s, p) => s + area2(p), 0), polygons.reduce((s, r) => s + area2(r.points), 0));
  for (const p of pieces) {
    assert.ok(p.length >= 3 && p.length <= 8 && area2(p) > 0);
    for (let i = 0; i < p.length; ++i) {
      const [a, b, c] = [p[i], p[(i + 1) % p.length], p[(i + 2) % p.length]];
      assert.ok((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0);
    }
  }
  m.free();
});

test('rings touching at corners are cut exactly', () => {
  // Holes touching each other and the outer ring at corners, rings passing
  // corners twice.
  const rows = ['#.####', '.#..##', '#.#.#.', '###.##', '####.#', '.#..#.', '#..#..',
    '##..##', '#.##.#', '##.###', '##.###', '#.#.#.', '.#....'];
  const m = new Mask(rows[0].length, rows.length);
  rows.forEach((row, y) => [...row].forEach((c, x) => { if (c === '#') m.setBit(x, y); }));
  for (const connectivity of [4, 8])
    for (const epsilon of [0, 1, 2]) {
      const polygons = m.polygons(epsilon, 0, connectivity);
      const pieces = m.convexPieces(epsilon, 8, 0, connectivity);
      assert.equal(pieces.reduce((s, p) => s + area2(p), 0), polygons.reduce((s, r) => s + area2(r.points), 0));
      for (const p of pieces) assert.ok(p.length >= 3 && p.length <= 8 && area2(p) > 0);
    }
  m.free();
});

test('bad arguments are refused', () => {
  const m = squareWithHole();
  assert.throws(() => m.outline(6), RangeError);
  assert.throws(() => m.polygons(-1), RangeError);
  assert.throws(() => m.convexPieces(1.5, 2), RangeError);
  assert.throws(() => m.polygons(1.5, 0.5), TypeError);
  m.free();
});
