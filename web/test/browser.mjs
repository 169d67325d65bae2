// The demo in headless Chromium, driven by playwright-core: drag the ship onto
// the rock, read the overlap area, the first and the topmost-leftmost pixel
// and each touching pair's response the page shows, and compare them with
// the package's answers for the same placement computed here in Node.js; a
// scene where a pushed-out copy still overlaps another sprite must say so; a
// sprite dragged past the canvas's corner stays in reach and is picked up
// again; the layout fits from a phone's width up.  Fails on any console
// error or failed request on the page; saves a screenshot.  Exit status 77
// (skipped) without Chromium or playwright-core.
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

// The sprites' masks, made here as the page makes them.
const masks = new Map(
  SPRITES.map((d) => [d.name, Mask.fromImageData({ width: d.width, height: d.height, data: rgba(d) })]),
);

// What the page should show with `name` dragged and the sprites where
// `placed` says, from the package's answers and the pixels themselves.
function expectedView(placed, name) {
  const s = placed.find((o) => o.name === name);
  const sm = masks.get(name);
  let area = 0;
  let first = null;
  let topleft = null;
  const pairs = [];
  for (const o of placed) {
    if (o.name === name) continue;
    const om = masks.get(o.name);
    const dx = o.x - s.x;
    const dy = o.y - s.y;
    const n = sm.overlapArea(om, dx, dy);
    if (!n) continue;
    area += n;
    const p = sm.overlapPos(om, dx, dy);
    const pos = `(${s.x + p.x}, ${s.y + p.y})`;
    if (!first) first = `${pos} on ${o.name}`;
    // The least common pixel by row, then column, read pixel by pixel.
    let tl = null;
    for (let y = 0; y < sm.height && !tl; ++y)
      for (let x = 0; x < sm.width && !tl; ++x) {
        const u = x - dx;
        const v = y - dy;
        if (sm.getBit(x, y) && u >= 0 && v >= 0 && u < om.width && v < om.height && om.getBit(u, v))
          tl = [s.x + x, s.y + y];
      }
    if (!topleft || tl[1] < topleft[1] || (tl[1] === topleft[1] && tl[0] < topleft[0])) topleft = [...tl, o.name];
    const pair = {
      with: o.name,
      'overlap area': String(n),
      'first overlapping pixel': pos,
      'topmost-leftmost common pixel': `(${tl[0]}, ${tl[1]})`,
    };
    const c = om.contact(sm, s.x - o.x, s.y - o.y);
    pair['contact normal'] = c ? `(${c.nx.toFixed(3)}, ${c.ny.toFixed(3)})` : 'none';
    const push = om.pushOut(sm, s.x - o.x, s.y - o.y, 64);
    pair['push-out'] = push ? `(${push.dx}, ${push.dy})` : 'none within 64';
    if (push) {
      const hits = placed
        .filter((g) => g.name !== name && masks.get(g.name).overlap(sm, s.x + push.dx - g.x, s.y + push.dy - g.y))
        .map((g) => g.name);
      pair['pushed-out copy'] = hits.length ? `still overlaps ${hits.join(', ')}` : 'free';
    }
    pairs.push(pair);
  }
  return {
    area,
    first: first ?? 'none',
    topleft: topleft ? `(${topleft[0]}, ${topleft[1]}) on ${topleft[2]}` : 'none',
    pairs,
  };
}

