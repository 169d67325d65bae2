// A small static server for the demo: the page from web/demo/ and the built
// package under /pelmap/.
//   node web/demo/serve.mjs [PACKAGE_DIR] [--port N]
// PACKAGE_DIR defaults to build/web/package of this tree; the port to 8080
// (0 picks a free one).
import { createReadStream, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const defaultPackageDir = path.join(here, '..', '..', 'build', 'web', 'package');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
};

// The file for a URL path, or null: /pelmap/* from the package, the rest
// from the demo's directory, nothing outside either.
function fileFor(urlPath, packageDir) {
  let rel = decodeURIComponent(urlPath.split('?')[0]);
  let root = here;
  if (rel.startsWith('/pelmap/')) {
    root = packageDir;
    rel = rel.slice('/pelmap'.length);
  }
  if (rel === '/') rel = '/index.html';
  const file = path.resolve(root, `.${rel}`);
  return file.startsWith(root + path.sep) ? file : null;
}

export function serve({ port = 8080, packageDir = defaultPackageDir, host = '127.0.0.1' } = {}) {
  const root = path.resolve(packageDir);
  const server = http.createServer((req, res) => {
    let file = null;
    try {
      file = fileFor(req.url, root);
      if (file && !statSync(file).isFile()) file = null;
    } catch {
      file = null;
    }
    if (!file || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const p = args.indexOf('--port');
  const port = p >= 0 ? Number(args.splice(p, 2)[1]) : Number(process.env.PORT ?? 8080);
  const packageDir = args[0] ?? defaultPackageDir;
  try {
    statSync(path.join(packageDir, 'index.js'));
  } catch {
    console.error(`no built package in ${packageDir}: build first (see README.md)`);
    process.exit(1);
  }
  const server = await serve({ port, packageDir });
  console.log(`pelmap demo: http://127.0.0.1:${server.address().port}/`);
}
