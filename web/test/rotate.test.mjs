// Turns, rotations and affine maps against a model of the documented
// integer formulas, computed in BigInt, on widths that straddle the stripe
// boundaries.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import { Mask } from './package.mjs';

const WIDTHS = [1, 31, 32, 33, 63, 64, 65, 97];

// cos and sin, multiples of 2^-28, of a few first-octant angles; the rest by symmetry.
const TRIG = new Map([
  [0, [268435456n, 0n]], [1000, [268394572n, 4684845n]], [12345, [262228680n, 57390880n]],
  [30000, [232471924n, 134217728n]], [45000, [189812531n, 189812531n]],
]);

function sinCos(a) {
  a = ((a % 360000) + 360000) % 360000;
  const q = Math.floor(a / 90000), r = a % 90000;
  let [c, s] = TRIG.has(r) ? TRIG.get(r) : TRIG.get(90000 - r).slice().reverse();
  for (let k = 0; k < q; ++k) [c, s] = [-s, c];
  return [c, s];
}

const floorShift = (v, n) => v >> BigInt(n); // BigInt shifts round down

function span(lo, hi, frac, least) {
  const first = floorShift(lo, frac);
  const size = -floorShift(-hi, frac) - first;
  return [Number(first), Math.max(Number(size), least)];
}

function sampled(g, w, h, shift, [u0, ux, uy, v0, vx, vy]) {
  return model.grid(w, h, (i, j) => {
    const u = floorShift(u0 + ux * BigInt(i) + uy * BigInt(j), shift);
    const v = floorShift(v0 + vx * BigInt(i) + vy * BigInt(j), shift);
    return u >= 0n && v >= 0n && u < BigInt(g.w) && v < BigInt(g.h) && g.get(Number(u), Number(v));
  });
}

function extent(g, f) {
  const xs = [], ys = [];
  for (const x of [0n, BigInt(g.w)])
    for (const y of [0n, BigInt(g.h)]) {
      const [X, Y] = f(x, y);
      xs.push(X);
      ys.push(Y);
    }
  const min = (v) => v.reduce((a, b) => (b < a ? b : a));
  const max = (v) => v.reduce((a, b) => (b > a ? b : a));
  return [min(xs), max(xs), min(ys), max(ys)];
}

function rotated(g, a, px2, py2) {
  const [c, s] = sinCos(a);
  const P = BigInt(px2), Q = BigInt(py2);
  const [x0, x1, y0, y1] = extent(g, (x, y) => [
    (P << 28n) + c * (2n * x - P) - s * (2n * y - Q),
    (Q << 28n) + s * (2n * x - P) + c * (2n * y - Q),
  ]);
  const [x, w] = span(x0, x1, 29, 1), [y, h] = span(y0, y1, 29, 0);
  const ax = 2n * BigInt(x) + 1n - P, ay = 2n * BigInt(y) + 1n - Q;
  const grid = sampled(g, w, h, 29,
    [(P << 28n) + c * ax + s * ay, 2n * c, 2n * s, (Q << 28n) - s * ax + c * ay, -2n * s, 2n * c]);
  return { grid, x, y };
}

function roundDiv(n, d) {
  const neg = (n < 0n) !== (d < 0n);
  const an = n < 0n ? -n : n, ad = d < 0n ? -d : d;
  let q = an / ad;
  if (2n * (an % ad) >= ad) q += 1n;
  return neg ? -q : q;
}

function transformed(g, f) {
  const [a, b, c, d, e, k] = f.map(BigInt);
  const [x0, x1, y0, y1] = extent(g, (x, y) => [a * x + b * y + c, d * x + e * y + k]);
  const [x, w] = span(x0, x1, 16, 1), [y, h] = span(y0, y1, 16, 0);
  const det = a * e - b * d;
  const j11 = roundDiv(e << 32n, det), j12 = -roundDiv(b << 32n, det);
  const j21 = -roundDiv(d << 32n, det), j22 = roundDiv(a << 32n, det);
  const t1 = floorShift(-(j11 * c + j12 * k), 15), t2 = floorShift(-(j21 * c + j22 * k), 15);
  const ax = 2n * BigInt(x) + 1n, ay = 2n * BigInt(y) + 1n;
  const grid = sampled(g, w, h, 17,
    [j11 * ax + j12 * ay + t1, 2n * j11, 2n * j12, j21 * ax + j22 * ay + t2, 2n * j21, 2n * j22]);
  return { grid, x, y };
}

