// The demo: sprites on a canvas, dragged with the mouse; the dragged sprite's
// overlap with the others comes from pelmap, pixel for pixel.
import { Mask, implementation } from '/pelmap/index.js';

import { SPRITES, rgba } from './sprites.js';

const canvas = document.getElementById('scene');
const ctx = canvas.getContext('2d');
const $ = (id) => document.getElementById(id);

// Each sprite: its picture, its mask (from the picture's alpha through a
// canvas ImageData, as a game would make it) and its place on the canvas.
const sprites = SPRITES.map((def) => {
  const picture = document.createElement('canvas');
  picture.width = def.width;
  picture.height = def.height;
  const pctx = picture.getContext('2d');
  pctx.putImageData(new ImageData(rgba(def), def.width, def.height), 0, 0);
  const mask = Mask.fromImageData(pctx.getImageData(0, 0, def.width, def.height), 3, 127);
  return { name: def.name, picture, mask, x: def.start[0], y: def.start[1] };
});
let selected = sprites[0];
let drag = null;

// The readouts of operations that answer how to respond to a contact, each
// shown where the package has it: [label, method, text of its answer].
const RESPONSES = [];
const responses = RESPONSES.filter(([, method]) => typeof Mask.prototype[method] === 'function');
for (const [label] of responses) {
  const dt = document.createElement('dt');
  dt.textContent = label;
  const dd = document.createElement('dd');
  dd.dataset.response = label;
  $('readout').append(dt, dd);
}

// What the page shows, also read by the browser test.
function measure() {
  const s = selected;
  let area = 0;
  let first = null;
  const touching = [];
  for (const o of sprites) {
    if (o === s) continue;
    const dx = o.x - s.x;
    const dy = o.y - s.y;
    const n = s.mask.overlapArea(o.mask, dx, dy);
    if (n === 0) continue;
    area += n;
    touching.push(o);
    if (!first) {
      const p = s.mask.overlapPos(o.mask, dx, dy);
      first = { x: s.x + p.x, y: s.y + p.y, with: o.name };
    }
  }
  return { area, first, touching };
}

function render() {
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  for (const o of sprites) if (o !== selected) ctx.drawImage(o.picture, o.x, o.y);
  ctx.drawImage(selected.picture, selected.x, selected.y);
  const { area, first, touching } = measure();

  // The overlap pixels, in red, over the dragged sprite.
  const s = selected;
  if (touching.length) {
    const red = new ImageData(s.mask.width, s.mask.height);
    for (const o of touching) {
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
  if (first) {
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(first.x + 0.5, first.y - 8);
    ctx.lineTo(first.x + 0.5, first.y + 9);
    ctx.moveTo(first.x - 8, first.y + 0.5);
    ctx.lineTo(first.x + 9, first.y + 0.5);
    ctx.stroke();
  }

  $('selected').textContent = s.name;
  $('position').textContent = `(${s.x}, ${s.y})`;
  $('area').textContent = String(area);
  $('first').textContent = first ? `(${first.x}, ${first.y}) on ${first.with}` : 'none';
  $('touching').textContent = touching.map((o) => o.name).join(', ') || 'nothing';
  const other = touching[0];
  for (const [label, method, text] of responses) {
    const dd = document.querySelector(`dd[data-response="${label}"]`);
    dd.textContent = other ? text(s.mask[method](other.mask, other.x - s.x, other.y - s.y)) : '-';
  }
}

// The canvas pixel under the pointer (inside the border).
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
  selected.x = Math.max(-40, Math.min(canvas.width - 20, x - drag.dx));
  selected.y = Math.max(-40, Math.min(canvas.height - 20, y - drag.dy));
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

// For the browser test: where everything is and what the page shows.
window.pelmapDemo = {
  ready: true,
  state: () => ({
    selected: selected.name,
    sprites: sprites.map(({ name, x, y }) => ({ name, x, y })),
    shown: { area: Number($('area').textContent), first: $('first').textContent },
  }),
};
