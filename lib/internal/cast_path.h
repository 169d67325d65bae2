// The points of a cast and the sweep test of the motions: shared by
// pelmap_cast, pelmap_sweep, their world forms and pelmap_move.
//
// A cast from (x0, y0) to (x1, y1) visits p_k = (x0 + round(k (x1 - x0) /
// n), y0 + round(k (y1 - y0) / n)), k = 0 .. n, n = max(|x1 - x0|, |y1 -
// y0|), halves rounded away from zero.  Each coordinate moves monotonically
// with k, so the steps at which it lies in an interval are found by
// bisection.
//
// A sweep visits the same points and, where the step from p_{k-1} to p_k
// is diagonal, one corner between them first: (x_k, y_{k-1}) (x first) or
// (x_{k-1}, y_k) (y first), the one nearer the exact segment, x first when
// both are as near.  Each position is then one pixel from the last in x or
// in y, so a position's index is its distance |x - x0| + |y - y0| from the
// start.  Point k "owns" the corner before it: the walks take corner k,
// then point k.
#ifndef PELMAP_INTERNAL_CAST_PATH_H
#define PELMAP_INTERNAL_CAST_PATH_H

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/int128.h"
#include "internal/memory.h"
#include "pelmap.h"

#include <climits>
#include <cstdint>

namespace pelmap::detail {

// One coordinate of p_k: start + round(k d / n).  n < 2^32 and k <= n, so
// k |d| <= n^2 < 2^64 is exact in unsigned 64 bits.
struct cast_axis {
    long long start, d, n;

    long long at(long long k) const
    {
        if (n == 0)
            return start;
        const std::uint64_t ad = static_cast<std::uint64_t>(d < 0 ? -d : d);
        const std::uint64_t un = static_cast<std::uint64_t>(n);
        const std::uint64_t t = static_cast<std::uint64_t>(k) * ad;
        std::uint64_t q = t / un;
        const std::uint64_t r = t % un;
        if (r >= un - r)
            ++q;
        return d < 0 ? start - static_cast<long long>(q) : start + static_cast<long long>(q);
    }

