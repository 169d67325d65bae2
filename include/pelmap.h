/*
 * pelmap.h - two-dimensional bit masks for pixel-exact collision detection.
 *
 * Quick guide
 * -----------
 * Layout.  A mask is w x h pixels, one bit each.  The pixels are cut into
 *   vertical stripes PELMAP_STRIPE_BITS (32) columns wide; stripe s holds
 *   columns 32*s .. 32*s+31 as h consecutive 32-bit words, row 0 first, and
 *   the stripes follow one another.  Pixel (x, y) is bit x % 32 of
 *   bits[(x / 32) * h + y]; bit 0 (value 1) is the stripe's leftmost column.
 *
 *        column:  0 ......... 31 | 32 ........ 63 | 64 .. w-1 (tail)
 *        row 0    bits[0]        | bits[h]        | bits[2h]
 *        row 1    bits[1]        | bits[h+1]      | bits[2h+1]
 *        ...      ...            | ...            | ...
 *
 * Coordinates.  x grows to the right, y grows downward, (0, 0) is the top
 *   left pixel.  Every operation on two masks takes (a, b, xoffset, yoffset):
 *   pixel (x, y) of b lies on pixel (x + xoffset, y + yoffset) of a.  Offsets
 *   may be negative and may lie anywhere in the int range.  A position that
 *   an operation reports is in a's coordinates.
 *
 * Tail invariant.  In the last stripe the bits of columns >= w are zero.
 *   Every operation keeps it; the queries count whole words and rely on it.
 *   Code that writes `bits` directly must keep it too (pelmap_check tells).
 *
 * Ownership.  A mask is one block from malloc; whoever creates it (with
 *   pelmap_create or an operation that returns a new mask) owns it and
 *   releases it with pelmap_free.  No operation keeps a pointer to a mask
 *   after it returns, and the library has no global state apart from the
 *   choice of processor code made on first use.
 *
 * Validity.  Callers pass valid masks (non-null, w >= 1, h >= 0, tail
 *   invariant kept) and, to the single-pixel operations, pixels inside the
 *   mask; none of this is checked at run time.  Sizes given to functions
 *   that create a mask are checked: a size that cannot be allocated gives
 *   NULL.
 *
 * Threads.  Queries only read; any number may run at once on masks that no
 *   thread is changing.
 */
#ifndef PELMAP_H
#define PELMAP_H

#include <stdint.h>
#include <stdio.h>

#define PELMAP_VERSION_MAJOR 1
#define PELMAP_VERSION_MINOR 0
#define PELMAP_VERSION_PATCH 0

/* Pixels per word, and so the width of a stripe. */
#define PELMAP_STRIPE_BITS 32

#ifndef PELMAP_API
#  if defined(_WIN32) && defined(PELMAP_SHARED)
#    ifdef PELMAP_BUILDING
#      define PELMAP_API __declspec(dllexport)
#    else
#      define PELMAP_API __declspec(dllimport)
#    endif
#  elif defined(__GNUC__) && defined(PELMAP_BUILDING)
#    define PELMAP_API __attribute__((visibility("default")))
#  else
#    define PELMAP_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wpedantic"
#endif
/* One allocation: the two sizes, then h * stripes words. */
typedef struct pelmap_t {
    int w;           /* width in pixels, >= 1 */
    int h;           /* height in pixels, >= 0 */
    uint32_t bits[]; /* stripes of h words each; see the guide above */
} pelmap_t;
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

/* ---- storage ----------------------------------------------------------- */

/* A new w x h mask with every pixel clear, owned by the caller.  NULL when
   w < 1, h < 0, or the block cannot be allocated. */
PELMAP_API pelmap_t* pelmap_create(int w, int h);

/* A new mask, owned by the caller, with m's size and pixels; NULL when it
   cannot be allocated. */
PELMAP_API pelmap_t* pelmap_copy(const pelmap_t* m);

/* Releases a mask made by this library; NULL is accepted and ignored. */
PELMAP_API void pelmap_free(pelmap_t* m);

/* Clears every pixel (the tail bits too). */
PELMAP_API void pelmap_clear(pelmap_t* m);

/* Sets every pixel; the tail bits stay zero. */
PELMAP_API void pelmap_fill(pelmap_t* m);

/* Flips every pixel in place; the tail bits stay zero. */
PELMAP_API void pelmap_invert(pelmap_t* m);

/* Writes a picture of the mask to standard output: a line per row, "O" for
   a set pixel and a space for a clear one, ended by "|". */
PELMAP_API void pelmap_print(const pelmap_t* m);

/* 1 when m keeps the tail invariant (no bit set at a column >= w), else 0.
   For callers who write `bits` directly. */
PELMAP_API int pelmap_check(const pelmap_t* m);

/* Single pixels; 0 <= x < m->w and 0 <= y < m->h, not checked. */
static inline uint32_t* pelmap_word_(const pelmap_t* m, int x, int y)
{
    return (uint32_t*)&m->bits[(size_t)((unsigned)x / PELMAP_STRIPE_BITS) * (size_t)(unsigned)m->h +
                               (size_t)(unsigned)y];
}

