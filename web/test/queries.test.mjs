// Every two-mask query the package binds, on the cases the C++ build writes
// from its pixel model (tests/query_cases.cpp writes them for every query of
// its table: masks, offsets and further arguments), each answer in one normal
// form: [0] for no answer, [1, outputs...] for an answer, [n] for a count or
// a flag.  A query added to that table is checked here with no edit.
//
// PELMAP_QUERY_CASES names the file (CTest sets it and writes the file
// first); without it these tests are skipped.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { Mask } from './package.mjs';

const file = process.env.PELMAP_QUERY_CASES;
const data = file ? JSON.parse(readFileSync(file, 'utf8')) : null;

// A C function's method is its name without pelmap_ in camelCase, except:
const METHODS = {
  pelmap_overlap_area64: 'overlapArea', // the one count, exact for any size
};
// Answers that do not follow the package's rule (null for no answer, an
// object for an answer, a number for a count or a flag): the step count of
// pushOutAlong, -1 for none.
const ANSWERS = {
  pelmap_push_out_along: (k) => (k === -1 ? [0] : [1, k]),
};

const method = (query) =>
  METHODS[query] ?? query.slice('pelmap_'.length).replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());

const flat = (v) => (typeof v === 'object' && v !== null ? Object.values(v).flatMap(flat) : [v]);
const number = (v) => (typeof v === 'bigint' ? Number(v) : v);

// The package's answer r in the normal form of the cases.
function normal(query, r) {
  if (query in ANSWERS) return ANSWERS[query](r);
  if (r === null || r === undefined) return [0];
  if (typeof r === 'boolean') return [r ? 1 : 0];
  if (typeof r === 'number' || typeof r === 'bigint') return [number(r)];
  return [1, ...flat(r).map(number)];
}

// Equal element by element, a double bit for bit (so -0 is not 0).
const same = (got, want) => got.length === want.length && got.every((g, i) => Object.is(g, want[i]));

function maskOf({ w, h, rows }) {
  const m = new Mask(w, h);
  rows.forEach((row, y) => {
    for (let x = 0; x < w; ++x) if (row[x] === '1') m.setBit(x, y);
  });
  return m;
}

if (!data) {
  test('the two-mask queries on the C++ model\'s cases', {
    skip: 'PELMAP_QUERY_CASES not set: the cases are written by the C++ build (ctest runs its query_cases test first)',
  });
} else {
  const queries = [...new Set(data.cases.map((c) => c.query))].sort();

  test('the cases hold every query of the overlap family', () => {
    for (const q of ['pelmap_overlap', 'pelmap_overlap_pos', 'pelmap_overlap_area']) assert.ok(queries.includes(q), q);
  });

  for (const query of queries) {
    const name = method(query);
    const bound = typeof Mask.prototype[name] === 'function';
    test(`${query} (Mask.${name}) gives the model's answers`, { skip: !bound && `${query} has no method ${name}` }, () => {
      const masks = data.masks.map(maskOf);
      try {
        const cases = data.cases.filter((c) => c.query === query);
        const wrong = [];
        for (const c of cases) {
          const got = normal(query, masks[c.a][name](masks[c.b], c.xoffset, c.yoffset, ...c.args));
          if (!same(got, c.answer)) wrong.push({ ...c, got });
        }
        assert.ok(cases.length > 0);
        assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} of ${cases.length} cases differ`);
      } finally {
        for (const m of masks) m.free();
      }
    });
  }
}
