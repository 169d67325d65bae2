// The stripe loops of dilation and erosion, compiled once per processor path
// like the walks; they are plain word operations that the compiler
// vectorizes with the path's instructions, so every path gives the same
// bits.
//
// A source that includes this defines PELMAP_KERNEL_NS first.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including morph_rows.h"
#endif

#include "internal/arch.h"
#include "internal/bits.h"
#include "internal/morph.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail::PELMAP_KERNEL_NS {

namespace morphing {

using word = std::uint32_t;

// v OR-ed with itself moved up (towards higher columns) by 1 .. k, where
// k + 1 = 2^S + rest, rest < 2^S: S doublings and one overlapping shift.
template <int S> PELMAP_INLINE word spread_up(word v, unsigned rest)
{
    for (int i = 0; i < S; ++i)
        v |= v << (1u << i);
    return v | v << rest;
}
template <int S> PELMAP_INLINE word spread_down(word v, unsigned rest)
{
    for (int i = 0; i < S; ++i)
        v |= v >> (1u << i);
    return v | v >> rest;
}

// ---- radii below the word width: a stripe at a time, in cache -------------
//
// With r <= 31 every row pass reads only the stripes either side, so each
// output stripe is made from three input stripes in a few columns of h
// words that stay in the first-level cache: no whole-mask planes, one
// write of the result.  The source is read XOR fill, so eroding needs no
// complemented copy.
// Row pass by k <= 31 of the stripe cur (neighbours prev, next), each read
// XOR fill, into out[0 .. h).
template <int S>
PELMAP_INLINE void row_spread_of(const word* prev, const word* cur, const word* next, word* out,
                                 std::ptrdiff_t h, unsigned k, word fill)
{
    const unsigned rest = k + 1 - (1u << S), back = 32u - k;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const word c = cur[y] ^ fill;
        out[y] = spread_up<S>(c, rest) | spread_down<S>(c, rest) |
                 spread_down<S>(prev[y] ^ fill, rest) >> back |
                 spread_up<S>(next[y] ^ fill, rest) << back;
    }
}
PELMAP_INLINE void row_of(const word* prev, const word* cur, const word* next, word* out,
                          std::ptrdiff_t h, unsigned k, word fill)
{
    if (k == 0) {
        for (std::ptrdiff_t y = 0; y < h; ++y)
            out[y] = cur[y] ^ fill;
        return;
    }
    switch (highest_bit(k + 1)) {
    case 1:
        row_spread_of<1>(prev, cur, next, out, h, k, fill);
        break;
    case 2:
        row_spread_of<2>(prev, cur, next, out, h, k, fill);
        break;
    case 3:
        row_spread_of<3>(prev, cur, next, out, h, k, fill);
        break;
    case 4:
        row_spread_of<4>(prev, cur, next, out, h, k, fill);
        break;
    default:
        row_spread_of<5>(prev, cur, next, out, h, k, fill);
        break;
    }
}

// The row pass by k2 from the row pass by k1 < k2 <= 31 of the same stripe:
// out[y] = base[y] with the pixels k1 + 1 .. k2 columns away added (out may
// be base).  The distances come by a spread over k2 - k1 = 2^S + rest.
template <int S>
PELMAP_INLINE void ring_spread_of(const word* prev, const word* cur, const word* next,
                                  const word* base, word* out, std::ptrdiff_t h, unsigned k1,
                                  unsigned k2, word fill)
{
    const unsigned rest = k2 - k1 - (1u << S), near = k1 + 1, back = 32u - k2;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const word c = cur[y] ^ fill;
        out[y] = base[y] | spread_up<S>(c << near, rest) | spread_down<S>(c >> near, rest) |
                 spread_down<S>((prev[y] ^ fill) >> back, rest) |
                 spread_up<S>((next[y] ^ fill) << back, rest);
    }
}
PELMAP_INLINE void ring_of(const word* prev, const word* cur, const word* next, const word* base,
                           word* out, std::ptrdiff_t h, unsigned k1, unsigned k2, word fill)
{
    switch (highest_bit(k2 - k1)) {
    case 0:
        ring_spread_of<0>(prev, cur, next, base, out, h, k1, k2, fill);
        break;
    case 1:
        ring_spread_of<1>(prev, cur, next, base, out, h, k1, k2, fill);
        break;
    case 2:
        ring_spread_of<2>(prev, cur, next, base, out, h, k1, k2, fill);
        break;
    case 3:
        ring_spread_of<3>(prev, cur, next, base, out, h, k1, k2, fill);
        break;
    default:
        ring_spread_of<4>(prev, cur, next, base, out, h, k1, k2, fill);
        break;
    }
}