function check(got, want, where) {
  try {
    assert.equal(got.x, want.x, where);
    assert.equal(got.y, want.y, where);
    assert.ok(model.same(got.mask, want.grid), where);
  } finally {
    got.mask.free();
  }
}

test('quarter turns and transposition match the model', () => {
  for (const w of WIDTHS)
    for (const h of [1, 2, 33]) {
      const g = model.random(w, h, w * 7 + h, 0.5);
      const m = model.toMask(g);
      const cases = [
        [m.rotateQuarter(), model.grid(h, w, (x, y) => g.get(y, h - 1 - x))],
        [m.rotateQuarter(-1), model.grid(h, w, (x, y) => g.get(w - 1 - y, x))],
        [m.rotateQuarter(2 + 4 * 2 ** 40), model.grid(w, h, (x, y) => g.get(w - 1 - x, h - 1 - y))],
        [m.transpose(), model.grid(h, w, (x, y) => g.get(y, x))],
      ];
      for (const [r, want] of cases) {
        assert.ok(model.same(r, want), `${w} x ${h}`);
        r.free();
      }
      m.free();
    }
});

test('rotation about the centre and about a pivot matches the model', () => {
  for (const w of WIDTHS)
    for (const h of [0, 1, 17]) {
      const g = model.random(w, h, w * 13 + h, 0.5);
      const m = model.toMask(g);
      for (const a of [0, 1000, -12345, 30000, 45000, 90000, 210000, 360000 * 5000 + 30000]) {
        check(m.rotate(a), rotated(g, a, w, h), `${w} x ${h} at ${a}`);
        check(m.rotateAbout(a, -7, 40), rotated(g, a, -7, 40), `${w} x ${h} at ${a} about (-7, 40)`);
      }
      m.free();
    }
});

test('affine maps match the model, from doubles and from 16.16', () => {
  const one = 65536;
  const mats = [
    [one, 0, 0, 0, one, 0], [-one, 0, 0, 0, one, 0], [2 * one, 0, 0, 0, 3 * one, 0],
    [Math.floor(one / 3), 0, 0, 0, one / 2, 0], [one, one / 2, 0, 0, one, 0],
    [56756, -32768, 12345, 32768, 56756, -99999],
  ];
  for (const w of [1, 33, 65])
    for (const h of [1, 9]) {
      const g = model.random(w, h, w + h * 3, 0.5);
      const m = model.toMask(g);
      for (const f of mats) {
        const want = transformed(g, f);
        check(m.affineFixed(f), want, `${w} x ${h} [${f}]`);
        check(m.affine(new Float64Array(f.map((v) => v / one))), want, `${w} x ${h} [${f}] doubles`);
      }
      m.free();
    }
});

test('bad angles, pivots and matrices are refused with the reason', () => {
  const m = new Mask(300, 300);
  const cases = [
    [() => m.rotate(1.5), TypeError, /millidegrees must be a safe integer/],
    [() => m.rotateQuarter('1'), TypeError, /turns/],
    [() => m.rotateAbout(0, 2 ** 31, 0), RangeError, /pivotX2 must fit/],
    [() => m.rotateAbout(180000, -(2 ** 31), 0), RangeError, /offset/],
    [() => m.affine([1, 2, 0, 2, 4, 0]), RangeError, /singular/],
    [() => m.affineFixed([0, 0, 0, 0, 0, 0]), RangeError, /singular/],
    [() => m.affine([NaN, 0, 0, 0, 1, 0]), RangeError, /finite/],
    [() => m.affine([1, 0, Infinity, 0, 1, 0]), RangeError, /finite/],
    [() => m.affine([1, 0, 0, 0, 40000, 0]), RangeError, /16.16/],
    [() => m.affine([1, 0, 0, 0, 1]), RangeError, /6 entries/],
    [() => m.affine('abcdef'), TypeError, /array of 6 numbers/],
    [() => m.affineFixed([1.5, 0, 0, 0, 1, 0]), TypeError, /integer/],
    [() => m.affine([32767, 0, 0, 0, 32767, 0]), RangeError, /cannot allocate/],
  ];
  for (const [f, type, message] of cases) assert.throws(f, (e) => e instanceof type && message.test(e.message), String(f));
  m.free();
});
