/*
 * pelmap.h - two-dimensional bit masks for pixel-exact collision detection.
 *
 * Contents
 * --------
 *   Quick guide: layout, coordinates, results, names, ownership, threads
 *   storage ............ create, copy, free, clear, fill, invert, pixels
 *   overlap queries .... overlap, overlap_pos, overlap_area(64), overlap_mask
 *   drawing ............ draw, erase
 *   measures ........... count, bounding_rect
 *   transforms ......... scale, flip, rotate_quarter, transpose, rotate,
 *                        rotate_about, affine, affine_fixed
 *   images and files ... from_pixels, write_pbm, read_pbm (and _memory)
 *   response, motion ... contact, push_out, push_out_along, cast, sweep,
 *                        move, placement_map
 *   worlds ............. pelmap_world_*
 *   shape analysis ..... components, dilate, erode, moments, convex_hull
 *   polygons ........... outline, simplify, convex_pieces
 *   shapes as JSON ..... shapes_json
 *   library ............ version, implementation, last_error, error_text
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
 * Validity.  Callers pass valid masks (w >= 1, h >= 0, tail invariant kept)
 *   and, to the single-pixel operations, pixels inside the mask; none of
 *   this is checked at run time.  Sizes given to functions that create a
 *   mask are checked: a size that cannot be allocated gives NULL.
 *
 * Results.  Every function answers in one of these ways:
 *
 *   kind of function        answer             no answer   failure
 *   ----------------------  -----------------  ----------  ------------------
 *   makes an object         the new object     -           NULL
 *     (pelmap_t*, pelmap_polygons_t*, pelmap_world_t*, pelmap_body_t, arrays)
 *                                                          (0 for a body)
 *   finds something (int)   1, outputs written 0           PELMAP_ERROR_* < 0
 *     (a hit, a free place, a contact, a rectangle, moments, a stored value)
 *   does something (int)    1                  -           PELMAP_ERROR_* < 0
 *   counts (long long)      the count, >= 0    -           PELMAP_ERROR_* < 0
 *   flags (int)             a set of PELMAP_TOUCH_* bits   (pelmap_move)
 *   core queries            as documented, with no failure: pelmap_overlap,
 *                           _pos, _area, _area64, pelmap_count, pelmap_check
 *                           and the functions returning void
 *
 *   the library's own      pelmap_version, pelmap_implementation and
 *                           pelmap_error_text give static texts,
 *                           pelmap_last_error the last failure's code
 *
 *   Errors are the negative PELMAP_ERROR_* codes below; a function that
 *   returns NULL (or body 0) tells its reason through pelmap_last_error().
 *   On every failure and on "no answer" the outputs are untouched, except
 *   that the _alloc forms set their array pointers to NULL on a failure, so
 *   that there is never anything to release.
 *
 *   Lists.  A function that returns a list of unknown length writes it to a
 *   caller array of `capacity` entries (size_t) as snprintf does: at most
 *   capacity entries are written, the full count is returned, so a caller
 *   with too small an array grows it and asks again (NULL with capacity 0
 *   only counts).  The _alloc forms allocate the array instead, released
 *   with pelmap_array_free.  An array whose length the arguments fix (the
 *   label image of pelmap_components) is an argument: a shorter one is
 *   refused with PELMAP_ERROR_ARGUMENT.
 *
 *   NULL.  Output pointers (arguments written only to give a result) may
 *   be NULL: that part of the result is then not written.  A NULL object
 *   or input array is a refused argument: the function gives its failure
 *   answer with PELMAP_ERROR_ARGUMENT.  The core queries, the storage
 *   functions and the others without a failure answer need non-NULL masks
 *   (not checked); the release functions accept NULL and do nothing.
 *
 * Names.  Functions are pelmap_<operation>[_<variant>] when they act on
 *   masks (pelmap_overlap_area, pelmap_rotate_about) and
 *   pelmap_<object>_<operation> for the other objects (pelmap_world_add,
 *   pelmap_polygons_free, pelmap_array_free); variants are suffixes: _alloc
 *   (the library allocates the output arrays), _fixed (16.16 fixed-point
 *   arguments), 64 (a 64-bit answer), _memory (a memory buffer
 *   in place of a FILE).  Types are pelmap_<noun>_t.  Constants are
 *   PELMAP_<GROUP>_<NAME>, the group naming the argument or result they
 *   belong to (PELMAP_ELEMENT_DISC, PELMAP_RING_HOLE, PELMAP_TOUCH_LEFT,
 *   PELMAP_ERROR_MEMORY).
 *
 * Ownership.  Whoever receives a new object owns it and releases it:
 *     a mask (pelmap_create, pelmap_copy, every operation that returns a
 *       pelmap_t*) .................................. pelmap_free
 *     a polygon set (pelmap_outline, pelmap_simplify,
 *       pelmap_convex_pieces) ....................... pelmap_polygons_free
 *     a world (pelmap_world_create) ................. pelmap_world_free
 *     an array from an _alloc function .............. pelmap_array_free
 *   A world borrows its bodies' masks: the caller keeps them alive while
 *   bodies use them.  A world's snapshot (caller memory) names those masks
 *   by address: the caller keeps them alive and unchanged while it may
 *   restore it.  No other function keeps a pointer to an argument
 *   after it returns.  Strings returned (error texts, names, the version)
 *   are static.
 *
 * Threads.  Queries only read: the overlap queries, measures, transforms,
 *   motion, shape analysis, polygons and a world's queries may run at once,
 *   any number of them, on masks and worlds that no thread is changing.
 *   What changes a mask (drawing, erasing, clear, fill, invert, the single
 *   pixel setters, pelmap_components_remove_small) must have the mask to
 *   itself: two threads drawing into one mask lose pixels, each writing
 *   back whole words it read before the other's change.  A world may not be
 *   changed (pelmap_world_add, _remove, _move, _move_many, _set_mask,
 *   _set_filter, _mask_changed, _restore), nor its bodies' masks, while a
 *   thread queries it.  The library's only state is the choice of
 *   processor code, made once on first use, and pelmap_last_error(), which
 *   is kept per thread.
 */
