// What the benchmark sources share: an owning mask pointer, a mask built
// from a predicate, and the check each case makes of its answer before it
// is timed.
#ifndef PELMAP_BENCH_SUPPORT_H
#define PELMAP_BENCH_SUPPORT_H

#include "pelmap.h"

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
