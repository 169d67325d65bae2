// A pixel-by-pixel model of masks, one bool per pixel, written as plainly
// as possible.  The tests and the fuzzers compare the library with it.
#ifndef PELMAP_TESTS_MODEL_H
#define PELMAP_TESTS_MODEL_H

#include "internal/bits.h"
#include "model_int128.h"
#include "pelmap.h"
#include "pelmap.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace model {

struct grid {
    int w = 0, h = 0;
    std::vector<unsigned char> px; // row-major, w * h

    grid() = default;
    grid(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_, 0) {}

    bool get(long long x, long long y) const { return px[static_cast<std::size_t>(y * w + x)]; }
    void set(long long x, long long y, bool v)
    {
        px[static_cast<std::size_t>(y * w + x)] = v ? 1 : 0;
    }
    bool inside(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    long long count() const
    {
        return std::count(px.begin(), px.end(), static_cast<unsigned char>(1));
    }
};

inline grid from_mask(const pelmap_t* m)
{
    grid g(m->w, m->h);
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            g.set(x, y, pelmap_getbit(m, x, y));
    return g;
}

// A new mask holding the grid's pixels; the caller frees it.
inline pelmap_t* to_mask(const grid& g)
{
    pelmap_t* m = pelmap_create(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y))
                pelmap_setbit(m, x, y);
    return m;
}

// Same size and every word equal, tail bits included.
inline bool same_words(const pelmap_t* x, const pelmap_t* y)
{
    return x->w == y->w && x->h == y->h &&
           std::memcmp(x->bits, y->bits, pelmap::detail::word_count(x) * sizeof(std::uint32_t)) ==
               0;
}

// The columns and rows of a that b covers at (xo, yo), as half-open ranges.
struct overlap_rect {
    long long x0, x1, y0, y1;
};
inline overlap_rect common(const grid& a, const grid& b, long long xo, long long yo)
{
    return {std::max(0LL, xo), std::min<long long>(a.w, xo + b.w), std::max(0LL, yo),
            std::min<long long>(a.h, yo + b.h)};
}

inline long long area(const grid& a, const grid& b, long long xo, long long yo)
{
    overlap_rect r = common(a, b, xo, yo);
    long long n = 0;
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            n += a.get(x, y) && b.get(x - xo, y - yo);
    return n;
}

// The first common pixel ordered by (segment, row, column), the overlap's
// columns being cut at every stripe boundary of a (32j) and of b (xo + 32j).
inline bool first(const grid& a, const grid& b, long long xo, long long yo, long long& fx,
                  long long& fy)
{
    overlap_rect r = common(a, b, xo, yo);
    auto floor32 = [](long long v) { return v >= 0 ? v / 32 * 32 : -((-v + 31) / 32) * 32; };
    bool found = false;
    long long best_seg = 0;
    for (long long x = r.x0; x < r.x1; ++x) {
        long long seg = std::max(floor32(x), xo + floor32(x - xo));
        for (long long y = r.y0; y < r.y1; ++y) {
            if (!(a.get(x, y) && b.get(x - xo, y - yo)))
                continue;
            if (!found || seg < best_seg || (seg == best_seg && (y < fy || (y == fy && x < fx)))) {
                found = true;
                best_seg = seg;
                fx = x;
                fy = y;
            }
        }
    }
    return found;
}

// Every pixel of b set (draw) or cleared (erase) in a where it lands.
inline void blit(grid& a, const grid& b, long long xo, long long yo, bool draw)
{
    overlap_rect r = common(a, b, xo, yo);
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            if (b.get(x - xo, y - yo))
                a.set(x, y, draw);
}

// The pixels set in both a and b placed at (xo, yo), in a's coordinates.
inline grid overlap_mask(const grid& a, const grid& b, long long xo, long long yo)
{
    grid r(a.w, a.h);
    overlap_rect c = common(a, b, xo, yo);
    for (long long y = c.y0; y < c.y1; ++y)
        for (long long x = c.x0; x < c.x1; ++x)
            r.set(x, y, a.get(x, y) && b.get(x - xo, y - yo));
    return r;
}

// ---- measures ---------------------------------------------------------------