// a holds a column at a[p .. p + h) with p >= d rows of room either side:
// those are set to fill, then out[y] = OR of the column's rows y - d ..
// y + d, XOR flip.  a is used up.
PELMAP_INLINE void column_of(word* a, std::ptrdiff_t h, std::ptrdiff_t p, std::ptrdiff_t d,
                             word fill, word* out, word flip)
{
    if (d == 0) {
        for (std::ptrdiff_t y = 0; y < h; ++y)
            out[y] = a[p + y] ^ flip;
        return;
    }
    for (std::ptrdiff_t i = 0; i < d; ++i)
        a[p - 1 - i] = a[p + h + i] = fill;
    const std::ptrdiff_t span = 2 * d + 1, lo = p - d, end = p + h + d;
    std::ptrdiff_t have = 1;
    for (; 2 * have <= span; have *= 2)
        for (std::ptrdiff_t i = lo; i + have < end; ++i)
            a[i] |= a[i + have];
    const std::ptrdiff_t rest = span - have;
    for (std::ptrdiff_t y = 0; y < h; ++y)
        out[y] = (a[lo + y] | a[lo + y + rest]) ^ flip;
}

// The disc of radius 1, the plus sign, in one pass: each word with its
// neighbours in the row and the words above and below.
PELMAP_INLINE void plus_stripe(const word* prev, const word* cur, const word* next, word* dst,
                               std::ptrdiff_t h, word f)
{
    auto at = [&](std::ptrdiff_t y, word up, word down) {
        const word c = cur[y] ^ f;
        dst[y] = (c | c << 1 | c >> 1 | (prev[y] ^ f) >> 31 | (next[y] ^ f) << 31 | up | down) ^ f;
    };
    if (h == 1) {
        at(0, f, f);
        return;
    }
    at(0, f, cur[1] ^ f);
    for (std::ptrdiff_t y = 1; y + 1 < h; ++y)
        at(y, cur[y - 1] ^ f, cur[y + 1] ^ f);
    at(h - 1, cur[h - 2] ^ f, f);
}

// The square of radius 1, a stripe at a time: the row pass by one column
// into a column that starts on a cache line, with a row of fill above and
// below, then each result word the OR of that column's three rows around
// it.  Both loops run from row 0, so that their stores stay as aligned as
// the stripes are; F, the fill, is a constant, so that dilating reads the
// words as they are.
template <word F> PELMAP_INLINE void box_stripes(const near_plan& q)
{
    const std::ptrdiff_t h = q.h;
    const auto start = reinterpret_cast<std::uintptr_t>(q.spare);
    word* row = q.spare + ((64 - (start & 63)) & 63) / sizeof(word) + 16;
    row[-1] = row[h] = F;
    for (int s = 0; s < q.stripes; ++s) {
        const word* cur = q.src + s * h;
        const word* prev = s > 0 ? cur - h : q.edge;
        const word* next = s + 1 < q.stripes ? cur + h : q.edge;
        for (std::ptrdiff_t y = 0; y < h; ++y) {
            const word c = cur[y] ^ F;
            row[y] = c | c << 1 | c >> 1 | (prev[y] ^ F) >> 31 | (next[y] ^ F) << 31;
        }
        word* out = q.dst + s * h;
        for (std::ptrdiff_t y = 0; y < h; ++y)
            out[y] = (row[y - 1] | row[y] | row[y + 1]) ^ F;
    }
}

