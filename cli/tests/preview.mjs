// The SVG preview in headless Chromium (playwright-core from web/): the tool
// previews a real sprite sheet (pingus's walker when pingus-data is
// installed, the test sprite when not), a page shows every frame's SVG, and
// each must load and draw its convex pieces in colour over as many screen
// pixels as the pieces' area covers at the preview's zoom.  Saves a
// screenshot of the page (docs/tool-preview.png is one).
//
//   node preview.mjs TOOL WEB_DIR SCREENSHOT
//
// Exit status 77 (skipped) without Chromium or playwright-core, 1 instead
// when PELMAP_REQUIRE_BROWSER is set (CI sets it).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [tool, web, screenshot] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const SKIP = process.env.PELMAP_REQUIRE_BROWSER ? 1 : 77;

let chromium;
try {
  ({ chromium } = createRequire(path.join(path.resolve(web), 'package.json'))('playwright-core'));
} catch {
  console.log('skipped: playwright-core is not installed (npm ci in web/)');
  process.exit(SKIP);
}
const executablePath = process.env.PELMAP_CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync);
if (!executablePath) {
  console.log('skipped: no chromium');
  process.exit(SKIP);
}

const sheet = '/usr/share/games/pingus/data/images/pingus/player0/walker.png';
const args = existsSync(sheet) ? [sheet, '--grid', '32x32'] : [path.join(here, 'engines', 'sprite.pbm')];
const work = mkdtempSync(path.join(os.tmpdir(), 'pelmap-preview-'));
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ['--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
let failed = false;
try {
  const out = path.join(work, 'preview');
  execFileSync(tool, ['shapes', ...args, '-f', 'json,svg', '-o', out, '-q']);
  const frames = JSON.parse(readFileSync(`${out}.json`, 'utf8')).frames;
  const files = readdirSync(out).filter((n) => n.endsWith('.svg'));
  if (files.length !== frames.length) throw new Error(`${files.length} previews of ${frames.length} frames`);
  // The pieces' area of each frame, in pixels.
  const shoelace = (p) => {
    let a = 0;
    for (let i = 0; i < p.length; i += 2) a += p[i] * p[(i + 3) % p.length] - p[(i + 2) % p.length] * p[i + 1];
    return a / 2;
  };
  const area = new Map(frames.map((f) => [f.name, f.pieces.reduce((s, p) => s + shoelace(p.points), 0)]));

  const across = Math.min(8, frames.length);
  const page = await browser.newPage({
    viewport: { width: across * 172, height: Math.ceil(frames.length / across) * 172 },
  });
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('pageerror', (e) => problems.push(e.message));
  // Served from one origin, so that the page may read what it drew.
  await page.route('http://preview.test/**', (route) => {
    const name = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    if (name === '') {
      const images = frames.map((f) => `<img src="${f.name}.svg" width="170" height="170">`).join('');
      route.fulfill({
        contentType: 'text/html',
        body: `<!doctype html><body style="margin:0;background:#fff;line-height:0">${images}</body>`,
      });
    } else {
      route.fulfill({ contentType: 'image/svg+xml', body: readFileSync(path.join(out, name)) });
    }
  });
  await page.goto('http://preview.test/');
  // Each preview drawn at its own size: the screen pixels in colour (the
  // pieces'), against the pieces' area at ten screen pixels a pixel.
  const drawn = await page.evaluate(async () =>
    Promise.all(
      [...document.images].map(async (img) => {
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let coloured = 0;
        for (let i = 0; i < d.length; i += 4)
          coloured += Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 40;
        return { name: decodeURIComponent(img.src.split('/').pop().slice(0, -4)), w: c.width, coloured };
      }),
    ),
  );
  for (const d of drawn) {
    const f = frames.find((x) => x.name === d.name);
    const want = area.get(d.name) * 100;
    if (d.w !== (f.width + 2) * 10) problems.push(`${d.name}: drawn ${d.w} wide`);
    if (Math.abs(d.coloured - want) > 0.08 * want + 50)
      problems.push(`${d.name}: ${d.coloured} screen pixels in colour, the pieces cover ${want}`);
  }
  mkdirSync(path.dirname(path.resolve(screenshot)), { recursive: true });
  await page.screenshot({ path: screenshot });
  if (problems.length) throw new Error(problems.join('\n'));
  const ratios = drawn.map((d) => (d.coloured / (area.get(d.name) * 100)).toFixed(3));
  console.log(`preview: ${drawn.length} frames drawn, colour over the pieces' area ${ratios.join(' ')}; ${screenshot}`);
} catch (e) {
  console.error(`preview: ${e.message}`);
  failed = true;
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
