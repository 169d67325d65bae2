// Drawing and erasing against the pixel model, word for word.
#include "support.h"

#include <array>
#include <climits>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

using support::checkerboard;
using support::count;
using support::triangle;

// Every expectation is read back from the target mask, by pixel, by count or by word, since the
// results of draw and erase are not looked at.
class Draw : public support::per_kernel {};
PELMAP_PER_KERNEL(Draw);

TEST_P(Draw, DrawThenEraseTwoPatterns)
{
    mask_ptr t = triangle(), c = checkerboard();
    mask_ptr a(pelmap_create(102, 150));
    pelmap_draw(a.get(), t.get(), 0, 0);
    pelmap_draw(a.get(), c.get(), 10, 7);
    // Pixels in both patterns count once. Erasing the checkerboard also takes the ones it shares
    // with the triangle, so the drop from 3537 to 1937 is its full 1600 pixels.
    EXPECT_EQ(count(a.get()), 3537);
    pelmap_erase(a.get(), c.get(), 10, 7);
    EXPECT_EQ(count(a.get()), 1937);
    pelmap_erase(a.get(), t.get(), 0, 0);
    EXPECT_EQ(count(a.get()), 0);
}

TEST_P(Draw, DrawPastTheRightEdgeKeepsTheTailClear)
{
    mask_ptr b(pelmap_create(70, 50));
    pelmap_fill(b.get());
    mask_ptr a(pelmap_create(10, 10));
    pelmap_draw(a.get(), b.get(), 9, 0);
    // Only b's column 0 lands inside, on column 9. Its further columns would fall on bits 10 to 31
    // of the same word, which must stay 0.
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(a->bits[y], 1u << 9) << y;

    // Column 0 of the triangle is empty: nothing may be left for a query.
    mask_ptr t = triangle();
    // All that could reach this mask is the triangle's column 1 and beyond, past the edge, so an
    // overlap other than 0 would come from tail bits left set.
    mask_ptr c(pelmap_create(10, 10));
    pelmap_draw(c.get(), t.get(), 9, 0);
    EXPECT_EQ(pelmap_overlap(c.get(), t.get(), 9, 0), 0);
    EXPECT_EQ(pelmap_check(c.get()), 1);

    // A width that is a multiple of 32 has no tail to clear.
    mask_ptr d(pelmap_create(64, 3));
    pelmap_draw(d.get(), b.get(), 40, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(d->bits[y], 0u);
        // Words run down one 32-column stripe before the next, so bits[3 + y] holds columns 32 to
        // 63 of row y. Drawing from column 40 sets bit 8 upwards.
        EXPECT_EQ(d->bits[3 + y], 0xffffff00u);
    }
}

TEST_P(Draw, NegativeOffsets)
{
    mask_ptr b(pelmap_create(40, 3));
    pelmap_fill(b.get());
    mask_ptr a(pelmap_create(40, 3));
    pelmap_draw(a.get(), b.get(), -5, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(pelmap_getbit(a.get(), x, y), x < 35 ? 1 : 0) << x << "," << y;
    // Pixels of the previous draw would otherwise remain in row 2 and spoil the count.
    pelmap_clear(a.get());
    pelmap_draw(a.get(), b.get(), -5, -1);
    // 35 columns by 2 rows: b's first row is cut off at the top, and nothing reaches row 2.
    EXPECT_EQ(count(a.get()), 70);
    EXPECT_EQ(pelmap_getbit(a.get(), 0, 2), 0);

    pelmap_fill(a.get());
    pelmap_erase(a.get(), b.get(), -5, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(pelmap_getbit(a.get(), x, y), x < 35 ? 0 : 1) << x << "," << y;
}

TEST_P(Draw, PlacementsThatMissChangeNothing)
{
    mask_ptr b(pelmap_create(33, 7));
    pelmap_fill(b.get());
    std::mt19937_64 rng(support::seed());
    model::grid g = make_grid(40, 9, fill::random, rng);
    mask_ptr a = make(g), before = make(g);
    // -33 and 40 are the nearest misses in x, -7 and 9 in y; the extremes would overflow an int if
    // a size were simply added or the offset negated.
    const int offsets[] = {INT_MIN, INT_MIN + 1, -34, -33, -7, 9, 40, INT_MAX - 1, INT_MAX};
    for (int xo : offsets)
        for (int yo : offsets) {
            if (xo > -33 && xo < 40 && yo > -7 && yo < 9)
                continue;
            // The target is never reset, since each placement must leave it as it was.
            pelmap_draw(a.get(), b.get(), xo, yo);
            pelmap_erase(a.get(), b.get(), xo, yo);
            ASSERT_TRUE(model::same_words(a.get(), before.get())) << xo << "," << yo;
        }
}

// Every offset from beyond each edge inwards: every word of the result,
// tail bits included, equals the model's.
TEST_P(Draw, DrawAndEraseMatchModelAtEveryOffset)
{
    std::mt19937_64 rng(support::seed());
    // Widths either side of a word boundary, with and without tail bits.
    const int widths[] = {1, 31, 32, 33, 64, 65, 96, 97};
    const std::pair<int, int> heights[] = {{4, 3}, {1, 5}, {19, 17}, {0, 2}, {3, 0}};
    for (int wa : widths)
        for (int wb : widths)
            for (auto [ha, hb] : {heights[rng() % 5], heights[2]}) {
                model::grid ga = make_grid(wa, ha, fill::random, rng);
                model::grid gb = make_grid(wb, hb, fill::random, rng);
                mask_ptr b = make(gb);
                for (int yo = -hb - 1; yo <= ha + 1; ++yo)
                    for (int xo = -wb - 1; xo <= wa + 1; ++xo)
                        for (bool draw : {true, false}) {
                            model::grid want = ga;
                            model::blit(want, gb, xo, yo, draw);
                            // A fresh target for each operation, so that an error cannot carry
                            // over into the next offset.
                            mask_ptr a = make(ga), expect = make(want);
                            (draw ? pelmap_draw : pelmap_erase)(a.get(), b.get(), xo, yo);
                            ASSERT_EQ(pelmap_check(a.get()), 1);
                            ASSERT_TRUE(model::same_words(a.get(), expect.get()))
                                << (draw ? "draw " : "erase ") << wb << "x" << hb << " on " << wa
                                << "x" << ha << " at " << xo << "," << yo;
                        }
            }
}

} // namespace
