// The JavaScript API against the pixel model, at every offset of masks whose
// widths straddle the stripe boundaries.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import { Mask, STRIPE_BITS, implementation } from './package.mjs';

const WIDTHS = [1, 31, 32, 33, 63, 64, 65, 96, 97];
const INT_MIN = -0x80000000;
const INT_MAX = 0x7fffffff;

// Every offset at which b touches a, and one beyond on every side.
function* offsets(a, b) {
  for (let yo = -b.h - 1; yo <= a.h + 1; ++yo)
    for (let xo = -b.w - 1; xo <= a.w + 1; ++xo) yield [xo, yo];
}

function withMasks(grids, f) {
  const masks = grids.map(model.toMask);
  try {
    f(...masks);
  } finally {
    for (const m of masks) m.free();
  }
}

test('the module runs the word loops on 128-bit vectors with 32-pixel stripes', () => {
  assert.equal(implementation(), 'simd128');
  assert.equal(STRIPE_BITS, 32);
});

test('overlap, overlapArea and overlapPos match the model at every offset', () => {
  for (const density of [0.5, 0.03]) {
    for (const aw of WIDTHS) {
      for (const bw of WIDTHS) {
        const ga = model.random(aw, 5, aw * 131 + bw, density);
        const gb = model.random(bw, 3, bw * 71 + aw + 7, density);
        withMasks([ga, gb], (a, b) => {
          for (const [xo, yo] of offsets(ga, gb)) {
            const where = `${aw} x 5 and ${bw} x 3 at (${xo}, ${yo}), density ${density}`;
            const n = model.area(ga, gb, xo, yo);
            assert.equal(a.overlapArea(b, xo, yo), n, where);
            assert.equal(a.overlap(b, xo, yo), n > 0, where);
            assert.deepEqual(a.overlapPos(b, xo, yo), model.first(ga, gb, xo, yo), where);
          }
        });
      }
    }
  }
});

test('draw, erase and overlapMask match the model at every offset', () => {
  for (const aw of [33, 65, 97]) {
    for (const bw of WIDTHS) {
      const ga = model.random(aw, 4, aw + bw * 3, 0.5);
      const gb = model.random(bw, 3, bw + aw * 5, 0.5);
      withMasks([ga, gb], (a, b) => {
        for (const [xo, yo] of offsets(ga, gb)) {
          const where = `${aw} x 4 and ${bw} x 3 at (${xo}, ${yo})`;
          for (const drawing of [true, false]) {
            const c = a.clone();
            if (drawing) c.draw(b, xo, yo);
            else c.erase(b, xo, yo);
            assert.ok(model.same(c, model.blit(ga, gb, xo, yo, drawing)), `${where}, draw ${drawing}`);
            assert.ok(c.check(), where);
            c.free();
          }
          const m = a.overlapMask(b, xo, yo);
          assert.ok(model.same(m, model.overlapMask(ga, gb, xo, yo)), where);
          m.free();
        }
      });
    }
  }
});

// The word loops of the module take rows in blocks (four on 128-bit
// vectors): masks tall enough that the common rows make whole blocks and a
// partial one of each length, sparse too so the first pixel may lie in any
// block.
test('queries, draw and erase over whole and partial blocks of rows at every offset', () => {
  for (const [ah, bh, density] of [[13, 9, 0.5], [11, 10, 0.04], [8, 8, 0.3]])
    for (const aw of [31, 33, 65])
      for (const bw of [1, 32, 33, 63]) {
        const ga = model.random(aw, ah, aw * 17 + bw * ah, density);
        const gb = model.random(bw, bh, bw * 29 + aw + bh, density);
        withMasks([ga, gb], (a, b) => {
          for (const [xo, yo] of offsets(ga, gb)) {
            const where = `${aw} x ${ah} and ${bw} x ${bh} at (${xo}, ${yo}), density ${density}`;
            const n = model.area(ga, gb, xo, yo);
            assert.equal(a.overlapArea(b, xo, yo), n, where);
            assert.equal(a.overlap(b, xo, yo), n > 0, where);
            assert.deepEqual(a.overlapPos(b, xo, yo), model.first(ga, gb, xo, yo), where);
            for (const drawing of [true, false]) {
              const c = a.clone();
              if (drawing) c.draw(b, xo, yo);
              else c.erase(b, xo, yo);
              assert.ok(model.same(c, model.blit(ga, gb, xo, yo, drawing)), `${where}, draw ${drawing}`);
              c.free();
            }
          }
        });
      }
});

