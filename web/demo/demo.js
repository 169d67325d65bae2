// The demo: sprites on a canvas, dragged with the mouse; the dragged sprite's
// overlap with the others comes from pelmap, pixel for pixel.
import { Mask, implementation } from '/pelmap/index.js';

import { SPRITES, rgba } from './sprites.js';

const canvas = document.getElementById('scene');
const ctx = canvas.getContext('2d');
const $ = (id) => document.getElementById(id);

// Each sprite: its picture, its mask (from the picture's alpha through a
// canvas ImageData, as a game would make it), the mask's bounding box and
// pixel count, and its place on the canvas.
const sprites = SPRITES.map((def) => {
  const picture = document.createElement('canvas');
  picture.width = def.width;
  picture.height = def.height;
  const pctx = picture.getContext('2d');
  pctx.putImageData(new ImageData(rgba(def), def.width, def.height), 0, 0);
  const mask = Mask.fromImageData(pctx.getImageData(0, 0, def.width, def.height), 3, 127);
  return { name: def.name, picture, mask, box: mask.boundingRect(), count: mask.count(), x: def.start[0], y: def.start[1] };
});
let selected = sprites[0];
let drag = null;

// Keeping every sprite in reach: a sprite is placed so that at least KEEP
// columns and rows of its bounding box lie on the canvas, and at least
// min(count, VISIBLE) of its set pixels (counted against a mask covering the
// canvas), so that there is always a pixel of it to pick up again.  A move
// that would leave fewer keeps the old place on that axis.
const KEEP = 24;
const VISIBLE = 64;
const screen = new Mask(canvas.width, canvas.height);
screen.fill();
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
function reachable(s, x, y) {
  return screen.overlapArea(s.mask, x, y) >= Math.min(s.count, VISIBLE);
}
function place(s, x, y) {
  const { box } = s;
  const kx = Math.min(KEEP, box.width);
  const ky = Math.min(KEEP, box.height);
  x = clamp(x, kx - box.x - box.width, canvas.width - kx - box.x);
  y = clamp(y, ky - box.y - box.height, canvas.height - ky - box.y);
  for (const [u, v] of [[x, y], [x, s.y], [s.x, y]])
    if (reachable(s, u, v)) {
      s.x = u;
      s.y = v;
      return;
    }
}

// The topmost-leftmost pixel of o's overlap with s (s at the origin), or null.
function topLeft(s, o) {
  const m = s.mask.overlapMask(o.mask, o.x - s.x, o.y - s.y);
  const r = m.boundingRect();
  let p = null;
  if (r) for (let x = r.x; !p; ++x) if (m.getBit(x, r.y)) p = { x: s.x + x, y: s.y + r.y };
  m.free();
  return p;
}
const before = (p, q) => !q || p.y < q.y || (p.y === q.y && p.x < q.x);

// How the dragged sprite s should respond to each sprite o it touches, where
// the package has the response operations: the contact normal (the way s
// should move to leave o) and the push-out (the shortest move that frees s
// from o, within 64 pixels), with the sprites the pushed-out copy of s would
// still overlap.
const hasContact = typeof Mask.prototype.contact === 'function';
const hasPush = typeof Mask.prototype.pushOut === 'function';
function respond(s, o) {
  const r = {};
  if (hasContact) r.contact = o.mask.contact(s.mask, s.x - o.x, s.y - o.y);
  if (hasPush) {
    r.push = o.mask.pushOut(s.mask, s.x - o.x, s.y - o.y, 64);
    if (r.push)
      r.ghostHits = sprites
        .filter((g) => g !== s && g.mask.overlap(s.mask, s.x + r.push.dx - g.x, s.y + r.push.dy - g.y))
        .map((g) => g.name);
  }
  return r;
}
const normalText = (c) => (c ? `(${c.nx.toFixed(3)}, ${c.ny.toFixed(3)})` : 'none');
const pushText = (p) => (p ? `(${p.dx}, ${p.dy})` : 'none within 64');
const ghostText = (hits) => (hits.length ? `still overlaps ${hits.join(', ')}` : 'free');
const pixelText = (p) => (p ? `(${p.x}, ${p.y})` : 'none');

