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

// The whole-plane passes below run on the library's baseline instructions;
// they share the stripe loops' row pass.
#define PELMAP_KERNEL_NS baseline
#include "internal/morph_rows.h"
#undef PELMAP_KERNEL_NS

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

using word = std::uint32_t;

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
            // The planes hold the source XOR fill already: read as they are.
            baseline::morphing::row_of(prev, cur, next, out, h, kk, 0);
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

// The tail bits of the last stripe cleared.
void clear_tail(pelmap_t* out)
{
    word* last = last_stripe(out);
    const word inside = tail_mask(out->w);
    for (int y = 0; y < out->h; ++y)
        last[y] &= inside;
}

// Radius <= 31: the plan and its working columns; false when memory runs
// out.
bool morph_near(const pelmap_t* m, pelmap_t* out, int radius, int element, word fill)
{
    const std::ptrdiff_t h = m->h;
    const int kmax = radius < m->w ? radius : m->w;
    const int dmax = radius < m->h ? radius : m->h;
    near_rect rects[32];
    int count = 0;
    if (element == PELMAP_ELEMENT_SQUARE) {
        rects[count++] = near_rect{static_cast<unsigned>(kmax), dmax};
    } else {
        // The staircase corners: the last d of each k.
        auto k_of = [&](int d) {
            const int k =
                static_cast<int>(isqrt(static_cast<std::uint64_t>(radius * radius - d * d)));
            return k < kmax ? k : kmax;
        };
        for (int d = 0; d <= dmax; ++d)
            if (d == dmax || k_of(d + 1) < k_of(d))
                rects[count++] = near_rect{static_cast<unsigned>(k_of(d)), d};
    }
    const std::ptrdiff_t p = dmax;
    const std::size_t column = static_cast<std::size_t>(h + 2 * p);
    // Discs of a few corners take each row offset directly (a column per
    // corner); bigger ones nest (two columns whatever the radius).
    const bool direct = element == PELMAP_ELEMENT_DISC && count <= 6;
    const std::size_t columns = direct ? static_cast<std::size_t>(count) : 2;
    // Up to about 20 words a row, past a 32-bit size_t for a tall mask.
    const std::uint64_t spare =
        4 * ((static_cast<std::uint64_t>(h) + 15) & ~std::uint64_t{15}) + 16;
    const std::uint64_t words =
        std::uint64_t{columns} * column + 2 * static_cast<std::uint64_t>(h) + spare;
    if (words > SIZE_MAX / sizeof(word))
        return false;
    word* block = static_cast<word*>(std::calloc(static_cast<std::size_t>(words), sizeof(word)));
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
                direct ? block + 2 * h : nullptr,
                block + columns * column + 2 * h};
    kernels().morph_stripes(q);
    std::free(block);
    clear_tail(out);
    return true;
}

// Radius >= 32, on whole planes: x, the input (complemented when eroding),
// and the planes the passes write, then the fill row and the column pad, in
// one block.
struct far_morph {
    const pelmap_t* m;
    word fill;
    std::size_t words, hh;
    // A reach of w columns or h rows already covers the mask and touches
    // the outside from every pixel.
    long long kmax, dmax;
    std::uint64_t r2;
    word* block = nullptr;
    word *edge = nullptr, *column = nullptr;

    far_morph(const pelmap_t* mask, int radius, word f)
        : m(mask), fill(f), words(word_count(mask)), hh(static_cast<std::size_t>(mask->h)),
          kmax(radius < mask->w ? radius : mask->w), dmax(radius < mask->h ? radius : mask->h),
          r2(static_cast<std::uint64_t>(radius) * static_cast<std::uint64_t>(radius))
    {
    }
    far_morph(const far_morph&) = delete;
    far_morph& operator=(const far_morph&) = delete;
    ~far_morph() { std::free(block); }

    plane plane_at(std::size_t i) const
    {
        return plane{block + i * words, m->w, m->h, stripes_of(m->w)};
    }

    // The block for `planes` planes, and x; false when memory runs out.
    bool load(std::size_t planes)
    {
        const std::size_t pad = hh + 2 * static_cast<std::size_t>(dmax);
        if (words > (SIZE_MAX / sizeof(word) - hh - pad) / planes)
            return false;
        block = static_cast<word*>(std::malloc((planes * words + hh + pad) * sizeof(word)));
        if (!block)
            return false;
        edge = block + planes * words;
        column = edge + hh;
        for (std::size_t i = 0; i < hh; ++i)
            edge[i] = fill;
        const plane x = plane_at(0);
        for (std::size_t i = 0; i < words; ++i)
            x.bits[i] = m->bits[i] ^ fill;
        set_tail(x, fill);
        return true;
    }

    // The square: one row pass and one column pass, into plane 1.
    plane square() const
    {
        const plane a = plane_at(1);
        row_pass(plane_at(0), a, kmax, fill, edge);
        column_pass(a, dmax, fill, column);
        return a;
    }

    long long k_of(long long d) const
    {
        const auto dd = static_cast<std::uint64_t>(d);
        const auto k = static_cast<long long>(isqrt(r2 - dd * dd));
        return k < kmax ? k : kmax;
    }

    // The lowest d' <= d with the same k as d.
    long long lowest_with(long long k, long long d) const
    {
        long long lo = 0, hi = d;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (k_of(mid) == k)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // The disc: the nested union over its corners, from the tallest
    // inwards, into plane 3.
    plane disc() const
    {
        // acc gathers the nested union and h_cur holds the row pass of x by
        // the current corner's k.
        plane h_cur = plane_at(1), h_next = plane_at(2);
        const plane acc = plane_at(3);
        long long d = dmax, k = k_of(dmax);
        row_pass(plane_at(0), h_cur, k, fill, edge);
        std::memcpy(acc.bits, h_cur.bits, words * sizeof(word));
        for (;;) {
            // The lowest d with this k; the corner before it is one row up.
            const long long lo = lowest_with(k, d);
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
        return acc;
    }
};

// Radius >= 32; false when memory runs out.
bool morph_far(const pelmap_t* m, pelmap_t* out, int radius, int element, word fill)
{
    far_morph f(m, radius, fill);
    if (!f.load(element == PELMAP_ELEMENT_DISC ? 4 : 2))
        return false;
    const plane result = element == PELMAP_ELEMENT_SQUARE ? f.square() : f.disc();
    for (std::size_t i = 0; i < f.words; ++i)
        out->bits[i] = result.bits[i] ^ fill;
    clear_tail(out);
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
    if (!(radius < 32 ? morph_near(m, out, radius, element, fill)
                      : morph_far(m, out, radius, element, fill))) {
        pelmap_free(out);
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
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
