// The same bits in WebAssembly: the hashes of tests/test_determinism.cpp,
// computed through the package from the same inputs, must equal the ones
// pinned in tests/pinned_hashes.txt, which every native and emulated
// platform gives.  The inputs, the values fed to the hash and their order
// follow the C++ test step by step: a 32-bit xorshift generator, FNV-1a 64
// over 8 little-endian bytes a value (an integer as its 64-bit two's
// complement, a double as its IEEE bits).  The polygons() and
// convexPieces() methods are the C library's outline, simplify and pieces
// in one call; pieces are hashed without their parents, which the package
// does not give.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { packageDir, sourceDir } from './package.mjs';

class Xorshift32 {
  constructor(seed) {
    this.s = seed >>> 0;
  }
  next() {
    let s = this.s;
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    this.s = s >>> 0;
    return this.s;
  }
  below(n) {
    return this.next() % n;
  }
}

// The 64-bit state as two 32-bit halves; h * (2^40 + 0x1b3) mod 2^64 by parts.
class Fnv1a64 {
  lo = 0x84222325;
  hi = 0xcbf29ce4;
  static #view = new DataView(new ArrayBuffer(8));
  #byte(b) {
    const lo = (this.lo ^ b) >>> 0;
    const p = lo * 0x1b3; // below 2^41, exact
    this.hi = (Math.imul(this.hi, 0x1b3) + Math.floor(p / 0x100000000) + (lo << 8)) >>> 0;
    this.lo = p % 0x100000000;
  }
  #halves(lo, hi) {
    for (let i = 0; i < 32; i += 8) this.#byte((lo >>> i) & 0xff);
    for (let i = 0; i < 32; i += 8) this.#byte((hi >>> i) & 0xff);
  }
  integer(v) {
    if (typeof v === 'bigint') {
      this.#halves(Number(BigInt.asUintN(32, v)), Number(BigInt.asUintN(32, v >> 32n)));
    } else {
      assert.ok(Number.isSafeInteger(v), `${v} is not an integer`);
      this.#halves(((v % 2 ** 32) + 2 ** 32) % 2 ** 32, Math.floor(v / 2 ** 32) >>> 0);
    }
  }
  real(d) {
    Fnv1a64.#view.setFloat64(0, d, true);
    this.#halves(Fnv1a64.#view.getUint32(0, true), Fnv1a64.#view.getUint32(4, true));
  }
  mask(m) {
    this.integer(m.width);
    this.integer(m.height);
    for (const w of m.words()) this.integer(w);
  }
  // { mask, x, y } of a transform: the offset, then the mask; frees it.
  placed({ mask, x, y }) {
    this.integer(x);
    this.integer(y);
    this.mask(mask);
    mask.free();
  }
  // A mask the caller no longer needs: hashed, then freed.
  took(m) {
    this.mask(m);
    m.free();
  }
  rings(rings) {
    this.integer(rings.length);
    for (const r of rings) {
      this.integer(r.hole ? 1 : 0);
      this.integer(r.parent);
      this.points(r.points);
    }
  }
  points(points) {
    this.integer(points.length);
    for (const [x, y] of points) {
      this.integer(x);
      this.integer(y);
    }
  }
  get hex() {
    return `0x${this.hi.toString(16).padStart(8, '0')}${this.lo.toString(16).padStart(8, '0')}`;
  }
}

// ---- the inputs, as in the C++ test ----