// The smallest rectangle holding every set pixel; false for none.
struct rect {
    int x, y, w, h;
};
inline bool bounding_rect(const grid& g, rect& r)
{
    int x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return false;
    r = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

// ---- whole-mask writes and transforms ---------------------------------------

inline grid invert(grid g)
{
    for (auto& p : g.px)
        p = !p;
    return g;
}

// Mirrored left to right (horizontal) and top to bottom (vertical).
inline grid flip(const grid& g, bool horizontal, bool vertical)
{
    grid r(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            r.set(x, y, g.get(horizontal ? g.w - 1 - x : x, vertical ? g.h - 1 - y : y));
    return r;
}

// Nearest neighbour by the floor formula; the 1 x 1 clear mask for sizes
// that are not positive.  M is a grid or, below, a sparse mask (whose
// result must be small enough for a grid).
template <class M> grid scale(const M& m, int w, int h)
{
    if (w <= 0 || h <= 0)
        return grid(1, 1);
    grid r(w, h);
    if (m.h <= 0)
        return r;
    for (long long ny = 0; ny < h; ++ny)
        for (long long nx = 0; nx < w; ++nx)
            r.set(nx, ny, m.get(nx * m.w / w, ny * m.h / h));
    return r;
}

// ---- turning and transforming -------------------------------------------------
// Each result pixel computed on its own from the documented formulas, in
// 128-bit integers, with no stepping and no clipping.

inline grid rotate_quarter(const grid& g, int turns)
{
    const int q = turns & 3;
    if (q == 0)
        return g;
    if (q == 2) {
        grid r(g.w, g.h);
        for (long long y = 0; y < g.h; ++y)
            for (long long x = 0; x < g.w; ++x)
                r.set(x, y, g.get(g.w - 1 - x, g.h - 1 - y));
        return r;
    }
    grid r(g.h > 0 ? g.h : 1, g.w);
    for (long long y = 0; y < g.w; ++y)
        for (long long x = 0; x < g.h; ++x)
            r.set(x, y, q == 1 ? g.get(y, g.h - 1 - x) : g.get(g.w - 1 - y, x));
    return r;
}

inline grid transpose(const grid& g)
{
    grid r(g.h > 0 ? g.h : 1, g.w);
    for (long long y = 0; y < g.w; ++y)
        for (long long x = 0; x < g.h; ++x)
            r.set(x, y, g.get(y, x));
    return r;
}

// A resampled result: its size, its pixels and where its (0, 0) lies; ok
// false when the library is to refuse, error then the PELMAP_ERROR_* code
// it gives.  Results of more than max_area pixels are sized but not sampled
// (skipped).
struct placed {
    grid g;
    long long x = 0, y = 0, w = 0, h = 0;
    bool ok = false, skipped = false;
    int error = 0;
};

using i128 = int128;

inline i128 floor_shift(i128 v, int n)
{
    const i128 d = static_cast<i128>(1) << n;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// The least whole-pixel span holding [lo, hi] (units 2^-frac); false when
// it does not fit an int.
inline bool span(i128 lo, i128 hi, int frac, int min_size, long long& first, long long& size)
{
    const i128 a = floor_shift(lo, frac), b = -floor_shift(-hi, frac);
    const i128 n = b - a < min_size ? min_size : b - a;
    if (a < INT32_MIN || a > INT32_MAX || n > INT32_MAX)
        return false;
    first = static_cast<long long>(a);
    size = static_cast<long long>(n);
    return true;
}

// Sampling as the library states it: result pixel (i, j) takes source pixel
// (floor(U / 2^shift), floor(V / 2^shift)), U = u0 + ux i + uy j; refused
// when a step or U, V at a corner pass 2^61.
inline bool sample(const grid& g, placed& r, long long max_area, int shift, i128 u0, i128 ux,
                   i128 uy, i128 v0, i128 vx, i128 vy)
{
    const i128 lim = static_cast<i128>(1) << 61;
    for (i128 d : {ux, uy, vx, vy})
        if (d > lim || d < -lim)
            return false;
    for (long long i : {0LL, r.w - 1LL})
        for (long long j : {0LL, r.h > 0 ? r.h - 1LL : 0LL})
            for (i128 v : {u0 + ux * i + uy * j, v0 + vx * i + vy * j})
                if (v > lim || v < -lim)
                    return false;
    if (r.w * r.h > max_area) {
        r.skipped = true;
        return true;
    }
    r.g = grid(static_cast<int>(r.w), static_cast<int>(r.h));
    for (long long j = 0; j < r.g.h; ++j)
        for (long long i = 0; i < r.g.w; ++i) {
            const i128 u = floor_shift(u0 + ux * i + uy * j, shift);
            const i128 v = floor_shift(v0 + vx * i + vy * j, shift);
            if (u >= 0 && v >= 0 && u < g.w && v < g.h)
                r.g.set(i, j, g.get(static_cast<long long>(u), static_cast<long long>(v)));
        }
    return true;
}

// Rotation by cos c, sin s (units 2^-28) about (px2 / 2, py2 / 2).
inline placed rotate_about(const grid& g, long long c, long long s, long long px2, long long py2,
                           long long max_area = 1LL << 40)
{
    placed r;
    i128 xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool first = true;
    for (long long x : {0LL, static_cast<long long>(g.w)})
        for (long long y : {0LL, static_cast<long long>(g.h)}) {
            const i128 X = (static_cast<i128>(px2) << 28) + static_cast<i128>(c) * (2 * x - px2) -
                           static_cast<i128>(s) * (2 * y - py2);
            const i128 Y = (static_cast<i128>(py2) << 28) + static_cast<i128>(s) * (2 * x - px2) +
                           static_cast<i128>(c) * (2 * y - py2);
            if (first || X < xlo)
                xlo = X;
            if (first || X > xhi)
                xhi = X;
            if (first || Y < ylo)
                ylo = Y;
            if (first || Y > yhi)
                yhi = Y;
            first = false;
        }
    // Every angle and pivot is accepted: a refusal is a size that does not fit.
    r.error = PELMAP_ERROR_RANGE;
    if (!span(xlo, xhi, 29, 1, r.x, r.w) || !span(ylo, yhi, 29, 0, r.y, r.h))
        return r;
    const i128 ax = 2 * static_cast<i128>(r.x) + 1 - px2, ay = 2 * static_cast<i128>(r.y) + 1 - py2;
    r.ok = sample(g, r, max_area, 29, (static_cast<i128>(px2) << 28) + c * ax + s * ay, 2 * c,
                  2 * s, (static_cast<i128>(py2) << 28) - s * ax + c * ay, -2 * s, 2 * c);
    if (r.ok)
        r.error = 0;
    return r;
}

inline i128 round_div(i128 n, i128 d) // ties away from zero
{
    const bool neg = (n < 0) != (d < 0);
    const i128 an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
    i128 q = an / ad;
    if (2 * (an % ad) >= ad)
        ++q;
    return neg ? -q : q;
}

// The affine map with a 16.16 forward matrix, inverse as documented.
inline placed affine_fixed(const grid& g, const std::int32_t f[6], long long max_area = 1LL << 40)
{
    placed r;
    const i128 a = f[0], b = f[1], c = f[2], d = f[3], e = f[4], k = f[5];
    i128 xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool first = true;
    for (i128 x : {i128{0}, static_cast<i128>(g.w)})
        for (i128 y : {i128{0}, static_cast<i128>(g.h)}) {
            const i128 X = a * x + b * y + c, Y = d * x + e * y + k;
            if (first || X < xlo)
                xlo = X;
            if (first || X > xhi)
                xhi = X;
            if (first || Y < ylo)
                ylo = Y;
            if (first || Y > yhi)
                yhi = Y;
            first = false;
        }
    r.error = PELMAP_ERROR_RANGE; // a size or offset that does not fit an int
    if (!span(xlo, xhi, 16, 1, r.x, r.w) || !span(ylo, yhi, 16, 0, r.y, r.h))
        return r;
    r.error = PELMAP_ERROR_ARGUMENT; // a matrix that cannot be inverted within the limits
    const i128 det = a * e - b * d;
    if (det == 0)
        return r;
    const i128 one = static_cast<i128>(1) << 32;
    const i128 j11 = round_div(e * one, det), j12 = -round_div(b * one, det);
    const i128 j21 = -round_div(d * one, det), j22 = round_div(a * one, det);
    const i128 t1 = floor_shift(-(j11 * c + j12 * k), 15);
    const i128 t2 = floor_shift(-(j21 * c + j22 * k), 15);
    const i128 ax = 2 * static_cast<i128>(r.x) + 1, ay = 2 * static_cast<i128>(r.y) + 1;
    r.ok = sample(g, r, max_area, 17, j11 * ax + j12 * ay + t1, 2 * j11, 2 * j12,
                  j21 * ax + j22 * ay + t2, 2 * j21, 2 * j22);
    if (r.ok)
        r.error = 0;
    return r;
}

// ---- collision response and motion ------------------------------------------
//
// Each model takes the overlap test as `hits(x, y)`: true when b placed at
// (x, y) on a shares a pixel with it.  overlaps() gives it from two grids;
// the tests also pass a lookup into a precomputed placement map, which is
// the same predicate, only faster.

// Exact sums of coordinates and products of offsets pass 64 bits.
using i128 = int128;

// b at (x, y) shares a pixel with a.
inline bool overlaps(const grid& a, const grid& b, long long x, long long y)
{
    return area(a, b, x, y) > 0;
}

// Contact: the common pixels, their centroid and the normal, the negated
// gradient of the overlap area with respect to b's offset.
struct contact_result {
    long long count = 0;
    double x = 0, y = 0, nx = 0, ny = 0;
};
inline double centroid_of(i128 sum, long long n)
{
    const long long q = static_cast<long long>(sum / n), r = static_cast<long long>(sum % n);
    return static_cast<double>(q) + static_cast<double>(r) / static_cast<double>(n);
}
inline bool contact(const grid& a, const grid& b, long long xo, long long yo, contact_result& c)
{
    overlap_rect r = common(a, b, xo, yo);
    long long n = 0;
    i128 sx = 0, sy = 0;
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            if (a.get(x, y) && b.get(x - xo, y - yo)) {
                ++n;
                sx += x;
                sy += y;
            }
    if (n == 0)
        return false;
    c.count = n;
    c.x = centroid_of(sx, n);
    c.y = centroid_of(sy, n);
    const long long gx = area(a, b, xo + 1, yo) - area(a, b, xo - 1, yo);
    const long long gy = area(a, b, xo, yo + 1) - area(a, b, xo, yo - 1);
    c.nx = c.ny = 0;
    if (gx != 0 || gy != 0) {
        const double fx = static_cast<double>(gx), fy = static_cast<double>(gy);
        const double len = __builtin_sqrt(fx * fx + fy * fy);
        c.nx = gx == 0 ? 0.0 : -fx / len;
        c.ny = gy == 0 ? 0.0 : -fy / len;
    }
    return true;
}

// The translations that move b clear of a's rectangle: every one of them is
// free, so no answer lies farther than the nearest.
inline long long clearance(long long aw, long long ah, long long bw, long long bh, long long xo,
                           long long yo)
{
    return std::min(std::min(std::abs(aw - xo), std::abs(xo + bw)),
                    std::min(std::abs(ah - yo), std::abs(yo + bh)));
}

// Push-out: the free translation of least dx^2 + dy^2 <= r^2, ties to the
// least dy, then the least dx.  Every translation in the disc is tried.
template <class Hits>
bool push_out(Hits&& hits, long long aw, long long ah, long long bw, long long bh, long long xo,
              long long yo, long long r, long long& dx, long long& dy)
{
    if (r < 0)
        return false;
    if (!hits(xo, yo)) { // distance 0: nothing can come before it
        dx = dy = 0;
        return true;
    }
    const long long bound = std::min(r, clearance(aw, ah, bw, bh, xo, yo));
    bool found = false;
    long long best = 0;
    for (long long j = -bound; j <= bound; ++j)
        for (long long i = -bound; i <= bound; ++i) {
            const long long d = i * i + j * j;
            if (d > r * r || (found && d >= best) || hits(xo + i, yo + j))
                continue;
            found = true;
            best = d;
            dx = i;
            dy = j;
        }
    return found;
}

// Push-out along (dx, dy): the least k in 0 .. max_steps with b free at
// (xo + k dx, yo + k dy), or -1.  Past a's rectangle every step is free.
template <class Hits>
long long push_out_along(Hits&& hits, long long aw, long long ah, long long bw, long long bh,
                         long long xo, long long yo, long long dx, long long dy,
                         long long max_steps)
{
    for (long long k = 0; k <= max_steps; ++k) {
        const long long x = xo + k * dx, y = yo + k * dy;
        if (x >= aw || y >= ah || x <= -bw || y <= -bh || !hits(x, y))
            return k;
        if (dx == 0 && dy == 0)
            return -1;
    }
    return -1;
}

// One coordinate of the k-th point of a cast: start + k d / n rounded half
// away from zero, n = max(|x1 - x0|, |y1 - y0|), in 128-bit arithmetic.
inline long long cast_coordinate(long long start, long long d, long long n, long long k)
{
    if (n == 0)
        return start;
    const i128 m = d < 0 ? -static_cast<i128>(d) : d;
    const i128 q =
        (2 * static_cast<i128>(k) * m + n) / (2 * static_cast<i128>(n)); // floor(k|d|/n + 1/2)
    return static_cast<long long>(d < 0 ? start - q : start + q);
}

// The steps k in [lo, hi) at which b's rectangle meets a's on a cast:
// each coordinate moves monotonically with k, so those k form one
// interval, found by bisection.
inline void cast_reach(long long aw, long long ah, long long bw, long long bh, long long x0,
                       long long y0, long long x1, long long y1, long long& lo, long long& hi)
{
    const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    auto px = [&](long long k) { return cast_coordinate(x0, x1 - x0, n, k); };
    auto py = [&](long long k) { return cast_coordinate(y0, y1 - y0, n, k); };
    // The least k in [lo, n + 1) with pred(k), for a pred that stays true.
    auto least = [&](long long lo, auto&& pred) {
        long long hi = n + 1;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (pred(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // Inside in one coordinate: c in (-size_b, size_a).  Monotone in k, so
    // "already past the entry" and "already past the exit" are monotone too.
    auto range = [&](auto&& c, long long c0, long long c1, long long sa, long long sb,
                     long long& lo, long long& hi) {
        if (c1 >= c0) {
            lo = least(0, [&](long long k) { return c(k) > -sb; });
            hi = least(0, [&](long long k) { return c(k) >= sa; });
        } else {
            lo = least(0, [&](long long k) { return c(k) < sa; });
            hi = least(0, [&](long long k) { return c(k) <= -sb; });
        }
    };
    long long xlo, xhi, ylo, yhi;
    range(px, x0, x1, aw, bw, xlo, xhi);
    range(py, y0, y1, ah, bh, ylo, yhi);
    lo = std::max(xlo, ylo);
    hi = std::min(xhi, yhi);
}

// Cast: the first k whose point overlaps, or -1.  The points are stepped one
// by one, except that runs where b cannot reach a's rectangle are jumped.
struct cast_result {
    long long k = -1;
    long long x = 0, y = 0, free_x = 0, free_y = 0;
};
template <class Hits>
cast_result cast(Hits&& hits, long long aw, long long ah, long long bw, long long bh, long long x0,
                 long long y0, long long x1, long long y1)
{
    const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    auto px = [&](long long k) { return cast_coordinate(x0, x1 - x0, n, k); };
    auto py = [&](long long k) { return cast_coordinate(y0, y1 - y0, n, k); };
    long long lo, hi;
    cast_reach(aw, ah, bw, bh, x0, y0, x1, y1, lo, hi);
    cast_result r;
    for (long long k = lo; k < hi; ++k)
        if (hits(px(k), py(k))) {
            r.k = k;
            r.x = px(k);
            r.y = py(k);
            if (k > 0) {
                r.free_x = px(k - 1);
                r.free_y = py(k - 1);
            }
            return r;
        }
    return r;
}

// The positions of a sweep from point k - 1 to point k of a cast: the
// corner first when the step is diagonal, the one of (x_k, y_{k-1}) and
// (x_{k-1}, y_k) nearer the exact segment, by the cross product with the
// segment's direction (twice the area, so |cross| / |d| is the distance),
// (x_k, y_{k-1}) when both are as near; then p_k.
inline std::vector<std::pair<long long, long long>>
sweep_positions(long long x0, long long y0, long long x1, long long y1, long long k)
{
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long n = std::max(std::abs(dx), std::abs(dy));
    const long long x = cast_coordinate(x0, dx, n, k), y = cast_coordinate(y0, dy, n, k);
    std::vector<std::pair<long long, long long>> out;
    if (k > 0) {
        const long long px = cast_coordinate(x0, dx, n, k - 1);
        const long long py = cast_coordinate(y0, dy, n, k - 1);
        if (px != x && py != y) {
            auto dist = [&](long long cx, long long cy) {
                const i128 c =
                    static_cast<i128>(dx) * (cy - y0) - static_cast<i128>(dy) * (cx - x0);
                return c < 0 ? -c : c;
            };
            if (dist(x, py) <= dist(px, y))
                out.push_back({x, py});
            else
                out.push_back({px, y});
        }
    }
    out.push_back({x, y});
    return out;
}

// Sweep: the first position that overlaps, its index (positions one pixel
// apart, so |x - x0| + |y - y0|; -1 for none) and the position before it.
// Out of reach runs are jumped as the cast's are: a corner takes one
// coordinate from each of its points, so it can reach a only when its
// point k is in lo .. hi.
template <class Hits>
cast_result sweep(Hits&& hits, long long aw, long long ah, long long bw, long long bh, long long x0,
                  long long y0, long long x1, long long y1)
{
    const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    long long lo, hi;
    cast_reach(aw, ah, bw, bh, x0, y0, x1, y1, lo, hi);
    cast_result r;
    for (long long k = lo; k <= std::min(hi, n); ++k) {
        const auto at = sweep_positions(x0, y0, x1, y1, k);
        for (std::size_t i = 0; i < at.size(); ++i) {
            const auto [x, y] = at[i];
            if (!hits(x, y))
                continue;
            r.k = std::abs(x - x0) + std::abs(y - y0);
            r.x = x;
            r.y = y;
            if (r.k > 0) {
                const auto before =
                    i > 0 ? at[i - 1] : sweep_positions(x0, y0, x1, y1, k - 1).back();
                r.free_x = before.first;
                r.free_y = before.second;
            }
            return r;
        }
    }
    return r;
}

// Move with steps, the platformer's reference loop: horizontally pixel by
// pixel, a blocked step retried raised by 1 .. step_up; then, for a body
// that started on the ground, the step down: down pixel by pixel while the
// next pixel down is free, landing after at most step_down pixels or not at
// all; then vertically pixel by pixel.  Targets are clamped to the int range and no raise goes
// above INT_MIN.  Runs where b cannot reach a's rectangle are jumped, as
// every step there is free.
enum : int { touch_left = 1, touch_right = 2, touch_top = 4, touch_bottom = 8, stuck = 16 };
template <class Hits>
int move(Hits&& hits, long long aw, long long ah, long long bw, long long bh, long long& x,
         long long& y, long long dx, long long dy, long long step_up, long long step_down = 0)
{
    const long long lo = -2147483648LL, hi = 2147483647LL;
    auto clamp = [&](long long v) { return std::max(lo, std::min(hi, v)); };
    auto clear_of = [&](long long px, long long py) {
        return px >= aw || py >= ah || px <= -bw || py <= -bh;
    };
    if (!clear_of(x, y) && hits(x, y))
        return stuck;
    const bool grounded = step_down > 0 && !clear_of(x, y + 1) && hits(x, y + 1);
    int sides = 0;
    const long long tx = clamp(x + dx);
    const long long sx = tx > x ? 1 : -1;
    while (x != tx) {
        // Jumps: no row of a at this height, or b wholly past a.
        if (y >= ah || y <= -bh || (sx > 0 ? x >= aw : x <= -bw)) {
            x = tx;
            break;
        }
        if (sx > 0 ? x + 1 <= -bw : x - 1 >= aw) {
            x = sx > 0 ? std::min(tx, -bw) : std::max(tx, aw);
            continue;
        }
        const long long nx = x + sx;
        long long j = 0;
        while (j <= std::max(0LL, step_up) && y - j >= lo && !clear_of(nx, y - j) &&
               hits(nx, y - j))
            ++j;
        if (j > std::max(0LL, step_up) || y - j < lo) {
            sides |= sx > 0 ? touch_right : touch_left;
            break;
        }
        x = nx;
        y -= j;
    }
    if (grounded)
        for (long long k = 0; k <= step_down; ++k) {
            if (!clear_of(x, y + k + 1) && hits(x, y + k + 1)) {
                y += k;
                sides |= touch_bottom;
                break;
            }
            if (y + k + 1 >= ah) // nothing below: no landing
                break;
        }
    const long long ty = clamp(y + dy);
    const long long sy = ty > y ? 1 : -1;
    while (y != ty) {
        if (x >= aw || x <= -bw || (sy > 0 ? y >= ah : y <= -bh)) {
            y = ty;
            break;
        }
        if (sy > 0 ? y + 1 <= -bh : y - 1 >= ah) {
            y = sy > 0 ? std::min(ty, -bh) : std::max(ty, ah);
            continue;
        }
        const long long ny = y + sy;
        if (!clear_of(x, ny) && hits(x, ny)) {
            sides |= sy > 0 ? touch_bottom : touch_top;
            break;
        }
        y = ny;
    }
    return sides;
}

// The placement map: pixel (x, y) set when b at (x - b.w + 1, y - b.h + 1)
// overlaps a; (a.w + b.w - 1) x max(0, a.h + b.h - 1).
inline grid placement_map(const grid& a, const grid& b)
{
    grid m(a.w + b.w - 1, std::max(0, a.h + b.h - 1));
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.set(x, y, overlaps(a, b, x - b.w + 1, y - b.h + 1));
    return m;
}

// ---- shape analysis: connected components -----------------------------------

// Components by flood fill from each unlabeled set pixel in row-major
// order, so labels come out 1 .. n in the order of first pixels.
struct labeling {
    std::vector<std::uint32_t> label; // row-major, 0 for clear
    std::uint32_t n = 0;
};
inline labeling components(const grid& g, int connectivity)
{
    labeling r;
    r.label.assign(g.px.size(), 0);
    std::vector<std::pair<int, int>> todo;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            if (!g.get(x, y) || r.label[static_cast<std::size_t>(y) * g.w + x])
                continue;
            ++r.n;
            r.label[static_cast<std::size_t>(y) * g.w + x] = r.n;
            todo.assign(1, {x, y});
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (connectivity == 4 && dx != 0 && dy != 0))
                            continue;
                        const int qx = px + dx, qy = py + dy;
                        if (!g.inside(qx, qy) || !g.get(qx, qy))
                            continue;
                        std::uint32_t& l = r.label[static_cast<std::size_t>(qy) * g.w + qx];
                        if (!l) {
                            l = r.n;
                            todo.push_back({qx, qy});
                        }
                    }
            }
        }
    return r;
}

// Per component (index label - 1): pixel count, bounds and coordinate sums.
struct component {
    long long count = 0, sx = 0, sy = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive bounds
};
inline std::vector<component> component_stats(const grid& g, const labeling& l)
{
    std::vector<component> c(l.n);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const std::uint32_t k = l.label[static_cast<std::size_t>(y) * g.w + x];
            if (!k)
                continue;
            component& s = c[k - 1];
            if (s.count == 0) {
                s.x0 = s.x1 = x;
                s.y0 = s.y1 = y;
            }
            ++s.count;
            s.sx += x;
            s.sy += y;
            s.x0 = std::min(s.x0, x);
            s.x1 = std::max(s.x1, x);
            s.y1 = y;
        }
    return c;
}

// The pixels of component k (0: none) as a grid.
inline grid component_grid(const grid& g, const labeling& l, std::uint32_t k)
{
    grid r(g.w, g.h);
    for (std::size_t i = 0; i < g.px.size(); ++i)
        r.px[i] = k != 0 && l.label[i] == k;
    return r;
}

// The component with the most pixels, the lowest label among equals; 0 for
// none.
inline std::uint32_t largest_component(const grid& g, const labeling& l)
{
    std::vector<component> c = component_stats(g, l);
    std::uint32_t best = 0;
    for (std::uint32_t k = 1; k <= l.n; ++k)
        if (best == 0 || c[k - 1].count > c[best - 1].count)
            best = k;
    return best;
}

// g without the components of fewer than min_pixels pixels; how many went.
inline long long remove_small_components(grid& g, int connectivity, long long min_pixels)
{
    labeling l = components(g, connectivity);
    std::vector<component> c = component_stats(g, l);
    long long removed = 0;
    for (const component& s : c)
        removed += s.count < min_pixels;
    for (std::size_t i = 0; i < g.px.size(); ++i)
        if (l.label[i] && c[l.label[i] - 1].count < min_pixels)
            g.px[i] = 0;
    return removed;
}

// ---- shape analysis: dilation and erosion -----------------------------------

// Whether (dx, dy) belongs to the element of radius r: square (disc false)
// or disc.
inline bool in_element(long long dx, long long dy, long long r, bool disc)
{
    if (dx < -r || dx > r || dy < -r || dy > r)
        return false;
    return !disc || dx * dx + dy * dy <= r * r;
}

// Pixel by pixel: dilation sets p when a set pixel lies at p + offset for
// some offset of the element; erosion when every p + offset is a set pixel
// inside the grid.
inline grid morph(const grid& g, long long r, bool disc, bool erode)
{
    grid out(g.w, g.h);
    for (long long y = 0; y < g.h; ++y)
        for (long long x = 0; x < g.w; ++x) {
            if (erode) {
                // (-r, 0), (r, 0), (0, -r), (0, r) belong to both elements.
                bool all = x - r >= 0 && x + r < g.w && y - r >= 0 && y + r < g.h;
                for (long long dy = -r; all && dy <= r; ++dy)
                    for (long long dx = -r; all && dx <= r; ++dx)
                        all = !in_element(dx, dy, r, disc) || g.get(x + dx, y + dy);
                out.set(x, y, all);
            } else {
                // Only offsets landing inside can find a set pixel.
                bool any = false;
                for (long long qy = std::max(0LL, y - r);
                     !any && qy <= std::min<long long>(g.h - 1, y + r); ++qy)
                    for (long long qx = std::max(0LL, x - r);
                         !any && qx <= std::min<long long>(g.w - 1, x + r); ++qx)
                        any = g.get(qx, qy) && in_element(qx - x, qy - y, r, disc);
                out.set(x, y, any);
            }
        }
    return out;
}

// ---- shape analysis: moments --------------------------------------------------

// The raw sums over the set pixels, exact in 128 bits, and the central
// moments from them as exact numerators over n: mu20 = (n Sxx - Sx^2) / n.
struct moment_sums {
    int128 n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void add(long long x, long long y, long long count = 1)
    {
        n += count;
        sx += int128{x} * count;
        sy += int128{y} * count;
        sxx += int128{x} * x * count;
        syy += int128{y} * y * count;
        sxy += int128{x} * y * count;
    }
};
inline moment_sums moments(const grid& g)
{
    moment_sums s;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y))
                s.add(x, y);
    return s;
}
inline double to_double(int128 v)
{
    const bool neg = v < 0;
    const auto u = static_cast<uint128>(neg ? -v : v);
    const double d =
        static_cast<double>(static_cast<std::uint64_t>(u >> 64)) * 18446744073709551616.0 +
        static_cast<double>(static_cast<std::uint64_t>(u));
    return neg ? -d : d;
}

