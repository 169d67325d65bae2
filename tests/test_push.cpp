// Push-out and push-out along a direction against the brute-force models,
// at every offset of the test pairs.
#include "response_cases.h"

#include <climits>

namespace {

using support::mask_ptr;

// Each parameterised test here asks pelmap_push_out or pelmap_push_out_along for the shift that
// frees mask b from mask a, and runs again for each processor path. Small shape pairs are swept
// exhaustively and larger ones at chosen offsets, with the brute-force model giving the expected
// return value and shift. The remaining tests use shapes simple enough to work out by hand: ties,
// extreme offsets, a slope and null outputs. Outputs are often preset to values no right answer
// could have, so a write made without an answer shows up.
class Push : public support::per_kernel {};
PELMAP_PER_KERNEL(Push);

// pelmap_push_out_along read as the model answers: the step count, or -1
// for none (a negative max_steps, refused, has none either); *steps must
// be left alone then.
long long along(const pelmap_t* a, const pelmap_t* b, int xo, int yo, int dx, int dy, int max_steps)
{
    // A step count is never negative, so this value can only survive if the call wrote nothing.
    int steps = -12345;
    const int r = pelmap_push_out_along(a, b, xo, yo, dx, dy, max_steps, &steps);
    // The last branch maps any result other than 1 to 0, so an unexpected code fails the
    // comparison instead of passing as "no answer". EXPECT is used because gtest's ASSERT macros
    // need a function returning void.
    EXPECT_EQ(r, max_steps < 0 ? PELMAP_ERROR_ARGUMENT : r == 1 ? 1 : 0);
    if (r != 1) {
        EXPECT_EQ(steps, -12345) << "written without an answer";
        return -1;
    }
    return steps;
}

TEST_P(Push, PushOutEqualsTheDiscSearchAtEveryOffset)
{
    for (const auto& p : support::response_pairs()) {
        // The sweep starts and ends with a gap of one pixel between the boxes: at xo = -p.b.w - 1
        // the last column of b lies at -2. Clear, touching and overlapping positions are therefore
        // all covered.
        for (int yo = -p.b.h - 1; yo <= p.a.h + 1; ++yo)
            for (int xo = -p.b.w - 1; xo <= p.a.w + 1; ++xo)
                for (int r : {0, 1, 2, 5, 11}) {
                    long long wx = 0, wy = 0;
                    const bool want =
                        model::push_out(p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, xo, yo, r, wx, wy);
                    int dx = 12345, dy = 12345;
                    const int got = pelmap_push_out(p.ma.get(), p.mb.get(), xo, yo, r, &dx, &dy);
                    // want converts to 0 or 1, so this pins the exact return value, and an error
                    // code cannot count as true.
                    ASSERT_EQ(got, want) << p.name << " at " << xo << "," << yo << " r " << r;
                    if (want) {
                        ASSERT_EQ(dx, wx) << p.name << " at " << xo << "," << yo << " r " << r;
                        ASSERT_EQ(dy, wy) << p.name << " at " << xo << "," << yo << " r " << r;
                    } else {
                        ASSERT_EQ(dx, 12345);
                        ASSERT_EQ(dy, 12345);
                    }
                }
    }
}

TEST_P(Push, DeepOverlapsNeedTheFullRadius)
{
    // Discs deep in each other and a full block: answers far from 0, found
    // only by the later, wider squares; and no limit at all.
    const auto p = support::make_pair(support::disc(64), support::disc(40), "discs");
    // The sizes passed to the model below must match the two discs. At offset 12,12 the discs are
    // concentric, as (64 - 40) / 2 = 12, and parting them takes about 32 + 20 = 52 pixels: limits
    // 16 and 40 find nothing there, INT_MAX does.
    for (int xo : {-30, 0, 12, 24, 50})
        for (int yo : {-20, 0, 12, 30})
            for (int r : {16, 40, INT_MAX}) {
                long long wx = 0, wy = 0;
                const bool want = model::push_out(p.hit_fn(), 64, 64, 40, 40, xo, yo, r, wx, wy);
                int dx = 0, dy = 0;
                ASSERT_EQ(pelmap_push_out(p.ma.get(), p.mb.get(), xo, yo, r, &dx, &dy), want)
                    << xo << "," << yo << " r " << r;
                if (want) {
                    EXPECT_EQ(dx, wx) << xo << "," << yo << " r " << r;
                    EXPECT_EQ(dy, wy) << xo << "," << yo << " r " << r;
                }
            }
}

// Answers far from the start, found only by the later discs of the search
// (past 8, 16, 32 and 64 pixels), on a solid block with scattered holes and
// a cavity under bodies of widths around the stripe boundaries; with limits
// that stop the search inside a disc, at its edge and nowhere.
TEST_P(Push, FarAnswersEqualTheDiscSearch)
{
    // 150 columns are four full 32-bit stripes and 22 bits of a fifth, so the right edge falls
    // inside a word.
    model::grid block(150, 120);
    // The fixed, nonzero start gives the same block on every run; from zero these shifts would
    // yield only zeros and leave the block empty.
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // At 40 x 10 the cavity holds even the 33 x 3 body, so the nearest free place can be
            // inside the block. Scattered holes aside, a body at 61,51 gets there by 39 right and
            // 19 down, about 43.4 pixels, while the top edge costs 54. Limit 40 then finds nothing
            // and 70 does.
            const bool cavity = x >= 100 && x < 140 && y >= 70 && y < 80;
            // The low six bits are all zero for about one pixel in 64, which becomes a hole.
            block.set(x, y, !cavity && (state & 63) != 0);
        }
    for (int bw : {1, 3, 31, 32, 33}) {
        model::grid body(bw, 3);
        for (auto& px : body.px)
            px = 1;
        const auto p = support::make_pair(block, body, "block and body");
        for (int yo = 5; yo < 120; yo += 23)
            for (int xo = 3; xo < 150; xo += 29)
                for (int r : {9, 16, 17, 40, 70, INT_MAX}) {
                    long long wx = 0, wy = 0;
                    const bool want =
                        model::push_out(p.hit_fn(), 150, 120, bw, 3, xo, yo, r, wx, wy);
                    int dx = 12345, dy = 12345;
                    ASSERT_EQ(pelmap_push_out(p.ma.get(), p.mb.get(), xo, yo, r, &dx, &dy), want)
                        << bw << " at " << xo << "," << yo << " r " << r;
                    if (want) {
                        EXPECT_EQ(dx, wx) << bw << " at " << xo << "," << yo << " r " << r;
                        EXPECT_EQ(dy, wy) << bw << " at " << xo << "," << yo << " r " << r;
                    }
                }
    }
}

