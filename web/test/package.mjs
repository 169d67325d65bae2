// The package under test: the staged build named by PELMAP_WEB_PACKAGE (CTest
// sets it), else build/web/package of this tree.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const packageDir =
  process.env.PELMAP_WEB_PACKAGE ?? path.join(here, '..', '..', 'build', 'web', 'package');
export const sourceDir = process.env.PELMAP_SOURCE_DIR ?? path.join(here, '..', '..');

const pelmap = await import(pathToFileURL(path.join(packageDir, 'index.js')).href);
export const { Mask, World, STRIPE_BITS, implementation, memoryUsage, shapesJson } = pelmap;
export default pelmap;
