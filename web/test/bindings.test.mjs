// Every function of the public C header has its JavaScript binding (a new C
// function without one fails here), and what the package takes from the
// header (its constants and version) is the header's.  The header is read
// through its one parse, tools/pelmap_api.py.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import pelmap, { packageDir, sourceDir } from './package.mjs';

const api = JSON.parse(
  execFileSync('python3', [path.join(sourceDir, 'tools', 'pelmap_api.py'), '--json'], { encoding: 'utf8' }),
);
const constant = (name) => api.constants.find((c) => c.name === name).value;

// Functions that JavaScript reaches otherwise: PBM through FILE*, which the
// module (built without a file system) has not; it uses the _memory forms.
const ELSEWHERE = new Set(['pelmap_write_pbm', 'pelmap_read_pbm']);

test('index.js calls every function that include/pelmap.h declares', () => {
  // The static inline ones are not in the module: index.js does their work.
  const declared = api.functions.filter((f) => !f.inline).map((f) => f.name);
  assert.ok(declared.length > 10, 'the header parses');
  const js = readFileSync(path.join(packageDir, 'index.js'), 'utf8');
  const unbound = declared.filter((f) => !ELSEWHERE.has(f) && !js.includes(`C.${f}(`));
  assert.deepEqual(unbound, []);
});

test('index.d.ts declares every method of Mask', async () => {
  const { Mask } = await import('./package.mjs');
  const dts = readFileSync(path.join(packageDir, 'index.d.ts'), 'utf8');
  const names = [
    ...Object.getOwnPropertyNames(Mask.prototype),
    ...Object.getOwnPropertyNames(Mask).filter((n) => typeof Mask[n] === 'function'),
  ].filter((n) => n !== 'constructor');
  const missing = names.filter((n) => !new RegExp(`\\b${n}\\b`).test(dts));
  assert.deepEqual(missing, []);
});

test("the package's constants and version are the header's", () => {
  const named = {
    STRIPE_BITS: 'PELMAP_STRIPE_BITS',
    TOUCH_LEFT: 'PELMAP_TOUCH_LEFT',
    TOUCH_RIGHT: 'PELMAP_TOUCH_RIGHT',
    TOUCH_TOP: 'PELMAP_TOUCH_TOP',
    TOUCH_BOTTOM: 'PELMAP_TOUCH_BOTTOM',
    STUCK: 'PELMAP_TOUCH_STUCK',
    SQUARE: 'PELMAP_ELEMENT_SQUARE',
    DISC: 'PELMAP_ELEMENT_DISC',
  };
  for (const [js, c] of Object.entries(named)) assert.equal(pelmap[js], constant(c), js);
  const staged = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  assert.equal(pelmap.version(), constant('PELMAP_VERSION_STRING'));
  assert.equal(staged.version, pelmap.version());
});
