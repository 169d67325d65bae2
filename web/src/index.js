// pelmap for JavaScript: two-dimensional bit masks for pixel-exact collision
// detection, compiled to WebAssembly.
//
// A Mask is w x h pixels, one bit each, kept in the module's memory in
// vertical stripes 32 pixels wide (the layout of the C library).  Every
// operation on two masks takes (b, xoffset, yoffset): pixel (x, y) of b lies
// on pixel (x + xoffset, y + yoffset) of this mask, and positions come back in
// this mask's coordinates.
//
// Memory.  Each Mask owns one block of the module's memory; free() releases
// it.  A FinalizationRegistry also releases the block of a Mask that was
// collected without free(), but only as a safety net: the collector runs when
// it likes, perhaps never, so code that makes masks as it goes calls free().
//
// Checks.  The C library trusts its callers; this layer does not.  Every
// argument is checked before it reaches the library, and a bad one throws,
// leaving the module's memory as it was: TypeError for a value of the wrong
// kind (not a Mask, not an integer, not a byte buffer), RangeError for a
// number or size out of range or memory that cannot be had, Error for a mask
// already freed, a mask drawn into itself or a malformed PBM image.
//
// Failures of the library itself (memory, a result out of range, a malformed
// image) come back as its PELMAP_ERROR_* codes, or as NULL with the code in
// pelmap_last_error(); failure() below is the one place that turns a code
// into the error thrown.
//
// Adding an operation: its C function is exported by the build as soon as
// the public header declares it; give it a method below, a line in
// index.d.ts and a test.  The helpers do the checks and conversions: live()
// (a mask's pointer), int() (a 32-bit integer), adopt() (a new mask from the
// library, NULL thrown), checked() (a count or flag, a failure thrown),
// out(k) (room for out-parameters), allocate() (a block of the module's
// memory, its size checked against the 32-bit size_t), point(), rect() and
// readStruct() (out-parameters read back).  The constants of pelmap.h and the layout of
// its structs come from the header itself, through the build (generate.py).
import {
  PELMAP_ELEMENT_DISC,
  PELMAP_ELEMENT_SQUARE,
  PELMAP_ERROR_ARGUMENT,
  PELMAP_ERROR_MEMORY,
  PELMAP_ERROR_RANGE,
  PELMAP_RING_HOLE,
  PELMAP_ORIGIN_TOP_LEFT,
  PELMAP_ORIGIN_CENTRE,
  PELMAP_STRIPE_BITS,
  PELMAP_TOUCH_BOTTOM,
  PELMAP_TOUCH_LEFT,
  PELMAP_TOUCH_RIGHT,
  PELMAP_TOUCH_STUCK,
  PELMAP_TOUCH_TOP,
} from './pelmap_constants.js';
import createPelmapModule from './pelmap_wasm.js';

const wasmUrl = new URL('./pelmap_wasm.wasm', import.meta.url);
const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function instantiate(imports) {
  if (inNode) {
    // Kept from bundlers, which would try to pack it for the browser.
    const fs = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fs);
    return WebAssembly.instantiate(await readFile(wasmUrl), imports);
  }
  if (typeof WebAssembly.instantiateStreaming === 'function') {
    try {
      return await WebAssembly.instantiateStreaming(fetch(wasmUrl), imports);
    } catch {
      // A server that does not send application/wasm: compile from bytes.
    }
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`pelmap: cannot load ${wasmUrl}: HTTP ${response.status}`);
  return WebAssembly.instantiate(await response.arrayBuffer(), imports);
}

const Module = await new Promise((resolve, reject) => {
  createPelmapModule({
    instantiateWasm(imports, receive) {
      instantiate(imports).then((r) => receive(r.instance, r.module), reject);
      return {};
    },
  }).then(resolve, reject);
});

// The wasm functions themselves, called directly.
const C = Module.asm;
const memory = C.memory;

// Views of the memory; a grown memory detaches the old ones, and views()
// makes new ones.  Call it after anything that may allocate.
let u8, i32, u32, i64, f64;
function views() {
  if (u32 === undefined || u32.length === 0) {
    u8 = new Uint8Array(memory.buffer);
    i32 = new Int32Array(memory.buffer);
    u32 = new Uint32Array(memory.buffer);
    i64 = new BigInt64Array(memory.buffer);
    f64 = new Float64Array(memory.buffer);
  }
}
views();

// The structs and plain typedefs of pelmap.h as the compiler laid them out
// (the table generate.py makes from the header and the build compiles in):
// LAYOUT[type] is { size, kind, fields: { name: { offset, size, kind } } },
// kind 'i' a signed integer, 'u' an unsigned one, 'f' a double, 'p' a
// pointer, 'a' a flexible array.  Each row of the table is five 32-bit
// words: type name, field name (0 for the type's own row), offset, size,
// kind.
const LAYOUT = {};
function readable({ size, kind }) {
  return kind === 'a' || (kind === 'f' && size === 8) || (kind !== 'f' && (size === 4 || size === 8));
}
for (let row = C.pelmap_js_layout() >> 2; i32[row] !== 0; row += 5) {
  const [type, field, offset, size, code] = i32.subarray(row, row + 5);
  const kind = String.fromCharCode(code);
  if (field === 0) {
    LAYOUT[cString(type)] = { size, kind, fields: {} };
  } else {
    const f = { offset, size, kind };
    if (!readable(f)) throw new Error(`pelmap: cannot read field ${cString(field)} of ${cString(type)}`);
    LAYOUT[cString(type)].fields[cString(field)] = f;
  }
}
// The package reads and writes masks' words as 32-bit integers.
if (PELMAP_STRIPE_BITS !== 32 || LAYOUT.pelmap_t.fields.bits.kind !== 'a')
  throw new Error('pelmap: this package expects 32-pixel stripes');

// Room for the out-parameters of the C functions: 32 ints, or the largest
// struct, 8-byte aligned.  out(k) is the address of the k-th int of it.
const SCRATCH_INTS = 32;
const scratch = C.malloc(Math.max(SCRATCH_INTS * 4, ...Object.values(LAYOUT).map((t) => t.size)));
if (!scratch || scratch % 8 !== 0) throw new Error('pelmap: cannot allocate its scratch block');
const out = (k) => scratch + 4 * k;

// The value of a field (or typedef) f at address at: a Number, a BigInt
// for an unsigned 64-bit integer.
function readValue(at, f) {
  if (f.kind === 'f') return f64[at >> 3];
  if (f.size === 8) return f.kind === 'u' ? BigInt.asUintN(64, i64[at >> 3]) : Number(i64[at >> 3]);
  return f.kind === 'i' ? i32[at >> 2] : u32[at >> 2];
}

// The C struct `type` at address p, as an object with its fields' names.
function readStruct(p, type) {
  views();
  const r = {};
  for (const [name, f] of Object.entries(LAYOUT[type].fields)) if (f.kind !== 'a') r[name] = readValue(p + f.offset, f);
  return r;
}

const INT_MAX = 0x7fffffff;
const ADOPT = Symbol('adopt');

function cString(p) {
  views();
  let s = '';
  for (let i = p; u8[i] !== 0; ++i) s += String.fromCharCode(u8[i]);
  return s;
}

function shown(v) {
  if (typeof v === 'number' || typeof v === 'bigint' || typeof v === 'boolean') return String(v);
  if (v === null) return 'null';
  if (typeof v === 'string') return JSON.stringify(v.length > 20 ? `${v.slice(0, 20)}...` : v);
  return typeof v === 'object' ? (v.constructor?.name ?? 'an object') : typeof v;
}

// ---- failures: the one place where the library's codes become errors ----