TEST_P(Push, TiesGoUpThenLeft)
{
    // The lone pixels coincide at offset 1,1, so up, left, right and down all free b at distance 1
    // and only the tie rule decides.
    mask_ptr a(pelmap_create(3, 3)), b(pelmap_create(1, 1));
    pelmap_setbit(a.get(), 1, 1);
    pelmap_setbit(b.get(), 0, 0);
    int dx = 9, dy = 9;
    ASSERT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 1, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, -1);
    // With the pixel above also set, the left one wins among the rest.
    pelmap_setbit(a.get(), 1, 0);
    ASSERT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 1, &dx, &dy), 1);
    EXPECT_EQ(dx, -1);
    EXPECT_EQ(dy, 0);
}

TEST_P(Push, BadDistancesAndExtremeOffsets)
{
    mask_ptr a(pelmap_create(40, 30)), b(pelmap_create(33, 7));
    pelmap_fill(a.get());
    pelmap_fill(b.get());
    int dx = 5, dy = 5;
    // b covers rows 3 to 9, so 9 rows up still leaves its last row on row 0, and every other side
    // is farther. The outputs must keep their 5s.
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 3, 3, 9, &dx, &dy), 0);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, 5);
    // Up by 10 rows frees it.
    ASSERT_EQ(pelmap_push_out(a.get(), b.get(), 3, 3, INT_MAX, &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, -10);
    // Adding a mask's size or a step to such offsets can overflow an int. The masks are far apart,
    // so the right answer is no movement.
    const int far[] = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
    for (int xo : far)
        for (int yo : far) {
            ASSERT_EQ(pelmap_push_out(a.get(), b.get(), xo, yo, INT_MAX, &dx, &dy), 1);
            EXPECT_EQ(dx, 0);
            EXPECT_EQ(dy, 0);
            EXPECT_EQ(along(a.get(), b.get(), xo, yo, INT_MIN, INT_MAX, INT_MAX), 0);
        }
}

TEST_P(Push, AlongEqualsStepping)
{
    // The zero direction never moves, so an overlap has no answer even with INT_MAX steps. The
    // INT_MIN and INT_MAX entries leave the mask in one step, and a second would pass the int
    // range.
    const int dirs[][2] = {{1, 0},  {-1, 0}, {0, 1},       {0, -1},      {1, 1},
                           {2, -3}, {0, 0},  {INT_MIN, 1}, {INT_MAX, 0}, {-5, INT_MIN}};
    for (const auto& p : support::response_pairs())
        for (int yo = -p.b.h - 1; yo <= p.a.h + 1; ++yo)
            for (int xo = -p.b.w - 1; xo <= p.a.w + 1; xo += 2)
                for (const auto& d : dirs)
                    for (int steps : {-1, 0, 3, INT_MAX}) {
                        const long long want = model::push_out_along(
                            p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, xo, yo, d[0], d[1], steps);
                        ASSERT_EQ(along(p.ma.get(), p.mb.get(), xo, yo, d[0], d[1], steps), want)
                            << p.name << " at " << xo << "," << yo << " along " << d[0] << ","
                            << d[1] << " steps " << steps;
                    }
}