// The principal axis from the exact sums in long double, 64 bits or more on
// the platforms tested (digits tells): the angle atan2(2B, A - C) / 2 and
// the eccentricity sqrt(2D / (A + C + D)), D = sqrt((A - C)^2 + 4B^2), of
// A = n mu20, C = n mu02, B = n mu11, exact integers while they fit
// 127 bits.  Its error is a few units of the 64th bit, under a hundredth of
// a double's ulp.
struct axis_reference {
    long double angle = 0, eccentricity = 0;
    static constexpr int digits = std::numeric_limits<long double>::digits;
};
inline axis_reference principal_axis(const moment_sums& s)
{
    constexpr long double pi = 3.14159265358979323846264338327950288L;
    const int128 a = s.n * s.sxx - s.sx * s.sx, c = s.n * s.syy - s.sy * s.sy;
    const int128 b = s.n * s.sxy - s.sx * s.sy;
    const auto x = static_cast<long double>(a - c), y = 2 * static_cast<long double>(b);
    axis_reference r;
    if (x != 0 || y != 0) {
        r.angle = std::atan2(y, x) / 2;
        // In (-pi/2, pi/2] as a double: an angle rounding to -pi/2 is the
        // axis at +pi/2.
        if (static_cast<double>(r.angle) <= -static_cast<double>(pi / 2))
            r.angle += pi;
    }
    const long double d = std::sqrt(x * x + y * y);
    if (d > 0)
        r.eccentricity = std::sqrt(2 * d / (static_cast<long double>(a + c) + d));
    return r;
}

