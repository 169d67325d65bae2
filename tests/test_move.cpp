// Moving with steps against the reference loop of the model, on every
// start offset of the test pairs, on a platformer fixture and at the ends
// of int.
#include "response_cases.h"

#include "internal/dispatch.h"

#include <algorithm>
#include <climits>

namespace {

using support::mask_ptr;

class Move : public support::per_kernel {};
PELMAP_PER_KERNEL(Move);

void expect_move(const support::response_pair& p, long long x, long long y, int dx, int dy,
                 int step_up, int step_down = 0)
{
    long long wx = x, wy = y;
    const int want =
        model::move(p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, wx, wy, dx, dy, step_up, step_down);
    int gx = static_cast<int>(x), gy = static_cast<int>(y);
    const int got = pelmap_move(p.ma.get(), p.mb.get(), &gx, &gy, dx, dy, step_up, step_down);
    ASSERT_EQ(got, want) << p.name << " from " << x << "," << y << " by " << dx << "," << dy
                         << " step " << step_up << " down " << step_down;
    ASSERT_EQ(gx, wx) << p.name << " from " << x << "," << y << " by " << dx << "," << dy;
    ASSERT_EQ(gy, wy) << p.name << " from " << x << "," << y << " by " << dx << "," << dy;
}

TEST_P(Move, EqualsTheReferenceLoopOnEveryPair)
{
    const int moves[][3] = {{5, 0, 0},  {-5, 3, 1},  {40, 40, 2},  {-70, -9, 3},
                            {0, 12, 0}, {0, -12, 5}, {100, 1, -2}, {-1, 100, INT_MAX}};
    for (const auto& p : support::response_pairs())
        for (int y = -p.b.h - 2; y <= p.a.h + 1; ++y)
            for (int x = -p.b.w - 2; x <= p.a.w + 1; ++x)
                for (const auto& m : moves)
                    expect_move(p, x, y, m[0], m[1], m[2]);
}

// The step down on every start of the pairs: from the ground (where it
// applies), from the air (where it must not), rising, falling and level.
TEST_P(Move, StepsDownAsTheReferenceLoopOnEveryPair)
{
    const int moves[][4] = {{5, 0, 0, 1},     {-5, 3, 1, 3},       {40, 1, 2, 4},
                            {-70, -9, 3, 2},  {0, 12, 0, 5},       {0, -12, 5, 1},
                            {100, 1, -2, 40}, {-9, 1, 1, -3},      {30, 0, 0, 1},
                            {-30, 2, 2, 16},  {12, 1, 1, INT_MAX}, {-1, 100, INT_MAX, 7}};
    for (const auto& p : support::response_pairs())
        for (int y = -p.b.h - 2; y <= p.a.h + 1; ++y)
            for (int x = -p.b.w - 2; x <= p.a.w + 1; ++x)
                for (const auto& m : moves)
                    expect_move(p, x, y, m[0], m[1], m[2], m[3]);
}

// A body walking off a flat floor onto a 45-degree slope down, 4 px a
// frame with a pixel of gravity: with steps down of 4 it stays on the
// ground every frame; without them it leaves the ground and touches it
// only now and then.
TEST_P(Move, WalksDownASlopeOnTheGroundEveryFrame)
{
    model::grid level(200, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x)
            level.set(x, y, y >= 40 + std::max(0, x - 40)); // floor to x = 40, then down
    model::grid body(8, 12);
    for (auto& px : body.px)
        px = 1;
    const auto p = support::make_pair(level, body, "floor and slope");
    for (int down : {4, 0}) {
        int x = 0, y = 28, airborne = 0; // standing on the floor
        for (int frame = 0; frame < 30; ++frame) {
            long long wx = x, wy = y;
            const int want = model::move(p.hit_fn(), 200, 160, 8, 12, wx, wy, 4, 1, 2, down);
            const int sides = pelmap_move(p.ma.get(), p.mb.get(), &x, &y, 4, 1, 2, down);
            ASSERT_EQ(sides, want) << "frame " << frame << " down " << down;
            ASSERT_EQ(x, wx) << "frame " << frame;
            ASSERT_EQ(y, wy) << "frame " << frame;
            if (down > 0) {
                EXPECT_TRUE(sides & PELMAP_TOUCH_BOTTOM) << "frame " << frame;
                EXPECT_EQ(y, 28 + std::max(0, x - 40)) << "frame " << frame; // on the slope
            }
            airborne += !(sides & PELMAP_TOUCH_BOTTOM);
        }
        EXPECT_EQ(airborne > 0, down == 0) << "down " << down;
    }
}

// The step down stops at the first ground below, goes no deeper than
// asked, and leaves a body that was not on the ground to the fall.
TEST_P(Move, StepsDownOnlyOntoGroundWithinReach)
{
    // A floor at row 20 for x < 10, a ledge 3 rows lower for x in 10 .. 19,
    // one 6 rows lower still from x = 20: a 4 x 4 body on the floor at x = 5.
    model::grid level(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            level.set(x, y, y >= (x < 10 ? 20 : x < 20 ? 23 : 29));
    model::grid body(4, 4);
    for (auto& px : body.px)
        px = 1;
    const auto p = support::make_pair(level, body, "ledges");
    struct row {
        const char* what;
        int x, y, dx, down;
        int want_x, want_y, want_sides;
    };
    const row rows[] = {
        {"onto the ledge 3 down", 5, 16, 10, 3, 15, 19, PELMAP_TOUCH_BOTTOM},
        {"deeper reach, the same ledge", 5, 16, 10, INT_MAX, 15, 19, PELMAP_TOUCH_BOTTOM},
        {"the ledge out of reach", 5, 16, 10, 2, 15, 16, 0},
        {"level ground: still grounded", 2, 16, 3, 1, 5, 16, PELMAP_TOUCH_BOTTOM},
        {"no step down asked", 5, 16, 10, 0, 15, 16, 0},
        {"in the air: no snap", 5, 14, 10, 8, 15, 14, 0},
        {"off the ledge, 6 down: out of reach", 15, 19, 10, 5, 25, 19, 0},
        {"off the ledge, 6 down", 15, 19, 10, 6, 25, 25, PELMAP_TOUCH_BOTTOM},
    };
    for (const row& r : rows) {
        int x = r.x, y = r.y;
        EXPECT_EQ(pelmap_move(p.ma.get(), p.mb.get(), &x, &y, r.dx, 0, 0, r.down), r.want_sides)
            << r.what;
        EXPECT_EQ(x, r.want_x) << r.what;
        EXPECT_EQ(y, r.want_y) << r.what;
        expect_move(p, r.x, r.y, r.dx, 0, 0, r.down);
        expect_move(p, r.x, r.y, r.dx, 1, 1, r.down);
        expect_move(p, r.x, r.y, -r.dx, -2, 2, r.down);
    }
}

TEST_P(Move, WalksUpStepsAndSlopesAndLands)
{
    // Floor at rows 40.., a 45-degree ramp from x = 20 to 35, a wall at x = 60.
    model::grid level(80, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
            level.set(x, y,
                      y >= 40 || (x >= 20 && x < 36 && y >= 60 - x) || (x >= 36 && y >= 24) ||
                          x >= 60);
    model::grid body(6, 10);
    for (auto& px : body.px)
        px = 1;
    const auto p = support::make_pair(level, body, "level");
    // Standing on the floor at x = 2 (rows 30 .. 39): walk right 50 with
    // steps of 1, then fall by 5.
    int x = 2, y = 30;
    const int sides = pelmap_move(p.ma.get(), p.mb.get(), &x, &y, 50, 5, 1, 0);
    long long wx = 2, wy = 30;
    EXPECT_EQ(sides, model::move(p.hit_fn(), 80, 48, 6, 10, wx, wy, 50, 5, 1));
    EXPECT_EQ(x, wx);
    EXPECT_EQ(y, wy);
    EXPECT_EQ(x, 52); // the wall at 60 is not reached
    EXPECT_EQ(y, 14); // on the shelf at row 24
    EXPECT_EQ(sides, PELMAP_TOUCH_BOTTOM);
    // Into the wall, and stuck inside it.
    x = 52;
    y = 14;
    EXPECT_EQ(pelmap_move(p.ma.get(), p.mb.get(), &x, &y, 30, 0, 0, 0), PELMAP_TOUCH_RIGHT);
    EXPECT_EQ(x, 54);
    x = 70;
    y = 0;
    EXPECT_EQ(pelmap_move(p.ma.get(), p.mb.get(), &x, &y, -3, -3, 1, 0), PELMAP_TOUCH_STUCK);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 0);
    for (int step : {0, 1, 2, 16})
        for (int dx : {-80, -20, 20, 80})
            for (int sx = -6; sx < 80; sx += 3)
                expect_move(p, sx, 30, dx, 7, step);
}

// Hills with slopes of 1/2, 1 and 2, a step, an overhang and a pit, under
// bodies of every width around the stripe boundaries: the walks that climb
// on every step, start and end near a's edges, and stop under the overhang.
TEST_P(Move, ClimbsHillsWithBodiesOfEveryWidth)
{
    for (int aw : {64, 65, 97, 130}) {
        const int ah = 72;
        model::grid hills(aw, ah);
        for (int x = 0; x < aw; ++x) {
            const int p = x % 64;
            const int rise = p < 16   ? p / 2
                             : p < 32 ? 8 + (p - 16)
                             : p < 40 ? 24 + 2 * (p - 32)
                             : p < 56 ? 40
                                      : 12;
            for (int y = 0; y < ah; ++y)
                hills.set(x, y,
                          y >= 64 - rise || (x % 50 >= 40 && y >= 6 && y < 9) ||
                              (x % 23 == 7 && y == 60 - rise));
        }
        for (int bw : {1, 16, 31, 32, 33, 63, 64, 65}) {
            model::grid body(bw, 12);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < bw; ++x)
                    body.set(x, y, y < 9 || (x > bw / 4 && x < bw - bw / 4) || bw == 1);
            const auto p = support::make_pair(hills, body, "hills and body");
            for (int step : {0, 1, 2, 3, 6, INT_MAX})
                for (int dx : {-200, -9, 9, 200})
                    for (int sx = -bw - 1; sx <= aw; sx += 5) {
                        // Standing on the ground, and a little above it.
                        long long gx = sx, gy = -12;
                        model::move(p.hit_fn(), aw, ah, bw, 12, gx, gy, 0, 1000, 0);
                        // Falling, and jumping after a walk that ends on the ground.
                        for (long long sy : {gy, gy - 3, gy - 30})
                            for (int down : {0, 3, INT_MAX})
                                for (int dy : {3, -3})
                                    expect_move(p, sx, sy, dx, dy, step, down);
                    }
        }
    }
}

TEST_P(Move, ClampsAtTheEndsOfInt)
{
    const auto p = support::make_pair(support::disc(40), support::disc(13), "discs");
    const int v[] = {INT_MIN, INT_MIN + 3, -20, 0, 20, INT_MAX - 3, INT_MAX};
    for (int x : v)
        for (int y : v)
            for (int dx : v)
                for (int dy : {INT_MIN, -7, 0, 7, INT_MAX})
                    for (int down : {0, 5, INT_MAX})
                        expect_move(p, x, y, dx, dy, 2, down);
}

// The portable word loops, counting the calls a move makes to them.
struct counted_kernels {
    static inline const pelmap::detail::kernel_table* base = nullptr;
    static inline long long calls = 0;
    static int overlap(const pelmap_t* a, const pelmap_t* b, int x, int y)
    {
        ++calls;
        return base->overlap(a, b, x, y);
    }
    static int raise(const pelmap_t* a, const pelmap_t* b, int x, int y, int kmax)
    {
        ++calls;
        return base->raise(a, b, x, y, kmax);
    }
    static int walk(const pelmap_t* a, const pelmap_t* b, int* x, int* y, int n, int sx, int up,
                    int* level, int level_stop, int run_min, int* blocked)
    {
        ++calls;
        return base->walk(a, b, x, y, n, sx, up, level, level_stop, run_min, blocked);
    }
};

// Nothing can block b when a or b has no rows, or b no set pixel: the move
// answers at once, the loop's answer, without asking the word loops about
// a single step (it used to walk a mask of 0 rows pixel by pixel).
TEST(MoveWithNothingToMeet, AnswersAtOnce)
{
    counted_kernels::base = pelmap::detail::find_kernels("portable");
    ASSERT_NE(counted_kernels::base, nullptr);
    pelmap::detail::kernel_table table = *counted_kernels::base;
    table.overlap = counted_kernels::overlap;
    table.raise = counted_kernels::raise;
    table.walk = counted_kernels::walk;
    pelmap::detail::use_kernels(&table);
    const mask_ptr flat(pelmap_create(INT_MAX - 5, 0)), solid(pelmap_create(300, 300)),
        sprite(pelmap_create(4, 4)), blank(pelmap_create(8, 8)), thin(pelmap_create(5, 0));
    pelmap_fill(solid.get());
    pelmap_fill(sprite.get());
    struct row {
        const char* what;
        const pelmap_t *a, *b;
        int x, y, dx, dy;
    };
    const row rows[] = {
        {"right across a mask of 0 rows", flat.get(), sprite.get(), 0, -1, INT_MAX, 100},
        {"left across it", flat.get(), sprite.get(), INT_MAX - 10, -2, INT_MIN, -100},
        {"a sprite of 0 rows through a solid mask", solid.get(), thin.get(), -9, 5, 400, 300},
        {"a blank sprite through it", solid.get(), blank.get(), 10, 10, INT_MIN, INT_MAX},
    };
    for (const row& r : rows) {
        counted_kernels::calls = 0;
        int x = r.x, y = r.y;
        EXPECT_EQ(pelmap_move(r.a, r.b, &x, &y, r.dx, r.dy, 3, 3), 0) << r.what;
        EXPECT_EQ(x, std::clamp<long long>(static_cast<long long>(r.x) + r.dx, INT_MIN, INT_MAX))
            << r.what;
        EXPECT_EQ(y, std::clamp<long long>(static_cast<long long>(r.y) + r.dy, INT_MIN, INT_MAX))
            << r.what;
        EXPECT_EQ(counted_kernels::calls, 0) << r.what;
    }
    pelmap::detail::use_kernels(nullptr);
}

} // namespace
