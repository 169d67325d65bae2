// Shape analysis against plain models: flood-fill components, per-pixel
// dilation and erosion, moments from exact BigInt sums, and the hull's
// convexity, orientation and containment of every pixel corner.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import pelmap, { Mask } from './package.mjs';

const { SQUARE, DISC } = pelmap;
const WIDTHS = [1, 31, 32, 33, 63, 64, 65, 97];
const HEIGHTS = [0, 1, 2, 7];

function each(f) {
  let seed = 14;
  for (const w of WIDTHS)
    for (const h of HEIGHTS)
      for (const density of [0, 0.1, 0.5, 1]) {
        const g = model.random(w, h, ++seed, density);
        const m = model.toMask(g);
        try {
          f(g, m);
        } finally {
          m.free();
        }
      }
}

function labeled(g, connectivity) {
  const labels = new Uint32Array(g.w * g.h);
  let n = 0;
  for (let y0 = 0; y0 < g.h; ++y0)
    for (let x0 = 0; x0 < g.w; ++x0) {
      if (!g.get(x0, y0) || labels[y0 * g.w + x0]) continue;
      labels[y0 * g.w + x0] = ++n;
      const todo = [[x0, y0]];
      while (todo.length) {
        const [x, y] = todo.pop();
        for (let dy = -1; dy <= 1; ++dy)
          for (let dx = -1; dx <= 1; ++dx) {
            if ((dx === 0 && dy === 0) || (connectivity === 4 && dx !== 0 && dy !== 0)) continue;
            const qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= g.w || qy >= g.h || !g.get(qx, qy)) continue;
            if (!labels[qy * g.w + qx]) {
              labels[qy * g.w + qx] = n;
              todo.push([qx, qy]);
            }
          }
      }
    }
  return { n, labels };
}

test('components, labels and component masks match flood fill', () => {
  each((g, m) => {
    for (const c of [4, 8]) {
      const want = labeled(g, c);
      const { count, labels } = m.label(c);
      assert.equal(count, want.n);
      assert.deepEqual(labels, want.labels);
      const stats = m.components(c);
      assert.equal(stats.length, want.n);
      const sizes = new Array(want.n).fill(0);
      for (const l of want.labels) if (l) ++sizes[l - 1];
      stats.forEach((s, k) => assert.equal(s.count, sizes[k]));
      if (want.n) {
        let big = 0;
        sizes.forEach((v, k) => { if (v > sizes[big]) big = k; });
        const largest = m.componentLargest(c);
        assert.ok(model.same(largest, model.grid(g.w, g.h, (x, y) => want.labels[y * g.w + x] === big + 1)));
        largest.free();
        const first = want.labels.findIndex((l) => l !== 0);
        const at = m.componentAt(first % g.w, Math.floor(first / g.w), c);
        assert.equal(at.count(), sizes[want.labels[first] - 1]);
        at.free();
        const pruned = m.clone();
        assert.equal(pruned.removeSmallComponents(3, c), sizes.filter((v) => v < 3).length);
        assert.equal(pruned.count(), sizes.filter((v) => v >= 3).reduce((a, b) => a + b, 0));
        pruned.free();
      }
    }
  });
});

function morphed(g, r, disc, erode) {
  return model.grid(g.w, g.h, (x, y) => {
    let any = false, all = true;
    for (let dy = -r; dy <= r; ++dy)
      for (let dx = -r; dx <= r; ++dx) {
        if (disc && dx * dx + dy * dy > r * r) continue;
        const qx = x + dx, qy = y + dy;
        const on = qx >= 0 && qy >= 0 && qx < g.w && qy < g.h && g.get(qx, qy) === 1;
        any ||= on;
        all &&= on;
      }
    return erode ? all : any;
  });
}

test('dilate and erode match the per-pixel model', () => {
  each((g, m) => {
    for (const r of [0, 1, 3, 33])
      for (const element of [SQUARE, DISC])
        for (const erode of [false, true]) {
          const got = erode ? m.erode(r, element) : m.dilate(r, element);
          assert.ok(model.same(got, morphed(g, r, element === DISC, erode)), `r ${r}`);
          got.free();
        }
  });
});