function scene(pelmap) {
  const { Mask } = pelmap;
  const flip = (m, x, y) => (m.getBit(x, y) ? m.clearBit(x, y) : m.setBit(x, y));

  function blobs(w, h, r) {
    const m = new Mask(w, h);
    const reach = Math.max(2, Math.floor(Math.min(w, h) / 3));
    const discs = 2 + r.below(4);
    for (let d = 0; d <= discs; ++d) {
      const cx = r.below(w), cy = r.below(h), rad = 1 + r.below(reach);
      for (let y = 0; y < h; ++y)
        for (let x = 0; x < w; ++x)
          if ((x - cx) ** 2 + (y - cy) ** 2 <= rad * rad) {
            if (d < discs) m.setBit(x, y);
            else m.clearBit(x, y);
          }
    }
    for (let y = 0; y < h; ++y)
      for (let x = 0; x < w; ++x)
        if (r.below(40) === 0) flip(m, x, y);
    return m;
  }

  function noise(w, h, every, r) {
    const m = new Mask(w, h);
    for (let y = 0; y < h; ++y)
      for (let x = 0; x < w; ++x)
        if (r.below(every) === 0) m.setBit(x, y);
    return m;
  }

  const SIZES = [[31, 17], [33, 29], [64, 40], [70, 50], [97, 33], [1, 9], [130, 7]];
  function shapes() {
    const r = new Xorshift32(0x2545f491);
    return SIZES.map(([w, h]) => blobs(w, h, r));
  }
  const freeAll = (masks) => masks.forEach((m) => m.free());

  function transforms(d) {
    const r = new Xorshift32(0x6b43a9b5);
    const angles = [1000, 12345, 30000, 45000, 90000, 135000, 180000, 200000, 270000, 347655, 359999];
    const fixed = [
      [65536, 0, 5 * 65536 + 12345, 0, 65536, -3 * 65536],
      [98304, 0, 0, 0, 45000, 0],
      [46341, -46341, 0, 46341, 46341, 0],
      [65536, 30000, 0, -20000, 65536, 7000],
      [-65536, 0, 0, 0, 65536, 0],
      [0, 65536, 0, -65536, 0, 0],
    ];
    const reals = [[0.8, -0.6, 1.25, 0.6, 0.8, -3.5], [1.0 / 3.0, 0.25, 0, -0.125, 2.5, 0.75]];
    const masks = shapes();
    for (const m of masks) {
      const w = m.width, h = m.height;
      for (let t = 1; t <= 3; ++t) d.took(m.rotateQuarter(t));
      d.took(m.transpose());
      d.took(m.flip(true, false));
      d.took(m.flip(false, true));
      d.took(m.scale(Math.floor((w * 3) / 2) + 1, Math.floor((h * 2) / 3) + 1));
      for (const a of angles) d.placed(m.rotate(a));
      for (let k = 0; k < 4; ++k) {
        const a = r.below(360000);
        const px2 = r.below(4 * w + 1) - w, py2 = r.below(4 * h + 1) - h;
        d.placed(m.rotateAbout(a, px2, py2));
      }
      for (const f of fixed) d.placed(m.affineFixed(f));
      for (const f of reals) d.placed(m.affine(f));
    }
    freeAll(masks);
  }

  function moments(d) {
    const r = new Xorshift32(0x1b873593);
    const masks = shapes();
    masks.push(noise(300, 200, 2, r), noise(65, 65, 7, r));
    const round = new Mask(4, 4);
    round.fill();
    round.clearBit(2, 1);
    round.clearBit(2, 2);
    masks.push(round);
    for (const m of masks) {
      const o = m.moments();
      d.integer(o.count);
      for (const v of [o.cx, o.cy, o.mu20, o.mu02, o.mu11, o.angle, o.eccentricity]) d.real(v);
    }
    freeAll(masks);
  }

  function contacts(d) {
    const masks = shapes();
    const floor = new Mask(40, 10);
    for (let y = 6; y < 10; ++y) for (let x = 0; x < 40; ++x) floor.setBit(x, y);
    const square = new Mask(5, 5);
    square.fill();
    for (let t = 0; t < 4; ++t) masks.push(floor.rotateQuarter(t));
    masks.push(square);
    floor.free();
    const pairs = [[0, 1], [2, 3], [3, 0], [4, 2], [6, 1], [7, 11], [8, 11], [9, 11], [10, 11]];
    for (const [i, j] of pairs) {
      const a = masks[i], b = masks[j];
      for (let yo = 1 - b.height; yo < a.height; yo += 2)
        for (let xo = 1 - b.width; xo < a.width; xo += 3) {
          const c = a.contact(b, xo, yo);
          d.integer(c ? 1 : 0);
          if (c) {
            d.integer(c.count);
            for (const v of [c.x, c.y, c.nx, c.ny]) d.real(v);
          }
        }
    }
    freeAll(masks);
  }

  function components(d) {
    const r = new Xorshift32(0x85ebca6b);
    const masks = shapes();
    masks.push(noise(64, 40, 2, r));
    for (const m of masks)
      for (const connectivity of [4, 8]) {
        const stats = m.components(connectivity);
        const { labels } = m.label(connectivity);
        d.integer(stats.length);
        for (const s of stats) {
          for (const v of [s.count, s.x, s.y, s.width, s.height]) d.integer(v);
          d.real(s.cx);
          d.real(s.cy);
        }
        for (const l of labels) d.integer(l);
      }
    freeAll(masks);
  }

  function morphologyAndHull(d) {
    const masks = shapes();
    for (const m of masks) {
      for (const radius of [1, 2, 5])
        for (const element of [pelmap.SQUARE, pelmap.DISC]) {
          d.took(m.dilate(radius, element));
          d.took(m.erode(radius, element));
        }
      const hull = m.convexHull();
      d.integer(hull.length);
      for (const { x, y } of hull) {
        d.integer(x);
        d.integer(y);
      }
    }
    freeAll(masks);
  }

  const EPSILONS = [0, 0.5, 1.5, 3];
  const MIN_AREAS = [0, 6];

  function outlines(d) {
    const masks = shapes();
    for (const m of masks) for (const connectivity of [4, 8]) d.rings(m.outline(connectivity));
    freeAll(masks);
  }

  function simplified(d) {
    const masks = shapes();
    for (const m of masks)
      for (const connectivity of [4, 8])
        for (const e of EPSILONS) for (const a of MIN_AREAS) d.rings(m.polygons(e, a, connectivity));
    freeAll(masks);
  }

  function pieces(d) {
    const masks = shapes();
    for (const m of masks)
      for (const connectivity of [4, 8])
        for (const e of EPSILONS)
          for (const most of [3, 8]) {
            const list = m.convexPieces(e, most, 0, connectivity);
            d.integer(list.length);
            for (const p of list) d.points(p);
          }
    freeAll(masks);
  }

  function world(d, state = false) {
    const r = new Xorshift32(0xc2b2ae35);
    const masks = shapes();
    for (let k = 0; k < 4; ++k) {
      const sw = 3 + r.below(12);
      const sh = 3 + r.below(12);
      masks.push(blobs(sw, sh, r));
    }
    const w = new pelmap.World();
    const bodies = [], at = [], place = new Map();
    const add = () => {
      const x = r.below(200) - 20, y = r.below(150) - 20;
      const b = w.add(masks[r.below(11)], x, y, 1, 0xffffffff);
      place.set(b, bodies.length);
      bodies.push(b);
      at.push([x, y]);
    };
    for (let k = 0; k < 40; ++k) add();
    let at10 = null;
    for (let frame = 0; frame < 30; ++frame) {
      if (state && frame === 10) at10 = w.snapshot();
      bodies.forEach((b, k) => {
        if (b === 0n) return;
        at[k][0] += r.below(7) - 3;
        at[k][1] += r.below(7) - 3;
        assert.ok(w.move(b, at[k][0], at[k][1]));
      });
      if (frame % 5 === 4) {
        const k = r.below(bodies.length);
        if (bodies[k] !== 0n) {
          assert.ok(w.remove(bodies[k]));
          bodies[k] = 0n;
        }
        add();
      }
      if (frame === 10)
        for (let k = 0; k < bodies.length; k += 3)
          if (bodies[k] !== 0n) assert.ok(w.setFilter(bodies[k], 2, 2 | (k % 2)));
      if (state) {
        d.integer(w.hash(true));
        continue;
      }
      const pairs = w.pairs();
      d.integer(frame);
      d.integer(pairs.length);
      for (const [a, b] of pairs) {
        d.integer(place.get(a));
        d.integer(place.get(b));
      }
      const found = w.query(masks[3], 60, 40, 1);
      d.integer(found.length);
      for (const b of found) d.integer(place.get(b));
    }
    if (state) {
      w.restore(at10);
      d.integer(w.hash(true));
    }
    w.free();
    freeAll(masks);
  }

  return {
    transforms, moments, contacts, components, morphology_hull: morphologyAndHull, outlines, simplified,
    pieces, world, world_state: (d) => world(d, true),
  };
}