#ifndef PELMAP_H
#define PELMAP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define PELMAP_VERSION_MAJOR 1
#define PELMAP_VERSION_MINOR 0
#define PELMAP_VERSION_PATCH 0
#define PELMAP_VERSION_STRING "1.0.0"

/* Failures: every function that can fail gives one of these (a function
   that returns NULL, or body 0, leaves it in pelmap_last_error()). */
#define PELMAP_ERROR_ARGUMENT (-1) /* an argument the function does not accept */
#define PELMAP_ERROR_MEMORY (-2)   /* memory could not be allocated */
#define PELMAP_ERROR_RANGE (-3)    /* the answer does not fit its type */
#define PELMAP_ERROR_IO (-4)       /* reading or writing a file failed */
#define PELMAP_ERROR_FORMAT (-5)   /* input data is malformed or truncated */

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

/* 1 and the first overlapping pixel in a's coordinates in *x, *y (either
   may be NULL), or 0 with *x and *y untouched.  "First" is the least pixel ordered by (column
   segment, row, column), the segments being the overlap's columns cut at
   every stripe boundary of a and of b. */
PELMAP_API int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                                  int* x, int* y);

/* The number of pixels set in both masks at this placement; 0 when they do
   not meet.  The count must fit an int (pelmap_overlap_area64 has no such
   limit). */
PELMAP_API int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);

/* The same count as a 64-bit integer, exact for masks of any size. */
PELMAP_API long long pelmap_overlap_area64(const pelmap_t* a, const pelmap_t* b, int xoffset,
                                           int yoffset);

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

/* 1 and the smallest rectangle holding every set pixel in *x, *y, *w, *h
   (each may be NULL); 0 for a mask with none, the outputs then untouched;
   PELMAP_ERROR_ARGUMENT for a NULL m. */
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

/* ---- turning and transforming -------------------------------------------
 *
 * Every function here returns a new mask owned by the caller, or NULL when
 * it cannot be allocated (or, where said, the arguments are refused); the
 * source is only read.  Quarter turns and transposition move pixels
 * exactly.  The other operations resample by nearest neighbour: pixel
 * (i, j) of the result lies at (x + i, y + j) in the source's coordinates,
 * (x, y) being the offset written to *xoffset, *yoffset (either may be
 * NULL; written only on success), and takes the source pixel under its
 * centre (x + i + 1/2, y + j + 1/2) mapped back by the inverse transform;
 * a point outside the source gives a clear pixel.  The mapping is done in
 * integers, so the bits are the same on every platform: source pixel
 * (floor(u), floor(v)), a point exactly on the edge between two pixels
 * taking the one to its right or below.  The result is the least rectangle
 * of whole pixels holding the transformed source rectangle (at least 1
 * pixel wide), so drawing it at the source's position plus the offset puts
 * the transformed sprite where the transform says.
 *
 * Angles are int millidegrees (360000 a whole turn, any int accepted);
 * positive angles turn the x axis towards the y axis, which is clockwise
 * on the screen.  cos and sin are the multiples c, s of 2^-28 nearest the
 * true values, computed in integers (exactly 0, 1/2 and 1 where the true
 * value is), and a point is turned back by the matrix (c s; -s c). */

/* m turned by `turns` quarter turns (any int, taken mod 4), each as a
   positive angle: one turn makes an m->h x m->w mask with pixel (X, Y) =
   m's (Y, m->h - 1 - X); three make (X, Y) = m's (m->w - 1 - Y, X).  A
   mask of height 0 turns into a clear mask 1 pixel wide. */
PELMAP_API pelmap_t* pelmap_rotate_quarter(const pelmap_t* m, int turns);

/* m mirrored about its main diagonal: an m->h x m->w mask with pixel
   (X, Y) = m's (Y, X); 1 pixel wide when m->h is 0. */
PELMAP_API pelmap_t* pelmap_transpose(const pelmap_t* m);

/* m rotated about its centre.  The result is W x H with W the least integer
   >= |c|*w + |s|*h of the parity of w, H the least >= |s|*w + |c|*h of the
   parity of h, and the offset is ((w - W) / 2, (h - H) / 2), so the
   centres coincide; a multiple of 90 degrees with w, h of one parity gives
   the quarter turn's pixels.  W is at least 1: where the rule gives 0 (a
   mask of height 0 and even width turned a quarter), the result is 1 pixel
   wide and the x offset (w - 1) / 2 is rounded up to w / 2.  Sampling: u = floor((w*2^28 + c*a +
   s*b) / 2^29), v = floor((h*2^28 - s*a + c*b) / 2^29) with a = 2i + 1 - W,
   b = 2j + 1 - H.  NULL when W, H or the offset do not fit an int or the
   result cannot be allocated.  The same as pelmap_rotate_about(m,
   millidegrees, m->w, m->h, ...). */
PELMAP_API pelmap_t* pelmap_rotate(const pelmap_t* m, int millidegrees, int* xoffset, int* yoffset);

/* m rotated about the point (pivot_x2 / 2, pivot_y2 / 2) of the source, in
   half pixels: (2x + 1, 2y + 1) is the centre of pixel (x, y), (w, h) the
   centre of the mask; any ints.  The result holds the rotated rectangle
   (see above), pixel (i, j) sampling u = floor((pivot_x2*2^28 + c*a +
   s*b) / 2^29), v = floor((pivot_y2*2^28 - s*a + c*b) / 2^29) with a = 2(x +
   i) + 1 - pivot_x2, b = 2(y + j) + 1 - pivot_y2.  NULL as pelmap_rotate. */
PELMAP_API pelmap_t* pelmap_rotate_about(const pelmap_t* m, int millidegrees, int pivot_x2,
                                         int pivot_y2, int* xoffset, int* yoffset);

/* m through the affine map given by a forward matrix in 16.16 fixed point
   (units of 2^-16): source point (x, y) goes to (m0*x + m1*y + m2, m3*x +
   m4*y + m5).  The inverse is taken in integers: det = m0*m4 - m1*m3, J =
   (m4 -m1; -m3 m0) / det with each entry rounded to the nearest multiple
   of 2^-16 (ties away from zero); t = -J (m2, m5) rounded down to a
   multiple of 2^-17; pixel (i, j) samples (u, v) = J p + t at its centre p.
   NULL when det is 0, an entry of J or a source coordinate at a corner of
   the result passes 2^44 in magnitude (a map that shrinks that much), the
   size or offset do not fit an int, or allocation fails. */
