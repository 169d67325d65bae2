// Turning and transforming masks.  Quarter turns and transposition move
// whole 32 x 32 blocks: a block of 32 rows of one stripe is transposed in
// registers and lands as 32 rows of another stripe.  Rotation by any angle
// and affine transforms resample by nearest neighbour: every pixel of the
// result takes the source pixel under its centre mapped back, the mapping
// done in integers (see the fixed-point contract in pelmap.h), one row at a
// time over the span of the row that falls inside the source.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/error.h"
#include "internal/fixed.h"
#include "internal/resample.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace pelmap::detail;

static_assert(rotation_shift == trig_bits + 1,
              "rotation keeps half pixels times the unit of sin and cos");

namespace {

// ---- 32 x 32 blocks -------------------------------------------------------

// One round of the transposition of 32 x 32 blocks, two blocks at once
// (one in each half of the 64-bit rows): within every square of 2J rows and
// columns, the top right J x J quarter trades places with the bottom left.
// Rows is 32 for the whole block, 8 for the rounds within a group of eight
// rows.
template <unsigned J, std::uint64_t M, unsigned Rows = 32>
PELMAP_INLINE void transpose_round(std::uint64_t* a)
{
    for (unsigned base = 0; base < Rows; base += 2 * J)
        for (unsigned k = base; k < base + J; ++k) {
            const std::uint64_t t = ((a[k] >> J) ^ a[k + J]) & M;
            a[k] ^= t << J;
            a[k + J] ^= t;
        }
}

// Transposes the two blocks held in a: bit c of row r trades places with
// bit r of row c, in each half.  The first two rounds pair rows 16 and 8
// apart; the last three stay within eight consecutive rows, which are
// done a group at a time so that they stay in registers.
PELMAP_INLINE void transpose_blocks(std::uint64_t a[32])
{
    transpose_round<16, 0x0000ffff0000ffffu>(a);
    transpose_round<8, 0x00ff00ff00ff00ffu>(a);
    for (unsigned g = 0; g < 32; g += 8) {
        std::uint64_t r[8];
        for (unsigned k = 0; k < 8; ++k)
            r[k] = a[g + k];
        transpose_round<4, 0x0f0f0f0f0f0f0f0fu, 8>(r);
        transpose_round<2, 0x3333333333333333u, 8>(r);
        transpose_round<1, 0x5555555555555555u, 8>(r);
        for (unsigned k = 0; k < 8; ++k)
            a[g + k] = r[k];
    }
}

// A quarter turn or transposition, block by block: result stripe t holds
// source rows 32t.. (taken bottom up when FlipRows) as its columns, and
// result row Y is source column Y (written at row w - 1 - Y when FlipOut).
// Source stripes go in pairs, one in each half of the rows.
template <bool FlipRows, bool FlipOut> void turn_blocks(const pelmap_t* m, pelmap_t* r)
{
    const int w = m->w, h = m->h, stripes = stripes_of(w);
    const std::ptrdiff_t sh = h, rh = r->h;
    std::uint64_t block[32];
    for (int t = 0; 32 * t < h; ++t) {
        const int rows = h - 32 * t < 32 ? h - 32 * t : 32;
        std::uint32_t* out = r->bits + t * rh;
        for (int s = 0; s < stripes; s += 2) {
            const std::uint32_t* lo = m->bits + s * sh;
            const std::uint32_t* hi = s + 1 < stripes ? lo + sh : nullptr;
            for (int k = 0; k < rows; ++k) {
                const std::ptrdiff_t y = FlipRows ? h - 1 - (32 * t + k) : 32 * t + k;
                block[k] = lo[y] | (hi ? static_cast<std::uint64_t>(hi[y]) << 32 : 0);
            }
            for (int k = rows; k < 32; ++k)
                block[k] = 0;
            transpose_blocks(block);
            const int cols = w - 32 * s < 64 ? w - 32 * s : 64;
            for (int k = 0; k < cols; ++k) {
                const std::uint32_t v = static_cast<std::uint32_t>(block[k & 31] >> (k & 32));
                out[FlipOut ? w - 1 - (32 * s + k) : 32 * s + k] = v;
            }
        }
    }
}

// A half turn: each row mirrored (word order and bit order reversed, then
// moved left by the padding that comes first) and the rows taken bottom up.
void half_turn(const pelmap_t* m, pelmap_t* r)
{
    const int stripes = stripes_of(m->w);
    const std::ptrdiff_t h = m->h;
    const unsigned pad = static_cast<unsigned>(32 * stripes - m->w);
    for (int t = 0; t < stripes; ++t) {
        const std::uint32_t* hi = m->bits + (stripes - 1 - t) * h;
        const std::uint32_t* lo = t + 1 < stripes ? m->bits + (stripes - 2 - t) * h : nullptr;
        std::uint32_t* out = r->bits + t * h;
        if (!pad) {
            for (std::ptrdiff_t y = 0; y < h; ++y)
                out[y] = reverse_bits(hi[h - 1 - y]);
        } else if (lo) {
            for (std::ptrdiff_t y = 0; y < h; ++y)
                out[y] = reverse_bits(hi[h - 1 - y]) >> pad | reverse_bits(lo[h - 1 - y])
                                                                  << (32u - pad);
        } else {
            for (std::ptrdiff_t y = 0; y < h; ++y)
                out[y] = reverse_bits(hi[h - 1 - y]) >> pad;
        }
    }
}

// ---- resampling -------------------------------------------------------------

// The result's size and offset from the extent [lo, hi] of the transformed
// source along one axis, in units of 2^-frac: the least span of whole pixels
// holding it, at least min_size pixels.  False when it does not fit an int.
bool span_of(std::int64_t lo, std::int64_t hi, unsigned frac, int min_size, int& first, int& size)
{
    const std::int64_t a = lo >> frac;       // floor
    const std::int64_t b = -((-hi) >> frac); // ceil
    std::int64_t n = b - a < min_size ? min_size : b - a;
    if (a < INT_MIN || a > INT_MAX || n > INT_MAX)
        return false;
    first = static_cast<int>(a);
    size = static_cast<int>(n);
    return true;
}

// U or V at (i, j) exactly.
int128 value_at(std::int64_t v0, std::int64_t vx, std::int64_t vy, std::int64_t i, std::int64_t j)
{
    return int128(v0) + (int128(vx) * i + int128(vy) * j);
}

bool plan_fits(const sample_plan& p)
{
    if (p.ux < -coord_limit || p.ux > coord_limit || p.uy < -coord_limit || p.uy > coord_limit ||
        p.vx < -coord_limit || p.vx > coord_limit || p.vy < -coord_limit || p.vy > coord_limit)
        return false;
    const std::int64_t is[2] = {0, p.w - 1};
    const std::int64_t js[2] = {0, p.h > 0 ? p.h - 1 : 0};
    for (std::int64_t i : is)
        for (std::int64_t j : js)
            if (!within(value_at(p.u0, p.ux, p.uy, i, j), coord_limit) ||
                !within(value_at(p.v0, p.vx, p.vy, i, j), coord_limit))
                return false;
    return true;
}

// The result of a plan; NULL with `refused` when a value the rows meet
// passes the limit.
pelmap_t* resample(const pelmap_t* m, const sample_plan& p, int refused, int* xoffset, int* yoffset)
{
    if (!plan_fits(p))
        return fail_null<pelmap_t>(refused);
    pelmap_t* r = pelmap_create(p.w, p.h); // records its own failure
    if (!r)
        return nullptr;
    if (xoffset)
        *xoffset = p.x;
    if (yoffset)
        *yoffset = p.y;
    if (m->h == 0)
        return r;
    kernels().resample(m, p, r);
    return r;
}

// Rotation by cos c and sin s (units 2^-28) about the point (px2 / 2, py2 /
// 2).  Coordinates are kept in half pixels times 2^28, that is units of
// 2^-29 pixel.
bool plan_rotation(const pelmap_t* m, sin_cos t, int px2, int py2, sample_plan& p)
{
    const std::int64_t c = t.c, s = t.s;
    const std::int64_t cx = static_cast<std::int64_t>(px2) << trig_bits;
    const std::int64_t cy = static_cast<std::int64_t>(py2) << trig_bits;
    std::int64_t xlo = INT64_MAX, xhi = INT64_MIN, ylo = INT64_MAX, yhi = INT64_MIN;
    for (std::int64_t x : {0, m->w})
        for (std::int64_t y : {0, m->h}) {
            // |2x - px2|, |2y - py2| < 2^33, so each sum stays below 2^62.
            const std::int64_t dx = 2 * x - px2, dy = 2 * y - py2;
            const std::int64_t X = cx + c * dx - s * dy, Y = cy + s * dx + c * dy;
            xlo = X < xlo ? X : xlo;
            xhi = X > xhi ? X : xhi;
            ylo = Y < ylo ? Y : ylo;
            yhi = Y > yhi ? Y : yhi;
        }
    if (!span_of(xlo, xhi, trig_bits + 1, 1, p.x, p.w) ||
        !span_of(ylo, yhi, trig_bits + 1, 0, p.y, p.h))
        return false;
    // The centre of result pixel (i, j), in half pixels relative to the
    // pivot, is (2(x + i) + 1 - px2, 2(y + j) + 1 - py2); turned back by -a.
    const std::int64_t ax = 2 * static_cast<std::int64_t>(p.x) + 1 - px2;
    const std::int64_t ay = 2 * static_cast<std::int64_t>(p.y) + 1 - py2;
    // |ax|, |ay| < 2^33 and |c|, |s| <= 2^28, so neither sum can overflow;
    // plan_fits then bounds every value the rows meet.
    p.shift = rotation_shift;
    p.u0 = cx + c * ax + s * ay;
    p.v0 = cy - s * ax + c * ay;
    p.ux = 2 * c;
    p.uy = 2 * s;
    p.vx = -2 * s;
    p.vy = 2 * c;
    return true;
}

// round(n / d) for d != 0, ties away from zero; false when the quotient
// passes 2^61 in magnitude.  |n|, |d| <= 2^63.
bool round_div(bool negative, std::uint64_t n, std::uint64_t d, std::int64_t& q)
{
    std::uint64_t a = n / d;
    const std::uint64_t rest = n % d;
    if (rest >= d - rest)
        ++a;
    if (a > static_cast<std::uint64_t>(coord_limit))
        return false;
    q = negative ? -static_cast<std::int64_t>(a) : static_cast<std::int64_t>(a);
    return true;
}

std::uint64_t magnitude(std::int64_t v)
{
    return v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// 1 / det times entry, in units of 2^-16, both given in their own units
// (entry 2^-16, det 2^-32): round(entry * 2^32 / det).
bool inverse_entry(std::int64_t entry, std::int64_t det, std::int64_t& q)
{
    return round_div((entry < 0) != (det < 0), magnitude(entry) << 32, magnitude(det), q);
}

// 0, or the code of the refusal: PELMAP_ERROR_RANGE when the result's size
// or offset does not fit an int, PELMAP_ERROR_ARGUMENT for a matrix that
// cannot be inverted within the limits.
int plan_affine(const pelmap_t* m, const std::int32_t f[6], sample_plan& p)
{
    const std::int64_t a = f[0], b = f[1], c = f[2], d = f[3], e = f[4], g = f[5];
    // The corners, units 2^-16; each sum stays inside the int64 range.
    std::int64_t xlo = INT64_MAX, xhi = INT64_MIN, ylo = INT64_MAX, yhi = INT64_MIN;
    for (std::int64_t x : {0, m->w})
        for (std::int64_t y : {0, m->h}) {
            const std::int64_t X = a * x + b * y + c, Y = d * x + e * y + g;
            xlo = X < xlo ? X : xlo;
            xhi = X > xhi ? X : xhi;
            ylo = Y < ylo ? Y : ylo;
            yhi = Y > yhi ? Y : yhi;
        }
    if (!span_of(xlo, xhi, 16, 1, p.x, p.w) || !span_of(ylo, yhi, 16, 0, p.y, p.h))
        return PELMAP_ERROR_RANGE;
    const std::int64_t det = a * e - b * d; // units 2^-32; fits, the entries are int32
    if (det == 0)
        return PELMAP_ERROR_ARGUMENT;
    std::int64_t j11, j12, j21, j22;
    if (!inverse_entry(e, det, j11) || !inverse_entry(b, det, j12) || !inverse_entry(d, det, j21) ||
        !inverse_entry(a, det, j22))
        return PELMAP_ERROR_ARGUMENT;
    j12 = -j12;
    j21 = -j21;
    // Source = J (p - t): with p in half pixels, U in units 2^-17 is
    // J11 * 2px + J12 * 2py + k1, k1 = floor(-(J11 c + J12 g) / 2^15).
    const int128 k1 = (int128(-j11) * c + int128(-j12) * g) >> 15;
    const int128 k2 = (int128(-j21) * c + int128(-j22) * g) >> 15;
    const std::int64_t ax = 2 * static_cast<std::int64_t>(p.x) + 1;
    const std::int64_t ay = 2 * static_cast<std::int64_t>(p.y) + 1;
    const int128 u0 = int128(j11) * ax + int128(j12) * ay + k1;
    const int128 v0 = int128(j21) * ax + int128(j22) * ay + k2;
    if (!within(u0, coord_limit) || !within(v0, coord_limit))
        return PELMAP_ERROR_ARGUMENT;
    p.shift = affine_shift;
    p.u0 = u0.low();
    p.v0 = v0.low();
    p.ux = 2 * j11;
    p.uy = 2 * j12;
    p.vx = 2 * j21;
    p.vy = 2 * j22;
    return 0;
}

} // namespace

extern "C" {

pelmap_t* pelmap_rotate_quarter(const pelmap_t* m, int turns)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    const int q = turns & 3; // the same as turns mod 4 for negative turns too
    const int w = q & 1 ? (m->h > 0 ? m->h : 1) : m->w;
    const int h = q & 1 ? m->w : m->h;
    pelmap_t* r = pelmap_create(w, h);
    if (!r || m->h == 0)
        return r;
    switch (q) {
    case 0:
        for (std::size_t i = 0, n = word_count(m); i < n; ++i)
            r->bits[i] = m->bits[i];
        break;
    case 1: // x towards y: result (X, Y) = source (Y, h - 1 - X)
        turn_blocks<true, false>(m, r);
        break;
    case 2:
        half_turn(m, r);
        break;
    default: // result (X, Y) = source (w - 1 - Y, X)
        turn_blocks<false, true>(m, r);
        break;
    }
    return r;
}

pelmap_t* pelmap_transpose(const pelmap_t* m)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    pelmap_t* r = pelmap_create(m->h > 0 ? m->h : 1, m->w);
    if (r && m->h > 0)
        turn_blocks<false, false>(m, r);
    return r;
}

