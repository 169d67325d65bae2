// What the benchmark sources share: an owning mask pointer, a mask built
// from a predicate, and the check each case makes of its answer before it
// is timed.
#ifndef PELMAP_BENCH_SUPPORT_H
#define PELMAP_BENCH_SUPPORT_H

#include "pelmap.h"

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

} // namespace bench

#endif
