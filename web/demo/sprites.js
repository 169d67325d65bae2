// The demo's sprites, drawn by code: each is a width x height picture whose
// pixels are opaque where inside(x, y) holds and fully transparent elsewhere.
// Integer arithmetic only, so the page and Node.js draw the very same pixels.

export const SPRITES = [
  {
    name: 'ship',
    width: 64,
    height: 48,
    color: [80, 170, 255],
    start: [60, 140],
    // A dart pointing right, with a notch at the back.
    inside: (x, y) => {
      const dy = Math.abs(2 * y - 47);
      return 64 * dy <= 47 * (64 - x) && !(x < 14 && dy < 14 - x);
    },
  },
  {
    name: 'rock',
    width: 70,
    height: 66,
    color: [190, 150, 100],
    start: [330, 60],
    // Three discs run together.
    inside: (x, y) =>
      (x - 30) ** 2 + (y - 30) ** 2 < 26 ** 2 ||
      (x - 48) ** 2 + (y - 42) ** 2 < 20 ** 2 ||
      (x - 22) ** 2 + (y - 50) ** 2 < 14 ** 2,
  },
  {
    name: 'ring',
    width: 97,
    height: 97,
    color: [120, 220, 140],
    start: [470, 200],
    inside: (x, y) => {
      const d = (x - 48) ** 2 + (y - 48) ** 2;
      return d < 48 ** 2 && d >= 30 ** 2;
    },
  },
  {
    name: 'comb',
    width: 33,
    height: 90,
    color: [230, 120, 200],
    start: [250, 250],
    // A spine and teeth: columns and rows across a stripe boundary.
    inside: (x, y) => x < 6 || (y % 12 < 5 && x !== 32),
  },
];

// The sprite's RGBA bytes, row by row: its colour, shaded, where it is inside.
export function rgba(sprite) {
  const { width, height, color } = sprite;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      if (!sprite.inside(x, y)) continue;
      const i = (y * width + x) * 4;
      const shade = 160 + ((x + y) % 8) * 12;
      data[i] = (color[0] * shade) >> 8;
      data[i + 1] = (color[1] * shade) >> 8;
      data[i + 2] = (color[2] * shade) >> 8;
      data[i + 3] = 255;
    }
  return data;
}