// The finer spacing of doubles on either side of |v| (the one below at a
// power of two): an ulp, counted strictly.
inline double ulp_at(double v)
{
    const double a = std::fabs(v), above = std::nextafter(a, INFINITY) - a;
    return a > 0 ? std::min(above, a - std::nextafter(a, 0.0)) : above;
}

// How far a double lies from a finer value, in ulps of the nearer of the two.
inline long double ulps(double got, long double want)
{
    const double low = std::min(std::fabs(got), std::fabs(static_cast<double>(want)));
    return std::fabs(static_cast<long double>(got) - want) / ulp_at(low);
}

// ---- shape analysis: convex hull ----------------------------------------------

// Gift wrapping over every corner of every set pixel: from the topmost,
// leftmost corner, the next vertex is the corner with no other corner
// further out (the farthest of collinear ones), until the start comes back.
// Counter-clockwise on screen, y down.
struct corner {
    long long x, y;
    friend bool operator==(const corner&, const corner&) = default;
};
inline std::vector<corner> convex_hull(const grid& g)
{
    std::vector<corner> pts;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y))
                for (int c = 0; c < 4; ++c)
                    pts.push_back({x + (c & 1), y + (c >> 1)});
    std::vector<corner> hull;
    if (pts.empty())
        return hull;
    corner start = pts[0];
    for (const corner& p : pts)
        if (p.y < start.y || (p.y == start.y && p.x < start.x))
            start = p;
    auto cross = [](corner o, corner a, corner b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    auto dist = [](corner a, corner b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    };
    corner p = start;
    do {
        hull.push_back(p);
        corner q = pts[0] == p ? pts[1 % pts.size()] : pts[0];
        for (const corner& r : pts) {
            const long long c = cross(p, q, r);
            if (c > 0 || (c == 0 && dist(p, r) > dist(p, q)))
                q = r;
        }
        p = q;
    } while (!(p == start) && hull.size() <= pts.size());
    return hull;
}

// ---- masks too wide for a grid: their set pixels listed -------------------

// A mask up to INT_MAX wide held as the list of its set pixels, for the
// whole-mask operations at widths where one byte per pixel cannot be had.
struct sparse {
    int w = 0, h = 0;
    std::vector<std::pair<int, int>> px; // (x, y), sorted, each once

    sparse(int w_, int h_, std::vector<std::pair<int, int>> p) : w(w_), h(h_), px(std::move(p))
    {
        std::sort(px.begin(), px.end());
        px.erase(std::unique(px.begin(), px.end()), px.end());
    }
    bool get(long long x, long long y) const
    {
        return std::binary_search(px.begin(), px.end(),
                                  std::pair<int, int>(static_cast<int>(x), static_cast<int>(y)));
    }
    long long count() const { return static_cast<long long>(px.size()); }
};

// A new mask with the listed pixels set; the caller frees it.
inline pelmap_t* to_mask(const sparse& s)
{
    pelmap_t* m = pelmap_create(s.w, s.h);
    if (m)
        for (auto [x, y] : s.px)
            pelmap_setbit(m, x, y);
    return m;
}

// 1 when m holds exactly the listed pixels (a count and a look at each).
inline bool same_pixels(const pelmap_t* m, const sparse& s)
{
    if (m->w != s.w || m->h != s.h || pelmap_count(m) != s.count())
        return false;
    for (auto [x, y] : s.px)
        if (!pelmap_getbit(m, x, y))
            return false;
    return true;
}

inline sparse flip(const sparse& s, bool horizontal, bool vertical)
{
    std::vector<std::pair<int, int>> p;
    for (auto [x, y] : s.px)
        p.emplace_back(horizontal ? s.w - 1 - x : x, vertical ? s.h - 1 - y : y);
    return sparse(s.w, s.h, std::move(p));
}

inline bool bounding_rect(const sparse& s, rect& r)
{
    if (s.px.empty())
        return false;
    int x0 = s.w, y0 = s.h, x1 = -1, y1 = -1;
    for (auto [x, y] : s.px) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    r = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

// ---- worlds of placed masks -------------------------------------------------

// A world as a plain list of bodies, every question answered by trying every
// body or pair.  Handles are the ones the library gave out; results come in
// increasing handle order.
struct world_body {
    std::uint64_t handle;
    const grid* g; // the pixels of its mask, kept up to date by the caller
    long long x, y;
    std::uint32_t category, collides;
};

// Whether b at (xo, yo) on a shares a set pixel with a.
inline bool touch(const grid& a, const grid& b, long long xo, long long yo)
{
    overlap_rect r = common(a, b, xo, yo);
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            if (a.get(x, y) && b.get(x - xo, y - yo))
                return true;
    return false;
}

inline std::vector<world_body> by_handle(std::vector<world_body> bodies)
{
    std::sort(bodies.begin(), bodies.end(),
              [](const world_body& p, const world_body& q) { return p.handle < q.handle; });
    return bodies;
}

inline std::vector<std::pair<std::uint64_t, std::uint64_t>>
world_pairs(const std::vector<world_body>& unsorted)
{
    const std::vector<world_body> bodies = by_handle(unsorted);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (std::size_t j = i + 1; j < bodies.size(); ++j) {
            const world_body& a = bodies[i];
            const world_body& b = bodies[j];
            if ((a.category & b.collides) && (b.category & a.collides) &&
                touch(*a.g, *b.g, b.x - a.x, b.y - a.y))
                out.emplace_back(a.handle, b.handle);
        }
    return out;
}

inline std::vector<std::uint64_t> world_query(const std::vector<world_body>& bodies, const grid& q,
                                              long long x, long long y, std::uint32_t filter)
{
    std::vector<std::uint64_t> out;
    for (const world_body& b : by_handle(bodies))
        if ((b.category & filter) && touch(*b.g, q, x - b.x, y - b.y))
            out.push_back(b.handle);
    return out;
}

inline std::vector<std::uint64_t> world_at(const std::vector<world_body>& bodies, long long x,
                                           long long y, std::uint32_t filter)
{
    std::vector<std::uint64_t> out;
    for (const world_body& b : by_handle(bodies))
        if ((b.category & filter) && b.g->inside(x - b.x, y - b.y) && b.g->get(x - b.x, y - b.y))
            out.push_back(b.handle);
    return out;
}

struct world_hit {
    std::uint64_t body;
    long long step, x, y;
};

// Steps k = k_from .. k_to (all of 0 .. n by default) and reports the first
// body hit, the smallest handle among those hit at the same step.  A caller
// that narrows the steps knows that nothing can be hit outside them.
inline bool world_cast(const std::vector<world_body>& unsorted, const grid& q, long long x0,
                       long long y0, long long x1, long long y1, std::uint32_t filter,
                       world_hit& hit, long long k_from = 0, long long k_to = -1)
{
    const std::vector<world_body> bodies = by_handle(unsorted);
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (k_to < 0)
        k_to = n;
    for (long long k = k_from; k <= k_to; ++k) {
        const long long px = cast_coordinate(x0, dx, n, k), py = cast_coordinate(y0, dy, n, k);
        for (const world_body& b : bodies)
            if ((b.category & filter) && touch(*b.g, q, px - b.x, py - b.y)) {
                hit = {b.handle, k, px, py};
                return true;
            }
    }
    return false;
}

// Position j of a sweep, stepped from the start (short sweeps only).
inline std::pair<long long, long long> sweep_position(long long x0, long long y0, long long x1,
                                                      long long y1, long long j)
{
    const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (long long k = 0, i = 0; k <= n; ++k)
        for (const auto& at : sweep_positions(x0, y0, x1, y1, k))
            if (i++ == j)
                return at;
    return {x1, y1};
}

// The world's sweep: every position of the sweep in turn (see sweep), the
// first body hit, the smallest handle among those hit at the same position.
inline bool world_sweep(const std::vector<world_body>& unsorted, const grid& q, long long x0,
                        long long y0, long long x1, long long y1, std::uint32_t filter,
                        world_hit& hit)
{
    const std::vector<world_body> bodies = by_handle(unsorted);
    const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    long long j = 0;
    for (long long k = 0; k <= n; ++k)
        for (const auto& [px, py] : sweep_positions(x0, y0, x1, y1, k)) {
            for (const world_body& b : bodies)
                if ((b.category & filter) && touch(*b.g, q, px - b.x, py - b.y)) {
                    hit = {b.handle, j, px, py};
                    return true;
                }
            ++j;
        }
    return false;
}

// ---- outlines, simplified polygons and convex pieces ----------------------
//
// Components by flood fill, the rings of a polygon set as plain vectors, and
// the checks every output of pelmap_outline, pelmap_simplify and
// pelmap_convex_pieces must pass, written with nothing but long long
// arithmetic and brute force.

// Labels 1 .. count in the row-major order of each component's first pixel,
// 0 for clear pixels.  Clear pixels get the other rule when `set` is false.
inline std::vector<int> label(const grid& g, int connectivity, bool set, int& count)
{
    std::vector<int> l(g.px.size(), 0);
    count = 0;
    std::vector<long long> stack;
    for (long long y = 0; y < g.h; ++y)
        for (long long x = 0; x < g.w; ++x) {
            if (g.get(x, y) != set || l[static_cast<std::size_t>(y * g.w + x)])
                continue;
            ++count;
            stack.push_back(y * g.w + x);
            l[static_cast<std::size_t>(y * g.w + x)] = count;
            while (!stack.empty()) {
                const long long i = stack.back();
                stack.pop_back();
                const long long cx = i % g.w, cy = i / g.w;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((!dx && !dy) || (connectivity == 4 && dx && dy))
                            continue;
                        const long long nx = cx + dx, ny = cy + dy;
                        if (!g.inside(nx, ny) || g.get(nx, ny) != set ||
                            l[static_cast<std::size_t>(ny * g.w + nx)])
                            continue;
                        l[static_cast<std::size_t>(ny * g.w + nx)] = count;
                        stack.push_back(ny * g.w + nx);
                    }
            }
        }
    return l;
}

