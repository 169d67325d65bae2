// The convex hull of the set pixels, as the hull of their unit squares.
//
// Only the leftmost and rightmost set pixel of each row can put a corner on
// the hull, so the stripes are read from either side until every row has
// its two ends, and each lattice line y then offers two
// candidate corners: the least left end and the greatest right end of the
// rows y - 1 and y.  The candidates come sorted by (y, x), so the monotone
// chain builds the hull in one pass with no sort.  Cost: O(words) to find
// the row ends, at worst (fewer when rows end early), and O(h) after that;
// memory O(h).
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"
#include "internal/memory.h"
#include "internal/runs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelmap::detail;

namespace {

struct point {
    long long x, y;
};

// (a - o) x (b - o); coordinates lie in [0, 2^31], so each product is
// below 2^62 and the difference fits.
long long cross(const point& o, const point& a, const point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The first and last set column of every row (-1 for an empty row), one
// stripe at a time from either side, each walk over a stripe's words in
// memory order and stopping once every row has its end.
bool row_ends(const pelmap_t* m, array<long long>& first, array<long long>& last)
{
    const std::size_t h = static_cast<std::size_t>(m->h);
    if (!first.reserve(h ? h : 1) || !last.reserve(h ? h : 1))
        return false;
    first.set_size(h);
    last.set_size(h);
    for (std::size_t y = 0; y < h; ++y)
        first[y] = last[y] = -1;
    const int stripes = stripes_of(m->w);
    std::size_t open = h;
    for (int s = 0; s < stripes && open; ++s) {
        const std::uint32_t* col = m->bits + static_cast<std::size_t>(s) * h;
        for (std::size_t y = 0; y < h; ++y)
            if (col[y] && first[y] < 0) {
                first[y] = 32LL * s + lowest_bit(col[y]);
                --open;
            }
    }
    open = h;
    for (std::size_t y = 0; y < h; ++y)
        open -= first[y] < 0; // empty rows have no last column either
    for (int s = stripes - 1; s >= 0 && open; --s) {
        const std::uint32_t* col = m->bits + static_cast<std::size_t>(s) * h;
        for (std::size_t y = 0; y < h; ++y)
            if (col[y] && last[y] < 0) {
                last[y] = 32LL * s + highest_bit(col[y]);
                --open;
            }
    }
    return true;
}

// The hull's vertices into `hull` (h + 1 lines, two candidates each);
// false when memory runs out.
bool hull_of(const pelmap_t* m, array<point>& hull)
{
    array<point> cand;
    array<long long> firsts, lasts;
    if (!cand.reserve(2 * static_cast<std::size_t>(m->h) + 2) || !row_ends(m, firsts, lasts))
        return false;
    bool above = false; // row y - 1 has set pixels
    long long a0 = 0, a1 = 0;
    for (long long y = 0; y <= m->h; ++y) {
        const bool here = y < m->h && firsts[static_cast<std::size_t>(y)] >= 0;
        const long long f = here ? firsts[static_cast<std::size_t>(y)] : 0;
        const long long l = here ? lasts[static_cast<std::size_t>(y)] : 0;
        if (!here && !above) {
            above = false;
            continue;
        }
        long long lo = here ? f : a0, hi = here ? l + 1 : a1;
        if (above) {
            lo = a0 < lo ? a0 : lo;
            hi = a1 > hi ? a1 : hi;
        }
        cand.push_reserved(point{lo, y});
        cand.push_reserved(point{hi, y});
        above = here;
        a0 = f;
        a1 = l + 1;
    }
    if (cand.size() == 0)
        return true;
    // Monotone chain over (y, x) order: one side going down, the other
    // coming back up; collinear points are dropped.
    if (!hull.reserve(2 * cand.size() + 1))
        return false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < cand.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], cand[i]) >= 0)
            --k;
        hull[k++] = cand[i];
    }
    for (std::size_t i = cand.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], cand[i]) >= 0)
            --k;
        hull[k++] = cand[i];
    }
    hull.set_size(k - 1); // the last point is the first again
    return true;
}

// The first `count` vertices as x, y pairs.  The chain starts at the least
// candidate in (y, x) order, the topmost and then leftmost vertex, and turns
// with a negative cross product in y-down coordinates: counter-clockwise on
// screen.
void write(const array<point>& hull, std::size_t count, int* xy)
{
    for (std::size_t i = 0; i < count; ++i) {
        const point& p = hull[i];
        xy[2 * i] = static_cast<int>(p.x);
        xy[2 * i + 1] = static_cast<int>(p.y);
    }
}

} // namespace

extern "C" {

long long pelmap_convex_hull(const pelmap_t* m, int* xy, size_t capacity)
{
    if (!m)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    array<point> hull;
    if (!hull_of(m, hull))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    if (xy)
        write(hull, hull.size() < capacity ? hull.size() : capacity, xy);
    return static_cast<long long>(hull.size());
}

long long pelmap_convex_hull_alloc(const pelmap_t* m, int** xy)
{
    if (xy)
        *xy = nullptr;
    if (!m)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    array<point> hull;
    if (!hull_of(m, hull))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    if (hull.size() == 0 || !xy)
        return static_cast<long long>(hull.size());
    if (hull.size() > SIZE_MAX / (2 * sizeof(int)))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    int* out = static_cast<int*>(std::malloc(2 * hull.size() * sizeof(int)));
    if (!out)
        return fail<long long>(PELMAP_ERROR_MEMORY);
    write(hull, hull.size(), out);
    *xy = out;
    return static_cast<long long>(hull.size());
}

} // extern "C"