TEST_P(Push, AlongPushesAFootUpASlope)
{
    // A 45-degree slope rising to the right; a 4 x 4 foot sunk 3 rows in.
    mask_ptr slope(pelmap_create(64, 64)), foot(pelmap_create(4, 4));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (x + y >= 63)
                pelmap_setbit(slope.get(), x, y);
    pelmap_fill(foot.get());
    // The foot's bottom-right pixel at (33, 30 + 3) reaches 66 >= 63 by 3.
    EXPECT_EQ(along(slope.get(), foot.get(), 30, 30, 0, -1, 10), 4);
    // Three steps up bring the corner's sum to 66 - 3 = 63, still on the slope; the fourth gives
    // 62.
    EXPECT_EQ(along(slope.get(), foot.get(), 30, 30, 0, -1, 3), -1);
    EXPECT_EQ(along(slope.get(), foot.get(), 30, 30, 0, 0, 3), -1);
    // At 10,10 the corner's sum is 13 + 13 = 26, already clear, so zero steps is an answer even
    // without a direction.
    EXPECT_EQ(along(slope.get(), foot.get(), 10, 10, 0, 0, 3), 0);
    // Only whether there is an answer, with no count asked for.
    EXPECT_EQ(pelmap_push_out_along(slope.get(), foot.get(), 30, 30, 0, -1, 10, nullptr), 1);
    EXPECT_EQ(pelmap_push_out_along(slope.get(), foot.get(), 30, 30, 0, -1, 3, nullptr), 0);
}

TEST_P(Push, NullOutputsAreAccepted)
{
    mask_ptr a(pelmap_create(3, 3)), b(pelmap_create(1, 1));
    pelmap_setbit(a.get(), 1, 1);
    pelmap_setbit(b.get(), 0, 0);
    int d = 9;
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 1, nullptr, nullptr), 1);
    // The shortest push is 0,-1. Passing d for one output at a time shows that each is written
    // without the other: first 0 from dx, then -1 from dy.
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 1, &d, nullptr), 1);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 1, nullptr, &d), 1);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 0, 0, 1, nullptr, nullptr), 1); // clear now
    // Distance 0 allows no movement, so an overlap gives plain 0, not an error.
    EXPECT_EQ(pelmap_push_out(a.get(), b.get(), 1, 1, 0, nullptr, nullptr), 0);
}

TEST(PushRefusals, NullMasksAndNegativeLimits)
{
    const mask_ptr m(pelmap_create(40, 30));
    pelmap_fill(m.get());
    const pelmap_t* a = m.get();
    int dx = 5, dy = 5, steps = 5;
    // Captured by reference, so it sees the values at the time it is called. The rows share these
    // variables, and nothing resets them between calls.
    auto untouched = [&] { return dx == 5 && dy == 5 && steps == 5; };
    const int arg = PELMAP_ERROR_ARGUMENT;
    // The mask is pushed out of itself. At offset 100 its 40 columns are already clear, yet a
    // negative limit must still be refused rather than answered with no movement.
    support::expect_refusals({
        {"push_out, NULL a", [&] { return pelmap_push_out(nullptr, a, 3, 3, 9, &dx, &dy); }, arg,
         arg, untouched},
        {"push_out, NULL b", [&] { return pelmap_push_out(a, nullptr, 3, 3, 9, &dx, &dy); }, arg,
         arg, untouched},
        {"push_out, distance -1", [&] { return pelmap_push_out(a, a, 3, 3, -1, &dx, &dy); }, arg,
         arg, untouched},
        {"push_out, distance INT_MIN, clear now",
         [&] { return pelmap_push_out(a, a, 100, 3, INT_MIN, &dx, &dy); }, arg, arg, untouched},
        {"along, NULL a", [&] { return pelmap_push_out_along(nullptr, a, 3, 3, 1, 0, 9, &steps); },
         arg, arg, untouched},
        {"along, NULL b", [&] { return pelmap_push_out_along(a, nullptr, 3, 3, 1, 0, 9, &steps); },
         arg, arg, untouched},
        {"along, steps -1", [&] { return pelmap_push_out_along(a, a, 3, 3, 1, 0, -1, &steps); },
         arg, arg, untouched},
        {"along, steps INT_MIN, clear now",
         [&] { return pelmap_push_out_along(a, a, 100, 3, 1, 0, INT_MIN, &steps); }, arg, arg,
         untouched},
    });
}

} // namespace
