// A pixel-by-pixel model of masks, one byte per pixel in a Uint8Array,
// written as plainly as possible; the tests compare the package with it.
import { Mask } from './package.mjs';

export class Grid {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Uint8Array(w * h);
  }
  get(x, y) {
    return this.px[y * this.w + x];
  }
  set(x, y, v) {
    this.px[y * this.w + x] = v ? 1 : 0;
  }
  count() {
    let n = 0;
    for (const p of this.px) n += p;
    return n;
  }
}

// A grid with pixels set where f(x, y) is true.
export function grid(w, h, f) {
  const g = new Grid(w, h);
  for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) g.set(x, y, f(x, y));
  return g;
}

export function fromMask(m) {
  const g = new Grid(m.width, m.height);
  for (let y = 0; y < g.h; ++y) for (let x = 0; x < g.w; ++x) g.set(x, y, m.getBit(x, y));
  return g;
}

export function toMask(g) {
  const m = new Mask(g.w, g.h);
  for (let y = 0; y < g.h; ++y) for (let x = 0; x < g.w; ++x) if (g.get(x, y)) m.setBit(x, y);
  return m;
}

// The columns and rows of a that b covers at (xo, yo), half open.
export function common(a, b, xo, yo) {
  return {
    x0: Math.max(0, xo),
    x1: Math.min(a.w, xo + b.w),
    y0: Math.max(0, yo),
    y1: Math.min(a.h, yo + b.h),
  };
}

export function area(a, b, xo, yo) {
  const r = common(a, b, xo, yo);
  let n = 0;
  for (let y = r.y0; y < r.y1; ++y)
    for (let x = r.x0; x < r.x1; ++x) if (a.get(x, y) && b.get(x - xo, y - yo)) ++n;
  return n;
}

// The first common pixel by (segment, row, column), the overlap's columns cut
// at every stripe boundary of a (32j) and of b (xo + 32j); null for none.
export function first(a, b, xo, yo) {
  const r = common(a, b, xo, yo);
  const floor32 = (v) => Math.floor(v / 32) * 32;
  let best = null;
  for (let x = r.x0; x < r.x1; ++x) {
    const seg = Math.max(floor32(x), xo + floor32(x - xo));
    for (let y = r.y0; y < r.y1; ++y) {
      if (!(a.get(x, y) && b.get(x - xo, y - yo))) continue;
      if (
        best === null ||
        seg < best.seg ||
        (seg === best.seg && (y < best.y || (y === best.y && x < best.x)))
      )
        best = { seg, x, y };
    }
  }
  return best && { x: best.x, y: best.y };
}

// Every pixel of b set (draw) or cleared (erase) in a copy of a.
export function blit(a, b, xo, yo, draw) {
  const out = new Grid(a.w, a.h);
  out.px.set(a.px);
  const r = common(a, b, xo, yo);
  for (let y = r.y0; y < r.y1; ++y)
    for (let x = r.x0; x < r.x1; ++x) if (b.get(x - xo, y - yo)) out.set(x, y, draw);
  return out;
}

export function overlapMask(a, b, xo, yo) {
  const out = new Grid(a.w, a.h);
  const r = common(a, b, xo, yo);
  for (let y = r.y0; y < r.y1; ++y)
    for (let x = r.x0; x < r.x1; ++x) out.set(x, y, a.get(x, y) && b.get(x - xo, y - yo));
  return out;
}

export function boundingRect(g) {
  let x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
  for (let y = 0; y < g.h; ++y)
    for (let x = 0; x < g.w; ++x)
      if (g.get(x, y)) {
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
  return x1 < 0 ? null : { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
}

export function flip(g, horizontal, vertical) {
  return grid(g.w, g.h, (x, y) => g.get(horizontal ? g.w - 1 - x : x, vertical ? g.h - 1 - y : y));
}

export function invert(g) {
  return grid(g.w, g.h, (x, y) => !g.get(x, y));
}

// Nearest neighbour by the floor formula; 1 x 1 and clear for sizes that are
// not positive.
export function scale(g, w, h) {
  if (w <= 0 || h <= 0) return new Grid(1, 1);
  if (g.h === 0) return new Grid(w, h);
  return grid(w, h, (x, y) => g.get(Math.floor((x * g.w) / w), Math.floor((y * g.h) / h)));
}

// A repeatable pseudo-random pattern: about `density` of the pixels set.
export function random(w, h, seed, density = 0.5) {
  let s = seed >>> 0 || 1;
  return grid(w, h, () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 2 ** 32 < density;
  });
}

export function same(m, g) {
  if (m.width !== g.w || m.height !== g.h) return false;
  const words = m.words();
  for (let y = 0; y < g.h; ++y)
    for (let x = 0; x < g.w; ++x)
      if (((words[(x >>> 5) * g.h + y] >>> (x & 31)) & 1) !== g.get(x, y)) return false;
  return true;
}

// The positions of a sweep from (x0, y0) to (x1, y1): the cast's points
// start + round(k d / n), halves away from zero, and before each diagonal
// step the corner nearer the exact segment (x first when both are as near).
export function sweepPositions(x0, y0, x1, y1) {
  const dx = x1 - x0, dy = y1 - y0, n = Math.max(Math.abs(dx), Math.abs(dy));
  const at = (start, d, k) => {
    if (n === 0) return start;
    const q = (2n * BigInt(k) * BigInt(Math.abs(d)) + BigInt(n)) / (2n * BigInt(n));
    return d < 0 ? start - Number(q) : start + Number(q);
  };
  const off = (cx, cy) => {
    const c = BigInt(dx) * BigInt(cy - y0) - BigInt(dy) * BigInt(cx - x0);
    return c < 0n ? -c : c;
  };
  const out = [];
  for (let k = 0; k <= n; ++k) {
    const x = at(x0, dx, k), y = at(y0, dy, k);
    const last = out[out.length - 1];
    if (last && x !== last.x && y !== last.y)
      out.push(off(x, last.y) <= off(last.x, y) ? { x, y: last.y } : { x: last.x, y });
    out.push({ x, y });
  }
  return out;
}
