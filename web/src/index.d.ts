// Types of the pelmap package: two-dimensional bit masks for pixel-exact
// collision detection, in WebAssembly.  See index.js for the conventions
// (offsets, ownership, the errors thrown).  The constants' values are those
// of include/pelmap.h, declared in the generated pelmap_constants.d.ts.
import type * as C from './pelmap_constants.js';

// Symbol.dispose, for `using`, in projects whose lib predates it (its
// declaration in TypeScript's esnext.disposable lib is the same).  At run time
// the methods exist where the engine has the symbol.
declare global {
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}

/** A pixel position, in the coordinates of the mask that reported it. */
export interface Point {
  x: number;
  y: number;
}

/** A rectangle of pixels: (x, y) its top left corner. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A closed polygon of pixel corners; a hole's parent is its outer ring's index. */
export interface Ring {
  hole: boolean;
  parent: number;
  points: [number, number][];
}

/** What shapesJson writes; every field has the default shown. */
export interface ShapesJsonOptions {
  /** The frame's name (''). */
  name?: string;
  /** Simplification in pixels (1.5). */
  epsilon?: number;
  /** Vertices of a convex piece, at least 3 (8). */
  maxVertices?: number;
  /** Rings enclosing fewer pixels are dropped (0). */
  minArea?: number;
  connectivity?: 4 | 8;
  /** Where (0, 0) is in the frame ('top-left'). */
  origin?: 'top-left' | 'centre' | 'center';
  /** Vertices are divided by this (1, pixel units). */
  pixelsPerUnit?: number;
  /** The mask's top left pixel in its frame ([0, 0]). */
  offset?: [number, number];
  /** The frame's size; [0, 0] for offset plus the mask's size. */
  frameSize?: [number, number];
  /** The frame's object alone, not a whole document (false). */
  frameOnly?: boolean;
}

/** shapesJson's options, and how the image is read (channel 3, threshold 127). */
export interface ImageShapesJsonOptions extends ShapesJsonOptions {
  channel?: number;
  threshold?: number;
}

/** The shapes of an RGBA image as pelmap's JSON document. */
export function shapesJson(imageData: ImageDataLike, options?: ImageShapesJsonOptions): string;

/** What fromImageData reads: a canvas ImageData or any RGBA bytes of that shape. */
export interface ImageDataLike {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

/** Bytes: an ArrayBuffer, a SharedArrayBuffer or any view of one. */
export type Bytes = ArrayBufferLike | ArrayBufferView;

/**
 * A width x height mask of pixels, one bit each, in the module's memory.
 * Release it with free(); a FinalizationRegistry frees dropped masks too, but
 * only as a safety net (where Symbol.dispose exists, `using` frees too).  For two masks, (b, xoffset, yoffset) places pixel
 * (x, y) of b on pixel (x + xoffset, y + yoffset) of this mask; offsets are
 * any 32-bit integers.  Bad arguments throw TypeError, RangeError or Error.
 * What may run at once: see World.
 */
export class Mask {
  /** A width x height mask with every pixel clear; width >= 1, height >= 0. */
  constructor(width: number, height: number);

  /** Releases the mask's memory; later calls do nothing. */
  free(): void;
  /** free(), for `using`. */
  [Symbol.dispose](): void;
  /** True once free() has run. */
  readonly freed: boolean;
  readonly width: number;
  readonly height: number;
  /** A new mask with the same pixels. */
  clone(): Mask;

  /** Single pixels: 0 <= x < width, 0 <= y < height, else RangeError. */
  getBit(x: number, y: number): boolean;
  setBit(x: number, y: number): void;
  clearBit(x: number, y: number): void;

