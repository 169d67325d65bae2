// Casts: the first point of a straight path where b overlaps a.
//
// The points are those of stepping the path one by one; the speed comes
// from asking about many points at once.  First the path is cut to the
// points where b's rectangle meets a's (each coordinate moves monotonically
// with k, so that is one interval, found by bisection).  Then it is taken
// in segments of `coarse` points: b swept over a segment lies inside b
// dilated by the segment's extent, a mask made once per call, so one
// overlap test of that mask clears the whole segment.  A segment that does
// not clear is taken again in segments of `fine` points, and a fine segment
// that does not clear is stepped point by point.
#include "pelmap.h"

#include "internal/configuration.h"

#include <climits>
#include <cstdint>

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

struct mask_owner {
    pelmap_t* m = nullptr;
    ~mask_owner() { pelmap_free(m); }
};

// b dilated to cover every placement (x + i, y + j), 0 <= i <= ex, 0 <= j <=
// ey, when placed at (x, y); NULL when it cannot be made.
pelmap_t* swept(const pelmap_t* b, long long ex, long long ey)
{
    if (static_cast<long long>(b->w) + ex > INT_MAX || static_cast<long long>(b->h) + ey > INT_MAX)
        return nullptr;
    mask_owner box{pelmap_create(static_cast<int>(ex + 1), static_cast<int>(ey + 1))};
    if (!box.m)
        return nullptr;
    pelmap_fill(box.m);
    run_list runs;
    if (!runs_of(box.m, runs))
        return nullptr;
    pelmap_t* m = pelmap_create(static_cast<int>(b->w + ex), static_cast<int>(b->h + ey));
    if (m && !overlap_window(b, box.m, runs, -ex, -ey, m)) {
        pelmap_free(m);
        return nullptr;
    }
    return m;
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
    inside(p.n, dx, [&](long long k) { return p.x(k); }, a->w, b->w, xlo, xhi);
    inside(p.n, dy, [&](long long k) { return p.y(k); }, a->h, b->h, ylo, yhi);
    const long long lo = xlo > ylo ? xlo : ylo, hi = xhi < yhi ? xhi : yhi;

    auto hits = [&](long long k) {
        return pelmap_overlap(a, b, static_cast<int>(p.x(k)), static_cast<int>(p.y(k))) != 0;
    };
    // One overlap test of `sweep` for the points k .. k + len - 1; true
    // when none of them can overlap.
    auto clears = [&](const pelmap_t* sweep, long long k, long long len, long long ex,
                      long long ey) {
        if (!sweep)
            return false;
        const long long xa = p.x(k), xb = p.x(k + len - 1);
        const long long ya = p.y(k), yb = p.y(k + len - 1);
        const long long mx = xa < xb ? xa : xb, my = ya < yb ? ya : yb;
        if ((xa < xb ? xb - xa : xa - xb) > ex || (ya < yb ? yb - ya : ya - yb) > ey)
            return false;
        return !pelmap_overlap(a, sweep, static_cast<int>(mx), static_cast<int>(my));
    };

    constexpr long long coarse = 64, fine = 8;
    long long found = -1;
    if (hi - lo <= 2 * fine) {
        for (long long k = lo; k < hi && found < 0; ++k)
            if (hits(k))
                found = k;
    } else {
        const long long cx = extent(dx, p.n, coarse), cy = extent(dy, p.n, coarse);
        const long long fx = extent(dx, p.n, fine), fy = extent(dy, p.n, fine);
        mask_owner big{swept(b, cx, cy)}, small{swept(b, fx, fy)};
        for (long long k = lo; k < hi && found < 0; k += coarse) {
            const long long end = k + coarse < hi ? k + coarse : hi;
            if (clears(big.m, k, end - k, cx, cy))
                continue;
            for (long long f = k; f < end && found < 0; f += fine) {
                const long long fend = f + fine < end ? f + fine : end;
                if (clears(small.m, f, fend - f, fx, fy))
                    continue;
                for (long long i = f; i < fend; ++i)
                    if (hits(i)) {
                        found = i;
                        break;
                    }
            }
        }
    }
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