// The error for a failure with this PELMAP_ERROR_* code while making or
// reading `what` (a noun: "a 3 x 4 mask", "PBM"), with the library's text
// for the code unless `reason` says more: RangeError for memory that cannot
// be had, an answer out of range and an argument refused, Error for the rest
// (malformed or unreadable data).
function failure(code, what, reason) {
  const text = reason ?? cString(C.pelmap_error_text(code));
  if (code === PELMAP_ERROR_MEMORY) return new RangeError(`cannot allocate ${what}`);
  if (code === PELMAP_ERROR_RANGE) return new RangeError(`${what} would not fit: ${text}`);
  if (code === PELMAP_ERROR_ARGUMENT) return new RangeError(`cannot make ${what}: ${text}`);
  return new Error(`cannot read ${what}: ${text}`);
}

// The failure that a NULL (or body 0) just returned stands for.
function lastFailure(what, reason) {
  return failure(C.pelmap_last_error(), what, reason);
}

// A count or flag the library returned (a Number or a BigInt), as a Number;
// a negative one, a failure, is thrown.
function checked(r, what) {
  const v = Number(r);
  if (v < 0) throw failure(v, what);
  return v;
}

// v as a 32-bit integer, or a throw naming it.
function int(v, name) {
  if (typeof v === 'number' && (v | 0) === v) return v;
  if (typeof v !== 'number' || !Number.isInteger(v))
    throw new TypeError(`${name} must be an integer, not ${shown(v)}`);
  throw new RangeError(`${name} must fit a 32-bit signed integer, not ${v}`);
}

// The bytes of an ArrayBuffer or of a view of one.
function bytesOf(v, name) {
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (typeof SharedArrayBuffer === 'function' && v instanceof SharedArrayBuffer) return new Uint8Array(v);
  throw new TypeError(`${name} must be an ArrayBuffer or a typed array, not ${shown(v)}`);
}

// The module's size_t has 32 bits: a byte count or a capacity beyond it
// would wrap on its way into C (4 * 2^30 bytes of labels would become 0).
const SIZE_MAX = 0xffffffff;

// A new block of the module's memory for n items of size bytes each (at least
// one byte), or the RangeError that `what` cannot be had, thrown before the
// size reaches C when it does not fit a 32-bit size_t.  The caller frees it;
// n itself then fits a size_t too, as the capacity of a C call.
function allocate(n, size, what) {
  const bytes = n * size;
  if (!(bytes <= SIZE_MAX))
    throw new RangeError(`cannot allocate ${what}: ${bytes} bytes are more than a 32-bit module can address`);
  const p = C.malloc(Math.max(bytes, 1));
  if (!p) throw failure(PELMAP_ERROR_MEMORY, what);
  return p;
}

// Copies bytes into a new block of the module's memory; the caller frees it.
function copyIn(bytes) {
  const p = allocate(bytes.length, 1, `${bytes.length} bytes for the input`);
  views();
  u8.set(bytes, p);
  return p;
}

// True when v is an integer with 0 <= v < n.
function below(v, n) {
  return typeof v === 'number' && (v | 0) === v && v >= 0 && v < n;
}

// A polygon set just returned by the library; NULL throws its failure.
function polygonsOf(p, what) {
  if (!p) throw lastFailure(what);
  return p;
}

// The rings of a polygon set at p (NULL thrown), released afterwards: each
// ring { hole, parent, points: [[x, y], ...] }.
function takeRings(p, what) {
  polygonsOf(p, what);
  try {
    const set = readStruct(p, 'pelmap_polygons_t');
    const start = set.ring_start >> 2, kind = set.ring_kind >> 2, parent = set.ring_parent >> 2, xy = set.xy >> 2;
    const rings = [];
    for (let i = 0; i < set.ring_count; ++i) {
      const from = i32[start + i], to = i32[start + i + 1];
      const points = [];
      for (let k = from; k < to; ++k) points.push([i32[xy + 2 * k], i32[xy + 2 * k + 1]]);
      rings.push({ hole: i32[kind + i] === PELMAP_RING_HOLE, parent: i32[parent + i], points });
    }
    return rings;
  } finally {
    C.pelmap_polygons_free(p);
  }
}

function epsilonOf(v) {
  if (typeof v !== 'number' || !(v >= 0)) throw new RangeError(`epsilon must be a number >= 0, not ${shown(v)}`);
  return v;
}

// v as a count of pixels for min_area (a 64-bit integer), or a throw.
function areaOf(v) {
  if (typeof v !== 'number' || !Number.isSafeInteger(v)) throw new TypeError(`minArea must be an integer, not ${shown(v)}`);
  return BigInt(v);
}

// A Mask for a pointer just returned by the library; NULL throws.
let adopt;
// The mask's pointer; throws unless m is a Mask that has not been freed.
let live;
// For objects of the library that keep a pointer to a mask after the call
// (a collision world's bodies): pin(m, name) is live() and holds the mask,
// so that free() refuses while it is held; unpin(m) lets go.  The holder
// keeps a reference to the Mask, so the collector cannot take it either,
// and lets go when it is freed itself (in its FinalizationRegistry too).
let pin;
let unpin;

// The out-parameters as ints: int k of the scratch block is i32[OUT + k].
const OUT = scratch >> 2;

function point(found) {
  if (!found) return null;
  if (i32.length === 0) views();
  return { x: i32[OUT], y: i32[OUT + 1] };
}

function rect(found) {
  if (!found) return null;
  views();
  const q = scratch >> 2;
  return { x: i32[q], y: i32[q + 1], width: i32[q + 2], height: i32[q + 3] };
}

// An integer of any size reduced modulo n (turns and angles repeat).
function modulo(v, n, name) {
  if (typeof v !== 'number' || !Number.isSafeInteger(v))
    throw new TypeError(`${name} must be a safe integer, not ${shown(v)}`);
  return ((v % n) + n) % n;
}

// v in units of 2^-16 as the library rounds it (nearest, ties away from
// zero), or null when it is not finite or leaves the 32-bit range.
function fixed16(v) {
  if (!Number.isFinite(v) || !(v > -32768.5 && v < 32768.5)) return null;
  const twice = Math.trunc(v * 131072);
  const r = Math.trunc((twice + Math.sign(twice)) / 2);
  return r < -0x80000000 || r > INT_MAX ? null : r;
}

// The six entries of a matrix, each checked by f(value, name).
function six(matrix, name, f) {
  if (!Array.isArray(matrix) && !ArrayBuffer.isView(matrix))
    throw new TypeError(`${name} must be an array of 6 numbers, not ${shown(matrix)}`);
  if (matrix.length !== 6)
    throw new RangeError(`${name} must have 6 entries (a, b, c, d, e, f), not ${matrix.length}`);
  return Array.from(matrix, (v, k) => f(v, `${name}[${k}]`));
}

function notSingular(f) {
  if (BigInt(f[0]) * BigInt(f[4]) === BigInt(f[1]) * BigInt(f[3]))
    throw new RangeError('the matrix is singular (a*e == b*d after rounding to 16.16)');
}

const AFFINE_RESULT = 'the transformed mask (and its offset)';

// { mask, x, y } for a mask just made and its offset in out(0), out(1).
function placed(p, what) {
  const mask = adopt(p, what);
  views();
  return { mask, x: i32[scratch >> 2], y: i32[(scratch >> 2) + 1] };
}

// A pelmap_hit_t at p as { body, step, x, y, free }, free the point of step
// k - 1 or null for a hit at step 0.
function hitOf(p) {
  const h = readStruct(p, 'pelmap_hit_t');
  return { body: h.body, step: h.step, x: h.x, y: h.y, free: h.has_free ? { x: h.free_x, y: h.free_y } : null };
}

// The arguments of a cast or a sweep of b over a, and its answer:
// {step, x, y, free} or null.
function walkArgs(a, b, x0, y0, x1, y1) {
  return [live(a, 'this mask'), live(b, 'b'), int(x0, 'x0'), int(y0, 'y0'), int(x1, 'x1'), int(y1, 'y1'),
    scratch];
}
function walkHit(found, what) {
  if (!checked(found, what)) return null;
  const { step, x, y, free } = hitOf(scratch);
  return { step, x, y, free };
}

