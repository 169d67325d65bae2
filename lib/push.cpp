// Push-out: the nearest free translation, and the least number of steps
// along a direction that frees b.
//
// The nearest free translation is searched for in discs of growing radius,
// 8, 16, 32, ... up to the limit: a disc that holds a free translation
// holds the answer, as every translation nearer than its radius has been
// asked about, so the work follows the answer's distance and not the
// limit.  A disc is a square window of the placement map around (xoffset,
// yoffset) (configuration.h: a few word walks per run of b over the
// window), whose rows are read in order of |dy| for the clear bit nearest
// the centre on either side, within the distance that could still beat the
// best so far: no candidate is asked about alone.  No answer lies farther
// than the nearest translation that moves b off a's rectangle, which is
// free, so no window is wider than that.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/error.h"
#include "internal/memory.h"
#include "internal/runs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

using namespace pelmap::detail;

namespace {

long long absl(long long v) { return v < 0 ? -v : v; }

// The lowest and highest set bit of a non-zero 64-bit word.
long long low_bit64(std::uint64_t v)
{
    const auto low = static_cast<std::uint32_t>(v);
    return low ? lowest_bit(low) : 32 + lowest_bit(static_cast<std::uint32_t>(v >> 32));
}
long long high_bit64(std::uint64_t v)
{
    const auto high = static_cast<std::uint32_t>(v >> 32);
    return high ? 32 + highest_bit(high) : highest_bit(static_cast<std::uint32_t>(v));
}

// The answer (bx, by) to the outputs that were given.
int give(long long bx, long long by, int* dx, int* dy)
{
    if (dx)
        *dx = static_cast<int>(bx);
    if (dy)
        *dy = static_cast<int>(by);
    return 1;
}

// The plain search, for when the windows cannot be allocated: every
// translation of the square, with the overlap test.
int push_out_plain(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo, long long r,
                   long long bound, int* dx, int* dy)
{
    bool found = false;
    long long best = 0, bx = 0, by = 0;
    for (long long j = -bound; j <= bound; ++j)
        for (long long i = -bound; i <= bound; ++i) {
            const long long d = i * i + j * j;
            if (d > r * r || (found && d >= best))
                continue;
            const long long x = xo + i, y = yo + j;
            if (!misses(a, b, x, y) &&
                pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y)))
                continue;
            found = true;
            best = d;
            bx = i;
            by = j;
        }
    return found ? give(bx, by, dx, dy) : 0;
}

// The farthest any answer can lie for b overlapping a at (xo, yo): the
// nearest of the four moves off a's rectangle (each free), or r.
// Overlapping, so -b.w < xo < a.w and -b.h < yo < a.h: each move is at most
// max(a.w, b.w) and so on.
long long search_bound(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo,
                       long long r)
{
    long long bound = absl(a->w - xo);
    bound = absl(xo + b->w) < bound ? absl(xo + b->w) : bound;
    bound = absl(a->h - yo) < bound ? absl(a->h - yo) : bound;
    bound = absl(yo + b->h) < bound ? absl(yo + b->h) : bound;
    return r < bound ? r : bound;
}

// The candidates of a disc of radius rr as a window of the placement map:
// bits(j, c) is 64 bits of row j (dy = j - rr) from bit c on (a multiple of
// 64), bit i set when dx = c + i - rr overlaps; bits past the side are
// clear.
class window_disc {
public:
    window_disc(const pelmap_t* a, const pelmap_t* b, const run_list& runs, long long xo,
                long long yo, long long rr)
    {
        const long long side = 2 * rr + 1;
        if (side > INT_MAX)
            return;
        win_.reset(pelmap_create(static_cast<int>(side), static_cast<int>(side)));
        if (win_.get() && !overlap_window(a, b, runs, xo - rr, yo - rr, win_.get()))
            win_.reset(nullptr);
    }
    bool ok() const { return win_.get() != nullptr; }
    std::uint64_t bits(long long j, long long c)
    {
        const pelmap_t* w = win_.get();
        const long long s = c >> stripe_shift, stripes = stripes_of(w->w);
        auto word = [&](long long i) -> std::uint64_t {
            return i < stripes ? w->bits[static_cast<std::size_t>(i) * w->h + j] : 0u;
        };
        return word(s) | word(s + 1) << 32; // c is a multiple of 64
    }

private:
    mask_owner win_;
};

