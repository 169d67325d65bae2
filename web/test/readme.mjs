// The README's ```js examples, run in Node.js against the built package, so
// they cannot rot.
//   node readme.mjs README.md PACKAGE_DIR WORK_DIR
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [readme, packageDir, work] = process.argv.slice(2).map((p) => path.resolve(p));
const blocks = [...readFileSync(readme, 'utf8').matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
if (blocks.length === 0) throw new Error(`${readme} has no js example`);
mkdirSync(work, { recursive: true });
const href = pathToFileURL(path.join(packageDir, 'index.js')).href;
blocks.forEach((code, i) => {
  const file = path.join(work, `readme_example_${i + 1}.mjs`);
  writeFileSync(file, code.replaceAll("from 'pelmap'", `from '${href}'`));
  execFileSync(process.execPath, [file], { stdio: 'inherit' });
});
console.log(`${blocks.length} README example(s) ran`);