const registry = new FinalizationRegistry((p) => C.pelmap_free(p));

// Where pelmap_t keeps its size and its words, as int indices from a mask's.
const MASK_W = LAYOUT.pelmap_t.fields.w.offset >> 2;
const MASK_H = LAYOUT.pelmap_t.fields.h.offset >> 2;
const MASK_BITS = LAYOUT.pelmap_t.fields.bits.offset >> 2;

export class Mask {
  #p = 0;
  #w = 0;
  #h = 0;
  // More pixels than an int counts: overlap areas need the 64-bit count.
  #big = false;
  // Holders that keep this mask's pointer (see pin).
  #pins = 0;

  static {
    adopt = (p, what) => {
      if (!p) throw lastFailure(what);
      return new Mask(ADOPT, p);
    };
    live = (m, name) => {
      if (!(m instanceof Mask)) {
        const other = m?.constructor?.name === 'Mask' ? 'a Mask of another copy of pelmap' : shown(m);
        throw new TypeError(`${name} must be a Mask, not ${other}`);
      }
      const p = m.#p;
      if (p === 0) throw new Error(`${name} has been freed`);
      return p;
    };
    pin = (m, name) => {
      const p = live(m, name);
      m.#pins += 1;
      return p;
    };
    unpin = (m) => {
      m.#pins -= 1;
    };
  }

  /** A width x height mask with every pixel clear. */
  constructor(width, height) {
    let p;
    if (width === ADOPT) {
      p = height;
    } else {
      int(width, 'width');
      int(height, 'height');
      if (width < 1) throw new RangeError(`width must be at least 1, not ${width}`);
      if (height < 0) throw new RangeError(`height must not be negative, not ${height}`);
      p = C.pelmap_create(width, height);
      if (!p) throw lastFailure(`a ${width} x ${height} mask`);
    }
    views();
    this.#p = p;
    this.#w = i32[(p >> 2) + MASK_W];
    this.#h = i32[(p >> 2) + MASK_H];
    this.#big = this.#w * this.#h > INT_MAX;
    registry.register(this, p, this);
  }

  /** Releases the mask's memory; later calls do nothing. */
  free() {
    const p = this.#p;
    if (this.#pins > 0)
      throw new Error(`this mask is still used by ${this.#pins} World bod${this.#pins === 1 ? 'y' : 'ies'}; remove them first`);
    if (p !== 0) {
      registry.unregister(this);
      this.#p = 0;
      C.pelmap_free(p);
    }
  }

  /** True once free() has run. */
  get freed() {
    return this.#p === 0;
  }

  get width() {
    return this.#w;
  }

  get height() {
    return this.#h;
  }

  /** A new mask with the same pixels. */
  clone() {
    return adopt(C.pelmap_copy(live(this, 'this mask')), `a copy of a ${this.#w} x ${this.#h} mask`);
  }

  // ---- single pixels (0 <= x < width, 0 <= y < height) ----
  // Read and written here, with the checks inline: a call into the module
  // would cost more than the pixel.

  // Throws the error that the pixel (x, y) of this mask deserves.
  #refuse(x, y) {
    live(this, 'this mask');
    int(x, 'x');
    int(y, 'y');
    throw new RangeError(`pixel (${x}, ${y}) is outside the ${this.#w} x ${this.#h} mask`);
  }

