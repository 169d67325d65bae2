// Every function of the public C header has its JavaScript binding: a new C
// function without one fails here.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { packageDir, sourceDir } from './package.mjs';

// Functions that JavaScript reaches otherwise: memory through Mask's
// constructor and free(), PBM through memory instead of FILE* (the glue's
// pelmap_js_write_pbm and pelmap_js_read_pbm call these).
const ELSEWHERE = new Set(['pelmap_write_pbm', 'pelmap_read_pbm']);

test('index.js calls every function that include/pelmap.h declares', () => {
  const header = readFileSync(path.join(sourceDir, 'include', 'pelmap.h'), 'utf8');
  const declared = [...header.matchAll(/^PELMAP_API [^(]*?\b(pelmap_[a-z0-9_]+)\(/gm)].map((m) => m[1]);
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
