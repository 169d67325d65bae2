// Contact: the common pixels of b placed on a, their centroid, and the
// normal, the overlap area's gradient with respect to b's offset, negated
// and made unit.  Everything is counted in integers; the only floating
// point is one division per centroid coordinate and the normal's square
// root and divisions, all correctly rounded in IEEE double.
#include "pelmap.h"

#define PELMAP_KERNEL_NS response
#include "internal/bits.h"
#include "internal/error.h"
#include "internal/int128.h"
#include "internal/walks.h"

#include <climits>
#include <cmath>
#include <cstdint>

using namespace pelmap::detail;
using pelmap::detail::response::for_each_common_word;

namespace {

// The mean (sum + n * shift) / n as q + r / n, with q and r the integer
// quotient and remainder; sum / n < 2^63.  The coordinate sums can pass
// 2^64.
double mean(uint128 sum, std::uint64_t n, long long shift)
{
    uint128 q, r;
    uint128::divide(sum, n, q, r);
    return static_cast<double>(static_cast<long long>(q.lo) + shift) +
           static_cast<double>(r.lo) / static_cast<double>(n);
}

// Sum of the bit indices of the set bits of v.
std::uint64_t index_sum(std::uint32_t v)
{
    return popcount_portable(v & 0xaaaaaaaau) + 2u * popcount_portable(v & 0xccccccccu) +
           4u * popcount_portable(v & 0xf0f0f0f0u) + 8u * popcount_portable(v & 0xff00ff00u) +
           16u * popcount_portable(v & 0xffff0000u);
}

struct moments {
    std::uint64_t count = 0;
    uint128 sx, sy; // in the coordinates of the plan's dst
};

std::uint64_t area64(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo)
{
    stripe_plan p;
    if (xo < INT_MIN || xo > INT_MAX || yo < INT_MIN || yo > INT_MAX ||
        misses(a, b, static_cast<int>(xo), static_cast<int>(yo)) ||
        !plan_query(a, b, static_cast<int>(xo), static_cast<int>(yo), p))
        return 0;
    std::uint64_t n = 0;
    for_each_common_word(p,
                         [&](std::uint32_t w, long long, long long) { n += popcount_portable(w); });
    return n;
}

} // namespace

extern "C" int pelmap_contact(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                              pelmap_contact_t* c)
{
    if (!a || !b)
        return fail(PELMAP_ERROR_ARGUMENT);
    stripe_plan p;
    if (misses(a, b, xoffset, yoffset) || !plan_query(a, b, xoffset, yoffset, p))
        return 0;
    moments m;
    for_each_common_word(p, [&](std::uint32_t w, long long column, long long row) {
        if (!w)
            return;
        const std::uint64_t k = popcount_portable(w);
        m.count += k;
        m.sx += static_cast<std::uint64_t>(column) * k + index_sum(w);
        m.sy += static_cast<std::uint64_t>(row) * k;
    });
    if (m.count == 0)
        return 0;
    if (!c)
        return 1;
    c->count = static_cast<long long>(m.count);
    // After an exchange of masks the positions are in b's coordinates; the
    // caller's are (dx, dy) further.
    c->x = mean(m.sx, m.count, p.dx);
    c->y = mean(m.sy, m.count, p.dy);
    const long long xo = xoffset, yo = yoffset;
    const long long gx =
        static_cast<long long>(area64(a, b, xo + 1, yo) - area64(a, b, xo - 1, yo));
    const long long gy =
        static_cast<long long>(area64(a, b, xo, yo + 1) - area64(a, b, xo, yo - 1));
    c->nx = 0;
    c->ny = 0;
    if (gx != 0 || gy != 0) {
        const double fx = static_cast<double>(gx), fy = static_cast<double>(gy);
        const double len = std::sqrt(fx * fx + fy * fy);
        // A zero component is +0, not -0.
        c->nx = gx == 0 ? 0.0 : -fx / len;
        c->ny = gy == 0 ? 0.0 : -fy / len;
    }
    return 1;
}