// Places for the comb and the ship where the ship's push-out from the rock
// lands on the comb, found by trying the comb on each side of the rock and
// the ship over it; [name, x, y] each.
function ghostScene(placed) {
  const rock = placed.find((o) => o.name === 'rock');
  const [comb, ship, rm] = [masks.get('comb'), masks.get('ship'), masks.get('rock')];
  for (const [ox, oy] of [[70, 0], [-33, 0], [0, 66], [0, -90], [50, 20]]) {
    const [cx, cy] = [rock.x + ox, rock.y + oy];
    for (let y = rock.y - 48; y < rock.y + 66; y += 2)
      for (let x = rock.x - 64; x < rock.x + 70; x += 2) {
        if (!rm.overlap(ship, x - rock.x, y - rock.y) || comb.overlap(ship, x - cx, y - cy)) continue;
        const p = rm.pushOut(ship, x - rock.x, y - rock.y, 64);
        if (p && comb.overlap(ship, x + p.dx - cx, y + p.dy - cy)) return [['comb', cx, cy], ['ship', x, y]];
      }
  }
  return null;
}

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
  const page = await browser.newPage({ viewport: { width: 1180, height: 640 } });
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
  const rockAt = spot('rock');
  // The canvas's first pixel, inside its border, in page coordinates.
  const box = await page.evaluate(() => {
    const c = document.getElementById('scene');
    const r = c.getBoundingClientRect();
    return { x: r.left + c.clientLeft, y: r.top + c.clientTop };
  });
  // Grab the ship by a pixel inside it and drop its nose into the rock.
  const grab = [ship.x + 30, ship.y + 24];
  const drop = [rockAt.x + 10, rockAt.y + 20];
  await page.mouse.move(box.x + grab[0] + 0.5, box.y + grab[1] + 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + drop[0] + 0.5, box.y + drop[1] + 0.5, { steps: 12 });
  await page.mouse.up();

  const after = await page.evaluate(() => window.pelmapDemo.state());
  const moved = after.sprites.find((s) => s.name === 'ship');
  assert.equal(after.selected, 'ship');
  assert.deepEqual([moved.x, moved.y], [ship.x + drop[0] - grab[0], ship.y + drop[1] - grab[1]]);

  // The same placement, computed here.
  const expected = expectedView(after.sprites, 'ship');
  assert.ok(expected.area > 0, 'the ship lands on the rock');
  assert.equal(after.shown.area, expected.area, 'the area the page shows');
  assert.equal(after.shown.first, expected.first, 'the first pixel the page shows');
  assert.equal(after.shown.topleft, expected.topleft, 'the topmost-leftmost pixel the page shows');
  assert.equal(await page.locator('#area').textContent(), String(expected.area));
  assert.deepEqual(after.shown.pairs, expected.pairs, 'the readout of each touching pair');
  const { area, first } = expected;

  // A scene where the push-out from the rock puts the ship onto the comb:
  // the page must say that the copy still overlaps it.
  const scene = ghostScene(after.sprites);
  assert.ok(scene, 'a placement whose pushed-out copy overlaps another sprite');
  for (const [name, x, y] of scene) await page.evaluate(([n, u, v]) => window.pelmapDemo.place(n, u, v), [name, x, y]);
  const ghost = await page.evaluate(() => window.pelmapDemo.state());
  const ghostWant = expectedView(ghost.sprites, 'ship');
  assert.deepEqual(ghost.shown.pairs, ghostWant.pairs, 'the readout with a pushed-out copy on another sprite');
  assert.ok(
    ghost.shown.pairs.some((q) => /^still overlaps /.test(q['pushed-out copy'] ?? '')),
    'some pushed-out copy says it still overlaps',
  );

  // Dragged far past the bottom-left corner, the ship keeps pixels on the
  // canvas and can be picked up again by one of them.
  const rules = await page.evaluate(() => window.pelmapDemo.rules);
  await page.evaluate(() => window.pelmapDemo.place('ship', 300, 200));
  await page.mouse.move(box.x + 300 + 60 + 0.5, box.y + 200 + 24 + 0.5);
  await page.mouse.down();
  await page.setViewportSize({ width: 1180, height: 1000 });
  await page.mouse.move(1, 999, { steps: 12 });
  await page.mouse.up();
  const lost = (await page.evaluate(() => window.pelmapDemo.state())).sprites.find((o) => o.name === 'ship');
  const shipMask = masks.get('ship');
  const screen = new Mask(720, 420);
  screen.fill();
  const visible = screen.overlapArea(shipMask, lost.x, lost.y);
  assert.ok(lost.x < 0 && lost.y > 420 - 48, `the ship was dragged over the corner, to ${lost.x}, ${lost.y}`);
  assert.ok(visible >= Math.min(shipMask.count(), rules.VISIBLE), `${visible} of the ship's pixels stay on the canvas`);
  let grip = null;
  for (let y = 0; y < 48 && !grip; ++y)
    for (let x = 0; x < 64 && !grip; ++x)
      if (shipMask.getBit(x, y) && lost.x + x >= 0 && lost.y + y < 420 && lost.x + x < 720 && lost.y + y >= 0) grip = [x, y];
  await page.mouse.move(box.x + lost.x + grip[0] + 0.5, box.y + lost.y + grip[1] + 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + 200 + grip[0] + 0.5, box.y + 150 + grip[1] + 0.5, { steps: 8 });
  await page.mouse.up();
  const back = await page.evaluate(() => window.pelmapDemo.state());
  assert.equal(back.selected, 'ship', 'the ship is picked up again');
  assert.deepEqual(
    [back.sprites.find((o) => o.name === 'ship').x, back.sprites.find((o) => o.name === 'ship').y],
    [200, 150],
    'and dragged back',
  );
  screen.free();

  // Every sprite, dragged towards each corner and edge, stays in reach.
  for (const o of SPRITES)
    for (const [x, y] of [[-5000, -5000], [5000, -5000], [-5000, 5000], [5000, 5000], [-5000, 100], [100, 5000]]) {
      await page.evaluate(([n, u, v]) => window.pelmapDemo.place(n, u, v), [o.name, x, y]);
      const at = (await page.evaluate(() => window.pelmapDemo.state())).sprites.find((q) => q.name === o.name);
      const full = new Mask(720, 420);
      full.fill();
      const m = masks.get(o.name);
      assert.ok(full.overlapArea(m, at.x, at.y) >= Math.min(m.count(), rules.VISIBLE), `${o.name} pushed towards ${x}, ${y}`);
      full.free();
    }

  // Every sprite back where it was after the first drag (the ship on the
  // rock), then the layout: no sideways scrolling, the canvas and the
  // readout inside the window, no readout text cut off, from a phone's width
  // up.
  const restore = () =>
    page.evaluate((all) => all.forEach((o) => window.pelmapDemo.place(o.name, o.x, o.y)), after.sprites);
  await restore();
  for (const width of [360, 412, 800, 1024, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    const fit = await page.evaluate(() => {
      const doc = document.documentElement;
      const right = (id) => document.getElementById(id).getBoundingClientRect().right;
      const cut = [...document.querySelectorAll('#readout dd, #readout dt, #readout h2')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1)
        .map((e) => e.textContent);
      return { scroll: doc.scrollWidth, inner: doc.clientWidth, canvas: right('scene'), readout: right('readout'), cut };
    });
    assert.ok(fit.scroll <= fit.inner, `no sideways scrolling at ${width} px (${fit.scroll} > ${fit.inner})`);
    assert.ok(fit.canvas <= fit.inner && fit.readout <= fit.inner, `canvas and readout inside ${width} px`);
    assert.deepEqual(fit.cut, [], `no readout text cut off at ${width} px`);
  }
  // At a phone's width a drag still lands on the canvas pixel under the finger.
  await page.setViewportSize({ width: 360, height: 800 });
  await page.evaluate(() => window.pelmapDemo.place('ship', 300, 200));
  {
    const small = await page.evaluate(() => {
      const c = document.getElementById('scene');
      const r = c.getBoundingClientRect();
      return { x: r.left + c.clientLeft, y: r.top + c.clientTop, scale: c.clientWidth / c.width };
    });
    const px = (u, v) => [small.x + (u + 0.5) * small.scale, small.y + (v + 0.5) * small.scale];
    await page.mouse.move(...px(300 + 30, 200 + 24));
    await page.mouse.down();
    await page.mouse.move(...px(100 + 30, 100 + 24), { steps: 6 });
    await page.mouse.up();
    const s = (await page.evaluate(() => window.pelmapDemo.state())).sprites.find((o) => o.name === 'ship');
    assert.ok(Math.abs(s.x - 100) <= 2 && Math.abs(s.y - 100) <= 2, `dragged on a narrow page to ${s.x}, ${s.y}`);
  }
  await page.setViewportSize({ width: 1180, height: 640 });
  await restore();
  assert.deepEqual((await page.evaluate(() => window.pelmapDemo.state())).shown.pairs, expected.pairs);

  // The package in a module worker too, where a game may run its physics.
  const inWorker = await page.evaluate(async () => {
    const code = `import { Mask } from '${location.origin}/pelmap/index.js';
      const a = new Mask(40, 40), b = new Mask(33, 33);
      a.fill(); b.fill();
      postMessage(a.overlapArea(b, 20, -3));`;
    const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })), {
      type: 'module',
    });
    return new Promise((resolve, reject) => {
      worker.onmessage = (e) => resolve(e.data);
      worker.onerror = (e) => reject(new Error(e.message));
    });
  });
  assert.equal(inWorker, 20 * 30, 'the overlap area computed in a worker');

  mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(problems, []);
  console.log(`demo: ship dragged onto rock, area ${area}, first ${first}; screenshot ${screenshot}`);
} finally {
  await browser.close();
  server.close();
}
