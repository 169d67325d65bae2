// npm pack of the staged package, then a fresh project installs the tarball
// (offline: the package has no dependencies) and uses it from Node.js.
//   node pack.mjs PACKAGE_DIR WORK_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [packageDir, work] = process.argv.slice(2).map((p) => path.resolve(p));
rmSync(work, { recursive: true, force: true });
const project = path.join(work, 'project');
mkdirSync(project, { recursive: true });
const npm = (args, cwd) =>
  execFileSync('npm', [...args, '--no-audit', '--no-fund', '--offline', '--loglevel=error'], {
    cwd,
    encoding: 'utf8',
  });

npm(['pack', packageDir, '--pack-destination', work], work);
const tarballs = readdirSync(work).filter((f) => /^pelmap-.*\.tgz$/.test(f));
assert.equal(tarballs.length, 1, `one tarball, not ${tarballs}`);
const listing = execFileSync('tar', ['tzf', path.join(work, tarballs[0])], { encoding: 'utf8' });
const files = ['index.js', 'index.d.ts', 'pelmap_constants.js', 'pelmap_constants.d.ts', 'pelmap_wasm.js',
  'pelmap_wasm.wasm', 'package.json', 'README.md'];
for (const f of files)
  assert.ok(listing.includes(`package/${f}`), `the tarball holds ${f}`);

writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
npm(['install', path.join(work, tarballs[0])], project);
writeFileSync(
  path.join(project, 'main.js'),
  `import { Mask, implementation, version } from 'pelmap';
const a = new Mask(70, 50), b = new Mask(32, 32);
b.fill();
a.setBit(12, 17);
const hit = a.overlapPos(b, 10, -10);
console.log(JSON.stringify({ impl: implementation(), version: version(), hit, area: b.overlapArea(b, 5, 5) }));
a.free();
b.free();
`,
);
const out = JSON.parse(execFileSync('node', ['main.js'], { cwd: project, encoding: 'utf8' }));
const { version } = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
assert.deepEqual(out, { impl: 'simd128', version, hit: { x: 12, y: 17 }, area: 27 * 27 });

// From CommonJS (the default of `npm init`): require() cannot load an ES
// module that awaits at its top level, so the README gives the one line a
// CommonJS file writes instead; both are checked here, in a .cjs file.
writeFileSync(
  path.join(project, 'main.cjs'),
  `let refused = null;
try {
  require('pelmap');
} catch (e) {
  refused = e.code;
}
async function main() {
  const pelmap = await import('pelmap');
  const m = new pelmap.Mask(4, 4);
  m.fill();
  console.log(JSON.stringify({ refused, count: m.count() }));
  m.free();
}
main();
`,
);
const cjs = JSON.parse(execFileSync('node', ['main.cjs'], { cwd: project, encoding: 'utf8' }));
assert.ok(['ERR_REQUIRE_ASYNC_MODULE', 'ERR_REQUIRE_ESM'].includes(cjs.refused), `require() refused with ${cjs.refused}`);
assert.equal(cjs.count, 16, 'await import() from CommonJS');
console.log(`installed ${tarballs[0]} in a fresh project and used it, from an ES module and from CommonJS: ok`);