/* 1 if pixel (x, y) is set, else 0. */
static inline int pelmap_getbit(const pelmap_t* m, int x, int y)
{
    return (int)((*pelmap_word_(m, x, y) >> ((unsigned)x % PELMAP_STRIPE_BITS)) & 1u);
}

/* Sets pixel (x, y). */
static inline void pelmap_setbit(pelmap_t* m, int x, int y)
{
    *pelmap_word_(m, x, y) |= (uint32_t)1 << ((unsigned)x % PELMAP_STRIPE_BITS);
}

/* Clears pixel (x, y). */
static inline void pelmap_clearbit(pelmap_t* m, int x, int y)
{
    *pelmap_word_(m, x, y) &= ~((uint32_t)1 << ((unsigned)x % PELMAP_STRIPE_BITS));
}

/* ---- overlap queries (b placed on a at xoffset, yoffset; any offsets) ---- */

/* 1 and the first overlapping pixel in a's coordinates in *x, *y, or 0 with
   *x and *y untouched.  "First" is the least pixel ordered by (column
   segment, row, column), the segments being the overlap's columns cut at
   every stripe boundary of a and of b. */
PELMAP_API int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                                  int* x, int* y);

/* The number of pixels set in both masks at this placement; 0 when they do
   not meet.  The count must fit an int. */
PELMAP_API int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);

/* 1 when some pixel is set in both masks at this placement, else 0. */
PELMAP_API int pelmap_overlap(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);

/* A new mask of a's size, owned by the caller, holding exactly the pixels
   set in both a and b placed at (xoffset, yoffset), in a's coordinates; any
   offsets.  NULL when it cannot be allocated. */
PELMAP_API pelmap_t* pelmap_overlap_mask(const pelmap_t* a, const pelmap_t* b, int xoffset,
                                         int yoffset);

/* ---- drawing (b placed on a at xoffset, yoffset; any offsets) ------------ */

/* Sets in a every pixel under a set pixel of b; pixels of b outside a are
   dropped.  Any offsets; a and b are distinct masks.  a keeps its tail
   invariant. */
PELMAP_API void pelmap_draw(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);

/* Clears in a every pixel under a set pixel of b.  Any offsets; a and b are
   distinct masks. */
PELMAP_API void pelmap_erase(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);

/* ---- measures ------------------------------------------------------------ */

/* The number of set pixels. */
PELMAP_API long long pelmap_count(const pelmap_t* m);

/* 1 and the smallest rectangle holding every set pixel in *x, *y, *w, *h;
   0 for a mask with none, the outputs then untouched. */
PELMAP_API int pelmap_bounding_rect(const pelmap_t* m, int* x, int* y, int* w, int* h);

/* ---- transforms: a new mask from one mask --------------------------------- */

/* A new w x h mask, owned by the caller, resampled from m by nearest
   neighbour: pixel (nx, ny) takes pixel (nx*m->w/w, ny*m->h/h) of m.  A 1 x 1
   clear mask when w <= 0 or h <= 0; NULL when the result cannot be
   allocated. */
PELMAP_API pelmap_t* pelmap_scale(const pelmap_t* m, int w, int h);

/* A new mask, owned by the caller, mirrored left to right when horizontal
   is non-zero and top to bottom when vertical is non-zero.  NULL when it
   cannot be allocated. */
PELMAP_API pelmap_t* pelmap_flip(const pelmap_t* m, int horizontal, int vertical);

/* ---- images and files ---------------------------------------------------- */

/* A new w x h mask, owned by the caller, from an image: pixel (x, y) is set
   when byte `channel` of the pixel at byte offset y*pitch + x*bytes_per_pixel
   is greater than threshold (8-bit RGBA alpha: bytes_per_pixel 4, channel
   3).  NULL for w < 1, h < 0, bytes_per_pixel < 1, channel outside
   0 .. bytes_per_pixel - 1, pitch < w*bytes_per_pixel, NULL pixels with
   h > 0, or a failed allocation. */
PELMAP_API pelmap_t* pelmap_from_pixels(const void* pixels, int w, int h, int pitch,
                                        int bytes_per_pixel, int channel, int threshold);

/* NULL when pelmap_from_pixels accepts these arguments, else a short static
   text saying which one it rejects (a failed allocation is not foreseen). */
PELMAP_API const char* pelmap_pixels_error(const void* pixels, int w, int h, int pitch,
                                           int bytes_per_pixel, int channel);

/* Writes m to f as binary PBM ("P4"), a set pixel as 1.  1 on success, 0
   when writing fails.  f stays open. */
PELMAP_API int pelmap_write_pbm(const pelmap_t* m, FILE* f);

/* Reads one binary ("P4") or plain ("P1") PBM image from f and returns it
   as a new mask owned by the caller, leaving f just past the image.  On a
   malformed, truncated or unallocatable image: NULL, and when error is not
   NULL a short static message in *error.  Reads nothing beyond the image;
   the memory it takes follows the bytes read, not the size claimed. */
PELMAP_API pelmap_t* pelmap_read_pbm(FILE* f, const char** error);

/* ---- processor code ------------------------------------------------------ */

/* The name of the code path the hot loops use on this processor: "avx512",
   "avx2", "popcnt" or "portable".  A static string. */
PELMAP_API const char* pelmap_implementation(void);

#ifdef __cplusplus
}
#endif

#endif /* PELMAP_H */
