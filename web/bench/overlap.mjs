// Sprite-against-sprite overlap area in Node.js: the package (built with and
// without WebAssembly SIMD) against a plain JavaScript byte-per-pixel mask
// (a Uint8Array, the obvious loops), measured side by side in one run; and
// the fixed cost of a call from JavaScript.
//   cmake --build build --target pelmap_web pelmap_web_scalar
//   node web/bench/overlap.mjs [build/web]
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const webBuild = path.resolve(process.argv[2] ?? path.join(here, '..', '..', 'build', 'web'));
const load = (dir) => import(pathToFileURL(path.join(webBuild, dir, 'index.js')).href);
const simd = await load('package');
let scalar = null;
try {
  scalar = await load('package-scalar');
} catch {
  console.log('(no build/web/package-scalar: build the pelmap_web_scalar target for that column)');
}

// A sprite: a disc filling its n x n box, a few holes punched in it, so the
// rows are like a game's: mostly solid, ragged at the edges.
function sprite(n, seed) {
  const px = new Uint8Array(n * n);
  const r = n / 2;
  for (let y = 0; y < n; ++y)
    for (let x = 0; x < n; ++x) {
      const inside = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= r * r;
      const hole = ((x * 7 + y * 13 + seed) % 23) === 0;
      px[y * n + x] = inside && !hole ? 1 : 0;
    }
  return { w: n, h: n, px };
}

// The plain JavaScript mask: a byte per pixel and the obvious loops.
function naiveArea(a, b, xo, yo) {
  const x0 = Math.max(0, xo);
  const x1 = Math.min(a.w, xo + b.w);
  const y0 = Math.max(0, yo);
  const y1 = Math.min(a.h, yo + b.h);
  let n = 0;
  for (let y = y0; y < y1; ++y)
    for (let x = x0; x < x1; ++x) if (a.px[y * a.w + x] && b.px[(y - yo) * b.w + (x - xo)]) ++n;
  return n;
}

// The same with the row offsets hoisted and no branch: what a careful hand
// makes of a byte mask, for a second, harder baseline.
function tunedArea(a, b, xo, yo) {
  const x0 = Math.max(0, xo);
  const x1 = Math.min(a.w, xo + b.w);
  const y0 = Math.max(0, yo);
  const y1 = Math.min(a.h, yo + b.h);
  const ap = a.px;
  const bp = b.px;
  let n = 0;
  for (let y = y0; y < y1; ++y) {
    const ra = y * a.w;
    const rb = (y - yo) * b.w - xo;
    for (let x = x0; x < x1; ++x) n += ap[ra + x] & bp[rb + x];
  }
  return n;
}

function toMask(pelmap, g) {
  const rgba = new Uint8Array(g.w * g.h * 4);
  for (let i = 0; i < g.px.length; ++i) rgba[i * 4 + 3] = g.px[i] ? 255 : 0;
  return pelmap.Mask.fromImageData({ width: g.w, height: g.h, data: rgba });
}

// Offsets at which the two n x n boxes overlap, about 1000 of them.
function placements(n) {
  const step = Math.max(1, Math.round(n / 16));
  const out = [];
  for (let yo = -n + 1; yo < n; yo += step) for (let xo = -n + 1; xo < n; xo += step) out.push([xo, yo]);
  return out;
}

// Nanoseconds per call for each of fs, the median of 9 rounds; the rounds
// take turns, so the machine's moods fall on all of them alike.
let sink = 0;
function times(fs, calls) {
  const rounds = fs.map(() => []);
  for (let r = 0; r < 9; ++r)
    fs.forEach((f, i) => {
      const t0 = process.hrtime.bigint();
      sink += f();
      rounds[i].push(Number(process.hrtime.bigint() - t0) / calls);
    });
  return rounds.map((t) => t.sort((x, y) => x - y)[4]);
}
const time = (f, calls) => times([f], calls)[0];