PELMAP_API pelmap_t* pelmap_affine_fixed(const pelmap_t* m, const int32_t matrix[6], int* xoffset,
                                         int* yoffset);

/* The same with a matrix of doubles, each rounded to the nearest multiple
   of 2^-16 (ties away from zero; exact on IEEE 754 machines).  NULL, as
   well, when an entry is NaN or infinite or rounds outside the int32
   range of 16.16 (about +-32768). */
PELMAP_API pelmap_t* pelmap_affine(const pelmap_t* m, const double matrix[6], int* xoffset,
                                   int* yoffset);

/* ---- images and files ---------------------------------------------------- */

/* A new w x h mask, owned by the caller, from an image: pixel (x, y) is set
   when byte `channel` of the pixel at byte offset y*pitch + x*bytes_per_pixel
   is greater than threshold (8-bit RGBA alpha: bytes_per_pixel 4, channel
   3).  A negative pitch takes the rows upward from `pixels` (a bottom-up
   image: pass its last row and minus its pitch).  NULL for w < 1, h < 0,
   bytes_per_pixel < 1, channel outside 0 .. bytes_per_pixel - 1, |pitch| <
   w*bytes_per_pixel, NULL pixels with h > 0 (PELMAP_ERROR_ARGUMENT;
   pelmap_from_pixels_error names which), or a failed allocation. */
PELMAP_API pelmap_t* pelmap_from_pixels(const void* pixels, int w, int h, int pitch,
                                        int bytes_per_pixel, int channel, int threshold);

/* NULL when pelmap_from_pixels accepts these arguments, else a short static
   text saying which one it rejects (a failed allocation is not foreseen). */
PELMAP_API const char* pelmap_from_pixels_error(const void* pixels, int w, int h, int pitch,
                                                int bytes_per_pixel, int channel);

/* Writes m to f as binary PBM ("P4"), a set pixel as 1, rows packed most
   significant bit first.  1 on success, PELMAP_ERROR_IO when writing fails,
   PELMAP_ERROR_ARGUMENT for a NULL m or f.  f stays open. */
PELMAP_API int pelmap_write_pbm(const pelmap_t* m, FILE* f);

/* Reads one binary ("P4") or plain ("P1") PBM image from f and returns it
   as a new mask owned by the caller, leaving f just past the image.  On a
   malformed or truncated image (PELMAP_ERROR_FORMAT), a read error
   (PELMAP_ERROR_IO) or one that cannot be allocated (PELMAP_ERROR_MEMORY):
   NULL, and when error is not NULL a short static message in *error.  Reads
   nothing beyond the image; the memory it takes follows the bytes read, not
   the size claimed. */
PELMAP_API pelmap_t* pelmap_read_pbm(FILE* f, const char** error);

/* m as binary PBM in memory: the image's full size in bytes, the first
   min(size, capacity) of them written to buffer (NULL with capacity 0 only
   measures); PELMAP_ERROR_RANGE when the size passes the long long range. */
PELMAP_API long long pelmap_write_pbm_memory(const pelmap_t* m, void* buffer, size_t capacity);

/* Reads one PBM image, as pelmap_read_pbm, from the size bytes at data, and
   writes to *used (when not NULL) how many bytes it took.  NULL and *error
   as pelmap_read_pbm; a NULL data with size > 0 is PELMAP_ERROR_ARGUMENT. */
PELMAP_API pelmap_t* pelmap_read_pbm_memory(const void* data, size_t size, size_t* used,
                                            const char** error);

/* ---- collision response and motion ------------------------------------- */
/* b placed on a as everywhere else; every int offset, endpoint and
   distance is accepted, INT_MIN and INT_MAX included, and none of the
   arithmetic below can overflow.  All results are exact and the same on
   every processor path, compiler and C library. */

/* Where b placed on a at (xoffset, yoffset) touches it. */
typedef struct pelmap_contact_t {
    long long count; /* pixels set in both */
    double x, y;     /* their centroid in a's coordinates */
    double nx, ny;   /* unit normal: the way b should move to leave a */
} pelmap_contact_t;

/* 1 and the contact in *c (c may be NULL) when the masks overlap; 0 with
   *c untouched when they do not; PELMAP_ERROR_ARGUMENT for a NULL mask.  The centroid is q + r /
   count, q and r the integer quotient and remainder of the exact coordinate sum by the count.  The
   normal is the overlap area's gradient, negated and made unit: with A(x, y) the 64-bit overlap
   count of b at (x, y), g = (A(xo+1, yo) - A(xo-1, yo), A(xo, yo+1) - A(xo, yo-1)) and (nx, ny) =
   -g / sqrt(gx^2 + gy^2), in IEEE double, whose square root and division are correctly rounded.  So
   a flat floor under b gives exactly (0, -1), a wall on b's left exactly (1, 0), a 45-degree slope
   the exact diagonal, and mirrored or quarter-turned masks the mirrored or turned normal bit for
   bit, except for the sign of a zero component: the gradient has none, and a zero component is
   always +0 (half a turn of the floor's (+0, -1) gives (+0, +1), not the turned vector's (-0, +1)).
   (+0, +0) when g is zero: no direction can be told, as for b wholly inside a solid region. */
PELMAP_API int pelmap_contact(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                              pelmap_contact_t* c);

/* 1 and the translation (*dx, *dy) of least dx^2 + dy^2 <= max_distance^2
   that leaves b at (xoffset + dx, yoffset + dy) clear of a; ties go to the
   least dy (upward first), then the least dx.  (0, 0) when they do not
   overlap now.  0 with the outputs untouched when no translation within
   max_distance is free; PELMAP_ERROR_ARGUMENT for max_distance < 0.  Costs
   what the answer's distance d asks, whatever max_distance: about the
   placement map of a window of side 4d + 1 (at least 17) around b, so a
   generous max_distance costs nothing more; with no free translation near,
   the search ends at the nearest move off a's rectangle. */
PELMAP_API int pelmap_push_out(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                               int max_distance, int* dx, int* dy);

