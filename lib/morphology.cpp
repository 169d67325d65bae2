// Dilation and erosion by a square or a disc, on whole words.
//
// Everything is a dilation: eroding X is the complement of dilating the
// complement of X, pixels outside the mask (and the tail bits) counting as
// set in the complement, because they count as clear in X.  So every pass
// below takes `fill`, the value of the pixels outside: 0 when dilating, all
// ones when eroding the complement.
//
// A square of radius r is a row pass then a column pass.  The row pass by
// k < 32 spreads each word left and right by doubling shifts, taking the
// bits that cross into it from the neighbouring stripes: O(log k) word
// operations per word, in loops over the rows of a stripe that the compiler
// vectorizes.  For k >= 32 it grows the row's runs instead: O(words + runs)
// per row whatever k.  The column pass ORs a window of 2d + 1 words of one
// stripe by doubling over a copy padded with `fill`: O(log d) per word.
//
// A disc is the union of the rectangles [-k(d), k(d)] x [-d, d] at the
// corners of its staircase, k(d) = floor(sqrt(r^2 - d^2)).  With the corners
// in order of growing d (shrinking k), the union nests:
//   out = V(d0)(H(k0) X | V(d1 - d0)(H(k1) X | V(d2 - d1)(H(k2) X | ...)))
// and H(k_j) X is H(k_j - k_j+1) of H(k_j+1) X, so each corner costs one
// row pass and one column pass by the small differences between corners.
// A disc of radius r has at most r + 1 corners (about 0.3 r for large r).
//
// Radii are clamped to the mask (a reach of w columns or h rows already
// crosses it), so any int radius costs what the mask allows and nothing
// overflows.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/error.h"
#include "internal/runs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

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

// One stripe of the row pass by 1 <= k <= 31: out[y] takes every pixel of
// cur within k columns, and the pixels of the stripes either side that reach
// it.
template <int S>
void row_spread(const word* prev, const word* cur, const word* next, word* out, std::ptrdiff_t h,
                unsigned k)
{
    const unsigned rest = k + 1 - (1u << S), back = 32u - k;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const word c = cur[y];
        out[y] = spread_up<S>(c, rest) | spread_down<S>(c, rest) |
                 spread_down<S>(prev[y], rest) >> back | spread_up<S>(next[y], rest) << back;
    }
}

struct plane {
    word* bits;
    int w, h;
    int stripes;
    word* stripe(int s) const { return bits + static_cast<std::ptrdiff_t>(s) * h; }
};

// The tail bits of the last stripe set to the outside value.
void set_tail(const plane& p, word fill)
{
    const word inside = tail_mask(p.w);
    word* last = p.stripe(p.stripes - 1);
    for (int y = 0; y < p.h; ++y)
        last[y] = (last[y] & inside) | (fill & ~inside);
}

// Row pass by k >= 0 from src to dst (distinct); `edge` is h words of fill.
void row_pass(const plane& src, const plane& dst, long long k, word fill, const word* edge)
{
    const std::ptrdiff_t h = src.h;
    if (k == 0) {
        std::memcpy(dst.bits, src.bits, static_cast<std::size_t>(src.stripes) * h * sizeof(word));
        return;
    }
    if (k < 32) {
        const auto kk = static_cast<unsigned>(k);
        for (int s = 0; s < src.stripes; ++s) {
            const word* prev = s > 0 ? src.stripe(s - 1) : edge;
            const word* next = s + 1 < src.stripes ? src.stripe(s + 1) : edge;
            const word* cur = src.stripe(s);
            word* out = dst.stripe(s);
            switch (highest_bit(kk + 1)) {
            case 1:
                row_spread<1>(prev, cur, next, out, h, kk);
                break;
            case 2:
                row_spread<2>(prev, cur, next, out, h, kk);
                break;
            case 3:
                row_spread<3>(prev, cur, next, out, h, kk);
                break;
            case 4:
                row_spread<4>(prev, cur, next, out, h, kk);
                break;
            default:
                row_spread<5>(prev, cur, next, out, h, kk);
                break;
            }
        }
        set_tail(dst, fill);
        return;
    }
    // Wide reach: each run grows by k, clipped to the row; outside pixels
    // that are set grow in from the edges.
    std::memset(dst.bits, 0, static_cast<std::size_t>(src.stripes) * h * sizeof(word));
    const long long w = src.w;
    for (int y = 0; y < src.h; ++y) {
        auto span = [&](long long x0, long long x1) {
            x0 = x0 < 0 ? 0 : x0;
            x1 = x1 > w ? w : x1;
            if (x0 < x1)
                write_span(dst.bits, dst.h, y, static_cast<int>(x0), static_cast<int>(x1), true);
        };
        for_each_run(src.bits, src.w, src.h, y, [&](int x0, int x1) {
            span(x0 - k, x1 + k);
            return true;
        });
        if (fill) {
            span(0, k);
            span(w - k, w);
        }
    }
    set_tail(dst, fill);
}

