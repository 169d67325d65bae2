// mask.shapesJson and shapesJson(imageData): the document read back equals
// the mask's outline(), polygons() and convexPieces(), each number its
// vertex's exact value in the frame's units rounded to 6 decimals half away
// from zero (BigInt arithmetic here), over widths that straddle the stripe
// boundaries; the bytes are the C writer's; options out of range throw.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Mask, shapesJson } from './package.mjs';

// num / den as the document writes it.
function fixed(num, den) {
  const negative = num < 0n;
  const a = negative ? -num : num;
  let micro = (a * 1000000n) / den;
  if ((a * 1000000n) % den * 2n >= den) micro += 1n;
  if (micro === 0n) return '0';
  const whole = micro / 1000000n, frac = (micro % 1000000n).toString().padStart(6, '0').replace(/0+$/, '');
  return `${negative ? '-' : ''}${whole}${frac ? `.${frac}` : ''}`;
}

function randomMask(w, h, seed) {
  const m = new Mask(w, h);
  let s = seed;
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) {
      s = (s * 1103515245 + 12345) & 0x7fffffff;
      if (s & 0x100) m.setBit(x, y);
    }
  return m;
}

const placements = [
  { origin: 'top-left', pixelsPerUnit: 1, offset: [0, 0], grow: [0, 0] },
  { origin: 'centre', pixelsPerUnit: 1, offset: [0, 0], grow: [1, 0] },
  { origin: 'centre', pixelsPerUnit: 3, offset: [2, 1], grow: [3, 2] },
  { origin: 'top-left', pixelsPerUnit: 32, offset: [5, 0], grow: [0, 7] },
];

test('the document holds the mask\'s rings in the frame\'s units', () => {
  for (const w of [1, 31, 32, 33, 65]) {
    const m = randomMask(w, 9, w);
    for (const p of placements) {
      const fw = p.offset[0] + w + p.grow[0], fh = p.offset[1] + 9 + p.grow[1];
      const frameSize = p.grow[0] || p.grow[1] ? [fw, fh] : [0, 0];
      const doc = JSON.parse(
        m.shapesJson({ name: 'f', maxVertices: 5, origin: p.origin, pixelsPerUnit: p.pixelsPerUnit, offset: p.offset, frameSize }),
      );
      const f = doc.frames[0];
      assert.equal(f.name, 'f');
      assert.deepEqual([f.width, f.height, f.pixels], [fw, fh, m.count()]);
      const centre = p.origin === 'centre';
      const sx = 2n * BigInt(p.offset[0]) - (centre ? BigInt(fw) : 0n);
      const sy = 2n * BigInt(p.offset[1]) - (centre ? BigInt(fh) : 0n);
      const den = 2n * BigInt(p.pixelsPerUnit);
      const flat = (points) =>
        points.flatMap(([x, y]) => [Number(fixed(2n * BigInt(x) + sx, den)), Number(fixed(2n * BigInt(y) + sy, den))]);
      const where = `${w} ${JSON.stringify(p)}`;
      for (const [key, rings] of [['outline', m.outline()], ['polygons', m.polygons(1.5)]]) {
        assert.equal(f[key].length, rings.length, where);
        f[key].forEach((r, i) => {
          assert.equal(r.hole, rings[i].hole, where);
          assert.equal(r.parent, rings[i].parent, where);
          assert.deepEqual(r.points, flat(rings[i].points), `${where} ${key} ${i}`);
        });
      }
      assert.deepEqual(f.pieces.map((r) => r.points), m.convexPieces(1.5, 5).map(flat), where);
    }
    m.free();
  }
});

test('the bytes are the C writer\'s, and an image gives its mask\'s document', () => {
  const m = new Mask(3, 2);
  m.setBit(0, 0);
  m.setBit(1, 0);
  m.setBit(0, 1);
  const text = m.shapesJson({ name: 'a"b', epsilon: 0, origin: 'centre', pixelsPerUnit: 2 });
  assert.ok(text.startsWith('{"format":"pelmap-shapes","version":1,"generator":"pelmap '));
  assert.ok(
    text.endsWith(
      '"frames":[\n{"name":"a\\"b","width":3,"height":2,"origin":[1.5,1],"pixels_per_unit":2,"pixels":3,\n' +
        '"outline":[\n{"hole":false,"parent":-1,"points":[-0.75,-0.5,0.25,-0.5,0.25,0,-0.25,0,-0.25,0.5,-0.75,0.5]}],\n' +
        '"polygons":[\n{"hole":false,"parent":-1,"points":[-0.75,-0.5,0.25,-0.5,0.25,0,-0.25,0,-0.25,0.5,-0.75,0.5]}],\n' +
        '"pieces":[\n{"parent":0,"points":[-0.75,-0.5,0.25,-0.5,0.25,0,-0.75,0]},\n' +
        '{"parent":0,"points":[-0.75,0,-0.25,0,-0.25,0.5,-0.75,0.5]}]}\n]}\n',
    ),
    text,
  );
  m.free();
  // A large document passes the first guess of room.
  const big = randomMask(300, 300, 7);
  const data = new Uint8Array(300 * 300 * 4);
  for (let y = 0; y < 300; ++y) for (let x = 0; x < 300; ++x) data[(y * 300 + x) * 4 + 3] = big.getBit(x, y) ? 255 : 0;
  const doc = shapesJson({ width: 300, height: 300, data }, { name: 'big', frameOnly: true });
  assert.ok(doc.length > 1 << 16);
  assert.equal(doc, big.shapesJson({ name: 'big', frameOnly: true }));
  big.free();
});

test('options out of range throw', () => {
  const m = new Mask(4, 4);
  for (const bad of [
    { origin: 'middle' },
    { maxVertices: 2 },
    { epsilon: -1 },
    { connectivity: 6 },
    { pixelsPerUnit: -1 },
    { offset: [-1, 0] },
    { frameSize: [1, 1] },
  ])
    assert.throws(() => m.shapesJson(bad), RangeError, JSON.stringify(bad));
  assert.throws(() => m.shapesJson({ name: 3 }), TypeError);
  assert.throws(() => m.shapesJson({ offset: 'x' }), TypeError);
  m.free();
});