/* 1 and the least k in 0 .. max_steps with b at (xoffset + k*dx, yoffset +
   k*dy) clear of a in *steps; 0, *steps untouched, when there is none;
   PELMAP_ERROR_ARGUMENT for max_steps < 0.  For (dx, dy) = (0, 0) that is
   k = 0 when b is clear now, else none. */
PELMAP_API int pelmap_push_out_along(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                                     int dx, int dy, int max_steps, int* steps);

/* Where a cast first hits: what it hit (the world's body, the smallest
   handle when several are hit at once; 0 for a cast against one mask), the
   step k and its point (x, y), and, when k > 0, the last free point
   (free_x, free_y) at step k - 1; has_free is 0 (and free_x, free_y are 0)
   for a hit at k = 0. */
typedef struct pelmap_hit_t {
    uint64_t body;
    long long step;
    int x, y;
    int has_free;
    int free_x, free_y;
} pelmap_hit_t;

/* Casts b from (x0, y0) to (x1, y1) through the points p_k = (x0 +
   round(k (x1 - x0) / n), y0 + round(k (y1 - y0) / n)), k = 0 .. n, n =
   max(|x1 - x0|, |y1 - y0|), rounding half away from zero, exactly: the
   answer is that of testing every point in turn with pelmap_overlap, at a
   small part of the cost.  1 and the first k where b overlaps a in *hit
   (hit may be NULL); 0 with *hit untouched when no point overlaps;
   PELMAP_ERROR_ARGUMENT for a NULL mask. */
PELMAP_API int pelmap_cast(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1,
                           pelmap_hit_t* hit);

/* Sweeps b from (x0, y0) to (x1, y1) as pelmap_cast casts it, through
   positions one pixel apart in x or in y, so that b moves in unit steps and
   skips no pixel of a on its way: a 1 x 1 b crosses no 8-connected wall.
   They are the cast's points p_k and, before each p_k whose step from
   p_{k-1} is diagonal, the corner (x_k, y_{k-1}) or (x_{k-1}, y_k) nearer
   the exact segment from (x0, y0) to (x1, y1), (x_k, y_{k-1}) when both are
   as near; step j is the position at |x - x0| + |y - y0| = j, j = 0 ..
   |x1 - x0| + |y1 - y0|.  Answers as pelmap_cast, the free point being
   position j - 1; about the cost of the cast. */
PELMAP_API int pelmap_sweep(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1,
                            pelmap_hit_t* hit);

/* Sides reported by pelmap_move. */
#define PELMAP_TOUCH_LEFT 1
#define PELMAP_TOUCH_RIGHT 2
#define PELMAP_TOUCH_TOP 4
#define PELMAP_TOUCH_BOTTOM 8
#define PELMAP_TOUCH_STUCK 16

/* Moves b from (*x, *y) by (dx, dy) against a, as this loop would: first
   horizontally one pixel at a time; a step that would overlap is retried
   raised (y smaller) by 1, 2, ... step_up pixels and the first free one is
   taken; when none is free the horizontal motion stops and
   PELMAP_TOUCH_RIGHT (or _LEFT) is reported.  Then the step down, when
   step_down > 0 and b was on the ground at the start (b at (*x, *y + 1)
   overlaps a): with (x, y) where the horizontal motion left b, the least k
   in 0 .. step_down with b at (x, y + k + 1) overlapping a, if there is
   one, puts b at (x, y + k) and reports PELMAP_TOUCH_BOTTOM (b stays on
   the ground walking down a slope); with none, b stays.  Then vertically
   by dy from where that left it, one pixel at a time, the first blocked
   step stopping it with PELMAP_TOUCH_BOTTOM (moving down) or _TOP.  The
   targets are clamped to the int range, a raise never goes above INT_MIN,
   and step_up < 0 and step_down < 0 count as 0.  Writes the final position
   back and returns the sides touched; PELMAP_TOUCH_STUCK, with nothing
   moved, when b overlaps a at the start.  x and y must not be NULL.  A
   jump passes step_down 0: the step down comes before the vertical
   motion and would first put b on a ledge below. */
PELMAP_API int pelmap_move(const pelmap_t* a, const pelmap_t* b, int* x, int* y, int dx, int dy,
                           int step_up, int step_down);

/* A new mask, owned by the caller, of (a.w + b.w - 1) x (a.h + b.h - 1)
   pixels (0 rows when both heights are 0) whose pixel (x, y) is set exactly
   when b placed at (x - b.w + 1, y - b.h + 1) overlaps a: every place b
   cannot go.  NULL when the width or height overflows int
   (PELMAP_ERROR_RANGE) or the mask or its working memory cannot be
   allocated. */
PELMAP_API pelmap_t* pelmap_placement_map(const pelmap_t* a, const pelmap_t* b);

/* ---- worlds of placed masks ---------------------------------------------- */

/* A world keeps bodies (a mask at an int position with a category, a
   collides-with bit set and a user value) and answers which of them touch,
   pixel-exactly, finding candidates through a coarse grid so that bodies far
   apart cost nothing.

   Borrowed masks.  A body's mask belongs to the caller, who keeps it alive
   while the body uses it and, after changing its pixels, calls
   pelmap_world_mask_changed for every body that uses it (until then the
   world may miss pixels set outside the ones it last saw).

   Filters.  Bodies A and B are tested as a pair when A's category has a bit
   in B's collides set and B's category has a bit in A's.  The queries take a
   filter: only bodies whose category has a bit in it are considered.

   Handles.  Non-zero 64-bit values; 0 is never a body.  A removed body's
   handle stays invalid for good: calls given it answer PELMAP_ERROR_ARGUMENT
   and do nothing, and no later body gets it.  Live handles compare in the
   order of their slots, which is the order the results are given in.

   Results.  As everywhere (see the guide at the top): the queries write
   lists as snprintf does, at most capacity entries, and return the full
   count; PELMAP_ERROR_MEMORY when working memory cannot be allocated.  A
   NULL world or mask is PELMAP_ERROR_ARGUMENT.

   Threads.  Read-only queries may run at once on a world no thread is
   changing.  Large masks (wider or taller than 256 pixels, such as a
   terrain) keep a grid of which 64 x 64 blocks hold pixels, so a sprite is
   only tested where the terrain is. */
typedef struct pelmap_world_t pelmap_world_t;
typedef uint64_t pelmap_body_t;

