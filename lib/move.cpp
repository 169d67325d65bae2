// Moving with steps: the platformer's move, pixel by pixel as its
// definition says; the step down is a short fall that must land.  The horizontal steps go to the
// walk of the word loops, which tests a step's raises two at a time in one pass over b's rows while
// b and its first raise lie inside a; a step nearer a's edges asks the word
// loops for its column of raises in one call.  Two kinds of jumps pass over
// steps that are all free: runs where b cannot reach a's rectangle, and
// runs of 16 or 4 steps in a straight line whose box (b's bounding
// rectangle stretched over them) holds no pixel of a, one overlap test of a
// full box for all of them.  A move where no pixel can meet one is
// answered at once.
#include "pelmap.h"

#include "internal/cast_path.h"
#include "internal/configuration.h"
#include "internal/dispatch.h"

#include <climits>

using namespace pelmap::detail;

namespace {

long long clamp_int(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v; }

// Boxes over 16 and 4 steps.
constexpr long long run_len[2] = {16, 4};

// One move of b against a: the masks, the word loops, and what the runs of
// free steps need, made when first needed.
class mover {
public:
    mover(const pelmap_t* a, const pelmap_t* b)
        : a_(a), b_(b), k_(kernels()), aw_(a->w), ah_(a->h), bw_(b->w), bh_(b->h)
    {
    }

    // The overlap test of the word loops in use, straight: misses() has
    // answered every placement that misses.
    bool hits(long long px, long long py) const
    {
        return !misses(a_, b_, px, py) &&
               k_.overlap(a_, b_, static_cast<int>(px), static_cast<int>(py));
    }

    // Walks horizontally from (x, y) by dx, climbing up to `up` pixels a
    // step; the sides touched.  Sets on_ground() when the last step taken
    // was raised, as its blocked lower raise says that b one pixel below
    // where it stops overlaps a.
    int horizontal(long long& x, long long& y, int dx, long long up);
    bool on_ground() const { return on_ground_; }
    // Then vertically by dy; the sides touched.
    int vertical(long long x, long long& y, long long dy);

    // Whether no set pixel of b can meet one of a, wherever b goes: a or b
    // has no rows, or b no set pixel.
    bool nothing_to_meet() const
    {
        if (ah_ == 0 || bh_ == 0)
            return true;
        // Any set word will do; a body's first is seldom clear.
        const std::size_t words = word_count(b_);
        for (std::size_t i = 0; i < words; ++i)
            if (b_->bits[i])
                return false;
        return true;
    }

private:
    void bound()
    {
        if (!bounded_) {
            bounded_ = true;
            rect_.of(b_);
        }
    }

    // The steps from (px, py) by (ux, uy) * 1 .. run_len[level] are all free.
    bool run_free(long long px, long long py, long long ux, long long uy, int level)
    {
        bound();
        if (rect_.w == 0) // no pixel: every step is free
            return true;
        const long long len = run_len[level];
        const pelmap_t* box = boxes_[uy != 0][level].get(rect_.w + (ux != 0 ? len - 1 : 0),
                                                         rect_.h + (uy != 0 ? len - 1 : 0));
        const long long x0 = px + (ux > 0 ? 1 : ux < 0 ? -len : 0);
        const long long y0 = py + (uy > 0 ? 1 : uy < 0 ? -len : 0);
        return sweep_clear(a_, box, rect_, x0, y0, x0 + (ux != 0 ? len - 1 : 0),
                           y0 + (uy != 0 ? len - 1 : 0));
    }