const cpu = os.cpus()[0]?.model ?? 'unknown processor';
console.log(`Node.js ${process.version}, ${cpu}; library word loops: ${simd.implementation()}`);
console.log('\noverlap area of two n x n sprites, mean over ~1000 overlapping placements, ns per query');
console.log('  n | plain JS | tuned JS | pelmap simd128 | pelmap scalar | simd vs plain | scalar vs plain | simd vs tuned');
for (const n of [32, 48, 64, 96, 128]) {
  const ga = sprite(n, 1);
  const gb = sprite(n, 5);
  const where = placements(n);
  const reps = Math.max(1, Math.round(20000 / where.length));
  const calls = where.length * reps;
  const sweepJs = (area) => () => {
    let s = 0;
    for (let r = 0; r < reps; ++r) for (const [x, y] of where) s += area(ga, gb, x, y);
    return s;
  };
  const sweepNaive = sweepJs(naiveArea);
  const sweepTuned = sweepJs(tunedArea);
  const sweepOf = (pelmap) => {
    const a = toMask(pelmap, ga);
    const b = toMask(pelmap, gb);
    const sweep = () => {
      let s = 0;
      for (let r = 0; r < reps; ++r) for (const [x, y] of where) s += a.overlapArea(b, x, y);
      return s;
    };
    return { sweep, free: () => (a.free(), b.free()) };
  };
  const fast = sweepOf(simd);
  const slow = scalar && sweepOf(scalar);
  const want = sweepNaive();
  if (sweepTuned() !== want || fast.sweep() !== want || (slow && slow.sweep() !== want))
    throw new Error(`the answers differ for n = ${n}`);
  const [tn, tt, ts, tc] = times([sweepNaive, sweepTuned, fast.sweep, slow ? slow.sweep : () => 0], calls);
  const f = (v, w) => (slow || v !== tc ? v.toFixed(1) : '-').padStart(w);
  console.log(
    `${String(n).padStart(3)} | ${f(tn, 8)} | ${f(tt, 8)} | ${f(ts, 14)} | ${f(tc, 13)} | ${(tn / ts).toFixed(1).padStart(13)} | ${(slow ? (tn / tc).toFixed(1) : '-').padStart(15)} | ${(tt / ts).toFixed(1).padStart(13)}`,
  );
  fast.free();
  slow?.free();
}

// The fixed cost of a call: 1 x 1 masks, so the library does next to nothing.
// Each loop is its own function, so none shares another's call feedback.
{
  const { Mask } = simd;
  const a = new Mask(1, 1);
  const b = new Mask(1, 1);
  a.fill();
  b.fill();
  // The wasm function itself, called without the package's checks.
  const glue = pathToFileURL(path.join(webBuild, 'package', 'pelmap_wasm.js')).href;
  const createPelmapModule = (await import(glue)).default;
  const bytes = readFileSync(path.join(webBuild, 'package', 'pelmap_wasm.wasm'));
  const raw = await createPelmapModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(bytes, imports).then((r) => receive(r.instance));
      return {};
    },
  });
  const ra = raw.asm.pelmap_create(1, 1);
  const rb = raw.asm.pelmap_create(1, 1);
  raw.asm.pelmap_fill(ra);
  raw.asm.pelmap_fill(rb);
  const rawArea = raw.asm.pelmap_overlap_area;
  const rawOverlap = raw.asm.pelmap_overlap;
  const N = 2_000_000;
  const rows = [
    ['wasm export pelmap_overlap_area, no checks', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += rawArea(ra, rb, i & 1, 0);
      return s;
    }],
    ['a.overlapArea(b, x, 0), meets every other call', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += a.overlapArea(b, i & 1, 0);
      return s;
    }],
    ['wasm export pelmap_overlap, rejected, no checks', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += rawOverlap(ra, rb, 5 + (i & 1), 5);
      return s;
    }],
    ['a.overlap(b, 5, 5), rejected', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += a.overlap(b, 5 + (i & 1), 5) ? 1 : 0;
      return s;
    }],
    ['a.overlapPos(b, 0, 0), an object made', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += a.overlapPos(b, 0, 0).x;
      return s;
    }],
    ['a.getBit(0, 0), no call into the module', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += a.getBit(0, 0) ? 1 : 0;
      return s;
    }],
  ];
  const ns = times(rows.map((r) => r[1]), N);
  console.log('\nfixed cost of a call from JavaScript, 1 x 1 masks, ns per call (median of 9 rounds)');
  rows.forEach(([what], i) => console.log(`  ${what.padEnd(48)} ${ns[i].toFixed(1).padStart(6)}`));
  a.free();
  b.free();
}
if (sink === 0.5) console.log(); // the answers are used