/* Two touching bodies, a < b. */
typedef struct pelmap_pair_t {
    pelmap_body_t a;
    pelmap_body_t b;
} pelmap_pair_t;

/* A new empty world, owned by the caller, released with pelmap_world_free;
   NULL when it cannot be allocated. */
PELMAP_API pelmap_world_t* pelmap_world_create(void);

/* Releases the world (not the masks); NULL is accepted and ignored. */
PELMAP_API void pelmap_world_free(pelmap_world_t* w);

/* Adds a body: mask (borrowed, see above) with its (0, 0) at (x, y), any
   ints.  Its handle, or 0 when w or mask is NULL (PELMAP_ERROR_ARGUMENT) or
   memory or the handles (about 4 billion) run out (PELMAP_ERROR_MEMORY),
   the world then unchanged. */
PELMAP_API pelmap_body_t pelmap_world_add(pelmap_world_t* w, const pelmap_t* mask, int x, int y,
                                          uint32_t category, uint32_t collides, uint64_t user);

/* Removes a body.  1, or PELMAP_ERROR_ARGUMENT when body is not a live
   handle of w. */
PELMAP_API int pelmap_world_remove(pelmap_world_t* w, pelmap_body_t body);

/* Moves a body's (0, 0) to (x, y), any ints.  1, PELMAP_ERROR_ARGUMENT for
   a handle that is not live, PELMAP_ERROR_MEMORY when memory runs out (the
   body then stays where it was). */
PELMAP_API int pelmap_world_move(pelmap_world_t* w, pelmap_body_t body, int x, int y);

/* Moves bodies[i]'s (0, 0) to (xy[2i], xy[2i+1]) for i = 0 .. n - 1, in
   that order (a handle given twice ends at its last position), as n calls
   of pelmap_world_move would.  1; PELMAP_ERROR_ARGUMENT, nothing moved, for
   a NULL array with n > 0 or any handle that is not live;
   PELMAP_ERROR_MEMORY when memory runs out: the bodies before the one that
   failed are moved, it and those after stay, and the same call again
   finishes the work. */
PELMAP_API int pelmap_world_move_many(pelmap_world_t* w, const pelmap_body_t* bodies, const int* xy,
                                      size_t n);

/* Gives a body another mask (borrowed).  1, PELMAP_ERROR_ARGUMENT for a
   handle that is not live or a NULL mask, PELMAP_ERROR_MEMORY when memory
   runs out (the body then keeps its old mask). */
PELMAP_API int pelmap_world_set_mask(pelmap_world_t* w, pelmap_body_t body, const pelmap_t* mask);

/* Tells the world that pixels of the body's mask changed inside the
   rectangle x, y, rw, rh of the mask's own coordinates (clipped to the
   mask; 0, 0, INT_MAX, INT_MAX for all of it).  1, PELMAP_ERROR_ARGUMENT
   for a handle that is not live, PELMAP_ERROR_MEMORY when memory runs out
   (call it again then). */
PELMAP_API int pelmap_world_mask_changed(pelmap_world_t* w, pelmap_body_t body, int x, int y,
                                         int rw, int rh);

/* Sets a body's category and collides-with bits.  1, or
   PELMAP_ERROR_ARGUMENT for a handle that is not live. */
PELMAP_API int pelmap_world_set_filter(pelmap_world_t* w, pelmap_body_t body, uint32_t category,
                                       uint32_t collides);

/* 1 and, for each pointer that is not NULL, the body's position and user
   value; PELMAP_ERROR_ARGUMENT for a handle that is not live, outputs
   untouched. */
PELMAP_API int pelmap_world_get(const pelmap_world_t* w, pelmap_body_t body, int* x, int* y,
                                uint64_t* user);

/* The number of live bodies; PELMAP_ERROR_ARGUMENT for a NULL world. */
PELMAP_API long long pelmap_world_count(const pelmap_world_t* w);

/* Every pair of bodies whose pixels overlap and whose filters accept each
   other, each pair once as a < b, in increasing order of (a, b).  The first
   min(count, capacity) go to out (NULL with capacity 0 to only count); the
   full count is returned, PELMAP_ERROR_MEMORY when working memory cannot be
   allocated.  Counting, and filling an array shorter than the count, take
   working memory in proportion to the bodies, not to the pairs (a short
   array costs up to two more passes of the search).  threads > 1 spreads the
   work over up to that many threads (at most 64, and one per 2048 bodies),
   the calling thread among them; the others are kept by the world, waiting,
   for its next searches, and end with pelmap_world_free.  A thread the
   system cannot start is done without, the others (or the calling thread
   alone) taking its share.  The answer is the same for any number. */
PELMAP_API long long pelmap_world_pairs(const pelmap_world_t* w, int threads, pelmap_pair_t* out,
                                        size_t capacity);

/* The bodies, in increasing handle order, that mask placed with its (0, 0)
   at (x, y) overlaps, among those whose category has a bit in filter.
   Results as for pelmap_world_pairs. */
PELMAP_API long long pelmap_world_query(const pelmap_world_t* w, const pelmap_t* mask, int x, int y,
                                        uint32_t filter, pelmap_body_t* out, size_t capacity);

/* The bodies with a set pixel at world point (x, y), in increasing handle
   order, among those whose category has a bit in filter.  Results as for
   pelmap_world_pairs. */
PELMAP_API long long pelmap_world_at(const pelmap_world_t* w, int x, int y, uint32_t filter,
                                     pelmap_body_t* out, size_t capacity);

/* Casts mask from (x0, y0) to (x1, y1) through the points
   p_k = (x0 + round(k*(x1-x0)/n), y0 + round(k*(y1-y0)/n)), k = 0 .. n,
   n = max(|x1-x0|, |y1-y0|), halves rounded away from zero, exact for any
   ints.  1 and *hit (hit may be NULL) for the first k at which the mask
   overlaps a body whose category has a bit in filter; 0 when none does
   (*hit untouched); PELMAP_ERROR_MEMORY when working memory cannot be
   allocated. */
PELMAP_API int pelmap_world_cast(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0,
                                 int x1, int y1, uint32_t filter, pelmap_hit_t* hit);

