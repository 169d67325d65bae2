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
//
// A sweep walks the same points in the same segments; each point brings
// the corner before it (lib/internal/cast_path.h), so a segment's box also
// covers the point before it, and the corners of the first point in reach
// and of the one after the last are tested where they lie in reach.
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

// The first hit of the cast's points (Corners false) or of the sweep's
// positions (Corners true).
template <bool Corners>
int walk(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1, pelmap_hit_t* hit)
{
    if (!a || !b)
        return fail(PELMAP_ERROR_ARGUMENT);
    const cast_path p(x0, y0, x1, y1);
    // The steps at which b's rectangle meets a's.  A corner takes one
    // coordinate from each of its points, so the corners in reach are
    // those of lo .. hi, even when no point is.
    long long xlo, xhi, ylo, yhi;
    p.x.within(-static_cast<long long>(b->w), a->w, xlo, xhi);
    p.y.within(-static_cast<long long>(b->h), a->h, ylo, yhi);
    const long long lo = xlo > ylo ? xlo : ylo, hi = xhi < yhi ? xhi : yhi;
    const long long stop = Corners ? (hi < p.n ? hi : p.n) + 1 : hi;
    pixel_rect r;
    if (lo >= stop || !r.of(b))
        return 0; // out of reach, or b has no pixel to hit with

    // Segment lengths, longest first.  A segment's test is one overlap of a
    // full box: b's bounding rectangle grown by the segment's extent.  The
    // boxes are made when first needed.
    constexpr long long lengths[] = {256, 32, 4};
    constexpr int levels = 3;
    constexpr long long before = Corners ? 1 : 0; // points before a segment its box covers
    box_mask box[levels];
    long long ex[levels], ey[levels];
    for (int l = 0; l < levels; ++l) {
        ex[l] = extent(p.x.d, p.n, lengths[l] + before);
        ey[l] = extent(p.y.d, p.n, lengths[l] + before);
    }

    // Every point from lo to hi places b within reach of a, so the word
    // loops' overlap test is called straight; a corner is checked first.
    const kernel_table& table = kernels();
    auto hits = [&](long long px, long long py) {
        return table.overlap(a, b, static_cast<int>(px), static_cast<int>(py)) != 0;
    };
    auto reaches = [&](long long px, long long py) {
        return px > -static_cast<long long>(b->w) && px < a->w &&
               py > -static_cast<long long>(b->h) && py < a->h;
    };
    // One overlap test of level l's box for the points k .. k + len - 1
    // (and the one before, for a sweep); true when none can overlap.
    auto clears = [&](int l, long long k, long long len) {
        const long long k0 = k > 0 ? k - before : k;
        const long long xa = p.x.at(k0), xb = p.x.at(k + len - 1);
        const long long ya = p.y.at(k0), yb = p.y.at(k + len - 1);
        return sweep_clear(a, box[l].get(r.w + ex[l], r.h + ey[l]), r, xa < xb ? xa : xb,
                           ya < yb ? ya : yb, xa < xb ? xb : xa, ya < yb ? yb : ya);
    };

    long long found = -1;
    bool at_corner = false;
    // Point i, and for a sweep the corner before it; true on a hit.
    auto step = [&](long long i) {
        if (Corners && i > 0 && p.diagonal(i)) {
            long long cx, cy;
            p.corner(i, cx, cy);
            if (reaches(cx, cy) && hits(cx, cy)) {
                at_corner = true;
                return true;
            }
        }
        return i < hi && hits(p.x.at(i), p.y.at(i));
    };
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
                if (step(i)) {
                    found = i;
                    return;
                }
        }
    };
    search(search, 0, lo, stop);
    if (found < 0)
        return 0;
    return Corners ? p.give_sweep(hit, 0, found, at_corner) : p.give(hit, 0, found);
}

} // namespace

extern "C" int pelmap_cast(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1,
                           pelmap_hit_t* hit)
{
    return walk<false>(a, b, x0, y0, x1, y1, hit);
}

extern "C" int pelmap_sweep(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1,
                            pelmap_hit_t* hit)
{
    return walk<true>(a, b, x0, y0, x1, y1, hit);
}