// What the page shows, also read by the browser test.
function measure() {
  const s = selected;
  let area = 0;
  let first = null;
  let topleft = null;
  const pairs = [];
  for (const o of sprites) {
    if (o === s) continue;
    const dx = o.x - s.x;
    const dy = o.y - s.y;
    const n = s.mask.overlapArea(o.mask, dx, dy);
    if (n === 0) continue;
    area += n;
    const p = s.mask.overlapPos(o.mask, dx, dy);
    const pos = { x: s.x + p.x, y: s.y + p.y };
    if (!first) first = { ...pos, with: o.name };
    const tl = topLeft(s, o);
    if (before(tl, topleft)) topleft = { ...tl, with: o.name };
    pairs.push({ o, area: n, first: pos, topleft: tl, ...respond(s, o) });
  }
  return { area, first, topleft, pairs };
}

function cross(p, colour) {
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(p.x + 0.5, p.y - 8);
  ctx.lineTo(p.x + 0.5, p.y + 9);
  ctx.moveTo(p.x - 8, p.y + 0.5);
  ctx.lineTo(p.x + 9, p.y + 0.5);
  ctx.stroke();
}

function ring(p, colour) {
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.arc(p.x + 0.5, p.y + 0.5, 6, 0, 2 * Math.PI);
  ctx.stroke();
}

function arrow(o, c) {
  const [x0, y0] = [o.x + c.x, o.y + c.y];
  const [x1, y1] = [x0 + 36 * c.nx, y0 + 36 * c.ny];
  ctx.strokeStyle = '#ffe066';
  ctx.fillStyle = '#ffe066';
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(x1 + 6 * c.nx, y1 + 6 * c.ny);
  ctx.lineTo(x1 - 6 * c.ny, y1 + 6 * c.nx);
  ctx.lineTo(x1 + 6 * c.ny, y1 - 6 * c.nx);
  ctx.fill();
}

// One block of the readout per touching pair.
function showPairs(pairs) {
  const rows = pairs.map((q) => {
    const fields = [
      ['overlap area', String(q.area)],
      ['first overlapping pixel', pixelText(q.first)],
      ['topmost-leftmost common pixel', pixelText(q.topleft)],
    ];
    if (hasContact) fields.push(['contact normal', normalText(q.contact)]);
    if (hasPush) {
      fields.push(['push-out', pushText(q.push)]);
      if (q.push) fields.push(['pushed-out copy', ghostText(q.ghostHits)]);
    }
    const block = document.createElement('div');
    block.className = 'pair';
    block.dataset.with = q.o.name;
    const h = document.createElement('h2');
    h.textContent = `${selected.name} on ${q.o.name}`;
    const dl = document.createElement('dl');
    for (const [label, text] of fields) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.dataset.field = label;
      dd.textContent = text;
      if (label === 'pushed-out copy' && q.ghostHits.length) dd.className = 'warn';
      dl.append(dt, dd);
    }
    block.append(h, dl);
    return block;
  });
  $('pairs').replaceChildren(...rows);
}