test('moments match exact sums; the hull holds every corner, counter-clockwise on screen', () => {
  each((g, m) => {
    let n = 0n, sx = 0n, sy = 0n, sxx = 0n, syy = 0n, sxy = 0n;
    const corners = [];
    for (let y = 0; y < g.h; ++y)
      for (let x = 0; x < g.w; ++x)
        if (g.get(x, y)) {
          const X = BigInt(x), Y = BigInt(y);
          n += 1n; sx += X; sy += Y; sxx += X * X; syy += Y * Y; sxy += X * Y;
          corners.push([x, y], [x + 1, y], [x, y + 1], [x + 1, y + 1]);
        }
    const mo = m.moments();
    const hull = m.convexHull();
    if (n === 0n) {
      assert.equal(mo, null);
      assert.deepEqual(hull, []);
      return;
    }
    assert.equal(mo.count, Number(n));
    assert.equal(mo.cx, Number(sx) / Number(n));
    assert.equal(mo.mu20, Number(n * sxx - sx * sx) / Number(n));
    assert.equal(mo.mu02, Number(n * syy - sy * sy) / Number(n));
    assert.equal(mo.mu11, Number(n * sxy - sx * sy) / Number(n));
    assert.ok(mo.angle > -Math.PI / 2 && mo.angle <= Math.PI / 2);
    const cross = (o, a, b) => (a.x - o.x) * (b[1] - o.y) - (a.y - o.y) * (b[0] - o.x);
    for (let i = 0; i < hull.length; ++i) {
      const o = hull[i], a = hull[(i + 1) % hull.length], b = hull[(i + 2) % hull.length];
      assert.ok(cross(o, a, [b.x, b.y]) < 0);
      for (const c of corners) assert.ok(cross(o, a, c) <= 0);
    }
  });
});

// The hull of points [x, y] as convexHull gives it: no collinear vertex,
// negative shoelace area, from the topmost (then leftmost) vertex.
function modelHull(points) {
  const p = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const half = (list) => {
    const h = [];
    for (const q of list) {
      while (h.length >= 2 && cross(h[h.length - 2], h[h.length - 1], q) <= 0) h.pop();
      h.push(q);
    }
    h.pop();
    return h;
  };
  let hull = [...half(p), ...half([...p].reverse())];
  let area = 0;
  for (let i = 0; i < hull.length; ++i) {
    const a = hull[i], b = hull[(i + 1) % hull.length];
    area += a[0] * b[1] - b[0] * a[1];
  }
  if (area > 0) hull.reverse();
  let first = 0;
  hull.forEach((q, i) => {
    if (q[1] < hull[first][1] || (q[1] === hull[first][1] && q[0] < hull[first][0])) first = i;
  });
  hull = [...hull.slice(first), ...hull.slice(0, first)];
  return hull.map(([x, y]) => ({ x, y }));
}

test('the hull of discs, with fewer and more vertices than one call returns at once, is the model hull', () => {
  let most = 0;
  // Widths 2r + 1 straddle the stripe boundaries; the hulls have from 4 to
  // 56 vertices.
  for (let r = 0; r <= 40; ++r) {
    const g = model.grid(2 * r + 1, 2 * r + 1, (x, y) => (x - r) ** 2 + (y - r) ** 2 <= r * r);
    const corners = [];
    for (let y = 0; y < g.h; ++y)
      for (let x = 0; x < g.w; ++x) if (g.get(x, y)) corners.push([x, y], [x + 1, y], [x, y + 1], [x + 1, y + 1]);
    const m = model.toMask(g);
    const hull = m.convexHull();
    assert.deepEqual(hull, modelHull(corners), `radius ${r}`);
    most = Math.max(most, hull.length);
    m.free();
  }
  assert.ok(most > 32, `the largest hull has ${most} vertices`);
});

test('bad arguments are refused before the library sees them', () => {
  const m = new Mask(10, 10);
  assert.throws(() => m.components(6), RangeError);
  assert.throws(() => m.label(0), RangeError);
  assert.throws(() => m.componentAt(0.5, 0), TypeError);
  assert.throws(() => m.removeSmallComponents('3'), TypeError);
  assert.throws(() => m.dilate(-1), RangeError);
  assert.throws(() => m.erode(1, 2), RangeError);
  assert.equal(m.componentAt(-5, 99).count(), 0);
  m.fill();
  assert.equal(m.dilate(0x7fffffff, DISC).count(), 100);
  assert.equal(m.erode(0x7fffffff, DISC).count(), 0);
  m.free();
  assert.throws(() => m.moments(), Error);
});