test('heights 0 and 1 at every offset', () => {
  for (const ah of [0, 1])
    for (const bh of [0, 1, 2])
      for (const aw of [1, 32, 33])
        for (const bw of [1, 31, 64]) {
          const ga = model.random(aw, ah, aw + 3 * ah, 0.7);
          const gb = model.random(bw, bh, bw + 5 * bh, 0.7);
          withMasks([ga, gb], (a, b) => {
            for (const [xo, yo] of offsets(ga, gb)) {
              const where = `${aw} x ${ah} and ${bw} x ${bh} at (${xo}, ${yo})`;
              assert.equal(a.overlapArea(b, xo, yo), model.area(ga, gb, xo, yo), where);
              assert.deepEqual(a.overlapPos(b, xo, yo), model.first(ga, gb, xo, yo), where);
              const c = a.clone();
              c.draw(b, xo, yo);
              assert.ok(model.same(c, model.blit(ga, gb, xo, yo, true)), where);
              c.free();
            }
          });
        }
});

test('offsets at the ends of the int range', () => {
  const ga = model.random(65, 7, 3, 0.6);
  const gb = model.random(33, 5, 4, 0.6);
  const ends = [INT_MIN, INT_MIN + 1, -65, -1, 0, 1, 64, INT_MAX - 1, INT_MAX];
  withMasks([ga, gb], (a, b) => {
    for (const xo of ends)
      for (const yo of ends) {
        const where = `(${xo}, ${yo})`;
        assert.equal(a.overlapArea(b, xo, yo), model.area(ga, gb, xo, yo), where);
        assert.equal(a.overlap(b, xo, yo), model.area(ga, gb, xo, yo) > 0, where);
        assert.deepEqual(a.overlapPos(b, xo, yo), model.first(ga, gb, xo, yo), where);
        const c = a.clone();
        c.draw(b, xo, yo);
        c.erase(b, xo, yo);
        assert.ok(model.same(c, model.blit(model.blit(ga, gb, xo, yo, true), gb, xo, yo, false)), where);
        c.free();
      }
  });
});

test('single pixels, counts, bounding rectangles, fill, clear and invert', () => {
  for (const w of WIDTHS)
    for (const h of [0, 1, 3]) {
      const g = model.random(w, h, w * 7 + h, 0.3);
      withMasks([g], (m) => {
        const where = `${w} x ${h}`;
        assert.equal(m.width, w);
        assert.equal(m.height, h);
        assert.ok(model.same(m, g), where);
        assert.equal(m.count(), g.count(), where);
        assert.deepEqual(m.boundingRect(), model.boundingRect(g), where);
        m.invert();
        assert.ok(model.same(m, model.invert(g)), where);
        assert.ok(m.check(), where);
        m.fill();
        assert.equal(m.count(), w * h, where);
        assert.ok(m.check(), where);
        if (h > 0) {
          m.clearBit(w - 1, h - 1);
          assert.equal(m.getBit(w - 1, h - 1), false);
          assert.equal(m.count(), w * h - 1, where);
        }
        m.clear();
        assert.equal(m.count(), 0, where);
        assert.equal(m.boundingRect(), null, where);
      });
    }
});

test('flip, scale and clone make new masks that match the model', () => {
  for (const w of WIDTHS)
    for (const h of [0, 1, 5]) {
      const g = model.random(w, h, w * 11 + h, 0.5);
      withMasks([g], (m) => {
        for (const [hz, vt] of [[false, false], [true, false], [false, true], [true, true]]) {
          const f = m.flip(hz, vt);
          assert.ok(model.same(f, model.flip(g, hz, vt)), `${w} x ${h} flip ${hz} ${vt}`);
          f.free();
        }
        for (const [sw, sh] of [[1, 1], [w * 2, h + 3], [33, 2], [Math.max(1, w >> 1), 7], [0, 5], [5, -1]]) {
          const s = m.scale(sw, sh);
          assert.ok(model.same(s, model.scale(g, sw, sh)), `${w} x ${h} scaled to ${sw} x ${sh}`);
          s.free();
        }
        const c = m.clone();
        assert.ok(model.same(c, g));
        if (h > 0) {
          c.invert();
          assert.ok(model.same(m, g), 'the clone has its own pixels');
        }
        c.free();
      });
    }
});