// The number of holes: components of clear pixels (by the other rule) that
// touch no border of the mask.
inline int hole_count(const grid& g, int connectivity)
{
    int n = 0;
    const std::vector<int> l = label(g, connectivity == 8 ? 4 : 8, false, n);
    std::vector<bool> border(static_cast<std::size_t>(n) + 1, false);
    for (long long y = 0; y < g.h; ++y)
        for (long long x = 0; x < g.w; ++x)
            if ((x == 0 || y == 0 || x == g.w - 1 || y == g.h - 1) && !g.get(x, y))
                border[static_cast<std::size_t>(l[static_cast<std::size_t>(y * g.w + x)])] = true;
    int holes = 0;
    for (int i = 1; i <= n; ++i)
        holes += !border[static_cast<std::size_t>(i)];
    return holes;
}

struct pt {
    long long x, y;
    friend bool operator==(const pt&, const pt&) = default;
};
struct ring {
    int kind = 0, parent = -1;
    std::vector<pt> v;
};

inline std::vector<ring> rings_of(const pelmap_polygons_t* p)
{
    std::vector<ring> r(static_cast<std::size_t>(p->ring_count));
    for (int i = 0; i < p->ring_count; ++i) {
        r[static_cast<std::size_t>(i)].kind = p->ring_kind[i];
        r[static_cast<std::size_t>(i)].parent = p->ring_parent[i];
        for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k)
            r[static_cast<std::size_t>(i)].v.push_back({p->xy[2 * k], p->xy[2 * k + 1]});
    }
    return r;
}

inline long long cross(pt a, pt b, pt c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
inline long long area2(const ring& r)
{
    long long s = 0;
    for (std::size_t i = 0; i < r.v.size(); ++i) {
        const pt a = r.v[i], b = r.v[(i + 1) % r.v.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}
inline bool on_seg(pt a, pt b, pt p)
{
    return cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}
// Segments a b and c d share a point other than one endpoint common to both.
inline bool bad_meeting(pt a, pt b, pt c, pt d)
{
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const auto sg = [](long long v) { return (v > 0) - (v < 0); };
    const int d1 = sg(cross(a, b, c)), d2 = sg(cross(a, b, d));
    const int d3 = sg(cross(c, d, a)), d4 = sg(cross(c, d, b));
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    // Every common point is an endpoint of one of them lying on the other.
    std::vector<pt> common;
    for (pt q : {c, d})
        if (on_seg(a, b, q))
            common.push_back(q);
    for (pt q : {a, b})
        if (on_seg(c, d, q))
            common.push_back(q);
    for (pt q : common)
        if (!((q == a || q == b) && (q == c || q == d)))
            return true;
    // Collinear and sharing an endpoint: only fine if they leave it in
    // opposite directions.
    if (!common.empty() && d1 == 0 && d2 == 0) {
        const pt s = common[0];
        const pt o1 = s == a ? b : a, o2 = s == c ? d : c;
        if ((o1.x - s.x) * (o2.x - s.x) + (o1.y - s.y) * (o2.y - s.y) > 0)
            return true;
    }
    return false;
}

// Even-odd test of a point given at twice its coordinates, assumed to lie on
// no edge.
inline bool inside2(const ring& r, long long px2, long long py2)
{
    bool in = false;
    for (std::size_t i = 0, j = r.v.size() - 1; i < r.v.size(); j = i++) {
        const pt a{2 * r.v[i].x, 2 * r.v[i].y}, b{2 * r.v[j].x, 2 * r.v[j].y};
        if ((a.y > py2) != (b.y > py2)) {
            // x of the crossing compared with px2, exactly.
            const long long num = (b.x - a.x) * (py2 - a.y), den = b.y - a.y;
            const long long lhs = (px2 - a.x) * den;
            if (den > 0 ? lhs < num : lhs > num)
                in = !in;
        }
    }
    return in;
}
inline bool on_ring2(const ring& r, long long px2, long long py2)
{
    for (std::size_t i = 0; i < r.v.size(); ++i) {
        const pt a = r.v[i], b = r.v[(i + 1) % r.v.size()];
        if (on_seg({2 * a.x, 2 * a.y}, {2 * b.x, 2 * b.y}, {px2, py2}))
            return true;
    }
    return false;
}

// What every polygon set must be: kinds and parents that fit the grouping,
// rings of 3 or more distinct consecutive vertices without spikes, outer
// rings positive and holes negative, no two edges anywhere meeting except at
// a common vertex and no two crossing at a corner they share, holes inside
// their outer ring, outer rings inside their
// parent hole.  "" when it is, else what is wrong.
inline std::string check_valid(const pelmap_polygons_t* p)
{
    if (!p)
        return "null set";
    if (p->ring_count < 0 || p->ring_start[0] != 0 ||
        p->ring_start[p->ring_count] != p->vertex_count)
        return "ring offsets";
    const std::vector<ring> r = rings_of(p);
    int outer = -1;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const ring& g = r[i];
        const std::string at = "ring " + std::to_string(i) + ": ";
        if (g.kind == PELMAP_RING_OUTER) {
            outer = static_cast<int>(i);
            if (g.parent != -1 && (g.parent < 0 || g.parent >= p->ring_count ||
                                   r[static_cast<std::size_t>(g.parent)].kind != PELMAP_RING_HOLE))
                return at + "outer ring's parent is not a hole";
        } else if (g.kind == PELMAP_RING_HOLE) {
            if (g.parent != outer || outer < 0)
                return at + "hole does not follow its outer ring";
        } else
            return at + "unknown kind";
        if (g.v.size() < 3)
            return at + "fewer than 3 vertices";
        for (std::size_t k = 0; k < g.v.size(); ++k) {
            const pt a = g.v[k], b = g.v[(k + 1) % g.v.size()], c = g.v[(k + 2) % g.v.size()];
            if (a == b)
                return at + "repeated vertex";
            if (cross(a, b, c) == 0 && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0)
                return at + "spike";
        }
        const long long a2 = area2(g);
        if (a2 == 0 || (g.kind == PELMAP_RING_OUTER) != (a2 > 0))
            return at + "zero area or wrong orientation";
    }
    // Every pair of edges in the set.
    std::vector<std::pair<pt, pt>> e;
    for (const ring& g : r)
        for (std::size_t k = 0; k < g.v.size(); ++k)
            e.push_back({g.v[k], g.v[(k + 1) % g.v.size()]});
    for (std::size_t i = 0; i < e.size(); ++i)
        for (std::size_t j = i + 1; j < e.size(); ++j)
            if (bad_meeting(e[i].first, e[i].second, e[j].first, e[j].second))
                return "edges meet: (" + std::to_string(e[i].first.x) + "," +
                       std::to_string(e[i].first.y) + ")-(" + std::to_string(e[i].second.x) + "," +
                       std::to_string(e[i].second.y) + ") and (" + std::to_string(e[j].first.x) +
                       "," + std::to_string(e[j].first.y) + ")-(" + std::to_string(e[j].second.x) +
                       "," + std::to_string(e[j].second.y) + ")";
    // Shared corners: around a point that rings pass more than once, the
    // edges leaving it and those arriving must alternate, else two rings (or
    // two visits of one) cross there and some region is covered twice.
    {
        struct spoke {
            long long dx, dy;
            bool out;
        };
        std::map<std::pair<long long, long long>, std::vector<spoke>> at;
        for (const ring& g : r)
            for (std::size_t k = 0; k < g.v.size(); ++k) {
                const pt a = g.v[k], n = g.v[(k + 1) % g.v.size()],
                         b = g.v[(k + g.v.size() - 1) % g.v.size()];
                auto& v = at[{a.x, a.y}];
                v.push_back({n.x - a.x, n.y - a.y, true});
                v.push_back({b.x - a.x, b.y - a.y, false});
            }
        const auto half = [](const spoke& a) {
            return a.dy > 0 || (a.dy == 0 && a.dx < 0) ? 0 : 1;
        };
        for (auto& [q, v] : at) {
            if (v.size() <= 2)
                continue;
            std::sort(v.begin(), v.end(), [&](const spoke& a, const spoke& b) {
                return half(a) != half(b) ? half(a) < half(b) : a.dx * b.dy - a.dy * b.dx > 0;
            });
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v[i].out == v[(i + 1) % v.size()].out)
                    return "rings cross at (" + std::to_string(q.first) + "," +
                           std::to_string(q.second) + ")";
        }
    }
    // Nesting: a point of each ring (a vertex, else the middle of an edge)
    // that lies on no other ring lies inside exactly the rings it nests
    // in (its parent, and theirs): no ring swallows another, or strays
    // out of its parent.
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::vector<bool> above(r.size(), false);
        for (int k = r[i].parent; k >= 0 && !above[static_cast<std::size_t>(k)];
             k = r[static_cast<std::size_t>(k)].parent)
            above[static_cast<std::size_t>(k)] = true;
        const std::vector<pt>& v = r[i].v;
        for (std::size_t j = 0; j < r.size(); ++j) {
            if (j == i)
                continue;
            bool tested = false;
            for (std::size_t k = 0; k < 2 * v.size() && !tested; ++k) {
                // The vertices, then the midpoints of the edges, at twice scale.
                const pt a = v[k % v.size()], b = v[(k + 1) % v.size()];
                const pt q = k < v.size() ? pt{2 * a.x, 2 * a.y} : pt{a.x + b.x, a.y + b.y};
                if (on_ring2(r[j], q.x, q.y))
                    continue;
                if (inside2(r[j], q.x, q.y) != above[j])
                    return "ring " + std::to_string(i) +
                           (above[j] ? " outside ring " : " inside ring ") + std::to_string(j);
                tested = true;
            }
            if (!tested && static_cast<int>(j) == r[i].parent)
                return "ring " + std::to_string(i) + " lies on its parent";
        }
    }
    return "";
}

