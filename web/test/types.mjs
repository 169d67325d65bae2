// tsc --strict over test/types.ts: the declarations type a game's use of the
// package.  Exit status 77 (skipped) without typescript (npm ci in web/).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
let tsc;
try {
  tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
} catch {
  console.log('skipped: typescript is not installed (npm ci in web/)');
  process.exit(process.env.PELMAP_REQUIRE_BROWSER ? 1 : 77);
}
execFileSync(
  process.execPath,
  [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext', '--moduleResolution', 'nodenext',
    path.join(here, 'types.ts')],
  { stdio: 'inherit' },
);
console.log('index.d.ts: types.ts checks');