// The free candidate of a disc of radius rr nearest the centre, rows in
// order of |dy|, the nearest free bit of each row on either side: 1 with it,
// 0 with none.  No candidate lies beyond rr * rr.
int nearest_free(window_disc& disc, long long rr, long long& bx, long long& by)
{
    bool found = false;
    long long best = rr * rr, m = rr;
    for (long long step = 0; step <= 2 * rr; ++step) {
        const long long j = step & 1 ? -(step + 1) / 2 : step / 2; // 0, -1, 1, -2, 2, ...
        if (j * j > best)
            break; // |j| only grows
        while (m * m > best - j * j)
            --m; // and best only shrinks, so m only shrinks
        const long long row = j + rr, lo = rr - m, hi = rr + m;
        // Leftwards from the centre, then rightwards: the first clear bit.
        long long left = lo - 1, right = hi + 1;
        for (long long w = rr >> 6; w >= lo >> 6 && left < lo; --w) {
            std::uint64_t v = ~disc.bits(row, w << 6);
            const long long base = w << 6;
            if (rr - base < 63)
                v &= (std::uint64_t{2} << (rr - base)) - 1u;
            if (lo > base)
                v &= ~std::uint64_t{0} << (lo - base);
            if (v)
                left = base + high_bit64(v);
        }
        for (long long w = rr >> 6; w <= hi >> 6 && right > hi; ++w) {
            std::uint64_t v = ~disc.bits(row, w << 6);
            const long long base = w << 6;
            if (rr > base)
                v &= ~std::uint64_t{0} << (rr - base);
            if (hi - base < 63)
                v &= (std::uint64_t{2} << (hi - base)) - 1u;
            if (v)
                right = base + low_bit64(v);
        }
        const long long kl = rr - left, kr = right - rr;
        if (kl > m && kr > m)
            continue;
        const long long i = kl <= kr ? -kl : kr; // the left one on a tie
        const long long d2 = i * i + j * j;
        if (!found || d2 < best || (d2 == best && (j < by || (j == by && i < bx)))) {
            found = true;
            best = d2;
            bx = i;
            by = j;
        }
    }
    return found ? 1 : 0;
}

constexpr long long first_radius = 8;

// The nearest free translation for b overlapping a at (xo, yo), in discs
// of growing radius: 1 with it, 0 with none within r, -1 when the working
// memory cannot be had.
int push_search(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo, long long r,
                long long& bx, long long& by)
{
    run_list runs;
    if (!runs_of(b, runs))
        return -1;
    for (long long radius = first_radius;; radius *= 2) {
        const long long rr = radius < r ? radius : r;
        // A disc that reaches the clearance always holds a free translation.
        const long long bound = search_bound(a, b, xo, yo, rr);
        window_disc disc(a, b, runs, xo, yo, bound);
        if (!disc.ok())
            return -1;
        const int found = nearest_free(disc, bound, bx, by);
        if (found || rr == r)
            return found;
    }
}

} // namespace

extern "C" {

int pelmap_push_out(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                    int max_distance, int* dx, int* dy)
{
    if (!a || !b || max_distance < 0)
        return fail(PELMAP_ERROR_ARGUMENT);
    if (!pelmap_overlap(a, b, xoffset, yoffset))
        return give(0, 0, dx, dy);
    const long long xo = xoffset, yo = yoffset, r = max_distance;
    long long bx = 0, by = 0;
    const int found = push_search(a, b, xo, yo, r, bx, by);
    if (found < 0)
        return push_out_plain(a, b, xo, yo, r, search_bound(a, b, xo, yo, r), dx, dy);
    return found ? give(bx, by, dx, dy) : 0;
}

int pelmap_push_out_along(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int dx,
                          int dy, int max_steps, int* steps)
{
    if (!a || !b || max_steps < 0)
        return fail(PELMAP_ERROR_ARGUMENT);
    // Once b's rectangle has left a's it never comes back, so the loop ends
    // after at most about max(a.w + b.w, a.h + b.h) steps whatever max_steps.
    for (long long k = 0; k <= max_steps; ++k) {
        const long long x = xoffset + k * dx, y = yoffset + k * dy;
        if (misses(a, b, x, y) || !pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y))) {
            if (steps)
                *steps = static_cast<int>(k);
            return 1;
        }
        if (dx == 0 && dy == 0)
            return 0;
    }
    return 0;
}

} // extern "C"
