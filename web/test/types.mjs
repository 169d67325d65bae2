// tsc --strict over test/types.ts and test/dispose.ts: the staged package's declarations type a
// game's use of it, imported as 'pelmap' from a project that has it
// installed.  Exit status 77 (skipped) without typescript (npm ci in web/).
//   node types.mjs WORK_DIR     (the package: PELMAP_WEB_PACKAGE, as package.mjs)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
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
const packageDir = path.resolve(
  process.env.PELMAP_WEB_PACKAGE ?? path.join(here, '..', '..', 'build', 'web', 'package'),
);
const work = path.resolve(process.argv[2] ?? path.join(packageDir, '..', 'types'));
rmSync(work, { recursive: true, force: true });
mkdirSync(path.join(work, 'node_modules'), { recursive: true });
symlinkSync(packageDir, path.join(work, 'node_modules', 'pelmap'), 'dir');
// Each file at its target: types.ts where the lib has no Symbol.dispose (the
// declarations must still compile), dispose.ts with `using`.
for (const [file, target] of [['types.ts', 'es2022'], ['dispose.ts', 'esnext']]) {
  copyFileSync(path.join(here, file), path.join(work, file));
  execFileSync(
    process.execPath,
    [tsc, '--noEmit', '--strict', '--target', target, '--module', 'nodenext', '--moduleResolution', 'nodenext',
      path.join(work, file)],
    { stdio: 'inherit' },
  );
  console.log(`index.d.ts: ${file} checks`);
}
