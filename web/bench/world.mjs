// Moving every body of a World from JavaScript: World.move once a body (the
// yardstick) against one World.moveMany taking a BigUint64Array of handles
// and two Int32Arrays of positions, for 400 and 10,000 bodies; positions
// alternate between two frames so that every move is real.  Side by side in
// one run, each figure the best of several repeats (the machine is shared).
//   cmake --build build --target pelmap_web
//   node web/bench/world.mjs [build/web]
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const webBuild = path.resolve(process.argv[2] ?? path.join(here, '..', '..', 'build', 'web'));
const pelmap = await import(pathToFileURL(path.join(webBuild, 'package', 'index.js')).href);

let seed = 1;
const below = (n) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;

function best(run, reps) {
  let t = Infinity;
  for (let r = 0; r < 7; ++r) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < reps; ++i) run();
    t = Math.min(t, Number(process.hrtime.bigint() - t0) / reps);
  }
  return t; // ns a run
}

console.log('| bodies | move, one call each (us a frame) | moveMany (us a frame) | ns a body: each / many | ratio |');
console.log('|---|---|---|---|---|');
for (const n of [400, 10000]) {
  const side = Math.floor(8192 * Math.sqrt(n / 10000));
  const sprite = new pelmap.Mask(24, 24);
  sprite.fill();
  const w = new pelmap.World();
  const hs = new BigUint64Array(n);
  const frames = [0, 1].map(() => ({ xs: new Int32Array(n), ys: new Int32Array(n) }));
  for (let i = 0; i < n; ++i) {
    const x = below(side), y = below(side);
    hs[i] = w.add(sprite, x, y);
    for (const f of frames) {
      f.xs[i] = x + below(7) - 3;
      f.ys[i] = y + below(7) - 3;
    }
  }
  let k = 0;
  const each = () => {
    const f = frames[(k ^= 1)];
    for (let i = 0; i < n; ++i) w.move(hs[i], f.xs[i], f.ys[i]);
  };
  const many = () => {
    const f = frames[(k ^= 1)];
    w.moveMany(hs, f.xs, f.ys);
  };
  const reps = Math.max(1, Math.floor(20000 / n));
  each();
  many();
  const tEach = best(each, reps), tMany = best(many, reps * 10);
  console.log(`| ${n} | ${(tEach / 1e3).toFixed(1)} | ${(tMany / 1e3).toFixed(1)} | ` +
    `${(tEach / n).toFixed(0)} / ${(tMany / n).toFixed(1)} | ${(tEach / tMany).toFixed(1)}x |`);
  w.free();
  sprite.free();
}
console.log(`\nprocessor path: ${pelmap.implementation()}`);