  getBit(x, y) {
    const p = this.#p;
    if (p === 0 || !below(x, this.#w) || !below(y, this.#h)) this.#refuse(x, y);
    if (u32.length === 0) views();
    return ((u32[(p >> 2) + MASK_BITS + (x >>> 5) * this.#h + y] >>> (x & 31)) & 1) === 1;
  }

  setBit(x, y) {
    const p = this.#p;
    if (p === 0 || !below(x, this.#w) || !below(y, this.#h)) this.#refuse(x, y);
    if (u32.length === 0) views();
    u32[(p >> 2) + MASK_BITS + (x >>> 5) * this.#h + y] |= 1 << (x & 31);
  }

  clearBit(x, y) {
    const p = this.#p;
    if (p === 0 || !below(x, this.#w) || !below(y, this.#h)) this.#refuse(x, y);
    if (u32.length === 0) views();
    u32[(p >> 2) + MASK_BITS + (x >>> 5) * this.#h + y] &= ~(1 << (x & 31));
  }

  // ---- whole mask ----

  clear() {
    C.pelmap_clear(live(this, 'this mask'));
  }

  fill() {
    C.pelmap_fill(live(this, 'this mask'));
  }

  invert() {
    C.pelmap_invert(live(this, 'this mask'));
  }

  /** The number of set pixels. */
  count() {
    return Number(C.pelmap_count(live(this, 'this mask')));
  }

  /**
   * The exact outline of every component (connectivity 4 or 8): each
   * component's outer ring, then its holes; vertices are pixel corners.
   */
  outline(connectivity = 8) {
    const p = live(this, 'this mask');
    return takeRings(C.pelmap_outline(p, connectivityOf(connectivity)), 'the outline');
  }

  /**
   * The outline simplified within epsilon pixels, still simple and nested as
   * before; rings enclosing fewer than minArea pixels dropped.
   */
  polygons(epsilon = 1.5, minArea = 0, connectivity = 8) {
    const p = live(this, 'this mask');
    const e = epsilonOf(epsilon), a = areaOf(minArea);
    const o = polygonsOf(C.pelmap_outline(p, connectivityOf(connectivity)), 'the outline');
    try {
      return takeRings(C.pelmap_simplify(o, e, a), 'the polygons');
    } finally {
      C.pelmap_polygons_free(o);
    }
  }

  /**
   * Strictly convex pieces of at most maxVertices (positive area in the
   * coordinates as given) tiling polygons() exactly, as point lists, rings
   * touching at corners included; RangeError only when memory runs out.
   */
  convexPieces(epsilon = 1.5, maxVertices = 8, minArea = 0, connectivity = 8) {
    const p = live(this, 'this mask');
    const e = epsilonOf(epsilon), a = areaOf(minArea), n = int(maxVertices, 'maxVertices');
    if (n < 3) throw new RangeError(`maxVertices must be at least 3, not ${n}`);
    const o = polygonsOf(C.pelmap_outline(p, connectivityOf(connectivity)), 'the outline');
    let s = 0;
    try {
      s = polygonsOf(C.pelmap_simplify(o, e, a), 'the polygons');
      return takeRings(C.pelmap_convex_pieces(s, n), 'the pieces').map((r) => r.points);
    } finally {
      C.pelmap_polygons_free(o);
      if (s) C.pelmap_polygons_free(s);
    }
  }

  /**
   * The outline, polygons() and convexPieces() as pelmap's JSON document, the
   * text the pelmap tool writes for a frame (see shapesJsonOptions in
   * index.d.ts); RangeError for an option outside its range.
   */
  shapesJson(options = {}) {
    const p = live(this, 'this mask');
    return shapesJsonOf(p, options);
  }

  /** The smallest rectangle holding every set pixel, or null for none. */
  boundingRect() {
    const p = live(this, 'this mask');
    return rect(C.pelmap_bounding_rect(p, scratch, scratch + 4, scratch + 8, scratch + 12));
  }

  /** True when no bit is set beyond the width (always, for masks made here). */
  check() {
    return C.pelmap_check(live(this, 'this mask')) !== 0;
  }

  /** Writes the picture of toString() to standard output (console.log). */
  print() {
    C.pelmap_print(live(this, 'this mask'));
  }

  /** A line per row, "O" for a set pixel and a space for a clear one, ended by "|". */
  toString() {
    if (this.#p === 0) return '[freed Mask]';
    const rows = [];
    for (let y = 0; y < this.#h; ++y) {
      let row = '';
      for (let x = 0; x < this.#w; ++x) row += this.getBit(x, y) ? 'O' : ' ';
      rows.push(`${row}|`);
    }
    return rows.join('\n');
  }

  /** A copy of the words: stripe s, row y is word s * height + y, bit x % 32. */
  words() {
    const p = live(this, 'this mask');
    views();
    const n = Math.ceil(this.#w / PELMAP_STRIPE_BITS) * this.#h;
    return u32.slice((p >> 2) + MASK_BITS, (p >> 2) + MASK_BITS + n);
  }

  // ---- overlap of b placed at (xoffset, yoffset); any 32-bit offsets ----

  /** True when some pixel is set in both. */
  overlap(b, xoffset, yoffset) {
    return (
      C.pelmap_overlap(live(this, 'this mask'), live(b, 'b'), int(xoffset, 'xoffset'),
        int(yoffset, 'yoffset')) !== 0
    );
  }

  /** The number of pixels set in both. */
  overlapArea(b, xoffset, yoffset) {
    const p = live(this, 'this mask');
    const q = live(b, 'b');
    int(xoffset, 'xoffset');
    int(yoffset, 'yoffset');
    // An int counts the overlap unless both masks have more pixels than that.
    if (this.#big && b.#big) return Number(C.pelmap_overlap_area64(p, q, xoffset, yoffset));
    return C.pelmap_overlap_area(p, q, xoffset, yoffset);
  }

  /**
   * The first pixel set in both, in this mask's coordinates, or null.  "First"
   * is the least by (column segment, row, column), the overlap's columns being
   * cut at every stripe boundary of both masks.
   */
  overlapPos(b, xoffset, yoffset) {
    return point(
      C.pelmap_overlap_pos(live(this, 'this mask'), live(b, 'b'), int(xoffset, 'xoffset'),
        int(yoffset, 'yoffset'), scratch, scratch + 4),
    );
  }

  /** A new mask of this one's size holding exactly the pixels set in both. */
  overlapMask(b, xoffset, yoffset) {
    const p = C.pelmap_overlap_mask(live(this, 'this mask'), live(b, 'b'),
      int(xoffset, 'xoffset'), int(yoffset, 'yoffset'));
    return adopt(p, `a ${this.#w} x ${this.#h} overlap mask`);
  }

  // ---- compositing; b is another mask than this one ----

  #other(b) {
    const p = live(this, 'this mask');
    const q = live(b, 'b');
    if (p === q) throw new Error('b must be another mask than this one');
    return q;
  }

  /** Sets every pixel under a set pixel of b; pixels of b outside are dropped. */
  draw(b, xoffset, yoffset) {
    const q = this.#other(b);
    C.pelmap_draw(this.#p, q, int(xoffset, 'xoffset'), int(yoffset, 'yoffset'));
  }

  /** Clears every pixel under a set pixel of b. */
  erase(b, xoffset, yoffset) {
    const q = this.#other(b);
    C.pelmap_erase(this.#p, q, int(xoffset, 'xoffset'), int(yoffset, 'yoffset'));
  }

  // ---- new masks ----

  /**
   * A new width x height mask resampled by nearest neighbour: pixel (nx, ny)
   * takes pixel (nx * this.width / width, ny * this.height / height).  A 1 x 1
   * clear mask when a size is not positive.
   */
  scale(width, height) {
    const p = C.pelmap_scale(live(this, 'this mask'), int(width, 'width'), int(height, 'height'));
    return adopt(p, `a ${width} x ${height} mask`);
  }

  /** A new mask mirrored left to right and/or top to bottom. */
  flip(horizontal, vertical) {
    const p = C.pelmap_flip(live(this, 'this mask'), horizontal ? 1 : 0, vertical ? 1 : 0);
    return adopt(p, `a ${this.#w} x ${this.#h} mask`);
  }

  // ---- turned and transformed ----

  /**
   * A new mask turned by `turns` quarter turns (any integer), each clockwise on
   * the screen: one turn makes a height x width mask whose pixel (X, Y) is
   * pixel (Y, height - 1 - X) of this one.  A mask of height 0 turns into a
   * clear mask 1 pixel wide.
   */
  rotateQuarter(turns = 1) {
    const p = C.pelmap_rotate_quarter(live(this, 'this mask'), modulo(turns, 4, 'turns'));
    return adopt(p, `a turned ${this.#w} x ${this.#h} mask`);
  }

  /** A new height x width mask whose pixel (X, Y) is pixel (Y, X) of this one. */
  transpose() {
    const p = C.pelmap_transpose(live(this, 'this mask'));
    return adopt(p, `a transposed ${this.#w} x ${this.#h} mask`);
  }

  /**
   * This mask rotated about its centre by an angle in millidegrees (360000 a
   * turn, any integer; positive is clockwise on the screen), by nearest
   * neighbour in integers, the same bits on every platform: { mask, x, y },
   * (x, y) being where the result's (0, 0) lies in this mask's coordinates.
   */
  rotate(millidegrees) {
    const p = C.pelmap_rotate(live(this, 'this mask'), modulo(millidegrees, 360000, 'millidegrees'),
      out(0), out(1));
    return placed(p, `the rotated ${this.#w} x ${this.#h} mask`);
  }

  /**
   * The same about the point (pivotX2 / 2, pivotY2 / 2), in half pixels:
   * (2x + 1, 2y + 1) is the centre of pixel (x, y).
   */
  rotateAbout(millidegrees, pivotX2, pivotY2) {
    const p = C.pelmap_rotate_about(live(this, 'this mask'),
      modulo(millidegrees, 360000, 'millidegrees'), int(pivotX2, 'pivotX2'),
      int(pivotY2, 'pivotY2'), out(0), out(1));
    return placed(p, `the rotated ${this.#w} x ${this.#h} mask or its offset`);
  }

  /**
   * This mask through the affine map [a, b, c, d, e, f]: source point (x, y)
   * goes to (a*x + b*y + c, d*x + e*y + f).  The entries are rounded to
   * multiples of 2^-16 and the map is inverted in integers.  { mask, x, y }.
   */
  affine(matrix) {
    const p = live(this, 'this mask');
    const d = six(matrix, 'matrix', (v, name) => {
      if (typeof v !== 'number') throw new TypeError(`${name} must be a number, not ${shown(v)}`);
      if (fixed16(v) === null)
        throw new RangeError(`${name} must be finite and within the 16.16 range (about +-32768), not ${v}`);
      return v;
    });
    notSingular(d.map(fixed16));
    views();
    const at = out(4);
    d.forEach((v, k) => { f64[(at >> 3) + k] = v; });
    return placed(C.pelmap_affine(p, at, out(0), out(1)), AFFINE_RESULT);
  }

  /** The same with the six entries as 32-bit integers in 16.16 fixed point (65536 is 1.0). */
  affineFixed(matrix) {
    const p = live(this, 'this mask');
    const f = six(matrix, 'matrix', (v, name) => int(v, name));
    notSingular(f);
    views();
    const at = out(4);
    f.forEach((v, k) => { i32[(at >> 2) + k] = v; });
    return placed(C.pelmap_affine_fixed(p, at, out(0), out(1)), AFFINE_RESULT);
  }

  // ---- collision response and motion (definitions in include/pelmap.h) ----

  /**
   * Where b at (xoffset, yoffset) touches this mask, or null: the common
   * pixels' count and centroid, and the unit normal (nx, ny), the way b
   * should move to leave; (0, 0) when no direction can be told.
   */
  contact(b, xoffset, yoffset) {
    const found = C.pelmap_contact(live(this, 'this mask'), live(b, 'b'),
      int(xoffset, 'xoffset'), int(yoffset, 'yoffset'), scratch);
    if (!checked(found, 'the contact')) return null;
    return readStruct(scratch, 'pelmap_contact_t');
  }

  /**
   * The translation {dx, dy} of least dx^2 + dy^2 <= maxDistance^2 that frees
   * b (ties: least dy, then least dx), or null when none does.
   */
  pushOut(b, xoffset, yoffset, maxDistance) {
    const args = [live(this, 'this mask'), live(b, 'b'), int(xoffset, 'xoffset'), int(yoffset, 'yoffset'),
      int(maxDistance, 'maxDistance')];
    // No distance at all frees nothing.
    if (maxDistance < 0) return null;
    const p = point(checked(C.pelmap_push_out(...args, scratch, scratch + 4), 'the free translation'));
    return p && { dx: p.x, dy: p.y };
  }

  /** The least k in 0 .. maxSteps with b at (xoffset + k dx, yoffset + k dy) free, or -1. */
  pushOutAlong(b, xoffset, yoffset, dx, dy, maxSteps) {
    const args = [live(this, 'this mask'), live(b, 'b'), int(xoffset, 'xoffset'), int(yoffset, 'yoffset'),
      int(dx, 'dx'), int(dy, 'dy'), int(maxSteps, 'maxSteps')];
    // No steps at all: none frees b.
    if (maxSteps < 0 || !checked(C.pelmap_push_out_along(...args, scratch), 'the steps')) return -1;
    views();
    return i32[scratch >> 2];
  }

  /**
   * The first point from (x0, y0) to (x1, y1) where b overlaps, or null:
   * {step, x, y, free}, free being the point before it (null at step 0).
   */
  cast(b, x0, y0, x1, y1) {
    return walkHit(C.pelmap_cast(...walkArgs(this, b, x0, y0, x1, y1)), 'the cast');
  }

  /**
   * As cast, through positions one pixel apart in x or in y: the cast's
   * points and, before each diagonal step, the corner nearer the exact
   * segment (x first on a tie), so b passes no wall its path touches; step
   * is |x - x0| + |y - y0|.
   */
  sweep(b, x0, y0, x1, y1) {
    return walkHit(C.pelmap_sweep(...walkArgs(this, b, x0, y0, x1, y1)), 'the sweep');
  }

  /**
   * Moves b from (x, y) by (dx, dy) with steps up to stepUp high and, when
   * b starts on the ground, down to stepDown deep; the final {x, y} and
   * `sides`, the TOUCH_ bits and STUCK.
   */
  move(b, x, y, dx, dy, stepUp, stepDown = 0) {
    const p = live(this, 'this mask');
    const q = live(b, 'b');
    const args = [int(x, 'x'), int(y, 'y'), int(dx, 'dx'), int(dy, 'dy'), int(stepUp, 'stepUp'),
      int(stepDown, 'stepDown')];
    views();
    i32[scratch >> 2] = args[0];
    i32[(scratch >> 2) + 1] = args[1];
    const sides = C.pelmap_move(p, q, scratch, scratch + 4, args[2], args[3], args[4], args[5]);
    views();
    return { x: i32[scratch >> 2], y: i32[(scratch >> 2) + 1], sides };
  }

  /**
   * A new (width + b.width - 1) x (height + b.height - 1) mask: pixel (x, y)
   * set when b at (x - b.width + 1, y - b.height + 1) overlaps this one.
   */
  placementMap(b) {
    const q = live(b, 'b');
    return adopt(C.pelmap_placement_map(live(this, 'this mask'), q),
      `a ${this.#w + b.width - 1} x ${Math.max(0, this.#h + b.height - 1)} placement map`);
  }

  // ---- images and files ----

  /**
   * A mask from an image: pixel (x, y) is set when byte `channel` of the pixel
   * at byte y * pitch + x * bytesPerPixel of `pixels` is greater than threshold.
   * A negative pitch reads a bottom-up image: row 0 is the last row in `pixels`.
   * pixels must hold (height - 1) * |pitch| + width * bytesPerPixel bytes.
   */
  static fromPixels(pixels, width, height, pitch, bytesPerPixel, channel, threshold) {
    const bytes = bytesOf(pixels, 'pixels');
    int(width, 'width');
    int(height, 'height');
    int(pitch, 'pitch');
    int(bytesPerPixel, 'bytesPerPixel');
    int(channel, 'channel');
    int(threshold, 'threshold');
    const why = C.pelmap_from_pixels_error(scratch, width, height, pitch, bytesPerPixel, channel);
    if (why) throw new RangeError(cString(why));
    // A negative pitch reads a bottom-up image: row 0 is the last row of pixels.
    const span = Math.abs(pitch);
    const need = height > 0 ? (height - 1) * span + width * bytesPerPixel : 0;
    if (bytes.length < need)
      throw new RangeError(
        `pixels holds ${bytes.length} bytes; ${width} x ${height} at pitch ${pitch} needs ${need}`,
      );
    const buf = copyIn(bytes.subarray(0, need));
    try {
      const top = pitch < 0 && height > 0 ? buf + (height - 1) * span : buf;
      const p = C.pelmap_from_pixels(top, width, height, pitch, bytesPerPixel, channel, threshold);
      return adopt(p, `a ${width} x ${height} mask`);
    } finally {
      C.free(buf);
    }
  }

  /**
   * A mask from a canvas ImageData (or any { width, height, data } of RGBA
   * bytes): pixel set where byte `channel` (3, alpha, unless told) is greater
   * than threshold (127 unless told).
   */
  static fromImageData(imageData, channel = 3, threshold = 127) {
    if (typeof imageData !== 'object' || imageData === null)
      throw new TypeError(`imageData must be an ImageData, not ${shown(imageData)}`);
    const { width, height, data } = imageData;
    int(width, 'imageData.width');
    int(height, 'imageData.height');
    // RGBA bytes only: the bytes of a Float32Array or a DataView are no
    // pixels.  The tag is the array's own kind, from any realm (a Buffer is a
    // Uint8Array).
    const kind = ArrayBuffer.isView(data) ? data[Symbol.toStringTag] : undefined;
    if (kind !== 'Uint8ClampedArray' && kind !== 'Uint8Array')
      throw new TypeError(`imageData.data must be a Uint8ClampedArray or a Uint8Array, not ${shown(data)}`);
    const bytes = bytesOf(data, 'imageData.data');
    if (width >= 1 && height >= 0 && bytes.length !== width * height * 4)
      throw new RangeError(
        `imageData.data holds ${bytes.length} bytes, not 4 * ${width} * ${height}`,
      );
    return Mask.fromPixels(bytes, width, height, width * 4, 4, channel, threshold);
  }

  /** The mask as binary PBM ("P4"), a set pixel as 1. */
  toPBM() {
    const p = live(this, 'this mask');
    const what = `the PBM image of a ${this.#w} x ${this.#h} mask`;
    const size = checked(C.pelmap_write_pbm_memory(p, 0, 0), what);
    const buf = allocate(size, 1, what);
    try {
      checked(C.pelmap_write_pbm_memory(p, buf, size), what);
      views();
      return u8.slice(buf, buf + size);
    } finally {
      C.free(buf);
    }
  }

  /**
   * The first PBM image ("P4" or "P1") in bytes from offset on, and the offset
   * just past it.
   */
  static readPBM(bytes, offset = 0) {
    const all = bytesOf(bytes, 'bytes');
    int(offset, 'offset');
    if (offset < 0 || offset > all.length)
      throw new RangeError(`offset ${offset} is outside the ${all.length} bytes`);
    const buf = copyIn(all.subarray(offset));
    try {
      const p = C.pelmap_read_pbm_memory(buf, all.length - offset, out(0), out(1));
      views();
      if (!p) throw lastFailure('PBM', cString(u32[(scratch >> 2) + 1]));
      return { mask: new Mask(ADOPT, p), end: offset + u32[scratch >> 2] };
    } finally {
      C.free(buf);
    }
  }

  /** The first PBM image ("P4" or "P1") in bytes. */
  static fromPBM(bytes) {
    return Mask.readPBM(bytes).mask;
  }

  // ---- shape analysis ----
  // connectivity is 4 or 8 (8 unless told); anything else is a RangeError.

  /**
   * The connected components, numbered 1 .. n in the row-major order of their
   * first pixels: entry k - 1 is component k's { count, x, y, width, height,
   * cx, cy } (pixel count, bounding rectangle, centroid).
   */
  components(connectivity = 8) {
    const p = live(this, 'this mask');
    const c = connectivityOf(connectivity);
    const n = checked(C.pelmap_components_alloc(p, c, scratch, 0), 'the component statistics');
    views();
    const block = u32[scratch >> 2];
    const list = [];
    for (let i = 0; i < n; ++i) {
      const s = readStruct(block + LAYOUT.pelmap_component_t.size * i, 'pelmap_component_t');
      list.push({ count: s.count, x: s.x, y: s.y, width: s.w, height: s.h, cx: s.cx, cy: s.cy });
    }
    C.pelmap_array_free(block);
    return list;
  }

  /**
   * { count, labels }: the number of components and the label image, one
   * label per pixel in row-major order (labels[y * width + x]), 0 for clear.
   */
  label(connectivity = 8) {
    const p = live(this, 'this mask');
    const c = connectivityOf(connectivity);
    const size = this.#w * this.#h;
    const what = `the labels of a ${this.#w} x ${this.#h} mask`;
    const buf = allocate(size, 4, what);
    try {
      const n = checked(C.pelmap_components(p, c, 0, 0, buf, size), what);
      views();
      return { count: n, labels: u32.slice(buf >> 2, (buf >> 2) + size) };
    } finally {
      C.free(buf);
    }
  }

  /** A new mask with the component holding pixel (x, y); clear when that pixel is clear or outside. */
  componentAt(x, y, connectivity = 8) {
    const p = live(this, 'this mask');
    const c = connectivityOf(connectivity);
    return adopt(C.pelmap_component_at(p, c, int(x, 'x'), int(y, 'y')), 'the component');
  }

  /** A new mask with the component of most pixels (the first of equals); clear for none. */
  componentLargest(connectivity = 8) {
    const p = live(this, 'this mask');
    return adopt(C.pelmap_component_largest(p, connectivityOf(connectivity)), 'the component');
  }

  /** Clears, in place, every component of fewer than minPixels pixels; how many it cleared. */
  removeSmallComponents(minPixels, connectivity = 8) {
    const p = live(this, 'this mask');
    const c = connectivityOf(connectivity);
    if (typeof minPixels !== 'number' || !Number.isInteger(minPixels))
      throw new TypeError(`minPixels must be an integer, not ${shown(minPixels)}`);
    const least = BigInt(Math.max(-(2 ** 62), Math.min(2 ** 62, minPixels)));
    return checked(C.pelmap_components_remove_small(p, c, least), 'the component counts');
  }

  /**
   * A new mask set where the element of this radius reaches a set pixel:
   * SQUARE (|dx|, |dy| <= radius, the default) or DISC (dx^2 + dy^2 <= radius^2).
   */
  dilate(radius, element = SQUARE) {
    const p = live(this, 'this mask');
    return adopt(C.pelmap_dilate(p, radiusOf(radius), elementOf(element)), 'the dilated mask');
  }

  /** A new mask set where the whole element lands on set pixels; outside counts as clear. */
  erode(radius, element = SQUARE) {
    const p = live(this, 'this mask');
    return adopt(C.pelmap_erode(p, radiusOf(radius), elementOf(element)), 'the eroded mask');
  }

  /**
   * { count, cx, cy, mu20, mu02, mu11, angle, eccentricity }, or null for a
   * mask with no set pixel: centroid, second central moments, the long axis'
   * angle in (-pi/2, pi/2] (positive towards +y, clockwise on screen).
   */
  moments() {
    if (!checked(C.pelmap_moments(live(this, 'this mask'), scratch), 'the moments')) return null;
    return readStruct(scratch, 'pelmap_moments_t');
  }

  /**
   * The convex hull of the set pixels' squares as pixel corners { x, y }, from
   * the topmost (then leftmost) counter-clockwise as seen on screen, y down;
   * [] for an empty mask.
   */
  convexHull() {
    const p = live(this, 'this mask');
    // Small hulls fit the scratch block; others come in an allocated one.
    let n = checked(C.pelmap_convex_hull(p, scratch, SCRATCH_INTS / 2), 'the hull');
    let block = scratch;
    if (n > SCRATCH_INTS / 2) {
      n = checked(C.pelmap_convex_hull_alloc(p, scratch), 'the hull');
      views();
      block = u32[scratch >> 2];
    }
    views();
    const hull = [];
    for (let i = 0; i < n; ++i) hull.push({ x: i32[(block >> 2) + 2 * i], y: i32[(block >> 2) + 2 * i + 1] });
    if (block !== scratch) C.pelmap_array_free(block);
    return hull;
  }
}

// ---- shapes as JSON ----

const SHAPES_OPTIONS = LAYOUT.pelmap_shapes_options_t;
const ORIGINS = { 'top-left': PELMAP_ORIGIN_TOP_LEFT, centre: PELMAP_ORIGIN_CENTRE, center: PELMAP_ORIGIN_CENTRE };

function writeField(at, f, v) {
  if (f.kind === 'f') f64[at >> 3] = v;
  else if (f.size === 8) i64[at >> 3] = BigInt(v);
  else i32[at >> 2] = v;
}

function pairOf(v, name) {
  if (!Array.isArray(v) || v.length !== 2) throw new TypeError(`${name} must be [x, y], not ${shown(v)}`);
  return [int(v[0], `${name}[0]`), int(v[1], `${name}[1]`)];
}

// The document of the mask at p with these options (see shapesJson).
function shapesJsonOf(p, options) {
  const {
    name = '', epsilon = 1.5, maxVertices = 8, minArea = 0, connectivity = 8, origin = 'top-left',
    pixelsPerUnit = 1, offset = [0, 0], frameSize = [0, 0], frameOnly = false,
  } = options;
  if (typeof name !== 'string') throw new TypeError(`name must be a string, not ${shown(name)}`);
  if (!(origin in ORIGINS)) throw new RangeError(`origin must be 'top-left' or 'centre', not ${shown(origin)}`);
  const values = {
    connectivity: connectivityOf(connectivity),
    max_vertices: int(maxVertices, 'maxVertices'),
    epsilon: epsilonOf(epsilon),
    min_area: areaOf(minArea),
    origin: ORIGINS[origin],
    pixels_per_unit: int(pixelsPerUnit, 'pixelsPerUnit'),
    offset_x: pairOf(offset, 'offset')[0],
    offset_y: pairOf(offset, 'offset')[1],
    frame_w: pairOf(frameSize, 'frameSize')[0],
    frame_h: pairOf(frameSize, 'frameSize')[1],
    frame_only: frameOnly ? 1 : 0,
  };
  const nameBytes = new TextEncoder().encode(`${name}\0`);
  const text = copyIn(nameBytes);
  const opt = allocate(1, SHAPES_OPTIONS.size, 'the options');
  let capacity = 1 << 16;
  let buf = 0;
  try {
    views();
    u8.fill(0, opt, opt + SHAPES_OPTIONS.size);
    writeField(opt + SHAPES_OPTIONS.fields.name.offset, SHAPES_OPTIONS.fields.name, text);
    for (const [k, v] of Object.entries(values)) writeField(opt + SHAPES_OPTIONS.fields[k].offset, SHAPES_OPTIONS.fields[k], v);
    for (;;) {
      buf = allocate(capacity, 1, 'the document');
      const n = checked(C.pelmap_shapes_json(p, opt, buf, capacity), 'the document');
      if (n < capacity) {
        views();
        return new TextDecoder().decode(u8.subarray(buf, buf + n));
      }
      C.free(buf);
      buf = 0;
      capacity = n + 1;
    }
  } finally {
    if (buf) C.free(buf);
    C.free(opt);
    C.free(text);
  }
}

/**
 * The shapes of an image (a canvas ImageData or any { width, height, data }
 * of RGBA bytes, read as Mask.fromImageData reads it with options.channel and
 * options.threshold) as pelmap's JSON document: Mask.shapesJson's text.
 */
export function shapesJson(imageData, options = {}) {
  const { channel = 3, threshold = 127, ...rest } = options;
  const m = Mask.fromImageData(imageData, channel, threshold);
  try {
    return m.shapesJson(rest);
  } finally {
    m.free();
  }
}

// ---- shape analysis helpers ----

/** Structuring elements of dilate and erode. */
export const SQUARE = PELMAP_ELEMENT_SQUARE;
export const DISC = PELMAP_ELEMENT_DISC;

function connectivityOf(c) {
  int(c, 'connectivity');
  if (c !== 4 && c !== 8) throw new RangeError(`connectivity must be 4 or 8, not ${c}`);
  return c;
}

function radiusOf(r) {
  int(r, 'radius');
  if (r < 0) throw new RangeError(`radius must not be negative, not ${r}`);
  return r;
}

function elementOf(e) {
  if (e !== SQUARE && e !== DISC) throw new RangeError(`element must be SQUARE or DISC, not ${shown(e)}`);
  return e;
}

if (typeof Symbol.dispose === 'symbol') Mask.prototype[Symbol.dispose] = Mask.prototype.free;

// ---- worlds of placed masks --------------------------------------------------

// A world collected without free() is freed, and lets go of its masks.
const worlds = new FinalizationRegistry(({ p, masks }) => {
  C.pelmap_world_free(p);
  for (const m of masks.values()) unpin(m);
});
const U32_MAX = 0xffffffff;

function bits(v, name) {
  if (typeof v !== 'number' || !Number.isInteger(v))
    throw new TypeError(`${name} must be an integer, not ${shown(v)}`);
  if (v < 0 || v > U32_MAX) throw new RangeError(`${name} must be in 0 .. 2**32 - 1, not ${v}`);
  return v | 0;
}

// A handle, checked for every method that takes one: a BigInt in 0n ..
// 2n**64n - 1n (0n and a removed body's handle name no body, and the library
// answers so); anything else throws, TypeError for a value that is not a
// BigInt (a handle read back as a Number has lost its bits), RangeError for
// one outside 64 bits.
function handle(v) {
  if (typeof v !== 'bigint') throw new TypeError(`body must be a BigInt handle, not ${shown(v)}`);
  if (v < 0n || v >= 1n << 64n) throw new RangeError(`body must be in 0n .. 2n**64n - 1n, not ${v}`);
  return v;
}
const unsigned = (v) => BigInt.asUintN(64, v);

// A call on one body: true when done, false when the handle is not live (the
// only argument left for the library to refuse), a failure thrown.
function done(r, what) {
  return r !== PELMAP_ERROR_ARGUMENT && checked(r, what) === 1;
}

/**
 * Bodies (a Mask at an integer position, a category, a collides-with bit set
 * and a user BigInt) and which of them touch, pixel-exactly.  A body borrows
 * its mask: the World keeps a reference to it, and the mask's free() throws
 * while a body uses it (remove the body first); after its pixels change, call maskChanged for
 * every body that uses it.  Handles are BigInts, never 0n; a removed body's
 * handle is never valid again (false or null, as for 0n), and a handle that
 * is not a BigInt throws TypeError.  free() releases the world (not the
 * masks); every method of a freed world throws Error.
 */
export class World {
  #p = 0;
  #masks = new Map(); // handle -> Mask

  constructor() {
    const p = C.pelmap_world_create();
    if (!p) throw new RangeError('cannot allocate a world');
    this.#p = p;
    worlds.register(this, { p, masks: this.#masks }, this);
  }

  #live() {
    if (this.#p === 0) throw new Error('this world has been freed');
    return this.#p;
  }

  // The one check of every method on one body: this world (a freed one
  // throws first), then the handle (see handle()).
  #body(v) {
    this.#live();
    return handle(v);
  }

  free() {
    if (this.#p !== 0) {
      worlds.unregister(this);
      C.pelmap_world_free(this.#p);
      this.#p = 0;
      for (const m of this.#masks.values()) unpin(m);
      this.#masks.clear();
    }
  }

  get freed() {
    return this.#p === 0;
  }

  /** The number of bodies. */
  get size() {
    return Number(C.pelmap_world_count(this.#live()));
  }

  /** A new body with mask's (0, 0) at (x, y); its handle. */
  add(mask, x, y, category = 1, collides = U32_MAX, user = 0n) {
    const w = this.#live();
    const m = live(mask, 'mask');
    int(x, 'x');
    int(y, 'y');
    if (typeof user !== 'bigint' || user < 0n || user >= 1n << 64n)
      throw new TypeError(`user must be a BigInt in 0n .. 2n**64n - 1n, not ${shown(user)}`);
    const b = unsigned(
      C.pelmap_world_add(w, m, x, y, bits(category, 'category'), bits(collides, 'collides'), user),
    );
    if (b === 0n) throw lastFailure('a body');
    pin(mask, 'mask');
    this.#masks.set(b, mask);
    return b;
  }

  /** Removes a body; false when it is not live. */
  remove(body) {
    const b = this.#body(body);
    if (!done(C.pelmap_world_remove(this.#p, b), 'the removal')) return false;
    unpin(this.#masks.get(b));
    this.#masks.delete(b);
    return true;
  }

  /** Moves a body's (0, 0) to (x, y); false when it is not live. */
  move(body, x, y) {
    const b = this.#body(body);
    return done(C.pelmap_world_move(this.#p, b, int(x, 'x'), int(y, 'y')), 'the move');
  }

  /**
   * Moves bodies[i] to (xs[i], ys[i]) for every i, in order: a BigUint64Array
   * and two Int32Arrays of one length.  False, nothing moved, when a handle is
   * not live.
   */
  moveMany(bodies, xs, ys) {
    const w = this.#live();
    if (!(bodies instanceof BigUint64Array)) throw new TypeError(`bodies must be a BigUint64Array, not ${shown(bodies)}`);
    if (!(xs instanceof Int32Array)) throw new TypeError(`xs must be an Int32Array, not ${shown(xs)}`);
    if (!(ys instanceof Int32Array)) throw new TypeError(`ys must be an Int32Array, not ${shown(ys)}`);
    const n = bodies.length;
    if (xs.length !== n || ys.length !== n)
      throw new RangeError(`bodies, xs and ys must be as long (${n}, ${xs.length}, ${ys.length})`);
    const p = allocate(n, 16, `room for ${n} moves`);
    try {
      views();
      const h = new BigUint64Array(memory.buffer, p, n);
      h.set(bodies);
      const q = (p + 8 * n) >> 2;
      for (let i = 0; i < n; ++i) {
        i32[q + 2 * i] = xs[i];
        i32[q + 2 * i + 1] = ys[i];
      }
      return done(C.pelmap_world_move_many(w, p, p + 8 * n, n), 'the moves');
    } finally {
      C.free(p);
    }
  }

  /**
   * The world's state (bodies, positions, filters, user values, handles and
   * the order of free slots) as {bytes, masks}; restore() makes a World
   * (this one or another) that again.  The masks must not be freed and must
   * hold the pixels of that time when it is restored.
   */
  snapshot() {
    const w = this.#live();
    const n = checked(Number(C.pelmap_world_snapshot(w, 0, 0)), 'the snapshot');
    const p = allocate(n, 1, `${n} bytes for a snapshot`);
    try {
      checked(Number(C.pelmap_world_snapshot(w, p, n)), 'the snapshot');
      views();
      return Object.freeze({ bytes: u8.slice(p, p + n), masks: new Map(this.#masks) });
    } finally {
      C.free(p);
    }
  }

  /** Makes the world what it was when snapshot() gave s; Error for a malformed one or a freed mask. */
  restore(s) {
    const w = this.#live();
    if (typeof s !== 'object' || s === null || !(s.masks instanceof Map))
      throw new TypeError(`a snapshot must be what World.snapshot() gave, not ${shown(s)}`);
    const bytes = bytesOf(s.bytes, 'the snapshot bytes');
    for (const m of s.masks.values()) live(m, 'a mask of the snapshot');
    const p = copyIn(bytes);
    try {
      checked(C.pelmap_world_restore(w, p, bytes.length), 'the snapshot');
    } finally {
      C.free(p);
    }
    for (const m of s.masks.values()) pin(m, 'mask');
    for (const m of this.#masks.values()) unpin(m);
    this.#masks.clear();
    for (const [b, m] of s.masks) this.#masks.set(b, m);
  }

  /** A 64-bit hash (a BigInt) of the state, the same on every platform; with pixels, of the masks' pixels too. */
  hash(pixels = false) {
    checked(C.pelmap_world_hash(this.#live(), pixels ? 1 : 0, scratch), 'the hash');
    views();
    return unsigned(i64[scratch >> 3]);
  }

  /** Gives a body another mask; false when it is not live. */
  setMask(body, mask) {
    const b = this.#body(body);
    if (!done(C.pelmap_world_set_mask(this.#p, b, live(mask, 'mask')), 'the new mask')) return false;
    pin(mask, 'mask');
    unpin(this.#masks.get(b));
    this.#masks.set(b, mask);
    return true;
  }

  /** The body's mask changed inside that rectangle of the mask (all of it by default). */
  maskChanged(body, x = 0, y = 0, width = INT_MAX, height = INT_MAX) {
    const b = this.#body(body);
    return done(
      C.pelmap_world_mask_changed(this.#p, b, int(x, 'x'), int(y, 'y'),
        int(width, 'width'), int(height, 'height')),
      'the changed pixels',
    );
  }

  /** Sets a body's category and collides-with bits; false when it is not live. */
  setFilter(body, category, collides) {
    const b = this.#body(body);
    return done(
      C.pelmap_world_set_filter(this.#p, b, bits(category, 'category'),
        bits(collides, 'collides')),
      'the filter',
    );
  }

  /** The body's position as {x, y}, or null when it is not live. */
  position(body) {
    const b = this.#body(body);
    if (!done(C.pelmap_world_get(this.#p, b, scratch, scratch + 4, 0), 'the position')) return null;
    views();
    return { x: i32[scratch >> 2], y: i32[(scratch >> 2) + 1] };
  }

  /** The body's user BigInt, or null when it is not live. */
  user(body) {
    const b = this.#body(body);
    if (!done(C.pelmap_world_get(this.#p, b, 0, 0, scratch), 'the user value')) return null;
    views();
    return unsigned(i64[scratch >> 3]);
  }

  /** The body's Mask, or null when it is not live. */
  mask(body) {
    return this.#masks.get(this.#body(body)) ?? null;
  }

  // A list query: ask(address, capacity) writes at most capacity results of
  // the C type `type` and returns the full count; the results, each read by
  // read(address).
  #results(type, read, ask) {
    const what = 'the working memory of a query';
    const n = checked(ask(0, 0), what);
    if (n === 0) return [];
    const size = LAYOUT[type].size;
    const p = allocate(n, size, `room for ${n} results`);
    try {
      if (checked(ask(p, n), what) !== n) throw new Error('the world changed during a query');
      views();
      const r = new Array(n);
      for (let i = 0; i < n; ++i) r[i] = read(p + i * size);
      return r;
    } finally {
      C.free(p);
    }
  }

  #bodies(ask) {
    return this.#results('pelmap_body_t', (at) => readValue(at, LAYOUT.pelmap_body_t), ask);
  }

  /** Every pair [a, b] of bodies whose pixels touch and whose filters accept each other, a < b, sorted. */
  pairs() {
    const w = this.#live();
    const pair = (at) => {
      const { a, b } = readStruct(at, 'pelmap_pair_t');
      return [a, b];
    };
    return this.#results('pelmap_pair_t', pair, (p, cap) => C.pelmap_world_pairs(w, 1, p, cap));
  }

  /** The bodies, sorted, that mask at (x, y) overlaps, among those whose category meets filter. */
  query(mask, x, y, filter = U32_MAX) {
    const w = this.#live();
    const m = live(mask, 'mask');
    int(x, 'x');
    int(y, 'y');
    const f = bits(filter, 'filter');
    return this.#bodies((p, cap) => C.pelmap_world_query(w, m, x, y, f, p, cap));
  }

  /** The bodies, sorted, with a set pixel at (x, y). */
  at(x, y, filter = U32_MAX) {
    const w = this.#live();
    int(x, 'x');
    int(y, 'y');
    const f = bits(filter, 'filter');
    return this.#bodies((p, cap) => C.pelmap_world_at(w, x, y, f, p, cap));
  }

  /**
   * Moves mask from (x0, y0) to (x1, y1) through p_k = (x0 + round(k*dx/n),
   * y0 + round(k*dy/n)), n = max(|dx|, |dy|), halves away from zero: the first
   * hit as {body, step, x, y, free} (free: the point of step k - 1, null for
   * k = 0), or null.
   */
  cast(mask, x0, y0, x1, y1, filter = U32_MAX) {
    const r = C.pelmap_world_cast(this.#live(), live(mask, 'mask'), int(x0, 'x0'), int(y0, 'y0'),
      int(x1, 'x1'), int(y1, 'y1'), bits(filter, 'filter'), scratch);
    if (!checked(r, 'the working memory of a cast')) return null;
    return hitOf(scratch);
  }

  /**
   * As cast, through the positions of Mask.sweep: step is the position's
   * distance |x - x0| + |y - y0| from the start.
   */
  sweep(mask, x0, y0, x1, y1, filter = U32_MAX) {
    const r = C.pelmap_world_sweep(this.#live(), live(mask, 'mask'), int(x0, 'x0'), int(y0, 'y0'),
      int(x1, 'x1'), int(y1, 'y1'), bits(filter, 'filter'), scratch);
    if (!checked(r, 'the working memory of a sweep')) return null;
    return hitOf(scratch);
  }
}

if (typeof Symbol.dispose === 'symbol') World.prototype[Symbol.dispose] = World.prototype.free;

/** Pixels per word, and so the width of a stripe. */
export const STRIPE_BITS = PELMAP_STRIPE_BITS;

/** The sides Mask.move reports, and its answer for a start inside. */
export const TOUCH_LEFT = PELMAP_TOUCH_LEFT;
export const TOUCH_RIGHT = PELMAP_TOUCH_RIGHT;
export const TOUCH_TOP = PELMAP_TOUCH_TOP;
export const TOUCH_BOTTOM = PELMAP_TOUCH_BOTTOM;
export const STUCK = PELMAP_TOUCH_STUCK;

/** The library's version, "MAJOR.MINOR.PATCH" (the package's own). */
export function version() {
  return cString(C.pelmap_version());
}

/** The name of the code path of the word loops ("portable" in WebAssembly). */
export function implementation() {
  return cString(C.pelmap_implementation());
}

/** The module's memory: bytes allocated and not freed, and its whole size. */
export function memoryUsage() {
  return { heapUsed: C.pelmap_js_heap_used() >>> 0, heapSize: memory.buffer.byteLength };
}
