// Sprite-against-sprite overlap area in Node.js: the package (built with and
// without WebAssembly SIMD) against plain JavaScript masks, measured side by
// side in one run.  The baseline is a bit-packed mask as a competent
// JavaScript developer writes it: Uint32Array rows, 32 pixels a word, the
// words of b shifted onto a's and counted with the SWAR bit count.  A
// byte-per-pixel mask (a Uint8Array, the obvious loops) is shown too.  Then
// the fixed cost of a call from JavaScript.
//   cmake --build build --target pelmap_web pelmap_web_scalar
//   node web/bench/overlap.mjs [build/web]
// For instruction counts (the machine is shared, timings move), one
// contender alone: PELMAP_BENCH_ONLY=packed|simd|scalar|bytes|loop:n:sweeps runs that
// many sweeps of it and nothing else, to be run under
// `valgrind --tool=callgrind --smc-check=all` at two sweep counts, the
// difference divided by the extra queries.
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

// The byte-per-pixel mask and the obvious loops.
function byteArea(a, b, xo, yo) {
  const x0 = Math.max(0, xo);
  const x1 = Math.min(a.w, xo + b.w);
  const y0 = Math.max(0, yo);
  const y1 = Math.min(a.h, yo + b.h);
  let n = 0;
  for (let y = y0; y < y1; ++y)
    for (let x = x0; x < x1; ++x) if (a.px[y * a.w + x] && b.px[(y - yo) * b.w + (x - xo)]) ++n;
  return n;
}

// The bit-packed mask: row y is words[y * stride .. y * stride + stride - 1],
// pixel x the bit x & 31 of word x >> 5; the bits past the width are zero.
function packed(g) {
  const stride = (g.w + 31) >>> 5;
  const words = new Uint32Array(stride * g.h);
  for (let y = 0; y < g.h; ++y)
    for (let x = 0; x < g.w; ++x) if (g.px[y * g.w + x]) words[y * stride + (x >>> 5)] |= 1 << (x & 31);
  return { w: g.w, h: g.h, stride, words };
}