test('toString and words show the layout', () => {
  const m = new Mask(33, 2);
  m.setBit(0, 0);
  m.setBit(32, 1);
  assert.equal(m.toString(), `O${' '.repeat(32)}|\n${' '.repeat(32)}O|`);
  assert.deepEqual([...m.words()], [1, 0, 0, 1]);
  m.free();
  assert.equal(m.toString(), '[freed Mask]');
});

// Random sequences of operations on a few masks, each answer and each mask
// compared with the model after every step.  PELMAP_SEED=N replays one run.
test('random operation sequences match the model', () => {
  const seed = Number(process.env.PELMAP_SEED ?? Date.now() % 1_000_000);
  let s = seed || 1;
  const rand = (n) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return Math.floor(((s >>> 8) / 2 ** 24) * n);
  };
  const size = () => (rand(3) === 0 ? WIDTHS[rand(WIDTHS.length)] : 1 + rand(70));
  const offset = (n) =>
    rand(10) === 0 ? [INT_MIN, INT_MAX, -1 - n, n][rand(4)] : rand(2 * n + 40) - n - 20;
  try {
    for (let round = 0; round < 150; ++round) {
      const grids = [0, 1, 2].map(() => model.random(size(), rand(40), rand(1 << 30), rand(100) / 100));
      const masks = grids.map(model.toMask);
      for (let step = 0; step < 25; ++step) {
        const i = rand(3);
        const j = (i + 1 + rand(2)) % 3;
        const [a, b, ga, gb] = [masks[i], masks[j], grids[i], grids[j]];
        const xo = offset(ga.w);
        const yo = offset(ga.h);
        const where = `seed ${seed}, round ${round}, step ${step}: masks ${i}, ${j} at (${xo}, ${yo})`;
        switch (rand(8)) {
          case 0:
            a.draw(b, xo, yo);
            grids[i] = model.blit(ga, gb, xo, yo, true);
            break;
          case 1:
            a.erase(b, xo, yo);
            grids[i] = model.blit(ga, gb, xo, yo, false);
            break;
          case 2:
            assert.equal(a.overlapArea(b, xo, yo), model.area(ga, gb, xo, yo), where);
            assert.deepEqual(a.overlapPos(b, xo, yo), model.first(ga, gb, xo, yo), where);
            break;
          case 3: {
            const m = a.overlapMask(b, xo, yo);
            a.free();
            masks[i] = m;
            grids[i] = model.overlapMask(ga, gb, xo, yo);
            break;
          }
          case 4:
            a.invert();
            grids[i] = model.invert(ga);
            break;
          case 5: {
            const [hz, vt] = [rand(2) === 1, rand(2) === 1];
            const m = a.flip(hz, vt);
            a.free();
            masks[i] = m;
            grids[i] = model.flip(ga, hz, vt);
            break;
          }
          case 6: {
            const [w, h] = [rand(80) - 2, rand(50) - 2];
            const m = a.scale(w, h);
            a.free();
            masks[i] = m;
            grids[i] = model.scale(ga, w, h);
            break;
          }
          default:
            if (ga.h > 0) {
              const [x, y] = [rand(ga.w), rand(ga.h)];
              assert.equal(a.getBit(x, y), ga.get(x, y) === 1, where);
              const set = rand(2) === 1;
              if (set) a.setBit(x, y);
              else a.clearBit(x, y);
              grids[i] = model.grid(ga.w, ga.h, (u, v) => (u === x && v === y ? set : ga.get(u, v)));
            }
        }
        assert.ok(model.same(masks[i], grids[i]), where);
        assert.equal(masks[i].count(), grids[i].count(), where);
      }
      for (const m of masks) m.free();
    }
  } catch (e) {
    console.log(`replay with PELMAP_SEED=${seed}`);
    throw e;
  }
});