    // The least k in 0 .. n with pred(at(k)), pred being false then true
    // along k; n + 1 when it never holds.  By bisection: the reference for
    // the closed forms below.
    template <class P> long long first(P&& pred) const
    {
        long long lo = 0, hi = n + 1;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (pred(at(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // The least k in 0 .. n at which the distance moved, round(k |d| / n),
    // is at least v; n + 1 when it never is.  With halves rounded up,
    // round(t) >= v for v >= 1 exactly when 2 t >= 2 v - 1, so k is
    // ceil((2 v - 1) n / (2 |d|)); v is at most |d| < 2^32 by then, and the
    // product passes 64 bits only for paths longer than 2^31.
    long long least_moved(long long v) const
    {
        if (v <= 0)
            return 0;
        const std::uint64_t ad = static_cast<std::uint64_t>(d < 0 ? -d : d);
        if (static_cast<std::uint64_t>(v) > ad)
            return n + 1;
        const std::uint64_t num = 2 * static_cast<std::uint64_t>(v) - 1, den = 2 * ad;
        const std::uint64_t un = static_cast<std::uint64_t>(n);
        if (num < (std::uint64_t{1} << 31) && un < (std::uint64_t{1} << 32))
            return static_cast<long long>((num * un + den - 1) / den);
        const uint128 t = uint128(num) * uint128(un);
        return static_cast<long long>(((t + uint128(den - 1)) / uint128(den)).lo);
    }

    // The steps k in [begin, end) at which lo < at(k) < hi; begin >= end
    // when there are none.
    void within(long long lo, long long hi, long long& begin, long long& end) const
    {
        if (d >= 0) {
            begin = least_moved(lo - start + 1);
            end = least_moved(hi - start);
        } else {
            begin = least_moved(start - hi + 1);
            end = least_moved(start - lo);
        }
    }
};

// The points p_k of a cast, for any int endpoints.
struct cast_path {
    cast_axis x, y;
    long long n;

    cast_path(int x0, int y0, int x1, int y1)
        : x{x0, static_cast<long long>(x1) - x0, 0}, y{y0, static_cast<long long>(y1) - y0, 0}
    {
        const long long ax = x.d < 0 ? -x.d : x.d, ay = y.d < 0 ? -y.d : y.d;
        n = x.n = y.n = ax > ay ? ax : ay;
    }

    // Writes the hit at step k on `body` (0 for a single mask) to *hit, when
    // hit is not null; returns 1, the answer of a cast that hits.
    int give(pelmap_hit_t* hit, std::uint64_t body, long long k) const
    {
        if (!hit)
            return 1;
        hit->body = body;
        hit->step = k;
        hit->x = static_cast<int>(x.at(k));
        hit->y = static_cast<int>(y.at(k));
        hit->has_free = k > 0;
        hit->free_x = k > 0 ? static_cast<int>(x.at(k - 1)) : 0;
        hit->free_y = k > 0 ? static_cast<int>(y.at(k - 1)) : 0;
        return 1;
    }

    // ---- the sweep's positions

    // Whether the step from p_{k-1} to p_k moves on both axes (k >= 1).
    bool diagonal(long long k) const { return x.at(k) != x.at(k - 1) && y.at(k) != y.at(k - 1); }

    // Whether the corner of the diagonal step from p_{k-1} to p_k is taken
    // x first.  Along the major axis M (|dM| = n) the minor one m has moved
    // r = round(i |dm| / n) at i = k - 1 and r + 1 at k; the segment at M =
    // i + 1/2 lies at i |dm| / n + |dm| / 2n, nearer the major-first corner
    // when that is below r + 1/2: c = (2i + 1) |dm| - (2r + 1) n < 0.  With
    // i |dm| = q n + rem, r = q + up, c = 2 rem + |dm| - (2 up + 1) n, which
    // stays below 2^35.  c = 0 (always when |dx| = |dy|) goes x first.
    bool x_first(long long k) const
    {
        const bool x_major = (x.d < 0 ? -x.d : x.d) >= (y.d < 0 ? -y.d : y.d);
        const long long dm = x_major ? y.d : x.d;
        const std::uint64_t ad = static_cast<std::uint64_t>(dm < 0 ? -dm : dm);
        const std::uint64_t un = static_cast<std::uint64_t>(n);
        const std::uint64_t t = static_cast<std::uint64_t>(k - 1) * ad;
        const std::uint64_t rem = t % un;
        const long long up = rem >= un - rem ? 1 : 0;
        const long long c =
            static_cast<long long>(2 * rem + ad) - (2 * up + 1) * static_cast<long long>(un);
        return c == 0 || (c < 0) == x_major;
    }

    // The corner before p_k, for a diagonal step.
    void corner(long long k, long long& cx, long long& cy) const
    {
        if (x_first(k)) {
            cx = x.at(k);
            cy = y.at(k - 1);
        } else {
            cx = x.at(k - 1);
            cy = y.at(k);
        }
    }

    // The index of a position of the sweep.
    long long index(long long px, long long py) const
    {
        const long long ax = px - x.start, ay = py - y.start;
        return (ax < 0 ? -ax : ax) + (ay < 0 ? -ay : ay);
    }

    // Writes the sweep's hit at point k, or at the corner before it, as
    // give does; the free position is the one before it.
    int give_sweep(pelmap_hit_t* hit, std::uint64_t body, long long k, bool at_corner) const
    {
        if (!hit)
            return 1;
        long long hx = x.at(k), hy = y.at(k), fx = 0, fy = 0;
        if (at_corner) {
            fx = x.at(k - 1);
            fy = y.at(k - 1);
            corner(k, hx, hy);
        } else if (k > 0) {
            fx = x.at(k - 1);
            fy = y.at(k - 1);
            if (diagonal(k))
                corner(k, fx, fy);
        }
        hit->body = body;
        hit->step = index(hx, hy);
        hit->x = static_cast<int>(hx);
        hit->y = static_cast<int>(hy);
        hit->has_free = hit->step > 0;
        hit->free_x = static_cast<int>(fx);
        hit->free_y = static_cast<int>(fy);
        return 1;
    }
};

// The rectangle of a mask's set pixels.
struct pixel_rect {
    int x = 0, y = 0, w = 0, h = 0;
    // False, with w = 0, when the mask has no set pixel.
    bool of(const pelmap_t* m)
    {
        if (pelmap_bounding_rect(m, &x, &y, &w, &h))
            return true;
        w = 0;
        return false;
    }
};

// A full mask, made on its first use and kept: in place when its words fit,
// else from the heap.
class box_mask {
public:
    box_mask() = default;
    box_mask(const box_mask&) = delete;
    box_mask& operator=(const box_mask&) = delete;

    // The full w x h mask, made on the first call (later calls give the same
    // one whatever they ask); null when it cannot be made.
    const pelmap_t* get(long long w, long long h)
    {
        if (tried_)
            return m_;
        tried_ = true;
        if (w < 1 || h < 0 || w > INT_MAX || h > INT_MAX)
            return nullptr;
        const long long words = (((w - 1) >> stripe_shift) + 1) * h;
        if (words > in_place_words) {
            heap_.reset(full_box(w, h));
            return m_ = heap_.get();
        }
        m_ = reinterpret_cast<pelmap_t*>(store_);
        m_->w = static_cast<int>(w);
        m_->h = static_cast<int>(h);
        pelmap_fill(m_);
        return m_;
    }

private:
    static constexpr long long in_place_words = 256;
    alignas(pelmap_t) unsigned char store_[sizeof(pelmap_t) + in_place_words * 4];
    mask_owner heap_;
    pelmap_t* m_ = nullptr;
    bool tried_ = false;
};

// Whether b, whose set pixels lie in r, is clear of a at every offset of
// [x0, x1] x [y0, y1]: one overlap test of `box`, a full mask covering r
// swept over those offsets.  False (not known) when there is no box or it
// is smaller than r.w + x1 - x0 by r.h + y1 - y0.
inline bool sweep_clear(const pelmap_t* a, const pelmap_t* box, const pixel_rect& r, long long x0,
                        long long y0, long long x1, long long y1)
{
    if (!box || box->w < r.w + (x1 - x0) || box->h < r.h + (y1 - y0))
        return false;
    const long long x = x0 + r.x, y = y0 + r.y;
    return misses(a, box, x, y) ||
           !pelmap_overlap(a, box, static_cast<int>(x), static_cast<int>(y));
}

} // namespace pelmap::detail

#endif