PELMAP_INLINE void stripes(const near_plan& q)
{
    const std::ptrdiff_t h = q.h, p = q.p;
    const near_rect* r = q.rects;
    const bool plus = q.count == 2 && r[0].k == 1 && r[0].d == 0 && r[1].k == 0 && r[1].d == 1;
    if (q.count == 1 && r[0].k == 1 && r[0].d == 1) {
        if (q.fill)
            box_stripes<0xffffffffu>(q);
        else
            box_stripes<0>(q);
        return;
    }
    for (int s = 0; s < q.stripes; ++s) {
        const word* cur = q.src + s * h;
        const word* prev = s > 0 ? cur - h : q.edge;
        const word* next = s + 1 < q.stripes ? cur + h : q.edge;
        if (plus) {
            plus_stripe(prev, cur, next, q.dst + s * h, h, q.fill);
            continue;
        }
        if (q.direct) {
            // Each rectangle's row pass once, in its own padded column; then
            // every row offset of the disc ORed in, a pass per offset.
            for (int j = q.count - 1; j >= 0; --j) {
                word* c = q.direct + j * (h + 2 * p);
                for (std::ptrdiff_t i = 0; i < p; ++i)
                    c[i] = c[p + h + i] = q.fill;
                if (j == q.count - 1)
                    row_of(prev, cur, next, c + p, h, r[j].k, q.fill);
                else
                    ring_of(prev, cur, next, c + h + 3 * p, c + p, h, r[j + 1].k, r[j].k, q.fill);
            }
            word* out = q.dst + s * h;
            const word* c0 = q.direct + p;
            for (std::ptrdiff_t y = 0; y < h; ++y)
                out[y] = c0[y];
            for (int j = 0; j < q.count; ++j) {
                const word* c = q.direct + j * (h + 2 * p) + p;
                for (std::ptrdiff_t dy = j ? r[j - 1].d + 1 : 1; dy <= r[j].d; ++dy)
                    for (std::ptrdiff_t y = 0; y < h; ++y)
                        out[y] |= c[y - dy] | c[y + dy];
            }
            for (std::ptrdiff_t y = 0; y < h; ++y)
                out[y] ^= q.fill;
            continue;
        }
        word* a = q.a;
        word* b = q.b;
        // The nested union from the tallest rectangle inwards.
        row_of(prev, cur, next, a + p, h, r[q.count - 1].k, q.fill);
        // A plain loop, not memcpy: the library's copy is slow at these
        // alignments (seen at 4 to 8 bytes past a 32-byte boundary).
        if (q.count > 1)
            for (std::ptrdiff_t y = 0; y < h; ++y)
                q.row[y] = a[p + y];
        for (int j = q.count - 2; j >= 0; --j) {
            column_of(a, h, p, r[j + 1].d - r[j].d, q.fill, b + p, 0);
            ring_of(prev, cur, next, q.row, q.row, h, r[j + 1].k, r[j].k, q.fill);
            if (j == 0 && r[0].d == 0) {
                // The widest rectangle is one row high: straight out.
                word* out = q.dst + s * h;
                for (std::ptrdiff_t y = 0; y < h; ++y)
                    out[y] = (b[p + y] | q.row[y]) ^ q.fill;
                goto next_stripe;
            }
            for (std::ptrdiff_t y = 0; y < h; ++y)
                b[p + y] |= q.row[y];
            word* t = a;
            a = b;
            b = t;
        }
        column_of(a, h, p, r[0].d, q.fill, q.dst + s * h, q.fill);
    next_stripe:;
    }
}

} // namespace morphing

// The dilation of plan q, every stripe of its result.
inline void morph_stripes(const near_plan& q) { morphing::stripes(q); }

} // namespace pelmap::detail::PELMAP_KERNEL_NS
