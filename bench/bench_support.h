// What the benchmark sources share: an owning mask pointer, a mask built
// from a predicate, the check each case makes of its answer before it is
// timed, and the step-by-step anchors of the casts and sweeps.
#ifndef PELMAP_BENCH_SUPPORT_H
#define PELMAP_BENCH_SUPPORT_H

#include "pelmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace bench {

struct mask_deleter {
    void operator()(pelmap_t* m) const { pelmap_free(m); }
};
using mask_ptr = std::unique_ptr<pelmap_t, mask_deleter>;

// A w x h mask with pixel (x, y) set where set(x, y).
inline mask_ptr make(int w, int h, const std::function<bool(int, int)>& set)
{
    mask_ptr m(pelmap_create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (set(x, y))
                pelmap_setbit(m.get(), x, y);
    return m;
}

// The README's sprite: a round body with limbs, a head, an eye, a belly hole, a
// one-pixel antenna and stray pixels, drawn at w x w.
inline mask_ptr readme_sprite(int w)
{
    mask_ptr m(pelmap_create(w, w));
    const auto ell = [](double x, double y, double cx, double cy, double rx, double ry) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / w;
            bool in = ell(u, v, 0.5, 0.55, 0.26, 0.22) || ell(u, v, 0.5, 0.25, 0.15, 0.14) ||
                      ell(u, v, 0.22, 0.5, 0.06, 0.2) || ell(u, v, 0.78, 0.5, 0.06, 0.2) ||
                      ell(u, v, 0.38, 0.82, 0.07, 0.14) || ell(u, v, 0.62, 0.82, 0.07, 0.14);
            in = in && !ell(u, v, 0.45, 0.22, 0.035, 0.035) && !ell(u, v, 0.5, 0.58, 0.08, 0.05);
            // A one-pixel antenna on the head, and stray pixels by the feet.
            if (x >= w / 2 && x < w / 2 + w / 6 && y == w / 10 - (x - w / 2) / 2 + w / 20)
                in = true;
            if ((x == w / 4 && y == w - 3) || (x == 3 * w / 4 && y == w - 4))
                in = true;
            if (in)
                pelmap_setbit(m.get(), x, y);
        }
    return m;
}

// Ends the run when a case's answer is wrong, before anything is timed.
inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark answer wrong: %s\n", what);
        std::exit(1);
    }
}

// Coordinate k of n steps from c0 by d: c0 + round(k d / n), halves away
// from zero.
inline long long path_point(long long c0, long long d, long long n, long long k)
{
    if (n == 0)
        return c0;
    const long long t = 2 * k * std::llabs(d) + n, q = t / (2 * n);
    return d < 0 ? c0 - q : c0 + q;
}

// The casts' anchor: the points from (x0, y0) to (x1, y1) in turn, rounded
// as the library defines them, each tested with hits(x, y); the first k
// that hits, or -1.
template <class Hits> long long cast_by_steps(int x0, int y0, int x1, int y1, Hits hits)
{
    const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    const auto at = [n](long long c0, long long d, long long k) { return path_point(c0, d, n, k); };
    for (long long k = 0; k <= n; ++k)
        if (hits(static_cast<int>(at(x0, dx, k)), static_cast<int>(at(y0, dy, k))))
            return k;
    return -1;
}

// The sweeps' anchor: every position in turn, the cast's points and before
// each diagonal step the corner nearer the exact segment (x first on a
// tie); the cross products fit a long long for paths this short.  The
// first step j that hits, or -1.
template <class Hits> long long sweep_by_steps(int x0, int y0, int x1, int y1, Hits hits)
{
    const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    const auto at = [n](long long c0, long long d, long long k) { return path_point(c0, d, n, k); };
    auto off = [&](long long x, long long y) { return std::llabs(dx * (y - y0) - dy * (x - x0)); };
    long long j = 0, px = x0, py = y0;
    for (long long k = 0; k <= n; ++k) {
        const long long x = at(x0, dx, k), y = at(y0, dy, k);
        if (k > 0 && x != px && y != py) {
            const bool x_first = off(x, py) <= off(px, y);
            if (hits(static_cast<int>(x_first ? x : px), static_cast<int>(x_first ? py : y)))
                return j;
            ++j;
        }
        if (hits(static_cast<int>(x), static_cast<int>(y)))
            return j;
        ++j;
        px = x;
        py = y;
    }
    return -1;
}

} // namespace bench

#endif