pelmap_t* pelmap_rotate_about(const pelmap_t* m, int millidegrees, int pivot_x2, int pivot_y2,
                              int* xoffset, int* yoffset)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    // Every angle and pivot is accepted: what can fail is the size.
    sample_plan p;
    if (!plan_rotation(m, sin_cos_of(millidegrees), pivot_x2, pivot_y2, p))
        return fail_null<pelmap_t>(PELMAP_ERROR_RANGE);
    return resample(m, p, PELMAP_ERROR_RANGE, xoffset, yoffset);
}

pelmap_t* pelmap_rotate(const pelmap_t* m, int millidegrees, int* xoffset, int* yoffset)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    return pelmap_rotate_about(m, millidegrees, m->w, m->h, xoffset, yoffset);
}

pelmap_t* pelmap_affine_fixed(const pelmap_t* m, const int32_t matrix[6], int* xoffset,
                              int* yoffset)
{
    if (!m || !matrix)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    sample_plan p;
    if (const int refused = plan_affine(m, matrix, p))
        return fail_null<pelmap_t>(refused);
    return resample(m, p, PELMAP_ERROR_ARGUMENT, xoffset, yoffset);
}

pelmap_t* pelmap_affine(const pelmap_t* m, const double matrix[6], int* xoffset, int* yoffset)
{
    if (!m || !matrix)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    std::int32_t f[6];
    for (int k = 0; k < 6; ++k)
        if (!fixed16_of(matrix[k], f[k]))
            return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    return pelmap_affine_fixed(m, f, xoffset, yoffset);
}

} // extern "C"
