// The demo in headless Chromium, driven by playwright-core: drag the ship onto
// the rock, read the overlap area and first pixel the page shows, and compare
// them with the package's answers for the same placement computed here in
// Node.js.  Fails on any console error or failed request on the page; saves
// a screenshot.  Exit status 77 (skipped) without Chromium or playwright-core.
//
// Settings: PELMAP_CHROMIUM (else chromium on PATH), PELMAP_WEB_PACKAGE (the
// built package), PELMAP_SCREENSHOT (where the picture goes),
// PELMAP_REQUIRE_BROWSER (fail instead of skipping; CI sets it).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { SPRITES, rgba } from '../demo/sprites.js';
import { serve } from '../demo/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Skipped (77) without Chromium or playwright-core, unless they are required.
const SKIP = process.env.PELMAP_REQUIRE_BROWSER ? 1 : 77;

function chromiumPath() {
  if (process.env.PELMAP_CHROMIUM) return process.env.PELMAP_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  return null;
}

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('skipped: playwright-core is not installed (npm ci in web/)');
  process.exit(SKIP);
}
const executablePath = chromiumPath();
if (!executablePath) {
  console.log('skipped: no chromium on PATH and PELMAP_CHROMIUM not set');
  process.exit(SKIP);
}

const packageDir = process.env.PELMAP_WEB_PACKAGE ?? path.join(here, '..', '..', 'build', 'web', 'package');
const screenshot = process.env.PELMAP_SCREENSHOT ?? path.join(here, '..', '..', 'build', 'web', 'demo.png');
const { Mask } = await import(pathToFileURL(path.join(packageDir, 'index.js')).href);

const server = await serve({ port: 0, packageDir });
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // Chromium will not start as root without it; users are not root.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  ],
});
const problems = [];
try {
  const page = await browser.newPage({ viewport: { width: 1180, height: 560 } });
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()} for ${r.url()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => window.pelmapDemo?.ready === true, null, { timeout: 15000 });

  const before = await page.evaluate(() => window.pelmapDemo.state());
  const spot = (name) => before.sprites.find((s) => s.name === name);
  const ship = spot('ship');
  const rock = spot('rock');
  // The canvas's first pixel, inside its border, in page coordinates.
  const box = await page.evaluate(() => {
    const c = document.getElementById('scene');
    const r = c.getBoundingClientRect();
    return { x: r.left + c.clientLeft, y: r.top + c.clientTop };
  });
  // Grab the ship by a pixel inside it and drop its nose into the rock.
  const grab = [ship.x + 30, ship.y + 24];
  const drop = [rock.x + 10, rock.y + 20];
  await page.mouse.move(box.x + grab[0] + 0.5, box.y + grab[1] + 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + drop[0] + 0.5, box.y + drop[1] + 0.5, { steps: 12 });
  await page.mouse.up();

  const after = await page.evaluate(() => window.pelmapDemo.state());
  const moved = after.sprites.find((s) => s.name === 'ship');
  assert.equal(after.selected, 'ship');
  assert.deepEqual([moved.x, moved.y], [ship.x + drop[0] - grab[0], ship.y + drop[1] - grab[1]]);

  // The same placement, computed here.
  const masks = new Map(
    SPRITES.map((d) => [d.name, Mask.fromImageData({ width: d.width, height: d.height, data: rgba(d) })]),
  );
  let area = 0;
  let first = null;
  for (const o of after.sprites) {
    if (o.name === 'ship') continue;
    const dx = o.x - moved.x;
    const dy = o.y - moved.y;
    const n = masks.get('ship').overlapArea(masks.get(o.name), dx, dy);
    area += n;
    if (n && !first) {
      const p = masks.get('ship').overlapPos(masks.get(o.name), dx, dy);
      first = `(${moved.x + p.x}, ${moved.y + p.y}) on ${o.name}`;
    }
  }
  assert.ok(area > 0, 'the ship lands on the rock');
  assert.equal(after.shown.area, area, 'the area the page shows');
  assert.equal(after.shown.first, first, 'the first pixel the page shows');
  assert.equal(await page.locator('#area').textContent(), String(area));

  mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  assert.deepEqual(problems, []);
  console.log(`demo: ship dragged onto rock, area ${area}, first ${first}; screenshot ${screenshot}`);
} finally {
  await browser.close();
  server.close();
}