  clear(): void;
  fill(): void;
  invert(): void;
  /** The number of set pixels. */
  count(): number;
  /** The exact outline of every component: outer rings, each followed by its holes. */
  outline(connectivity?: 4 | 8): Ring[];
  /** The outline simplified within epsilon pixels; rings under minArea pixels dropped. */
  polygons(epsilon?: number, minArea?: number, connectivity?: 4 | 8): Ring[];
  /** Strictly convex pieces tiling polygons(), rings touching at corners included. */
  convexPieces(
    epsilon?: number,
    maxVertices?: number,
    minArea?: number,
    connectivity?: 4 | 8,
  ): [number, number][][];
  /** The outline, polygons and convex pieces as pelmap's JSON document (docs/shapes-json.md). */
  shapesJson(options?: ShapesJsonOptions): string;
  /** The smallest rectangle holding every set pixel, or null for none. */
  boundingRect(): Rect | null;
  /** True when no bit is set beyond the width (always, for masks made here). */
  check(): boolean;
  /** Writes toString()'s picture to standard output. */
  print(): void;
  /** A line per row, "O" set and " " clear, each ended by "|". */
  toString(): string;
  /** A copy of the words: stripe s, row y is word s * height + y, bit x % 32. */
  words(): Uint32Array;

  /** True when some pixel is set in both. */
  overlap(b: Mask, xoffset: number, yoffset: number): boolean;
  /** The number of pixels set in both. */
  overlapArea(b: Mask, xoffset: number, yoffset: number): number;
  /**
   * The first pixel set in both, in this mask's coordinates, or null: the
   * least by (column segment, row, column), the columns cut at every stripe
   * boundary of both masks.
   */
  overlapPos(b: Mask, xoffset: number, yoffset: number): Point | null;
  /** A new mask of this one's size with exactly the pixels set in both. */
  overlapMask(b: Mask, xoffset: number, yoffset: number): Mask;

  /** Sets every pixel under a set pixel of b (another mask than this one). */
  draw(b: Mask, xoffset: number, yoffset: number): void;
  /** Clears every pixel under a set pixel of b (another mask than this one). */
  erase(b: Mask, xoffset: number, yoffset: number): void;

  /** Nearest-neighbour resampling; 1 x 1 and clear when a size is not positive. */
  scale(width: number, height: number): Mask;
  /** A mirrored copy. */
  flip(horizontal: boolean, vertical: boolean): Mask;

  // ---- collision response and motion ----
  /** Where b touches this mask, or null: count, centroid (x, y), unit normal (nx, ny). */
  contact(b: Mask, xoffset: number, yoffset: number): Contact | null;
  /** The shortest free translation within maxDistance (ties: least dy, then dx), or null. */
  pushOut(b: Mask, xoffset: number, yoffset: number, maxDistance: number): { dx: number; dy: number } | null;
  /** The least number of (dx, dy) steps, up to maxSteps, that frees b, or -1. */
  pushOutAlong(b: Mask, xoffset: number, yoffset: number, dx: number, dy: number, maxSteps: number): number;
  /** The first point of the path from (x0, y0) to (x1, y1) where b overlaps, or null. */
  cast(b: Mask, x0: number, y0: number, x1: number, y1: number): CastHit | null;
  /** As cast, through positions one pixel apart in x or in y (step: |x - x0| + |y - y0|). */
  sweep(b: Mask, x0: number, y0: number, x1: number, y1: number): CastHit | null;
  /** The platformer's move: the final position and the TOUCH_ / STUCK bits. */
  move(b: Mask, x: number, y: number, dx: number, dy: number, stepUp: number, stepDown?: number): { x: number; y: number; sides: number };
  /** Every placement of b that overlaps this mask, as a new mask. */
  placementMap(b: Mask): Mask;
  /** Turned by quarter turns (any integer), each clockwise on the screen. */
  rotateQuarter(turns?: number): Mask;
  /** Pixel (X, Y) of the result is pixel (Y, X) of this mask. */
  transpose(): Mask;
  /** Rotated about the centre (millidegrees, clockwise); x, y: the result's (0, 0) here. */
  rotate(millidegrees: number): Placed;
  /** Rotated about (pivotX2 / 2, pivotY2 / 2), in half pixels. */
  rotateAbout(millidegrees: number, pivotX2: number, pivotY2: number): Placed;
  /** Through the forward map [a, b, c, d, e, f], entries rounded to 16.16. */
  affine(matrix: ArrayLike<number>): Placed;
  /** The same with 16.16 integer entries (65536 is 1.0). */
  affineFixed(matrix: ArrayLike<number>): Placed;