// Column pass by d >= 0 in place: every word becomes the OR of the words of
// its stripe from d rows above to d rows below, rows outside being fill.
// pad holds h + 2d words.
void column_pass(const plane& p, long long d, word fill, word* pad)
{
    if (d == 0 || p.h == 0)
        return;
    const std::ptrdiff_t h = p.h, dd = static_cast<std::ptrdiff_t>(d);
    const std::ptrdiff_t len = h + 2 * dd, span = 2 * dd + 1;
    std::ptrdiff_t have = 1;
    while (2 * have <= span)
        have *= 2;
    for (int s = 0; s < p.stripes; ++s) {
        word* col = p.stripe(s);
        for (std::ptrdiff_t i = 0; i < dd; ++i)
            pad[i] = pad[dd + h + i] = fill;
        for (std::ptrdiff_t y = 0; y < h; ++y) // not memcpy: see near_stripes
            pad[dd + y] = col[y];
        // pad[i] = OR of pad[i .. i + n - 1], n doubling up to `have`.
        for (std::ptrdiff_t n = 1; n < have; n *= 2)
            for (std::ptrdiff_t i = 0; i + n < len; ++i)
                pad[i] |= pad[i + n];
        const std::ptrdiff_t rest = span - have;
        for (std::ptrdiff_t y = 0; y < h; ++y)
            col[y] = pad[y] | pad[y + rest];
    }
}