/* Sweeps mask from (x0, y0) to (x1, y1) through the positions of
   pelmap_sweep; answers as pelmap_world_cast, step j being the position at
   |x - x0| + |y - y0| = j. */
PELMAP_API int pelmap_world_sweep(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0,
                                  int x1, int y1, uint32_t filter, pelmap_hit_t* hit);
/* Snapshots, for rollback: the whole state of a world (every slot's body,
   position, filter, user value, the box of pixels it last saw, handle
   generation, and the order of the free slots) in caller memory, which
   pelmap_world_restore makes w again, of this world or another one: the
   same pairs and queries, the same handles for later adds, the same hash.
   A snapshot names each body's mask by its address and is for this
   process only: the caller keeps those masks alive, with the pixels they
   had, as long as it may restore the snapshot (or calls
   pelmap_world_mask_changed on a restored body whose mask changed).  Its
   size is 48 bytes a slot (removed bodies' slots included) and 48 more.

   The size of w's snapshot; the snapshot is written to out only when it
   fits in capacity bytes (NULL with capacity 0 only asks the size).
   PELMAP_ERROR_ARGUMENT for a NULL world, or a NULL out with capacity > 0. */
PELMAP_API long long pelmap_world_snapshot(const pelmap_world_t* w, void* out, size_t capacity);

/* Makes w what it was when the snapshot of size bytes was taken; handles
   given out since then are live or not as they were then, and later adds
   give the handles they gave then.  1; PELMAP_ERROR_FORMAT for bytes that
   are not a whole snapshot of this library's version (cut short, changed,
   or from another version); PELMAP_ERROR_ARGUMENT for a NULL world or
   snapshot; PELMAP_ERROR_MEMORY when memory runs out.  On every failure w
   is unchanged.  Costs about as much as moving every body. */
PELMAP_API int pelmap_world_restore(pelmap_world_t* w, const void* snapshot, size_t size);

/* 1 and, in *hash, a 64-bit hash of w's state that is the same on every
   platform and build: every slot's handle generation, whether it holds a
   body, the free slots' order, and each body's position, category,
   collides-with bits, user value and mask size; with pixels != 0 also
   the pixels of each body's mask as they are now (what a lockstep game
   compares), which costs a read of every mask, once a body.  No address
   enters it.  Equal worlds (one restored from the other's
   snapshot, two that ran the same calls) hash the same.
   PELMAP_ERROR_ARGUMENT for a NULL world, *hash untouched. */
PELMAP_API int pelmap_world_hash(const pelmap_world_t* w, int pixels, uint64_t* hash);

/* ---- shape analysis: connected components -------------------------------- */

/* One connected component: its pixel count, bounding rectangle (x, y its top
   left, w x h its size) and centroid (the mean x and the mean y of its
   pixels, pixel (x, y) taken at (x, y)). */
typedef struct pelmap_component_t {
    long long count;
    int x, y, w, h;
    double cx, cy;
} pelmap_component_t;

/* Labels the set pixels of m into components, 4- or 8-connected
   (connectivity 4 or 8), numbered 1 .. n in the row-major order of each
   component's first pixel.  Returns n.  stats, a list: stats[k - 1]
   describes component k for the first min(n, stats_capacity) components.
   labels, when not NULL, is the label image: labels[y*w + x] is the label
   of pixel (x, y), 0 for a clear pixel, and label_capacity must be at least
   w*h.  Nothing is written on a failure: PELMAP_ERROR_ARGUMENT for another
   connectivity or a label image shorter than w*h, PELMAP_ERROR_RANGE when
   the labels would pass 32 bits (about 4 billion runs that start a
   component), PELMAP_ERROR_MEMORY when working memory runs out.  Time
   O(words + runs), memory O(runs + the words of 16 rows). */
PELMAP_API long long pelmap_components(const pelmap_t* m, int connectivity,
                                       pelmap_component_t* stats, size_t stats_capacity,
                                       uint32_t* labels, size_t label_capacity);

/* The same, the library allocating the arrays asked for (each of stats and
   labels may be NULL): *stats gets n entries and *labels w*h, each NULL
   when empty, each owned by the caller and released with
   pelmap_array_free.  On a failure both are NULL and nothing is left
   allocated. */
PELMAP_API long long pelmap_components_alloc(const pelmap_t* m, int connectivity,
                                             pelmap_component_t** stats, uint32_t** labels);

/* Releases an array an _alloc function allocated for the caller; NULL is
   ignored. */
PELMAP_API void pelmap_array_free(void* p);

/* A new mask of m's size, owned by the caller, holding the component that
   contains pixel (x, y); all clear when that pixel is clear or (x, y) lies
   outside m (any ints).  NULL for a connectivity other than 4 or 8 or when
   memory runs out. */
PELMAP_API pelmap_t* pelmap_component_at(const pelmap_t* m, int connectivity, int x, int y);

/* A new mask of m's size, owned by the caller, holding the component with
   the most pixels (of equals, the lowest label); all clear for an empty m.
   NULL for a connectivity other than 4 or 8 or when memory runs out. */
PELMAP_API pelmap_t* pelmap_component_largest(const pelmap_t* m, int connectivity);

/* Clears, in place, every component of fewer than min_pixels pixels and
   returns how many it cleared (0 for min_pixels <= 1).  On a failure
   (PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_MEMORY, PELMAP_ERROR_RANGE) m is
   unchanged. */
PELMAP_API long long pelmap_components_remove_small(pelmap_t* m, int connectivity,
                                                    long long min_pixels);

/* ---- shape analysis: dilation and erosion ---------------------------------- */

/* Structuring elements: every (dx, dy) with |dx| <= r and |dy| <= r, or
   with dx*dx + dy*dy <= r*r. */
#define PELMAP_ELEMENT_SQUARE 0
#define PELMAP_ELEMENT_DISC 1

/* A new mask of m's size, owned by the caller: pixel p is set when some set
   pixel of m lies at p + (dx, dy) for an offset of the element of this
   radius.  Radius 0 copies; any radius up to INT_MAX.  NULL for a negative
   radius, another element, or when memory runs out.  Time O(words * log r)
   for a square, O(words * corners of the disc's staircase) for a disc. */
PELMAP_API pelmap_t* pelmap_dilate(const pelmap_t* m, int radius, int element);