function render() {
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  for (const o of sprites) if (o !== selected) ctx.drawImage(o.picture, o.x, o.y);
  ctx.drawImage(selected.picture, selected.x, selected.y);
  const { area, first, topleft, pairs } = measure();

  // The overlap pixels, in red, over the dragged sprite.
  const s = selected;
  if (pairs.length) {
    const red = new ImageData(s.mask.width, s.mask.height);
    for (const { o } of pairs) {
      const m = s.mask.overlapMask(o.mask, o.x - s.x, o.y - s.y);
      const words = m.words();
      m.free();
      const h = s.mask.height;
      for (let y = 0; y < h; ++y)
        for (let x = 0; x < s.mask.width; ++x)
          if ((words[(x >>> 5) * h + y] >>> (x & 31)) & 1) {
            const i = (y * s.mask.width + x) * 4;
            red.data[i] = 255;
            red.data[i + 1] = 40;
            red.data[i + 2] = 40;
            red.data[i + 3] = 255;
          }
    }
    const layer = document.createElement('canvas');
    layer.width = red.width;
    layer.height = red.height;
    layer.getContext('2d').putImageData(red, 0, 0);
    ctx.drawImage(layer, s.x, s.y);
  }
  for (const q of pairs) {
    if (q.contact && (q.contact.nx || q.contact.ny)) arrow(q.o, q.contact);
    // Where the push-out from this sprite would put the dragged one: a faint
    // copy, labelled when it would still overlap another sprite.
    if (q.push && (q.push.dx || q.push.dy)) {
      const [gx, gy] = [s.x + q.push.dx, s.y + q.push.dy];
      ctx.globalAlpha = 0.35;
      ctx.drawImage(s.picture, gx, gy);
      ctx.globalAlpha = 1;
      if (q.ghostHits.length) {
        ctx.fillStyle = '#ff9a7a';
        ctx.font = '12px system-ui, sans-serif';
        ctx.fillText(`still on ${q.ghostHits.join(', ')}`, gx, gy - 4);
      }
    }
  }
  if (first) cross(first, '#ffffff');
  if (topleft) ring(topleft, '#7ad7ff');

  $('selected').textContent = s.name;
  $('position').textContent = `(${s.x}, ${s.y})`;
  $('area').textContent = String(area);
  $('first').textContent = first ? `(${first.x}, ${first.y}) on ${first.with}` : 'none';
  $('topleft').textContent = topleft ? `(${topleft.x}, ${topleft.y}) on ${topleft.with}` : 'none';
  $('touching').textContent = pairs.map((q) => q.o.name).join(', ') || 'nothing';
  showPairs(pairs);
}

// The canvas pixel under the pointer (inside the border), whatever size
// the page shows the canvas at.
function at(e) {
  const r = canvas.getBoundingClientRect();
  const left = r.left + canvas.clientLeft;
  const top = r.top + canvas.clientTop;
  return [
    Math.floor(((e.clientX - left) * canvas.width) / canvas.clientWidth),
    Math.floor(((e.clientY - top) * canvas.height) / canvas.clientHeight),
  ];
}

// The topmost sprite with a set pixel under (x, y): picking is pixel-exact too.
function pick(x, y) {
  const order = [selected, ...sprites.filter((o) => o !== selected).reverse()];
  return order.find((o) => {
    const u = x - o.x;
    const v = y - o.y;
    return u >= 0 && v >= 0 && u < o.mask.width && v < o.mask.height && o.mask.getBit(u, v);
  });
}

canvas.addEventListener('pointerdown', (e) => {
  const [x, y] = at(e);
  const hit = pick(x, y);
  if (!hit) return;
  selected = hit;
  drag = { dx: x - hit.x, dy: y - hit.y };
  canvas.setPointerCapture(e.pointerId);
  canvas.classList.add('dragging');
  render();
});
canvas.addEventListener('pointermove', (e) => {
  if (!drag) return;
  const [x, y] = at(e);
  place(selected, x - drag.dx, y - drag.dy);
  render();
});
const stop = () => {
  drag = null;
  canvas.classList.remove('dragging');
};
canvas.addEventListener('pointerup', stop);
canvas.addEventListener('pointercancel', stop);

$('implementation').textContent = implementation();
render();

// For the browser test: where everything is and what the page shows, and
// place(name, x, y), which sets a sprite down as a drag there would.
window.pelmapDemo = {
  ready: true,
  rules: { KEEP, VISIBLE },
  place(name, x, y) {
    const s = sprites.find((o) => o.name === name);
    place(s, x, y);
    render();
  },
  state: () => ({
    selected: selected.name,
    sprites: sprites.map(({ name, x, y }) => ({ name, x, y })),
    shown: {
      area: Number($('area').textContent),
      first: $('first').textContent,
      topleft: $('topleft').textContent,
      pairs: [...document.querySelectorAll('#pairs .pair')].map((b) => ({
        with: b.dataset.with,
        ...Object.fromEntries([...b.querySelectorAll('dd')].map((d) => [d.dataset.field, d.textContent])),
      })),
    },
  }),
};