  /** Pixel (x, y) set when byte `channel` at y * pitch + x * bytesPerPixel exceeds threshold. */
  static fromPixels(
    pixels: Bytes,
    width: number,
    height: number,
    pitch: number,
    bytesPerPixel: number,
    channel: number,
    threshold: number,
  ): Mask;
  /**
   * From RGBA bytes: set where byte `channel` (default 3, alpha) exceeds
   * threshold (default 127).  data of any other kind is a TypeError.
   */
  static fromImageData(imageData: ImageDataLike, channel?: number, threshold?: number): Mask;

  /** Binary PBM ("P4"), a set pixel as 1. */
  toPBM(): Uint8Array;
  /** The first PBM image ("P4" or "P1") in bytes; Error with the reason when malformed. */
  static fromPBM(bytes: Bytes): Mask;
  /** The first PBM image from offset on, and the offset just past it. */
  static readPBM(bytes: Bytes, offset?: number): { mask: Mask; end: number };

  // ---- shape analysis; connectivity 4 or 8 (default 8) ----
  /** Components 1 .. n by first pixel in row-major order: entry k - 1 is component k. */
  components(connectivity?: 4 | 8): Component[];
  /**
   * The number of components and the label image, labels[y * width + x], 0
   * for clear; RangeError when the labels (4 bytes a pixel) cannot be had,
   * always from 2^30 pixels on (4 GiB, beyond a 32-bit module).
   */
  label(connectivity?: 4 | 8): { count: number; labels: Uint32Array };
  /** A new mask with the component holding (x, y); clear when that pixel is clear or outside. */
  componentAt(x: number, y: number, connectivity?: 4 | 8): Mask;
  /** A new mask with the component of most pixels (the first of equals). */
  componentLargest(connectivity?: 4 | 8): Mask;
  /** Clears every component of fewer than minPixels pixels; how many it cleared. */
  removeSmallComponents(minPixels: number, connectivity?: 4 | 8): number;
  /** Set where the element (SQUARE, the default, or DISC) of this radius reaches a set pixel. */
  dilate(radius: number, element?: number): Mask;
  /** Set where the whole element lands on set pixels; outside counts as clear. */
  erode(radius: number, element?: number): Mask;
  /** Count, centroid, central moments, axis angle in (-pi/2, pi/2], eccentricity; null when empty. */
  moments(): Moments | null;
  /** Hull of the pixel squares: corners from the topmost-leftmost, counter-clockwise on screen. */
  convexHull(): Point[];
}

/** Where b touches a mask: the common pixels, their centroid and the unit normal. */
export interface Contact {
  count: number;
  x: number;
  y: number;
  nx: number;
  ny: number;
}

/** A cast's first hit: its step along the path, the point, the free point before it. */
export interface CastHit {
  step: number;
  x: number;
  y: number;
  free: Point | null;
}

/** The sides move() reports, and its answer for a start inside. */
export const TOUCH_LEFT: typeof C.PELMAP_TOUCH_LEFT;
export const TOUCH_RIGHT: typeof C.PELMAP_TOUCH_RIGHT;
export const TOUCH_TOP: typeof C.PELMAP_TOUCH_TOP;
export const TOUCH_BOTTOM: typeof C.PELMAP_TOUCH_BOTTOM;
export const STUCK: typeof C.PELMAP_TOUCH_STUCK;

/** A new mask and where its (0, 0) lies in the source mask's coordinates. */
export interface Placed {
  mask: Mask;
  x: number;
  y: number;
}

/** One body's first hit in a cast. */
export interface WorldHit {
  body: bigint;
  step: number;
  x: number;
  y: number;
  /** The point of step k - 1; null for a hit at k = 0. */
  free: { x: number; y: number } | null;
}

/**
 * Bodies (a Mask at an integer position, a category, a collides-with bit set
 * and a user BigInt) and which of them touch, pixel-exactly.  Bodies borrow
 * their masks: keep them unfreed, and call maskChanged after changing pixels.
 * A handle is a BigInt: one that names no body (0n, a removed body's) gives
 * false or null; a Number or a string is a TypeError, a BigInt outside
 * 0n .. 2n**64n - 1n a RangeError.  Every method of a freed world throws Error.
 *
 * What may run at once: nothing needs to.  The module runs on the thread that
 * imported the package, and each call finishes before it returns (no call
 * waits or calls back), so calls never overlap.  Each worker that imports the
 * package has a module and memory of its own: a Mask or a World belongs to the
 * module that made it, and cannot be shared with or sent to another (send a
 * mask's toPBM() and make it there with Mask.fromPBM).
 */
/** A World's state as World.snapshot() took it: its bytes and the masks its bodies used. */
export interface WorldSnapshot {
  readonly bytes: Uint8Array;
  readonly masks: ReadonlyMap<bigint, Mask>;
}

export class World {
  constructor();
  free(): void;
  /** free(), for `using`. */
  [Symbol.dispose](): void;
  readonly freed: boolean;
  readonly size: number;
  add(mask: Mask, x: number, y: number, category?: number, collides?: number, user?: bigint): bigint;
  remove(body: bigint): boolean;
  move(body: bigint, x: number, y: number): boolean;
  moveMany(bodies: BigUint64Array, xs: Int32Array, ys: Int32Array): boolean;
  snapshot(): WorldSnapshot;
  restore(snapshot: WorldSnapshot): void;
  hash(pixels?: boolean): bigint;
  setMask(body: bigint, mask: Mask): boolean;
  maskChanged(body: bigint, x?: number, y?: number, width?: number, height?: number): boolean;
  setFilter(body: bigint, category: number, collides: number): boolean;
  position(body: bigint): { x: number; y: number } | null;
  user(body: bigint): bigint | null;
  mask(body: bigint): Mask | null;
  pairs(): Array<[bigint, bigint]>;
  query(mask: Mask, x: number, y: number, filter?: number): bigint[];
  at(x: number, y: number, filter?: number): bigint[];
  cast(mask: Mask, x0: number, y0: number, x1: number, y1: number, filter?: number): WorldHit | null;
  /** As cast, through the positions of Mask.sweep. */
  sweep(mask: Mask, x0: number, y0: number, x1: number, y1: number, filter?: number): WorldHit | null;
}

/** Pixels per word, and so the width of a stripe. */
export const STRIPE_BITS: typeof C.PELMAP_STRIPE_BITS;

/** The name of the code path of the library's word loops: "simd128" (128-bit vectors), or "popcnt" in a build without SIMD. */
export function implementation(): string;

/** The library's version, "MAJOR.MINOR.PATCH" (the package's own). */
export function version(): string;

/** The module's memory: bytes allocated and not freed, and its whole size. */
export function memoryUsage(): { heapUsed: number; heapSize: number };

/** A connected component: pixel count, bounding rectangle, centroid. */
export interface Component extends Rect {
  count: number;
  cx: number;
  cy: number;
}

/** Moments of the set pixels. */
export interface Moments {
  count: number;
  cx: number;
  cy: number;
  mu20: number;
  mu02: number;
  mu11: number;
  angle: number;
  eccentricity: number;
}

/** Structuring elements of dilate and erode. */
export const SQUARE: typeof C.PELMAP_ELEMENT_SQUARE;
export const DISC: typeof C.PELMAP_ELEMENT_DISC;