/* The same, set where every offset of the element lands on a set pixel of
   m; pixels outside m count as clear, so a pixel within reach of the edge
   is cleared. */
PELMAP_API pelmap_t* pelmap_erode(const pelmap_t* m, int radius, int element);

/* ---- shape analysis: moments --------------------------------------------- */

/* The moments of the set pixels, pixel (x, y) taken at (x, y).  mu20, mu02
   and mu11 are the second central moments, the sums over the set pixels of
   (x - cx)^2, (y - cy)^2 and (x - cx)(y - cy).  angle is the direction of
   the principal (long) axis in radians, in (-pi/2, pi/2]: 0 along +x,
   positive turning towards +y, which in y-down coordinates is clockwise on
   screen; 0 when there is no long axis.  eccentricity is sqrt(1 - l2/l1) of
   the eigenvalues l1 >= l2 of the second-moment matrix: 0 for a round
   shape (or one pixel), 1 for a straight line. */
typedef struct pelmap_moments_t {
    long long count;
    double cx, cy;
    double mu20, mu02, mu11;
    double angle;
    double eccentricity;
} pelmap_moments_t;

/* 1 and the moments of m in *out (out may be NULL); 0 for a mask with no
   set pixel, *out then untouched; PELMAP_ERROR_ARGUMENT for a NULL m.  The sums are exact
   integers, and every result is the same bits on every platform, processor and build.  cx, cy,
   mu20, mu02 and mu11 are exact up to rounding where the sums fit 63 bits and right to double
   precision beyond.  angle and eccentricity are each within one ulp of the exact value of the
   definitions above for the exact sums, at any size, round or long shapes alike; an axis that
   rounds to -pi/2 is given as +pi/2, the same axis.  Time O(words). */
PELMAP_API int pelmap_moments(const pelmap_t* m, pelmap_moments_t* out);

/* ---- shape analysis: convex hull ------------------------------------------ */

/* The convex hull of the set pixels' unit squares (pixel (x, y) covers
   [x, x+1] x [y, y+1]), as its vertices on pixel corners: xy[2i], xy[2i+1]
   is vertex i.  The first vertex is the topmost, and of those the leftmost;
   the rest follow counter-clockwise as seen on screen with y growing
   downward (down the left side first), so the signed area sum of
   x_i*y_(i+1) - x_(i+1)*y_i is negative.  No vertex repeats and none lies
   on the line through its neighbours.  Returns the vertex count n, 0 for
   an empty mask, the first min(n, capacity) vertices written to xy
   (capacity in vertices, a list as everywhere); PELMAP_ERROR_MEMORY when
   working memory runs out.  Time O(words) at most, memory O(h). */
PELMAP_API long long pelmap_convex_hull(const pelmap_t* m, int* xy, size_t capacity);

/* The same, the library allocating: *xy gets the 2n ints (NULL when n is 0
   or on a failure), owned by the caller, released with pelmap_array_free. */
PELMAP_API long long pelmap_convex_hull_alloc(const pelmap_t* m, int** xy);

/* ---- outlines, polygons and convex pieces -------------------------------- */

/* A set of closed polygons (rings) with integer vertices, all in pixel
   units in the mask's coordinates: the corner (x, y) is the top left corner
   of pixel (x, y), so a mask's pixels span corners 0 .. w and 0 .. h.  Ring
   i has the vertices xy[2k], xy[2k+1] for k = ring_start[i] ..
   ring_start[i+1] - 1, the last joined back to the first; consecutive
   vertices differ.  Orientation: every outer ring and every convex piece has
   positive shoelace area computed from the coordinates as given
   (counter-clockwise with the y axis pointing up, clockwise on a y-down
   screen); holes have negative area.  The filled region lies to the left
   of each edge in the y-up sense.  One block: release it with
   pelmap_polygons_free. */
typedef struct pelmap_polygons_t {
    int ring_count;   /* rings */
    int vertex_count; /* vertices of all rings together */
    int* ring_start;  /* ring_count + 1 offsets into the vertices */
    int* ring_kind;   /* PELMAP_RING_OUTER or PELMAP_RING_HOLE */
    int* ring_parent; /* see below */
    int* xy;          /* 2 * vertex_count: x0, y0, x1, y1, ... */
} pelmap_polygons_t;

#define PELMAP_RING_OUTER 0
#define PELMAP_RING_HOLE 1

/* Rings are grouped by component: the outer ring of each component, then
   its holes.  Components come in the order of their first pixel in
   row-major order (component k is label k + 1 of a row-major labeling);
   holes in the order of their first clear pixel.  ring_parent: for a hole,
   the index of its component's outer ring; for an outer ring, the index of
   the hole of another component it lies in, or -1 when it lies in none.

   Pixels p and q are in one component when they are 4-neighbours, or, with
   connectivity 8, also diagonal neighbours; clear pixels are joined by the
   other rule (8-connected pixels leave 4-connected holes and the other way
   round), clear pixels outside the mask joined to the clear pixels on its
   border.  Where two pixels meet only at a corner, a ring turns there so
   that the pixels stay joined when the rule joins them and apart when it
   does not; a ring can so pass through one corner twice, and rings of one
   component (8) or of neighbouring components (4) can share a corner, but
   no two edges cross or overlap. */

/* The exact outline of every component of m: vertices on pixel corners,
   edges along pixel edges, only the corners where the outline turns.  For
   each component, shoelace area of its outer ring plus that of its holes
   (negative) is its pixel count.  An empty mask gives an empty set.  NULL
   when connectivity is not 4 or 8 or memory runs out. */
PELMAP_API pelmap_polygons_t* pelmap_outline(const pelmap_t* m, int connectivity);

