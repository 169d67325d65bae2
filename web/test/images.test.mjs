// Masks from image bytes and PBM files, against the model.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as model from './model.mjs';
import { Mask } from './package.mjs';

test('fromPixels reads one channel at any pitch and threshold', () => {
  for (const [w, h, bpp, extra] of [[1, 1, 1, 0], [31, 3, 4, 5], [33, 2, 3, 0], [65, 4, 2, 7], [40, 0, 4, 0]]) {
    const pitch = w * bpp + extra;
    const bytes = new Uint8Array(Math.max(0, (h - 1) * pitch + w * bpp));
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 37 + w) & 255;
    for (let channel = 0; channel < bpp; ++channel)
      for (const threshold of [-1, 0, 127, 254, 255]) {
        const m = Mask.fromPixels(bytes, w, h, pitch, bpp, channel, threshold);
        const g = model.grid(w, h, (x, y) => bytes[y * pitch + x * bpp + channel] > threshold);
        assert.ok(model.same(m, g), `${w} x ${h}, ${bpp} bytes, channel ${channel}, threshold ${threshold}`);
        m.free();
      }
  }
});

test('fromPixels reads a bottom-up image with a negative pitch', () => {
  for (const [w, h, bpp, extra] of [[1, 1, 1, 0], [33, 3, 4, 5], [65, 4, 2, 7], [40, 0, 4, 0]]) {
    const pitch = w * bpp + extra;
    const bytes = new Uint8Array(Math.max(0, (h - 1) * pitch + w * bpp));
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 41 + w) & 255;
    // Row 0 is the last row in the bytes.
    const m = Mask.fromPixels(bytes, w, h, -pitch, bpp, bpp - 1, 127);
    const g = model.grid(w, h, (x, y) => bytes[(h - 1 - y) * pitch + x * bpp + bpp - 1] > 127);
    assert.ok(model.same(m, g), `${w} x ${h}, ${bpp} bytes`);
    m.free();
  }
  assert.throws(() => Mask.fromPixels(new Uint8Array(7), 3, 2, -5, 1, 0, 0), /needs 8/);
  assert.throws(() => Mask.fromPixels(new Uint8Array(64), 4, 2, -3, 1, 0, 0), /pitch/);
});

test('fromPixels takes any buffer of bytes', () => {
  const shared = new SharedArrayBuffer(4);
  new Uint8Array(shared).set([9, 0, 9, 0]);
  const words = new Uint32Array([0x01000001]); // bytes 1, 0, 0, 1 on this little-endian module
  for (const [pixels, want] of [[shared, 'O O |'], [new DataView(shared), 'O O |'], [words, 'O  O|'], [words.buffer, 'O  O|']]) {
    const m = Mask.fromPixels(pixels, 4, 1, 4, 1, 0, 0);
    assert.equal(m.toString(), want);
    m.free();
  }
});

test('fromImageData takes the alpha channel unless told otherwise', () => {
  const width = 35, height = 3;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < data.length; ++i) data[i] = (i * 53) & 255;
  const image = { width, height, data, colorSpace: 'srgb' };
  const cases = [[undefined, undefined, 3, 127], [0, 10, 0, 10], [3, 0, 3, 0]];
  for (const [channel, threshold, c, t] of cases) {
    const m = Mask.fromImageData(image, channel, threshold);
    const g = model.grid(width, height, (x, y) => data[(y * width + x) * 4 + c] > t);
    assert.ok(model.same(m, g), `channel ${c}, threshold ${t}`);
    m.free();
  }
});

test('PBM written and read again gives the same mask; P1 too; one image after another', () => {
  for (const w of [1, 7, 8, 9, 33, 64, 65])
    for (const h of [0, 1, 4]) {
      const g = model.random(w, h, w * 3 + h, 0.5);
      const m = model.toMask(g);
      const pbm = m.toPBM();
      assert.equal(new TextDecoder().decode(pbm.subarray(0, 2)), 'P4');
      const again = Mask.fromPBM(pbm);
      assert.ok(model.same(again, g), `${w} x ${h}`);
      m.free();
      again.free();
    }
  const text = new TextEncoder().encode('P1\n# two by two\n2 2\n1 0\n0 1\nP1 1 1 1\n');
  const first = Mask.readPBM(text);
  assert.equal(first.mask.toString(), 'O |\n O|');
  const second = Mask.readPBM(text, first.end);
  assert.equal(second.mask.toString(), 'O|');
  first.mask.free();
  second.mask.free();
});
