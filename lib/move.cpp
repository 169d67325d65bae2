// Moving with steps: the platformer's move, pixel by pixel as its
// definition says.  The horizontal steps go to the walk of the word loops,
// which tests a step's raises two at a time in one pass over b's rows while
// b and its first raise lie inside a; a step nearer a's edges asks the word
// loops for its column of raises in one call.  Two kinds of jumps pass over
// steps that are all free: runs where b cannot reach a's rectangle, and
// runs of 16 or 4 steps in a straight line whose box (b's bounding
// rectangle stretched over them) holds no pixel of a, one overlap test of a
// full box for all of them.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/dispatch.h"
#include "internal/memory.h"

#include <climits>
#include <cstdint>

using namespace pelmap::detail;

namespace {

long long clamp_int(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v; }

// A full box: in place when its words fit, else from the heap.
class box_mask {
public:
    box_mask() = default;
    box_mask(const box_mask&) = delete;
    box_mask& operator=(const box_mask&) = delete;

    // The box w x h, made once; null when it cannot be made.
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

} // namespace

extern "C" int pelmap_move(const pelmap_t* a, const pelmap_t* b, int* xp, int* yp, int dx, int dy,
                           int step_up)
{
    long long x = *xp, y = *yp;
    const long long aw = a->w, ah = a->h, bw = b->w, bh = b->h;
    const kernel_table& k = kernels();
    // The overlap test of the word loops in use, straight: misses() has
    // answered every placement that misses.
    auto hits = [&](long long px, long long py) {
        return !misses(a, b, px, py) && k.overlap(a, b, static_cast<int>(px), static_cast<int>(py));
    };
    if (hits(x, y))
        return PELMAP_STUCK;
    // b's bounding rectangle, for the boxes; found when first needed.
    int rx = 0, ry = 0, rw = 0, rh = 0;
    bool bounded = false;
    // Boxes over 16 and 4 steps, made when needed: [axis][length].
    constexpr long long run_len[2] = {16, 4};
    box_mask boxes[2][2];
    // The steps from (px, py) by (ux, uy) * 1 .. len are all free.
    auto run_free = [&](long long px, long long py, long long ux, long long uy, int level) {
        if (!bounded) {
            bounded = true;
            if (!pelmap_bounding_rect(b, &rx, &ry, &rw, &rh))
                rw = 0; // no pixel: every step is free
        }
        if (rw == 0)
            return true;
        const long long len = run_len[level];
        const pelmap_t* box =
            boxes[uy != 0][level].get(rw + (ux != 0 ? len - 1 : 0), rh + (uy != 0 ? len - 1 : 0));
        if (!box)
            return false;
        const long long bx = px + rx + (ux > 0 ? 1 : ux < 0 ? -len : 0);
        const long long by = py + ry + (uy > 0 ? 1 : uy < 0 ? -len : 0);
        return misses(a, box, bx, by) ||
               !pelmap_overlap(a, box, static_cast<int>(bx), static_cast<int>(by));
    };
    const long long up = step_up < 0 ? 0 : step_up;
    int sides = 0;
    // Boxes are tried after `wait` free level steps in a row; each box that
    // fails doubles the wait, so climbing a slope costs next to nothing.
    constexpr int first_wait = 8;
    int streak = 0, wait = first_wait;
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
        const long long left = tx > x ? tx - x : x - tx;
        if (streak >= wait && left >= run_len[1]) {
            if (left >= run_len[0] && run_free(x, y, sx, 0, 0)) {
                x += sx * run_len[0];
                wait = first_wait;
                continue;
            }
            if (run_free(x, y, sx, 0, 1)) {
                x += sx * run_len[1];
                wait = first_wait;
                continue;
            }
            streak = 0;
            wait = wait < 64 ? 2 * wait : wait;
        }
        {
            int ix = static_cast<int>(x), iy = static_cast<int>(y), blocked = 0;
            const int n = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
            const int done = k.walk(a, b, &ix, &iy, n, static_cast<int>(sx),
                                    up < INT_MAX ? static_cast<int>(up) : INT_MAX, &streak, wait,
                                    static_cast<int>(run_len[1]), &blocked);
            x = ix;
            y = iy;
            if (blocked) {
                sides |= sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
                break;
            }
            if (done > 0)
                continue;
        }
        const long long nx = x + sx;
        // The raises 0 .. up that stay inside an int, in one call.
        const long long kmax = up < y - INT_MIN ? up : y - INT_MIN;
        const long long j =
            k.raise(a, b, static_cast<int>(nx), static_cast<int>(y), static_cast<int>(kmax));
        if (j < 0) {
            sides |= sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
            break;
        }
        x = nx;
        y -= j;
        streak = j == 0 ? streak + 1 : 0;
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
        const long long left = ty > y ? ty - y : y - ty;
        if (left >= run_len[0] && run_free(x, y, 0, sy, 0)) {
            y += sy * run_len[0];
            continue;
        }
        if (left >= run_len[1] && run_free(x, y, 0, sy, 1)) {
            y += sy * run_len[1];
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
