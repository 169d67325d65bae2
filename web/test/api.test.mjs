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

test('the module runs the portable word loops with 32-pixel stripes', () => {
  assert.equal(implementation(), 'portable');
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
