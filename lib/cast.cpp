// Casts: the first point of a straight path where b overlaps a.
//
// The points are those of stepping the path one by one; the speed comes
// from asking about many points at once.  First the path is cut to the
// points where b's rectangle meets a's (each coordinate moves monotonically
// with k, so that is one interval, found by bisection).  Then it is taken
// in segments of 256 points: b over a segment lies inside b's bounding
// rectangle grown by the segment's extent, so one overlap test of a full
// box that size clears the whole segment.  A segment that does not clear is
// taken again in segments of 32, then of 4 points, and one of 4 that does
// not clear is stepped point by point.
#include "pelmap.h"

#include "internal/cast_path.h"
#include "internal/configuration.h"
#include "internal/dispatch.h"
#include "internal/error.h"

#include <cstdint>

using namespace pelmap::detail;

namespace {

// The widest extent in x (or y) of `len` consecutive points of the path.
long long extent(long long d, long long n, long long len)
{
    const long long ad = d < 0 ? -d : d;
    const long long e = n == 0 ? 0 : (len - 1) * ad / n + 1;
    return e < len - 1 ? e : len - 1;
}

} // namespace

extern "C" int pelmap_cast(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1,
                           pelmap_hit_t* hit)
{
    if (!a || !b)
        return fail(PELMAP_ERROR_ARGUMENT);
    const cast_path p(x0, y0, x1, y1);
    // The steps at which b's rectangle meets a's.
    long long xlo, xhi, ylo, yhi;
    p.x.within(-static_cast<long long>(b->w), a->w, xlo, xhi);
    p.y.within(-static_cast<long long>(b->h), a->h, ylo, yhi);
    const long long lo = xlo > ylo ? xlo : ylo, hi = xhi < yhi ? xhi : yhi;
    pixel_rect r;
    if (lo >= hi || !r.of(b))
        return 0; // out of reach, or b has no pixel to hit with

    // Segment lengths, longest first.  A segment's test is one overlap of a
    // full box: b's bounding rectangle grown by the segment's extent.  The
    // boxes are made when first needed.
    constexpr long long lengths[] = {256, 32, 4};
    constexpr int levels = 3;
    box_mask box[levels];
    long long ex[levels], ey[levels];
    for (int l = 0; l < levels; ++l) {
        ex[l] = extent(p.x.d, p.n, lengths[l]);
        ey[l] = extent(p.y.d, p.n, lengths[l]);
    }

    // Every point from lo to hi places b within reach of a, so the word
    // loops' overlap test is called straight.
    const kernel_table& table = kernels();
    auto hits = [&](long long k) {
        return table.overlap(a, b, static_cast<int>(p.x.at(k)), static_cast<int>(p.y.at(k))) != 0;
    };
    // One overlap test of level l's box for the points k .. k + len - 1;
    // true when none of them can overlap.
    auto clears = [&](int l, long long k, long long len) {
        const long long xa = p.x.at(k), xb = p.x.at(k + len - 1);
        const long long ya = p.y.at(k), yb = p.y.at(k + len - 1);
        return sweep_clear(a, box[l].get(r.w + ex[l], r.h + ey[l]), r, xa < xb ? xa : xb,
                           ya < yb ? ya : yb, xa < xb ? xb : xa, ya < yb ? yb : ya);
    };

    long long found = -1;
    // The first hit in [k0, k1), taken in segments of level l.
    auto search = [&](auto&& self, int l, long long k0, long long k1) -> void {
        for (long long k = k0; k < k1 && found < 0; k += lengths[l]) {
            const long long end = k + lengths[l] < k1 ? k + lengths[l] : k1;
            if (end - k > 2 && clears(l, k, end - k))
                continue;
            if (l + 1 < levels) {
                self(self, l + 1, k, end);
                continue;
            }
            for (long long i = k; i < end; ++i)
                if (hits(i)) {
                    found = i;
                    return;
                }
        }
    };
    search(search, 0, lo, hi);
    return found < 0 ? 0 : p.give(hit, 0, found);
}