function popcount(v) {
  v -= (v >>> 1) & 0x55555555;
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return Math.imul((v + (v >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

// The common pixels: for each of a's words across the overlap, the 32 pixels
// of b that fall on it are two of b's words shifted together (the shifts and
// which words exist worked out once a column), then counted row by row.
function packedArea(a, b, xo, yo) {
  const y0 = Math.max(0, yo);
  const y1 = Math.min(a.h, yo + b.h);
  const x0 = Math.max(0, xo);
  const x1 = Math.min(a.w, xo + b.w);
  if (y0 >= y1 || x0 >= x1) return 0;
  const aw = a.words;
  const bw = b.words;
  const as = a.stride;
  const bs = b.stride;
  let n = 0;
  for (let i = x0 >>> 5, last = (x1 - 1) >>> 5; i <= last; ++i) {
    // b's pixels from column 32 i - xo on: word j from bit s on, then j + 1.
    const base = 32 * i - xo;
    const j = base >> 5;
    const s = base & 31;
    const lo = j >= 0 && j < bs;
    const hi = s !== 0 && j + 1 >= 0 && j + 1 < bs;
    let pa = y0 * as + i;
    let pb = (y0 - yo) * bs + j;
    if (lo && hi)
      for (let y = y0; y < y1; ++y, pa += as, pb += bs)
        n += popcount(aw[pa] & ((bw[pb] >>> s) | (bw[pb + 1] << (32 - s))));
    else if (lo)
      for (let y = y0; y < y1; ++y, pa += as, pb += bs) n += popcount(aw[pa] & (bw[pb] >>> s));
    else if (hi)
      for (let y = y0; y < y1; ++y, pa += as, pb += bs) n += popcount(aw[pa] & (bw[pb + 1] << (32 - s)));
  }
  return n;
}

function toMask(pelmap, g) {
  const rgba = new Uint8Array(g.w * g.h * 4);
  for (let i = 0; i < g.px.length; ++i) rgba[i * 4 + 3] = g.px[i] ? 255 : 0;
  return pelmap.Mask.fromImageData({ width: g.w, height: g.h, data: rgba });
}

// Offsets at which the two n x n boxes overlap, about 1000 of them, as
// x, y pairs in an Int32Array: the sweeps' own loop stays cheap beside the
// queries.
function placements(n) {
  const step = Math.max(1, Math.round(n / 16));
  const out = [];
  for (let yo = -n + 1; yo < n; yo += step) for (let xo = -n + 1; xo < n; xo += step) out.push(xo, yo);
  return Int32Array.from(out);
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
console.log(
  '  n | JS bytes | JS bit-packed | pelmap simd128 | pelmap scalar | simd128 vs packed | scalar vs packed | packed vs bytes',
);
for (const n of [4, 8, 16, 32, 48, 64, 96, 128]) {
  const ga = sprite(n, 1);
  const gb = sprite(n, 5);
  const [pa, pb] = [packed(ga), packed(gb)];
  const where = placements(n);
  const reps = Math.max(1, Math.round(40000 / where.length));
  const calls = (where.length / 2) * reps;
  // One function per contender, so no call site in them sees two different
  // callees (a shared one would keep the engine from inlining).
  const sweepBytes = () => {
    let s = 0;
    for (let r = 0; r < reps; ++r)
      for (let i = 0; i < where.length; i += 2) s += byteArea(ga, gb, where[i], where[i + 1]);
    return s;
  };
  const sweepPacked = () => {
    let s = 0;
    for (let r = 0; r < reps; ++r)
      for (let i = 0; i < where.length; i += 2) s += packedArea(pa, pb, where[i], where[i + 1]);
    return s;
  };
  const [a, b] = [toMask(simd, ga), toMask(simd, gb)];
  const sweepSimd = () => {
    let s = 0;
    for (let r = 0; r < reps; ++r)
      for (let i = 0; i < where.length; i += 2) s += a.overlapArea(b, where[i], where[i + 1]);
    return s;
  };
  const [c, d] = scalar ? [toMask(scalar, ga), toMask(scalar, gb)] : [];
  const sweepScalar = () => {
    let s = 0;
    for (let r = 0; r < reps; ++r)
      for (let i = 0; i < where.length; i += 2) s += c.overlapArea(d, where[i], where[i + 1]);
    return s;
  };
  const only = process.env.PELMAP_BENCH_ONLY?.split(':');
  if (only) {
    if (Number(only[1]) !== n) continue;
    // loop: the sweep's own loop over the placements, no query, for its floor.
    const sweepLoop = () => {
      let s = 0;
      for (let r = 0; r < reps; ++r)
        for (let i = 0; i < where.length; i += 2) s += where[i] ^ where[i + 1];
      return s;
    };
    const sweep = { packed: sweepPacked, simd: sweepSimd, scalar: sweepScalar, bytes: sweepBytes, loop: sweepLoop }[
      only[0]
    ];
    for (let k = Number(only[2]); k > 0; --k) sink += sweep();
    console.log(`${only[0]} n = ${n}: ${Number(only[2]) * calls} queries`);
    process.exit(sink === 0.5 ? 1 : 0);
  }
  const want = sweepBytes();
  if (sweepPacked() !== want || sweepSimd() !== want || (scalar && sweepScalar() !== want))
    throw new Error(`the answers differ for n = ${n}`);
  const [tb, tp, ts, tc] = times([sweepBytes, sweepPacked, sweepSimd, scalar ? sweepScalar : () => 0], calls);
  const f = (v, w) => v.toFixed(1).padStart(w);
  const dash = (w) => '-'.padStart(w);
  console.log(
    `${String(n).padStart(3)} | ${f(tb, 8)} | ${f(tp, 13)} | ${f(ts, 14)} | ${scalar ? f(tc, 13) : dash(13)} | ${f(tp / ts, 17)} | ${scalar ? f(tp / tc, 16) : dash(16)} | ${f(tb / tp, 15)}`,
  );
  for (const m of [a, b, c, d]) m?.free();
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
  const rawPos = raw.asm.pelmap_overlap_pos;
  const xy = raw.asm.malloc(8);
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
    ['wasm export pelmap_overlap_pos, no checks', () => {
      let s = 0;
      for (let i = 0; i < N; ++i) s += rawPos(ra, rb, 0, 0, xy, xy + 4);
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
