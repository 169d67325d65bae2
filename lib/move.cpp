// Moving with steps: the platformer's move, pixel by pixel as its
// definition says, with the runs where b cannot reach a's rectangle
// jumped (every step there is free).
#include "pelmap.h"

#include "internal/configuration.h"

#include <climits>

using namespace pelmap::detail;

namespace {

long long clamp_int(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v; }

} // namespace

extern "C" int pelmap_move(const pelmap_t* a, const pelmap_t* b, int* xp, int* yp, int dx, int dy,
                           int step_up)
{
    long long x = *xp, y = *yp;
    const long long aw = a->w, ah = a->h, bw = b->w, bh = b->h;
    auto hits = [&](long long px, long long py) {
        return !clear_of(a, b, px, py) &&
               pelmap_overlap(a, b, static_cast<int>(px), static_cast<int>(py));
    };
    if (hits(x, y))
        return PELMAP_STUCK;
    const long long up = step_up < 0 ? 0 : step_up;
    int sides = 0;
    const long long tx = clamp_int(x + dx), sx = tx > x ? 1 : -1;
    while (x != tx) {
        if (y >= ah || y <= -bh || (sx > 0 ? x >= aw : x <= -bw)) {
            x = tx;
            break;
        }
        if (sx > 0 ? x + 1 <= -bw : x - 1 >= aw) {
            x = sx > 0 ? (tx < -bw ? tx : -bw) : (tx > aw ? tx : aw);
            continue;
        }
        const long long nx = x + sx;
        long long j = 0;
        while (j <= up && y - j >= INT_MIN && hits(nx, y - j))
            ++j;
        if (j > up || y - j < INT_MIN) {
            sides |= sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
            break;
        }
        x = nx;
        y -= j;
    }
    const long long ty = clamp_int(y + dy), sy = ty > y ? 1 : -1;
    while (y != ty) {
        if (x >= aw || x <= -bw || (sy > 0 ? y >= ah : y <= -bh)) {
            y = ty;
            break;
        }
        if (sy > 0 ? y + 1 <= -bh : y - 1 >= ah) {
            y = sy > 0 ? (ty < -bh ? ty : -bh) : (ty > ah ? ty : ah);
            continue;
        }
        if (hits(x, y + sy)) {
            sides |= sy > 0 ? PELMAP_TOUCH_BOTTOM : PELMAP_TOUCH_TOP;
            break;
        }
        y += sy;
    }
    *xp = static_cast<int>(x);
    *yp = static_cast<int>(y);
    return sides;
}
