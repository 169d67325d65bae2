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

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/dispatch.h"
#include "internal/memory.h"

#include <climits>
#include <cstdint>
#include <cstring>

using namespace pelmap::detail;

namespace {

struct path {
    long long x0, y0, dx, dy, n;

    // x0 + round(k dx / n), half away from zero.  k |dx| <= n^2 < 2^64.
    static long long coord(long long c0, long long d, long long n, long long k)
    {
        if (n == 0)
            return c0;
        const std::uint64_t ad = static_cast<std::uint64_t>(d < 0 ? -d : d);
        const std::uint64_t un = static_cast<std::uint64_t>(n);
        const std::uint64_t t = static_cast<std::uint64_t>(k) * ad;
        std::uint64_t q = t / un;
        const std::uint64_t r = t % un;
        if (r >= un - r)
            ++q;
        return d < 0 ? c0 - static_cast<long long>(q) : c0 + static_cast<long long>(q);
    }
    long long x(long long k) const { return coord(x0, dx, n, k); }
    long long y(long long k) const { return coord(y0, dy, n, k); }
};

// The least k in [0, n + 1) with pred(k), pred monotone (false, then true).
template <class P> long long least(long long n, P&& pred)
{
    long long lo = 0, hi = n + 1;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The k in [lo, hi) where coordinate c(k) lies in (-sb, sa).
template <class C>
void inside(long long n, long long d, C&& c, long long sa, long long sb, long long& lo,
            long long& hi)
{
    if (d >= 0) {
        lo = least(n, [&](long long k) { return c(k) > -sb; });
        hi = least(n, [&](long long k) { return c(k) >= sa; });
    } else {
        lo = least(n, [&](long long k) { return c(k) < sa; });
        hi = least(n, [&](long long k) { return c(k) <= -sb; });
    }
}

// The widest extent in x (or y) of `len` consecutive points of the path.
long long extent(long long d, long long n, long long len)
{
    const long long ad = d < 0 ? -d : d;
    const long long e = n == 0 ? 0 : (len - 1) * ad / n + 1;
    return e < len - 1 ? e : len - 1;
}

} // namespace

extern "C" long long pelmap_cast(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1,
                                 int y1, int* x, int* y, int* free_x, int* free_y)
{
    const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const path p{x0, y0, dx, dy, adx > ady ? adx : ady};
    long long xlo, xhi, ylo, yhi;
    inside(
        p.n, dx, [&](long long k) { return p.x(k); }, a->w, b->w, xlo, xhi);
    inside(
        p.n, dy, [&](long long k) { return p.y(k); }, a->h, b->h, ylo, yhi);
    const long long lo = xlo > ylo ? xlo : ylo, hi = xhi < yhi ? xhi : yhi;

    // Segment lengths, longest first.  A segment's test is one overlap of a
    // full box: b's bounding rectangle grown by the segment's extent.  The
    // boxes are made when first needed.
    constexpr long long lengths[] = {256, 32, 4};
    constexpr int levels = 3;
    int bx = 0, by = 0, bw = 0, bh = 0;
    if (lo < hi && !pelmap_bounding_rect(b, &bx, &by, &bw, &bh))
        return -1; // b has no pixel to hit with
    mask_owner box[levels];
    bool tried[levels] = {false, false, false};
    long long ex[levels], ey[levels];
    for (int l = 0; l < levels; ++l) {
        ex[l] = extent(dx, p.n, lengths[l]);
        ey[l] = extent(dy, p.n, lengths[l]);
    }
    auto box_of = [&](int l) -> const pelmap_t* {
        if (!tried[l]) {
            tried[l] = true;
            box[l].reset(full_box(bw + ex[l], bh + ey[l]));
        }
        return box[l].get();
    };

    // Every point from lo to hi places b within reach of a, so the word
    // loops' overlap test is called straight.
    const kernel_table& table = kernels();
    auto hits = [&](long long k) {
        return table.overlap(a, b, static_cast<int>(p.x(k)), static_cast<int>(p.y(k))) != 0;
    };
    // One overlap test of `sweep` for the points k .. k + len - 1; true
    // when none of them can overlap.
    auto clears = [&](const pelmap_t* sweep, long long k, long long len, long long ex,
                      long long ey) {
        if (!sweep)
            return false;
        const long long xa = p.x(k), xb = p.x(k + len - 1);
        const long long ya = p.y(k), yb = p.y(k + len - 1);
        const long long mx = (xa < xb ? xa : xb) + bx, my = (ya < yb ? ya : yb) + by;
        if ((xa < xb ? xb - xa : xa - xb) > ex || (ya < yb ? yb - ya : ya - yb) > ey)
            return false;
        return misses(a, sweep, mx, my) ||
               !pelmap_overlap(a, sweep, static_cast<int>(mx), static_cast<int>(my));
    };

    long long found = -1;
    // The first hit in [k0, k1), taken in segments of level l.
    auto search = [&](auto&& self, int l, long long k0, long long k1) -> void {
        for (long long k = k0; k < k1 && found < 0; k += lengths[l]) {
            const long long end = k + lengths[l] < k1 ? k + lengths[l] : k1;
            if (end - k > 2 && clears(box_of(l), k, end - k, ex[l], ey[l]))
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
    if (found < 0)
        return -1;
    if (x)
        *x = static_cast<int>(p.x(found));
    if (y)
        *y = static_cast<int>(p.y(found));
    if (found > 0) {
        if (free_x)
            *free_x = static_cast<int>(p.x(found - 1));
        if (free_y)
            *free_y = static_cast<int>(p.y(found - 1));
    }
    return found;
}