// The exact outline of g: valid, edges along pixel edges, no straight-through
// vertices, one outer ring per component in first-pixel order with the
// component's pixel count as its area less its holes, as many holes as the
// mask has, and every pixel centre inside exactly the rings it should be.
inline std::string check_outline(const grid& g, int connectivity, const pelmap_polygons_t* p)
{
    std::string v = check_valid(p);
    if (!v.empty())
        return v;
    int n = 0;
    const std::vector<int> l = label(g, connectivity, true, n);
    const std::vector<ring> r = rings_of(p);
    std::vector<int> outer_of(static_cast<std::size_t>(n) + 1, -1);
    std::vector<long long> area(static_cast<std::size_t>(n) + 1, 0);
    int comp = 0, holes = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const ring& q = r[i];
        for (std::size_t k = 0; k < q.v.size(); ++k) {
            const pt a = q.v[k], b = q.v[(k + 1) % q.v.size()], c = q.v[(k + 2) % q.v.size()];
            if (a.x != b.x && a.y != b.y)
                return "ring " + std::to_string(i) + ": edge not along pixel edges";
            if (cross(a, b, c) == 0)
                return "ring " + std::to_string(i) + ": vertex not merged";
            if (a.x < 0 || a.y < 0 || a.x > g.w || a.y > g.h)
                return "ring " + std::to_string(i) + ": vertex outside the mask";
        }
        if (q.kind == PELMAP_RING_OUTER) {
            if (++comp > n)
                return "more outer rings than components";
            outer_of[static_cast<std::size_t>(comp)] = static_cast<int>(i);
        } else
            ++holes;
        area[static_cast<std::size_t>(comp)] += area2(q);
    }
    if (comp != n)
        return "outer rings " + std::to_string(comp) + ", components " + std::to_string(n);
    if (holes != hole_count(g, connectivity))
        return "hole rings " + std::to_string(holes) + ", holes " +
               std::to_string(hole_count(g, connectivity));
    std::vector<long long> pixels(static_cast<std::size_t>(n) + 1, 0);
    for (int c : l)
        ++pixels[static_cast<std::size_t>(c)];
    for (int c = 1; c <= n; ++c)
        if (area[static_cast<std::size_t>(c)] != 2 * pixels[static_cast<std::size_t>(c)])
            return "component " + std::to_string(c) + ": area does not match its pixels";
    // Pixel centres: a set pixel inside its component's outer ring and none
    // of its holes; every centre inside an odd number of rings iff set.
    for (long long y = 0; y < g.h; ++y)
        for (long long x = 0; x < g.w; ++x) {
            int depth = 0;
            for (const ring& q : r)
                depth += inside2(q, 2 * x + 1, 2 * y + 1);
            if ((depth & 1) != g.get(x, y))
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") misplaced";
            const int c = l[static_cast<std::size_t>(y * g.w + x)];
            if (!c)
                continue;
            const int o = outer_of[static_cast<std::size_t>(c)];
            if (!inside2(r[static_cast<std::size_t>(o)], 2 * x + 1, 2 * y + 1))
                return "pixel outside its component's ring";
            for (std::size_t i = static_cast<std::size_t>(o) + 1;
                 i < r.size() && r[i].kind == PELMAP_RING_HOLE; ++i)
                if (inside2(r[i], 2 * x + 1, 2 * y + 1))
                    return "pixel inside its component's hole";
        }
    return "";
}

// Which rings of an outline survive min_area: rings enclosing at least that
// many pixels, inside surviving rings.
inline std::vector<bool> kept_rings(const std::vector<ring>& r, long long min_area)
{
    std::vector<bool> keep(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        const long long a2 = area2(r[i]);
        keep[i] = (a2 < 0 ? -a2 : a2) >= 2 * min_area &&
                  (r[i].parent < 0 || keep[static_cast<std::size_t>(r[i].parent)]);
    }
    return keep;
}

// Distance from q to segment a b, squared, in doubles (for the tolerance).
inline double dist2(pt q, pt a, pt b)
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? (double(q.x - a.x) * dx + double(q.y - a.y) * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double ex = double(a.x) + t * dx - double(q.x), ey = double(a.y) + t * dy - double(q.y);
    return ex * ex + ey * ey;
}

// The area of ring r inside the unit square at (x, y), signed as the ring
// (positive for outer rings): the ring clipped to the square edge by edge,
// in doubles.
inline double area_in_pixel(const ring& r, long long x, long long y)
{
    std::vector<std::pair<double, double>> poly;
    for (const pt p : r.v)
        poly.push_back({double(p.x - x), double(p.y - y)});
    // Keep the side where sign * (coordinate - bound) >= 0, for each of
    // the four sides of [0, 1] x [0, 1].
    for (int side = 0; side < 4 && !poly.empty(); ++side) {
        const auto value = [&](const std::pair<double, double>& q) {
            const double c = side < 2 ? q.first : q.second;
            return side % 2 == 0 ? c : 1 - c;
        };
        std::vector<std::pair<double, double>> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto a = poly[i], b = poly[(i + 1) % poly.size()];
            const double va = value(a), vb = value(b);
            if (va >= 0)
                out.push_back(a);
            if ((va >= 0) != (vb >= 0)) {
                const double t = va / (va - vb);
                out.push_back(
                    {a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
            }
        }
        poly.swap(out);
    }
    double s = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const auto a = poly[i], b = poly[(i + 1) % poly.size()];
        s += a.first * b.second - b.first * a.second;
    }
    return s / 2;
}

// How a simplification keeps each component's pixels: for the component of
// outer ring `outer` of `exact` (whose simplified rings are `outer_s` and
// `holes_s`, holes listed by index in exact), the area of the symmetric
// difference between the simplified region and the pixels the exact rings
// kept by min_area enclose, and the pixel count of the exact component.
struct fidelity {
    double difference = 0;
    long long pixels = 0;
};
inline fidelity component_fidelity(const std::vector<ring>& e, std::size_t outer,
                                   const std::vector<std::size_t>& exact_rings,
                                   const std::vector<const ring*>& simplified)
{
    fidelity f;
    long long a2 = 0;
    for (std::size_t i = outer; i < e.size() && (i == outer || e[i].kind == PELMAP_RING_HOLE); ++i)
        a2 += area2(e[i]);
    f.pixels = a2 / 2;
    long long x0 = e[outer].v[0].x, y0 = e[outer].v[0].y, x1 = x0, y1 = y0;
    for (const pt p : e[outer].v)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
        y1 = std::max(y1, p.y);
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            int depth = 0;
            for (std::size_t i : exact_rings)
                depth += inside2(e[i], 2 * x + 1, 2 * y + 1);
            double cov = 0;
            for (const ring* r : simplified)
                cov += area_in_pixel(*r, x, y);
            f.difference += std::fabs(cov - (depth & 1));
        }
    return f;
}

// A simplification of `exact`: valid; the rings min_area keeps, in order,
// with parents renumbered; each ring's vertices a cyclic subsequence of the
// exact ring's; every exact vertex within epsilon of the chord that replaced
// its stretch; each component's region within a tenth of its pixel count
// of its pixels (symmetric difference); and every kept hole with at least
// half of its pixel centres still outside the simplified polygons.
inline std::string check_simplified(const pelmap_polygons_t* exact, const pelmap_polygons_t* s,
                                    double epsilon, long long min_area)
{
    std::string v = check_valid(s);
    if (!v.empty())
        return v;
    const std::vector<ring> e = rings_of(exact), r = rings_of(s);
    const std::vector<bool> keep = kept_rings(e, min_area);
    std::vector<int> index(e.size(), -1);
    int n = 0;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (keep[i])
            index[i] = n++;
    if (n != static_cast<int>(r.size()))
        return "kept " + std::to_string(r.size()) + " rings, expected " + std::to_string(n);
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (!keep[i])
            continue;
        const ring& a = e[i];
        const ring& b = r[static_cast<std::size_t>(index[i])];
        const std::string at = "ring " + std::to_string(index[i]) + ": ";
        if (a.kind != b.kind ||
            (a.parent < 0 ? -1 : index[static_cast<std::size_t>(a.parent)]) != b.parent)
            return at + "kind or parent changed";
        // Cyclic subsequence.
        std::size_t start = 0;
        while (start < a.v.size() && !(a.v[start] == b.v[0]))
            ++start;
        if (start == a.v.size())
            return at + "vertex not in the outline";
        std::size_t k = 0;
        // The simplified edge each exact vertex lies on or was replaced by.
        std::vector<std::size_t> edge(a.v.size());
        for (std::size_t j = 0; j < a.v.size(); ++j) {
            if (k < b.v.size() && a.v[(start + j) % a.v.size()] == b.v[k])
                ++k;
            edge[(start + j) % a.v.size()] = k - 1;
        }
        if (k != b.v.size())
            return at + "vertices not a subsequence of the outline's";
        for (std::size_t j = 0; j < a.v.size(); ++j) {
            const std::size_t c = edge[j];
            if (dist2(a.v[j], b.v[c], b.v[(c + 1) % b.v.size()]) >
                epsilon * epsilon * (1 + 1e-12) + 1e-9)
                return at + "vertex (" + std::to_string(a.v[j].x) + "," + std::to_string(a.v[j].y) +
                       ") farther than epsilon from its chord";
        }
    }
    // Fidelity of each kept component, and the holes it keeps.
    for (std::size_t o = 0; o < e.size(); ++o) {
        if (!keep[o] || e[o].kind != PELMAP_RING_OUTER)
            continue;
        std::vector<std::size_t> exact_rings;
        std::vector<const ring*> simplified;
        for (std::size_t i = o; i < e.size() && (i == o || e[i].kind == PELMAP_RING_HOLE); ++i)
            if (keep[i]) {
                exact_rings.push_back(i);
                simplified.push_back(&r[static_cast<std::size_t>(index[i])]);
            }
        const fidelity f = component_fidelity(e, o, exact_rings, simplified);
        if (f.difference > 0.1 * double(f.pixels) + 1e-6)
            return "component of ring " + std::to_string(index[o]) + ": " +
                   std::to_string(f.difference) + " of its " + std::to_string(f.pixels) +
                   " pixels moved";
        for (std::size_t h = 1; h < exact_rings.size(); ++h) {
            const ring& he = e[exact_rings[h]];
            const ring& hs = *simplified[h];
            long long x0 = he.v[0].x, y0 = he.v[0].y, x1 = x0, y1 = y0;
            for (const pt p : he.v)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
            long long centres = 0, open = 0;
            for (long long y = y0; y < y1; ++y)
                for (long long x = x0; x < x1; ++x)
                    if (inside2(he, 2 * x + 1, 2 * y + 1)) {
                        ++centres;
                        open +=
                            inside2(hs, 2 * x + 1, 2 * y + 1) || on_ring2(hs, 2 * x + 1, 2 * y + 1);
                    }
            if (2 * open < centres)
                return "hole " + std::to_string(index[exact_rings[h]]) + ": " +
                       std::to_string(centres - open) + " of its " + std::to_string(centres) +
                       " pixel centres covered";
        }
    }
    return "";
}