/* A simplified copy of an outline made by pelmap_outline: its vertices are
   a subset of the outline's, every removed vertex lies within epsilon
   pixels of the simplified edge (the chord) that replaced its stretch, and
   the rings stay as in the outline (each simple, none crossing or
   overlapping another, holes inside their outer ring, components inside
   their holes; corners shared by the outline may stay shared).  Fidelity,
   at every epsilon: the area between each chord and its stretch, summed
   over a component's rings, is at most a tenth of the component's pixel
   count, and over a hole's ring at most a tenth of the hole's own area, so
   every set pixel centre lies within epsilon of the region, no hole is
   covered and none is dropped but by min_area; a part the chords cannot
   follow within that (a rectangle, a 1-px diagonal line) keeps its outline.
   Each ring keeps at least 3 vertices and a non-zero area.  Components
   whose outer ring, and holes whose ring, enclose fewer than min_area
   pixels (exact area) are dropped, a dropped hole with the components
   inside it.  epsilon 0 gives a copy.  NULL for a NULL outline, epsilon < 0
   or not a number, a set no outline can be (PELMAP_ERROR_ARGUMENT:
   negative counts, a NULL array, ring starts that do not rise from 0 to
   vertex_count, a negative coordinate, or a ring whose doubled area passes
   2 INT_MAX^2, as only a ring winding round more than once can), or when
   memory runs out.  Time O(n log n) for n outline vertices where each
   split at the farthest vertex leaves a fixed share of the stretch on
   either side (O(n d) for d levels of splitting at worst); rings running
   beside each other add the few grid cells along each chord; memory
   O(n). */
PELMAP_API pelmap_polygons_t* pelmap_simplify(const pelmap_polygons_t* outline, double epsilon,
                                              long long min_area);

/* Convex pieces of the filled region of a polygon set made by
   pelmap_outline or pelmap_simplify: every piece is an outer ring of 3 to
   max_vertices vertices, strictly convex, with positive area (the
   orientation physics engines expect); the pieces do not overlap and cover
   the region exactly, so their areas sum to its area.  ring_parent of a
   piece is the index of the input's outer ring it was cut from.  Rings
   passing a corner twice and rings sharing corners are cut like any other.
   A component (an outer ring and its holes) whose sides are all level or
   upright is cut, when max_vertices >= 4, into boxes by cuts along the
   axis that needs fewer: at most its reflex corners plus one boxes, each
   a pixel wide or more, their corners on the input's sides.  Any other
   component's piece vertices are vertices of the input.  No two pieces
   could be joined into one convex piece within max_vertices, so there are
   at most two per reflex corner plus one per outer ring; the cuts are
   chosen to keep the thinnest piece wide (few pieces narrower than a
   pixel where the region is wider; in boxes wider than 2^20 only the
   first guarantee is kept).  NULL for a NULL
   set, max_vertices < 3 or when memory runs out (and for a set, not made by
   those functions, that pelmap_simplify refuses, that has a ring of fewer
   than 3 vertices, whose rings cross one another at a shared corner,
   which no exact cut exists for, or whose level-and-upright component
   covers some place other than once).  Time O(n log n + n a) for n vertices, a
   the most edges one horizontal line meets, times the passes of merging
   (another only when a merge straightened a corner, rarely more than
   two); memory O(n). */
PELMAP_API pelmap_polygons_t* pelmap_convex_pieces(const pelmap_polygons_t* polygons,
                                                   int max_vertices);

/* Releases a polygon set; NULL is accepted and ignored. */
PELMAP_API void pelmap_polygons_free(pelmap_polygons_t* p);

/* ---- shapes as JSON -------------------------------------------------------- */

/* What pelmap_shapes_json writes; a zeroed struct (or NULL) asks for the
   defaults given with each field. */
typedef struct pelmap_shapes_options_t {
    const char* name;    /* the frame's name, UTF-8 (NULL: "") */
    int connectivity;    /* 4 or 8 (0: 8) */
    int max_vertices;    /* of a convex piece, >= 3 (0: 8) */
    double epsilon;      /* simplification in pixels, >= 0 (0: none) */
    long long min_area;  /* rings enclosing fewer pixels are dropped */
    int origin;          /* PELMAP_ORIGIN_TOP_LEFT or PELMAP_ORIGIN_CENTRE */
    int pixels_per_unit; /* the scale, >= 1 (0: 1, pixel units) */
    int offset_x;        /* the mask's top left pixel in its frame (the */
    int offset_y;        /*   trimmed offset of an atlas frame), >= 0 */
    int frame_w;         /* the frame's size, >= offset + the mask's (0: */
    int frame_h;         /*   offset + the mask's) */
    int frame_only;      /* nonzero: the frame's object alone */
} pelmap_shapes_options_t;

#define PELMAP_ORIGIN_TOP_LEFT 0 /* (0, 0) at the frame's top left corner */
#define PELMAP_ORIGIN_CENTRE 1   /* (0, 0) at the frame's centre */

/* m's shapes as pelmap's JSON document (docs/shapes-json.md): its outline,
   its simplified polygons and their convex pieces (pelmap_outline,
   pelmap_simplify, pelmap_convex_pieces with opt's values), vertices moved
   by the frame's offset and origin and divided by pixels_per_unit.  Numbers
   are integers, or a fixed decimal of at most 6 places rounded half away
   from zero: the same bytes on every platform.  As snprintf: returns the
   document's length, writes at most capacity bytes to out, the last one
   NUL (NULL with capacity 0 only measures).  PELMAP_ERROR_ARGUMENT for a
   NULL m, NULL out with capacity > 0 or a field outside its range,
   PELMAP_ERROR_MEMORY when memory runs out. */
PELMAP_API long long pelmap_shapes_json(const pelmap_t* m, const pelmap_shapes_options_t* opt,
                                        char* out, size_t capacity);

/* ---- the library ------------------------------------------------------- */

/* The library's version as "MAJOR.MINOR.PATCH", PELMAP_VERSION_STRING of the
   build it came from.  A static string. */
PELMAP_API const char* pelmap_version(void);

/* The name of the code path the hot loops use on this processor: "avx512",
   "avx2", "simd128" (WebAssembly built with SIMD), "popcnt", "neon" or
   "portable".  A static string. */
PELMAP_API const char* pelmap_implementation(void);

/* The PELMAP_ERROR_* code of the last failure of a pelmap function on this
   thread (0 when none has failed yet).  Every failure sets it, to the code
   the function returns or, for one that returns NULL or body 0, to its
   reason; a success leaves it as it was. */
PELMAP_API int pelmap_last_error(void);

/* A short static English text for a PELMAP_ERROR_* code ("out of memory"
   for PELMAP_ERROR_MEMORY); "unknown error" for any other value, "no
   error" for 0. */
PELMAP_API const char* pelmap_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* PELMAP_H */
