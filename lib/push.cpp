// Push-out: the nearest free translation, and the least number of steps
// along a direction that frees b.
//
// The nearest free translation is searched in squares of growing radius
// rho (1, 2, 4, ...): the square's overlap window says at once which of
// its (2 rho + 1)^2 translations overlap, and the best free one within
// distance rho is the answer, since the square holds the whole disc of
// that radius.  The radius never has to exceed the distance to the nearest
// translation that moves b off a's rectangle, which is free.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/configuration.h"

#include <climits>
#include <cstdint>

using namespace pelmap::detail;

namespace {

long long absl(long long v) { return v < 0 ? -v : v; }

// The clear pixel of row j of m nearest to column c (ties to the left), or
// -1 when the row is all set.
long long nearest_clear(const pelmap_t* m, int j, int c)
{
    const int stripes = stripes_of(m->w);
    auto clear = [&](int s) {
        std::uint32_t w = ~m->bits[static_cast<std::size_t>(s) * m->h + j];
        return s == stripes - 1 ? w & tail_mask(m->w) : w;
    };
    const int cs = c >> stripe_shift;
    const unsigned cb = static_cast<unsigned>(c) & stripe_low;
    long long left = -1, right = -1;
    // At or left of c.
    std::uint32_t w = clear(cs) & (cb == 31 ? 0xffffffffu : (2u << cb) - 1u);
    for (int s = cs;;) {
        if (w) {
            left = static_cast<long long>(s) * stripe_bits + highest_bit(w);
            break;
        }
        if (--s < 0)
            break;
        w = clear(s);
    }
    // At or right of c.
    w = clear(cs) & (0xffffffffu << cb);
    for (int s = cs;;) {
        if (w) {
            right = static_cast<long long>(s) * stripe_bits + lowest_bit(w);
            break;
        }
        if (++s >= stripes)
            break;
        w = clear(s);
    }
    if (left < 0)
        return right;
    if (right < 0 || c - left <= right - c)
        return left;
    return right;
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
            if (!clear_of(a, b, x, y) &&
                pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y)))
                continue;
            found = true;
            best = d;
            bx = i;
            by = j;
        }
    if (!found)
        return 0;
    *dx = static_cast<int>(bx);
    *dy = static_cast<int>(by);
    return 1;
}

} // namespace

extern "C" {

int pelmap_push_out(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                    int max_distance, int* dx, int* dy)
{
    if (max_distance < 0)
        return 0;
    if (!pelmap_overlap(a, b, xoffset, yoffset)) {
        *dx = 0;
        *dy = 0;
        return 1;
    }
    // Overlapping, so -b.w < xoffset < a.w and -b.h < yoffset < a.h: the
    // four moves off a's rectangle are at most max(a.w, b.w) and so on.
    const long long xo = xoffset, yo = yoffset, r = max_distance;
    long long bound = absl(a->w - xo);
    bound = absl(xo + b->w) < bound ? absl(xo + b->w) : bound;
    bound = absl(a->h - yo) < bound ? absl(a->h - yo) : bound;
    bound = absl(yo + b->h) < bound ? absl(yo + b->h) : bound;
    bound = r < bound ? r : bound;
    run_list runs;
    if (!runs_of(b, runs))
        return push_out_plain(a, b, xo, yo, r, bound, dx, dy);
    for (long long rho = bound < 1 ? bound : 1;; rho = 2 * rho < bound ? 2 * rho : bound) {
        const long long side = 2 * rho + 1;
        if (side > INT_MAX)
            return push_out_plain(a, b, xo, yo, r, bound, dx, dy);
        pelmap_t* win = pelmap_create(static_cast<int>(side), static_cast<int>(side));
        if (!win || !overlap_window(a, b, runs, xo - rho, yo - rho, win)) {
            pelmap_free(win);
            return push_out_plain(a, b, xo, yo, r, bound, dx, dy);
        }
        const long long limit = rho < r ? rho * rho : r * r;
        bool found = false;
        long long best = 0, bx = 0, by = 0;
        for (long long j = -rho; j <= rho; ++j) {
            if (j * j > limit || (found && j * j >= best))
                continue;
            const long long i = nearest_clear(win, static_cast<int>(j + rho), static_cast<int>(rho));
            if (i < 0)
                continue;
            const long long d = (i - rho) * (i - rho) + j * j;
            if (d > limit || (found && d >= best))
                continue;
            found = true;
            best = d;
            bx = i - rho;
            by = j;
        }
        pelmap_free(win);
        if (found) {
            *dx = static_cast<int>(bx);
            *dy = static_cast<int>(by);
            return 1;
        }
        if (rho >= bound)
            return 0;
    }
}

int pelmap_push_out_along(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int dx,
                          int dy, int max_steps)
{
    // Once b's rectangle has left a's it never comes back, so the loop ends
    // after at most about max(a.w + b.w, a.h + b.h) steps whatever max_steps.
    for (long long k = 0; k <= max_steps; ++k) {
        const long long x = xoffset + k * dx, y = yoffset + k * dy;
        if (clear_of(a, b, x, y) || !pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y)))
            return static_cast<int>(k);
        if (dx == 0 && dy == 0)
            return -1;
    }
    return -1;
}

} // extern "C"