// Corners where a ring turns right (every ring has its region on the
// left): the corners a convex cut must leave from.
inline long long reflex_corners(const std::vector<ring>& rings)
{
    long long n = 0;
    for (const ring& g : rings)
        for (std::size_t k = 0; k < g.v.size(); ++k)
            n += cross(g.v[k], g.v[(k + 1) % g.v.size()], g.v[(k + 2) % g.v.size()]) < 0;
    return n;
}

// Whether every side of the rings is level or upright.
inline bool upright_sides(const std::vector<ring>& rings)
{
    for (const ring& g : rings)
        for (std::size_t k = 0; k < g.v.size(); ++k) {
            const pt a = g.v[k], b = g.v[(k + 1) % g.v.size()];
            if (a.x != b.x && a.y != b.y)
                return false;
        }
    return true;
}

// The first two pieces that share a side and whose union is one convex
// polygon of at most max_vertices corners (straight ones not counted),
// which a decomposition should have merged; "" when there are none.
inline std::string mergeable_pieces(const std::vector<ring>& q, int max_vertices)
{
    std::map<std::pair<std::pair<long long, long long>, std::pair<long long, long long>>,
             std::pair<std::size_t, std::size_t>>
        side;
    for (std::size_t i = 0; i < q.size(); ++i)
        for (std::size_t k = 0; k < q[i].v.size(); ++k) {
            const pt a = q[i].v[k], b = q[i].v[(k + 1) % q[i].v.size()];
            side[{{a.x, a.y}, {b.x, b.y}}] = {i, k};
        }
    for (const auto& [ab, at] : side) {
        const auto other = side.find({ab.second, ab.first});
        if (other == side.end() || other->second.first < at.first)
            continue;
        // The union: piece i from the side's end round to its start, then
        // piece j likewise.
        std::vector<pt> u;
        for (const auto& [i, k] : {at, other->second}) {
            const std::vector<pt>& v = q[i].v;
            for (std::size_t s = 1; s < v.size(); ++s)
                u.push_back(v[(k + s) % v.size()]);
        }
        bool convex = true;
        std::size_t corners = 0;
        for (std::size_t k = 0; k < u.size() && convex; ++k) {
            const long long c = cross(u[k], u[(k + 1) % u.size()], u[(k + 2) % u.size()]);
            convex = c >= 0;
            corners += c > 0;
        }
        if (convex && corners <= static_cast<std::size_t>(max_vertices)) {
            std::string w;
            for (const pt p : u)
                w += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
            return "pieces " + std::to_string(at.first) + " and " +
                   std::to_string(other->second.first) + " make one convex piece:" + w;
        }
    }
    return "";
}

// The width of a convex ring (its least extent over all directions, which
// a side lies flush with), as the thinness cross^2 / length^2 of that side
// and its farthest corner, in long double.
inline long double ring_width(const ring& g)
{
    long double best = HUGE_VALL;
    for (std::size_t k = 0; k < g.v.size(); ++k) {
        const pt a = g.v[k], b = g.v[(k + 1) % g.v.size()];
        long long far = 0;
        for (const pt c : g.v)
            far = std::max(far, cross(a, b, c));
        const long double dx = static_cast<long double>(b.x - a.x),
                          dy = static_cast<long double>(b.y - a.y);
        best = std::min(best, static_cast<long double>(far) / std::sqrt(dx * dx + dy * dy));
    }
    return best;
}

// Convex pieces of `poly`: outer rings of 3 .. max_vertices strictly convex
// vertices with positive area, parents that are outer rings of poly, areas
// summing to poly's, and sample points inside exactly one piece where poly
// fills them and in none elsewhere (points on any edge skipped).
inline std::string check_pieces(const pelmap_polygons_t* poly, const pelmap_polygons_t* pieces,
                                int max_vertices)
{
    if (!pieces)
        return "null set";
    const std::vector<ring> r = rings_of(poly), q = rings_of(pieces);
    long long want = 0, got = 0;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const ring& g : r) {
        want += area2(g);
        for (const pt p : g.v) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        const ring& g = q[i];
        const std::string at = "piece " + std::to_string(i) + ": ";
        if (g.kind != PELMAP_RING_OUTER || g.parent < 0 || g.parent >= poly->ring_count ||
            r[static_cast<std::size_t>(g.parent)].kind != PELMAP_RING_OUTER)
            return at + "kind or parent";
        if (g.v.size() < 3 || g.v.size() > static_cast<std::size_t>(max_vertices))
            return at + "vertex count " + std::to_string(g.v.size());
        for (std::size_t k = 0; k < g.v.size(); ++k)
            if (cross(g.v[k], g.v[(k + 1) % g.v.size()], g.v[(k + 2) % g.v.size()]) <= 0)
                return at + "not strictly convex counter-clockwise";
        got += area2(g);
    }
    if (got != want)
        return "piece areas " + std::to_string(got) + " != polygon area " + std::to_string(want);
    if (const std::string m = mergeable_pieces(q, max_vertices); !m.empty())
        return m;
    // Without a vertex limit in the way, each side between pieces is
    // needed by a reflex corner at one of its ends, and a reflex corner
    // needs at most two: at most two pieces per reflex corner plus one per
    // outer ring.
    long long outer = 0, vertices = 0;
    for (const ring& g : r) {
        outer += g.kind == PELMAP_RING_OUTER;
        vertices += static_cast<long long>(g.v.size());
    }
    if (max_vertices >= vertices &&
        static_cast<long long>(q.size()) > 2 * reflex_corners(r) + outer)
        return std::to_string(q.size()) +
               " pieces, more than two per reflex corner and one per ring";
    // A component whose sides are all level or upright is cut into boxes
    // by level cuts, at most one per reflex corner: at most its reflex
    // corners plus one boxes, each a pixel wide or more.
    if (max_vertices >= 4)
        for (std::size_t i = 0; i < r.size();) {
            std::size_t e = i + 1;
            while (e < r.size() && r[e].kind == PELMAP_RING_HOLE)
                ++e;
            const std::vector<ring> component(r.begin() + static_cast<std::ptrdiff_t>(i),
                                              r.begin() + static_cast<std::ptrdiff_t>(e));
            if (upright_sides(component)) {
                long long boxes = 0;
                for (const ring& g : q) {
                    if (g.parent != static_cast<int>(i))
                        continue;
                    ++boxes;
                    if (g.v.size() != 4 || !upright_sides({g}))
                        return "piece of upright component " + std::to_string(i) + " is not a box";
                }
                if (boxes > reflex_corners(component) + 1)
                    return "upright component " + std::to_string(i) + ": " + std::to_string(boxes) +
                           " boxes, more than its reflex corners + 1";
            }
            i = e;
        }
    // Samples at a quarter-pixel lattice shifted off the corners, at most
    // about 64 x 64 of them; rings at twice scale so that the samples (at
    // four times) are whole numbers there.
    std::vector<ring> r2 = r, q2 = q;
    for (std::vector<ring>* set : {&r2, &q2})
        for (ring& g : *set)
            for (pt& p : g.v)
                p = {2 * p.x, 2 * p.y};
    struct box {
        long long x0, y0, x1, y1;
        bool holds(long long x, long long y) const
        {
            return x >= 2 * x0 && x <= 2 * x1 && y >= 2 * y0 && y <= 2 * y1;
        }
    };
    const auto boxes = [](const std::vector<ring>& set) {
        std::vector<box> b;
        for (const ring& g : set) {
            box k{g.v[0].x, g.v[0].y, g.v[0].x, g.v[0].y};
            for (const pt p : g.v)
                k = {std::min(k.x0, p.x), std::min(k.y0, p.y), std::max(k.x1, p.x),
                     std::max(k.y1, p.y)};
            b.push_back(k);
        }
        return b;
    };
    const std::vector<box> rb = boxes(r2), qb = boxes(q2);
    const long long step = std::max<long long>(1, std::max(x1 - x0, y1 - y0) / 32);
    for (long long y = 4 * y0 + 1; y < 4 * y1; y += 2 * step)
        for (long long x = 4 * x0 + 1; x < 4 * x1; x += 2 * step) {
            bool skip = false;
            int depth = 0, in = 0;
            for (std::size_t i = 0; i < r2.size(); ++i) {
                const ring& g = r2[i];
                if (!rb[i].holds(x, y))
                    continue;
                if (on_ring2(g, x, y)) {
                    skip = true;
                    break;
                }
                depth += inside2(g, x, y);
            }
            for (std::size_t i = 0; !skip && i < q2.size(); ++i) {
                if (!qb[i].holds(x, y))
                    continue;
                if (on_ring2(q2[i], x, y))
                    skip = true;
                else
                    in += inside2(q2[i], x, y);
            }
            if (skip)
                continue;
            if (in != (depth & 1))
                return "sample (" + std::to_string(x) + "/4," + std::to_string(y) + "/4) in " +
                       std::to_string(in) + " pieces";
        }
    return "";
}

// ---- the two-mask queries: one table -----------------------------------------
//
// Every query of two masks with a scalar or tuple answer, (a, b, xoffset,
// yoffset, further ints...) -> an answer, is one row: its C name, the sets
// of further arguments it is tried with, and three ways to ask it: the C
// function, the pelmap::mask member and the model.  Each gives the answer in
// one normal form, a short list of numbers:
//   {1, outputs...}   found something (overlap_pos, contact, push_out, ...)
//   {0}               no answer
//   {n}               a count or a flag (overlap, overlap_area, ...)
//   {code}            a failure, its PELMAP_ERROR_* code
// A C function that writes an output without an answer gives {r, outputs...},
// which no model gives.  The differential sweeps (tests/test_overlap.cpp), the
// wrapper's test, fuzz_ops and the cases the Python and JavaScript packages
// are checked on (tests/query_cases.cpp) all iterate this table, so a new
// query of this kind is one row here.

// One number of an answer: an integer, or a double kept as its bits, so
// that answers compare bit for bit (the sign of a zero included).
struct number {
    long long v = 0;
    bool real = false;