// floor(sqrt(v)), exactly.
std::uint64_t isqrt(std::uint64_t v)
{
    // v < 2^62 here, so the root is below 2^31 and its square fits.
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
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

struct rect {
    unsigned k; // half width, <= 31
    int d;      // half height
};

struct near_plan {
    const word* src;
    word* dst;
    int stripes;
    std::ptrdiff_t h, p; // p: room above and below the columns
    word fill;
    const rect* rects; // by growing d; a square is one
    int count;
    const word* edge;  // h zero words, the stripes beyond the mask
    word *a, *b, *row; // two columns of h + 2p words, one of h
    word* direct;      // count columns of h + 2p words, or null
};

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

PELMAP_INLINE void near_stripes(const near_plan& q)
{
    const std::ptrdiff_t h = q.h, p = q.p;
    const rect* r = q.rects;
    const bool plus = q.count == 2 && r[0].k == 1 && r[0].d == 0 && r[1].k == 0 && r[1].d == 1;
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

void near_plain(const near_plan& q) { near_stripes(q); }
#if PELMAP_X86_DISPATCH
__attribute__((target("avx2"))) void near_avx2(const near_plan& q) { near_stripes(q); }
#endif

struct work {
    word* block = nullptr;
    ~work() { std::free(block); }
};

// Radius <= 31: the plan and its working columns; false when memory runs
// out.
bool morph_near(const pelmap_t* m, pelmap_t* out, int radius, int element, word fill)
{
    const std::ptrdiff_t h = m->h;
    const int kmax = radius < m->w ? radius : m->w;
    const int dmax = radius < m->h ? radius : m->h;
    rect rects[32];
    int count = 0;
    if (element == PELMAP_ELEMENT_SQUARE) {
        rects[count++] = rect{static_cast<unsigned>(kmax), dmax};
    } else {
        // The staircase corners: the last d of each k.
        auto k_of = [&](int d) {
            const int k =
                static_cast<int>(isqrt(static_cast<std::uint64_t>(radius * radius - d * d)));
            return k < kmax ? k : kmax;
        };
        for (int d = 0; d <= dmax; ++d)
            if (d == dmax || k_of(d + 1) < k_of(d))
                rects[count++] = rect{static_cast<unsigned>(k_of(d)), d};
    }
    const std::ptrdiff_t p = dmax;
    const std::size_t column = static_cast<std::size_t>(h + 2 * p);
    // Discs of a few corners take each row offset directly (a column per
    // corner); bigger ones nest (two columns whatever the radius).
    const bool direct = element == PELMAP_ELEMENT_DISC && count <= 6;
    const std::size_t columns = direct ? static_cast<std::size_t>(count) : 2;
    word* block = static_cast<word*>(
        std::calloc(columns * column + 2 * static_cast<std::size_t>(h), sizeof(word)));
    if (!block)
        return false;
    near_plan q{m->bits,
                out->bits,
                stripes_of(m->w),
                h,
                p,
                fill,
                rects,
                count,
                block,
                block + h,
                block + h + column,
                block + h + 2 * column,
                direct ? block + 2 * h : nullptr};
#if PELMAP_X86_DISPATCH
    const char* path = kernels().name;
    if (std::strcmp(path, "avx2") == 0 || std::strcmp(path, "avx512") == 0)
        near_avx2(q);
    else
        near_plain(q);
#else
    near_plain(q);
#endif
    std::free(block);
    word* last = last_stripe(out);
    const word inside = tail_mask(m->w);
    for (std::ptrdiff_t y = 0; y < h; ++y)
        last[y] &= inside;
    return true;
}

pelmap_t* morph(const pelmap_t* m, int radius, int element, bool erode)
{
    if (!m || radius < 0 || (element != PELMAP_ELEMENT_SQUARE && element != PELMAP_ELEMENT_DISC))
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    pelmap_t* out = pelmap_create(m->w, m->h);
    if (!out)
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    if (radius == 0 || m->h == 0) {
        std::memcpy(out->bits, m->bits, word_count(m) * sizeof(word));
        return out;
    }
    const word fill = erode ? 0xffffffffu : 0u;
    const int stripes = stripes_of(m->w);
    if (radius < 32) {
        if (!morph_near(m, out, radius, element, fill)) {
            pelmap_free(out);
            return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
        }
        return out;
    }
    const std::size_t words = word_count(m);
    // A reach of w columns or h rows already covers the mask and touches the
    // outside from every pixel.
    const long long kmax = radius < m->w ? radius : m->w;
    const long long dmax = radius < m->h ? radius : m->h;
    const std::size_t hh = static_cast<std::size_t>(m->h);
    const std::size_t pad = hh + 2 * static_cast<std::size_t>(dmax);
    // x, a, b, acc: the input (complemented when eroding) and three planes;
    // then the fill row and the column pad.
    const std::size_t planes = element == PELMAP_ELEMENT_DISC ? 4 : 2;
    if (words > (SIZE_MAX / sizeof(word) - hh - pad) / planes) {
        pelmap_free(out);
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
    work wk;
    wk.block = static_cast<word*>(std::malloc((planes * words + hh + pad) * sizeof(word)));
    if (!wk.block) {
        pelmap_free(out);
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
    auto make_plane = [&](std::size_t i) {
        return plane{wk.block + i * words, m->w, m->h, stripes};
    };
    const plane x = make_plane(0), a = make_plane(1);
    word* edge = wk.block + planes * words;
    word* column = edge + hh;
    for (std::size_t i = 0; i < hh; ++i)
        edge[i] = fill;
    for (std::size_t i = 0; i < words; ++i)
        x.bits[i] = m->bits[i] ^ fill;
    set_tail(x, fill);

    plane result = a;
    if (element == PELMAP_ELEMENT_SQUARE) {
        row_pass(x, a, kmax, fill, edge);
        column_pass(a, dmax, fill, column);
    } else {
        const auto r2 = static_cast<std::uint64_t>(radius) * static_cast<std::uint64_t>(radius);
        auto k_of = [&](long long d) -> long long {
            const auto dd = static_cast<std::uint64_t>(d);
            const auto k = static_cast<long long>(isqrt(r2 - dd * dd));
            return k < kmax ? k : kmax;
        };
        // From the tallest corner inwards; acc gathers the nested union and
        // h_cur holds the row pass of x by the current corner's k.
        plane h_cur = a, h_next = make_plane(2);
        const plane acc = make_plane(3);
        long long d = dmax, k = k_of(dmax);
        row_pass(x, h_cur, k, fill, edge);
        std::memcpy(acc.bits, h_cur.bits, words * sizeof(word));
        for (;;) {
            // The lowest d with this k; the corner before it is one row up.
            long long lo = 0, hi = d;
            while (lo < hi) {
                const long long mid = lo + (hi - lo) / 2;
                if (k_of(mid) == k)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            if (lo == 0)
                break;
            const long long d2 = lo - 1, k2 = k_of(d2);
            column_pass(acc, d - d2, fill, column);
            row_pass(h_cur, h_next, k2 - k, fill, edge);
            const plane t = h_cur;
            h_cur = h_next;
            h_next = t;
            for (std::size_t i = 0; i < words; ++i)
                acc.bits[i] |= h_cur.bits[i];
            d = d2;
            k = k2;
        }
        column_pass(acc, d, fill, column);
        result = acc;
    }
    const word inside = tail_mask(m->w);
    for (std::size_t i = 0; i < words; ++i)
        out->bits[i] = result.bits[i] ^ fill;
    word* last = last_stripe(out);
    for (int y = 0; y < m->h; ++y)
        last[y] &= inside;
    return out;
}

} // namespace

extern "C" {

pelmap_t* pelmap_dilate(const pelmap_t* m, int radius, int element)
{
    return morph(m, radius, element, false);
}

pelmap_t* pelmap_erode(const pelmap_t* m, int radius, int element)
{
    return morph(m, radius, element, true);
}

} // extern "C"