    const pelmap_t* a_;
    const pelmap_t* b_;
    const kernel_table& k_;
    const long long aw_, ah_, bw_, bh_;
    pixel_rect rect_; // b's set pixels, for the boxes
    bool bounded_ = false;
    bool on_ground_ = false;
    box_mask boxes_[2][2]; // [axis][length]
};

int mover::horizontal(long long& x, long long& y, int dx, long long up)
{
    // Boxes are tried after `wait` free level steps in a row; each box that
    // fails doubles the wait, so climbing a slope costs next to nothing.
    constexpr int first_wait = 8;
    int streak = 0, wait = first_wait;
    const long long tx = clamp_int(x + dx), sx = tx > x ? 1 : -1;
    while (x != tx) {
        if (y >= ah_ || y <= -bh_ || (sx > 0 ? x >= aw_ : x <= -bw_)) {
            x = tx;
            on_ground_ = false;
            return 0;
        }
        if (sx > 0 ? x + 1 <= -bw_ : x - 1 >= aw_) {
            x = sx > 0 ? (tx < -bw_ ? tx : -bw_) : (tx > aw_ ? tx : aw_);
            on_ground_ = false;
            continue;
        }
        const long long left = tx > x ? tx - x : x - tx;
        if (streak >= wait && left >= run_len[1]) {
            if (left >= run_len[0] && run_free(x, y, sx, 0, 0)) {
                x += sx * run_len[0];
                wait = first_wait;
                on_ground_ = false;
                continue;
            }
            if (run_free(x, y, sx, 0, 1)) {
                x += sx * run_len[1];
                wait = first_wait;
                on_ground_ = false;
                continue;
            }
            streak = 0;
            wait = wait < 64 ? 2 * wait : wait;
        }
        {
            int ix = static_cast<int>(x), iy = static_cast<int>(y), blocked = 0;
            const int n = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
            const int done = k_.walk(a_, b_, &ix, &iy, n, static_cast<int>(sx),
                                     up < INT_MAX ? static_cast<int>(up) : INT_MAX, &streak, wait,
                                     static_cast<int>(run_len[1]), &blocked);
            x = ix;
            y = iy;
            // The walk's level count is 0 after a step only when it rose.
            if (done > 0)
                on_ground_ = streak == 0;
            if (blocked)
                return sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
            if (done > 0)
                continue;
        }
        const long long nx = x + sx;
        // The raises 0 .. up that stay inside an int, in one call.
        const long long kmax = up < y - INT_MIN ? up : y - INT_MIN;
        const long long j =
            k_.raise(a_, b_, static_cast<int>(nx), static_cast<int>(y), static_cast<int>(kmax));
        if (j < 0)
            return sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
        x = nx;
        y -= j;
        streak = j == 0 ? streak + 1 : 0;
        on_ground_ = j != 0;
    }
    return 0;
}

int mover::vertical(long long x, long long& y, long long dy)
{
    const long long ty = clamp_int(y + dy), sy = ty > y ? 1 : -1;
    while (y != ty) {
        if (x >= aw_ || x <= -bw_ || (sy > 0 ? y >= ah_ : y <= -bh_)) {
            y = ty;
            return 0;
        }
        if (sy > 0 ? y + 1 <= -bh_ : y - 1 >= ah_) {
            y = sy > 0 ? (ty < -bh_ ? ty : -bh_) : (ty > ah_ ? ty : ah_);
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
        if (hits(x, y + sy))
            return sy > 0 ? PELMAP_TOUCH_BOTTOM : PELMAP_TOUCH_TOP;
        y += sy;
    }
    return 0;
}

} // namespace

extern "C" int pelmap_move(const pelmap_t* a, const pelmap_t* b, int* xp, int* yp, int dx, int dy,
                           int step_up, int step_down)
{
    long long x = *xp, y = *yp;
    mover m(a, b);
    // Every step free: the whole motion at once, as the loop would end it.
    if (m.nothing_to_meet()) {
        *xp = static_cast<int>(clamp_int(x + dx));
        *yp = static_cast<int>(clamp_int(y + dy));
        return 0;
    }
    if (m.hits(x, y))
        return PELMAP_TOUCH_STUCK;
    const bool grounded = step_down > 0 && m.hits(x, y + 1);
    int sides = m.horizontal(x, y, dx, step_up < 0 ? 0 : step_up);
    // Whether b one pixel below (x, y) overlaps a, when that is known.
    bool below = m.on_ground();
    if (grounded) {
        // The step down is the fall by step_down + 1 pixels that stops on
        // the ground: b lands after k <= step_down pixels, or falls through
        // and stays where it was.  Mostly b is still on the ground (k = 0).
        if (below || m.hits(x, y + 1)) {
            below = true;
            sides |= PELMAP_TOUCH_BOTTOM;
        } else if (y < INT_MAX) {
            long long down = y + 1;
            if (m.vertical(x, down, step_down) & PELMAP_TOUCH_BOTTOM) {
                y = down;
                below = true;
                sides |= PELMAP_TOUCH_BOTTOM;
            }
        }
    }
    // On the ground, a motion down stops at its first pixel.
    if (below && dy > 0)
        sides |= PELMAP_TOUCH_BOTTOM;
    else
        sides |= m.vertical(x, y, dy);
    *xp = static_cast<int>(x);
    *yp = static_cast<int>(y);
    return sides;
}