    number() = default;
    template <class I>
    requires std::is_integral_v<I> number(I i) : v(static_cast<long long>(i)) {}
    number(double) = delete; // a double is real(d)
    static number real_of(double d)
    {
        number n(0LL);
        std::memcpy(&n.v, &d, sizeof d);
        n.real = true;
        return n;
    }
    double as_double() const
    {
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    bool operator==(const number&) const = default;
};
// An answer: a few numbers, held in place (the sweeps ask millions).
struct answer {
    number n[8] = {};
    std::size_t count = 0;

    answer(std::initializer_list<number> l)
    {
        for (const number& v : l)
            push_back(v);
    }
    void push_back(const number& v) { n[count++] = v; } // at most 8
    void append(const answer& a)
    {
        for (std::size_t i = 0; i < a.count; ++i)
            push_back(a.n[i]);
    }
    std::size_t size() const { return count; }
    const number& operator[](std::size_t i) const { return n[i]; }
    bool operator==(const answer& o) const
    {
        return count == o.count && std::equal(n, n + count, o.n);
    }
};

inline number real(double d) { return number::real_of(d); }

// The answer as text, a double as its shortest exact decimal with a ".0"
// when it has no point, so that it reads back as a double (JSON too).
inline std::string show(const number& n)
{
    if (!n.real)
        return std::to_string(n.v);
    char s[40];
    std::snprintf(s, sizeof s, "%.17g", n.as_double());
    std::string t = s;
    if (t.find_first_of(".en") == std::string::npos)
        t += ".0";
    return t;
}
inline std::string show(const answer& a)
{
    std::string s = "[";
    for (std::size_t i = 0; i < a.size(); ++i)
        s += (i ? ", " : "") + show(a[i]);
    return s + "]";
}

// ---- shapes as JSON --------------------------------------------------------

// num / den (den >= 1) as the shapes document writes a number: long
// division to seven decimals, the seventh rounding the sixth half away from
// zero (it is >= 5 exactly when the rest is at least half a millionth),
// trailing zeros and a lone "-0" dropped.  Digits, not the writer's
// arithmetic.
inline std::string fixed_text(long long num, long long den)
{
    const bool negative = num < 0;
    unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(num)
                                    : static_cast<unsigned long long>(num);
    const unsigned long long d = static_cast<unsigned long long>(den);
    std::string whole = std::to_string(a / d), frac;
    unsigned long long r = a % d;
    for (int i = 0; i < 7; ++i) {
        r *= 10;
        frac += static_cast<char>('0' + r / d);
        r %= d;
    }
    std::string digits = whole + frac.substr(0, 6);
    if (frac[6] >= '5') {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    whole = digits.substr(0, digits.size() - 6);
    frac = digits.substr(digits.size() - 6);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    std::string out = whole + (frac.empty() ? "" : "." + frac);
    return negative && out != "0" ? "-" + out : out;
}

// The two grids a query's model reads, and whether b at (x, y) overlaps a:
// from the placement map of a and b when the caller made one (the same
// predicate, a lookup), else pixel by pixel.
struct grids {
    const grid& a;
    const grid& b;
    const grid* map = nullptr; // placement_map(a, b), or none

    bool hits(long long x, long long y) const
    {
        if (!map)
            return touch(a, b, x, y);
        const long long mx = x + b.w - 1, my = y + b.h - 1;
        return map->inside(mx, my) && map->get(mx, my);
    }
    auto hit_fn() const
    {
        return [this](long long x, long long y) { return hits(x, y); };
    }
    // area(a, b, x, y), kept for the next row that asks at the same place.
    long long area_at(long long x, long long y) const
    {
        if (!kept || x != kept_x || y != kept_y) {
            kept_area = area(a, b, x, y);
            kept_x = x;
            kept_y = y;
            kept = true;
        }
        return kept_area;
    }
    mutable bool kept = false;
    mutable long long kept_x = 0, kept_y = 0, kept_area = 0;
};

// Outputs a C function is given before it is called, to tell whether it
// wrote them.
constexpr int unset = -0x5eed5eed;
inline pelmap_contact_t unset_contact() { return {unset, 0.5, 0.5, 0.5, 0.5}; }

// The normal form of a C answer r with its outputs; `written` says whether
// the outputs differ from what they were given.
inline answer found(long long r, const answer& outputs, bool written)
{
    answer out{r};
    if (r == 1 || written)
        out.append(outputs);
    return out;
}

// The normal form of a member's answer: a flag or a count as itself, an
// empty optional as {0}, a value as {1, its fields...}; a member that
// throws gives the code its exception stands for.
inline answer fields(int v) { return {v}; }
inline answer fields(const pelmap::point& p) { return {p.x, p.y}; }
inline answer fields(const pelmap_contact_t& c)
{
    return {c.count, real(c.x), real(c.y), real(c.nx), real(c.ny)};
}
inline answer normal(bool v) { return {v ? 1 : 0}; }
inline answer normal(int v) { return {v}; }
inline answer normal(long long v) { return {v}; }
template <class T> answer normal(const std::optional<T>& v)
{
    if (!v)
        return {0};
    answer out{1};
    out.append(fields(*v));
    return out;
}
template <class F> answer asked(F&& f)
{
    try {
        return normal(f());
    } catch (const pelmap::out_of_memory&) {
        return {PELMAP_ERROR_MEMORY};
    } catch (const std::invalid_argument&) {
        return {PELMAP_ERROR_ARGUMENT};
    } catch (const std::overflow_error&) {
        return {PELMAP_ERROR_RANGE};
    } catch (const pelmap::error& e) {
        return {e.code()};
    }
}

using query_args = std::vector<int>;
struct query {
    const char* name;             // the C function
    std::vector<query_args> args; // the arguments after the offsets, each set tried
    answer (*c)(const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args& v);
    answer (*member)(const pelmap::mask& a, const pelmap::mask& b, int xo, int yo,
                     const query_args& v);
    answer (*model)(const grids& g, long long xo, long long yo, const query_args& v);
};

inline const std::vector<query>& queries()
{
    using mask = pelmap::mask;
    static const std::vector<query> rows = {
        {"pelmap_overlap",
         {{}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args&) -> answer {
             return {pelmap_overlap(a, b, xo, yo)};
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args&) {
             return asked([&] { return a.overlap(b, xo, yo); });
         },
         [](const grids& g, long long xo, long long yo, const query_args&) -> answer {
             return {g.area_at(xo, yo) > 0 ? 1 : 0};
         }},
        {"pelmap_overlap_pos",
         {{}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args&) {
             int x = unset, y = unset;
             const int r = pelmap_overlap_pos(a, b, xo, yo, &x, &y);
             return found(r, {x, y}, x != unset || y != unset);
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args&) {
             return asked([&] { return a.overlap_pos(b, xo, yo); });
         },
         [](const grids& g, long long xo, long long yo, const query_args&) -> answer {
             long long x = 0, y = 0;
             if (!first(g.a, g.b, xo, yo, x, y))
                 return {0};
             return {1, x, y};
         }},
        {"pelmap_overlap_area",
         {{}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args&) -> answer {
             return {pelmap_overlap_area(a, b, xo, yo)};
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args&) {
             return asked([&] { return a.overlap_area(b, xo, yo); });
         },
         [](const grids& g, long long xo, long long yo, const query_args&) -> answer {
             return {g.area_at(xo, yo)};
         }},
        {"pelmap_overlap_area64",
         {{}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args&) -> answer {
             return {pelmap_overlap_area64(a, b, xo, yo)};
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args&) {
             return asked([&] { return a.overlap_area64(b, xo, yo); });
         },
         [](const grids& g, long long xo, long long yo, const query_args&) -> answer {
             return {g.area_at(xo, yo)};
         }},
        {"pelmap_contact",
         {{}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args&) {
             pelmap_contact_t c = unset_contact();
             const pelmap_contact_t before = c;
             const int r = pelmap_contact(a, b, xo, yo, &c);
             return found(r, fields(c), std::memcmp(&c, &before, sizeof c) != 0);
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args&) {
             return asked([&] { return a.contact(b, xo, yo); });
         },
         [](const grids& g, long long xo, long long yo, const query_args&) -> answer {
             contact_result c;
             if (!contact(g.a, g.b, xo, yo, c))
                 return {0};
             return {1, c.count, real(c.x), real(c.y), real(c.nx), real(c.ny)};
         }},
        // max_distance: refused, none, the neighbours, farther.
        {"pelmap_push_out",
         {{-1}, {0}, {1}, {2}, {5}, {11}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args& v) {
             int dx = unset, dy = unset;
             const int r = pelmap_push_out(a, b, xo, yo, v[0], &dx, &dy);
             return found(r, {dx, dy}, dx != unset || dy != unset);
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args& v) {
             return asked([&] { return a.push_out(b, xo, yo, v[0]); });
         },
         [](const grids& g, long long xo, long long yo, const query_args& v) -> answer {
             if (v[0] < 0)
                 return {PELMAP_ERROR_ARGUMENT};
             long long dx = 0, dy = 0;
             if (!push_out(g.hit_fn(), g.a.w, g.a.h, g.b.w, g.b.h, xo, yo, v[0], dx, dy))
                 return {0};
             return {1, dx, dy};
         }},
        // (dx, dy, max_steps): the four ways, slants, no direction, steps
        // that pass the int range, a refused count.
        {"pelmap_push_out_along",
         {{1, 0, INT_MAX},
          {-1, 0, 3},
          {0, -1, 9},
          {0, 1, 0},
          {1, -2, 9},
          {2, -3, 5},
          {0, 0, 3},
          {INT_MIN, 1, INT_MAX},
          {0, -1, -1}},
         [](const pelmap_t* a, const pelmap_t* b, int xo, int yo, const query_args& v) {
             int k = unset;
             const int r = pelmap_push_out_along(a, b, xo, yo, v[0], v[1], v[2], &k);
             return found(r, {k}, k != unset);
         },
         [](const mask& a, const mask& b, int xo, int yo, const query_args& v) {
             return asked([&] { return a.push_out_along(b, xo, yo, v[0], v[1], v[2]); });
         },
         [](const grids& g, long long xo, long long yo, const query_args& v) -> answer {
             if (v[2] < 0)
                 return {PELMAP_ERROR_ARGUMENT};
             const long long k =
                 push_out_along(g.hit_fn(), g.a.w, g.a.h, g.b.w, g.b.h, xo, yo, v[0], v[1], v[2]);
             if (k < 0)
                 return {0};
             return {1, k};
         }},
    };
    return rows;
}

} // namespace model

#endif