function pinned() {
  const hashes = new Map();
  for (const line of readFileSync(path.join(sourceDir, 'tests', 'pinned_hashes.txt'), 'utf8').split('\n')) {
    const [name, hash] = line.trim().split(/\s+/);
    if (name && !name.startsWith('#') && hash) hashes.set(name, hash.toLowerCase());
  }
  return hashes;
}

// The package under test, and the scalar build beside it when the build made one
// (the benchmark's, without WebAssembly SIMD).
const packages = [['package', packageDir], ['scalar package', path.join(packageDir, '..', 'package-scalar')]];

for (const [label, dir] of packages) {
  const present = existsSync(path.join(dir, 'index.js'));
  test(`the ${label}'s results hash to the pinned values`, { skip: !present && `${dir} not built` }, async () => {
    const pelmap = await import(pathToFileURL(path.join(dir, 'index.js')).href);
    const want = pinned();
    const families = scene(pelmap);
    const got = {};
    for (const [name, run] of Object.entries(families)) {
      const d = new Fnv1a64();
      run(d);
      got[name] = d.hex;
    }
    const expected = Object.fromEntries(Object.keys(families).map((name) => [name, want.get(name)]));
    assert.deepEqual(got, expected, 'the hashes computed here differ from tests/pinned_hashes.txt');
  });
}
