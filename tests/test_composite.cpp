// Drawing, erasing and scaling against the pixel model, word for word.
#include "support.h"

#include <array>
#include <climits>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

// Sets the pixels right of the diagonal. Row y holds 69 - y of them, so the 50 rows give 2225 in
// all, and column 0 stays empty, which the tail test below relies on.
mask_ptr triangle()
{
    mask_ptr m(pelmap_create(70, 50));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x)
            if (y < x)
                pelmap_setbit(m.get(), x, y);
    return m;
}
// Sets the pixels where x + y is odd: 16 in each 32-pixel row, 1600 over the 100 rows.
mask_ptr checkerboard()
{
    mask_ptr m(pelmap_create(32, 100));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x + y) & 1)
                pelmap_setbit(m.get(), x, y);
    return m;
}
// A mask laid on itself at offset 0,0 overlaps in exactly its set pixels, so the overlap area is
// the pixel count.
int count(const pelmap_t* m) { return pelmap_overlap_area(m, m, 0, 0); }

// Drawing and erasing are repeated for each kernel through TEST_P; the Scale tests further down
// are plain tests and run once.
class Composite : public support::per_kernel {};
PELMAP_PER_KERNEL(Composite);

TEST_P(Composite, DrawThenEraseTwoPatterns)
{
    mask_ptr t = triangle(), c = checkerboard();
    mask_ptr a(pelmap_create(102, 150));
    pelmap_draw(a.get(), t.get(), 0, 0);
    pelmap_draw(a.get(), c.get(), 10, 7);
    // The triangle's 2225 pixels and the checkerboard's 1600 share 288 at this offset, and a
    // shared pixel counts once: 2225 + 1600 - 288 = 3537.
    EXPECT_EQ(count(a.get()), 3537);
    pelmap_erase(a.get(), c.get(), 10, 7);
    // Erasing clears the shared pixels too, whoever drew them, so the triangle does not come back
    // whole: 2225 - 288 = 1937.
    EXPECT_EQ(count(a.get()), 1937);
    pelmap_erase(a.get(), t.get(), 0, 0);
    EXPECT_EQ(count(a.get()), 0);
}

TEST_P(Composite, DrawPastTheRightEdgeKeepsTheTailClear)
{
    mask_ptr b(pelmap_create(70, 50));
    pelmap_fill(b.get());
    mask_ptr a(pelmap_create(10, 10));
    // Only column 0 of the wide mask lands inside, at column 9. Comparing whole words also catches
    // bits left in columns 10 to 31, which lie past the width and which a pixel query would not
    // show.
    pelmap_draw(a.get(), b.get(), 9, 0);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(a->bits[y], 1u << 9) << y;

    // Column 0 of the triangle is empty: nothing may be left for a query.
    mask_ptr t = triangle();
    mask_ptr c(pelmap_create(10, 10));
    pelmap_draw(c.get(), t.get(), 9, 0);
    // Stray tail bits in c would meet the triangle's own columns 1 and up at this same offset and
    // make the overlap nonzero.
    EXPECT_EQ(pelmap_overlap(c.get(), t.get(), 9, 0), 0);
    EXPECT_EQ(pelmap_check(c.get()), 1);

    // A width that is a multiple of 32 has no tail to clear.
    mask_ptr d(pelmap_create(64, 3));
    pelmap_draw(d.get(), b.get(), 40, 0);
    for (int y = 0; y < 3; ++y) {
        // Words go by stripes of 32 columns, each stripe holding its rows in order: word y covers
        // columns 0 to 31, word 3 + y columns 32 to 63. Column 40 is bit 8 of the second stripe,
        // hence the eight clear low bits.
        EXPECT_EQ(d->bits[y], 0u);
        EXPECT_EQ(d->bits[3 + y], 0xffffff00u);
    }
}

TEST_P(Composite, NegativeOffsets)
{
    mask_ptr b(pelmap_create(40, 3));
    pelmap_fill(b.get());
    mask_ptr a(pelmap_create(40, 3));
    pelmap_draw(a.get(), b.get(), -5, 0);
    // At -5 the 40 columns of b cover -5 to 34, so columns 0 to 34 are set and the last five stay
    // clear.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(pelmap_getbit(a.get(), x, y), x < 35 ? 1 : 0) << x << "," << y;
    pelmap_clear(a.get());
    pelmap_draw(a.get(), b.get(), -5, -1);
    // 35 columns by 2 rows. Row 2 would need row 3 of b, which has only rows 0 to 2.
    EXPECT_EQ(count(a.get()), 70);
    EXPECT_EQ(pelmap_getbit(a.get(), 0, 2), 0);

    pelmap_fill(a.get());
    pelmap_erase(a.get(), b.get(), -5, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(pelmap_getbit(a.get(), x, y), x < 35 ? 0 : 1) << x << "," << y;
}

TEST_P(Composite, PlacementsThatMissChangeNothing)
{
    mask_ptr b(pelmap_create(33, 7));
    pelmap_fill(b.get());
    std::mt19937_64 rng(support::seed());
    model::grid g = make_grid(40, 9, fill::random, rng);
    mask_ptr a = make(g), before = make(g);
    // For a 33x7 mask on a 40x9 one, -33 and 40 are the nearest x offsets that miss, -7 and 9 the
    // nearest y offsets. The values near INT_MIN and INT_MAX would overflow an int if a size were
    // added to or subtracted from them carelessly.
    const int offsets[] = {INT_MIN, INT_MIN + 1, -34, -33, -7, 9, 40, INT_MAX - 1, INT_MAX};
    for (int xo : offsets)
        for (int yo : offsets) {
            if (xo > -33 && xo < 40 && yo > -7 && yo < 9)
                continue;
            pelmap_draw(a.get(), b.get(), xo, yo);
            pelmap_erase(a.get(), b.get(), xo, yo);
            // The same mask serves all offsets, so a stray change would carry over; the assertion
            // stops at the first one.
            ASSERT_TRUE(model::same_words(a.get(), before.get())) << xo << "," << yo;
        }
}

// Every offset from beyond each edge inwards: every word of the result,
// tail bits included, equals the model's.
TEST_P(Composite, DrawAndEraseMatchModelAtEveryOffset)
{
    std::mt19937_64 rng(support::seed());
    const int widths[] = {1, 31, 32, 33, 64, 65, 96, 97};
    const std::pair<int, int> heights[] = {{4, 3}, {1, 5}, {19, 17}, {0, 2}, {3, 0}};
    // Each pair of widths gets one height pair picked at random, which may have zero rows, and
    // always the 19 on 17 case.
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
                            // Both operations modify their target, so each starts from a fresh
                            // copy of ga.
                            mask_ptr a = make(ga), expect = make(want);
                            (draw ? pelmap_draw : pelmap_erase)(a.get(), b.get(), xo, yo);
                            ASSERT_EQ(pelmap_check(a.get()), 1);
                            ASSERT_TRUE(model::same_words(a.get(), expect.get()))
                                << (draw ? "draw " : "erase ") << wb << "x" << hb << " on " << wa
                                << "x" << ha << " at " << xo << "," << yo;
                        }
            }
}

TEST(Scale, DegenerateSizesGiveOneClearPixel)
{
    mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    // One side of zero or less is enough for the 1x1 result, and it is clear although the source
    // is full.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {0, 0}, {INT_MIN, 3}, {-7, INT_MIN}}) {
        mask_ptr r(pelmap_scale(m.get(), w, h));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->w, 1);
        EXPECT_EQ(r->h, 1);
        EXPECT_EQ(r->bits[0], 0u);
    }
}

TEST(Scale, KnownCounts)
{
    mask_ptr t = triangle();
    mask_ptr wide(pelmap_scale(t.get(), 140, 25));
    // Target pixel x,y reads source pixel x/2,2y. Row y therefore has 2 * (69 - 2y) set pixels,
    // which over 25 rows makes 2250.
    EXPECT_EQ(count(wide.get()), 2250);
    mask_ptr big(pelmap_scale(t.get(), 112, 157));
    EXPECT_EQ(count(big.get()), 11155);
    mask_ptr same(pelmap_scale(t.get(), 70, 50));
    EXPECT_TRUE(model::same_words(same.get(), t.get()));

    mask_ptr one(pelmap_create(1, 1));
    pelmap_setbit(one.get(), 0, 0);
    mask_ptr grown(pelmap_scale(one.get(), 37, 4));
    EXPECT_EQ(count(grown.get()), 148);
    EXPECT_EQ(pelmap_check(grown.get()), 1);

    // A source without rows has nothing to sample, yet the result keeps the requested size and is
    // all clear.
    mask_ptr flat(pelmap_create(9, 0));
    mask_ptr from_flat(pelmap_scale(flat.get(), 40, 6));
    ASSERT_NE(from_flat, nullptr);
    EXPECT_EQ(from_flat->w, 40);
    EXPECT_EQ(from_flat->h, 6);
    EXPECT_EQ(count(from_flat.get()), 0);
}

TEST(Scale, MatchesFloorFormula)
{
    std::mt19937_64 rng(support::seed());
    const std::pair<int, int> sources[] = {{1, 1}, {31, 3}, {32, 7}, {33, 5}, {70, 50}, {97, 2}};
    const std::pair<int, int> targets[] = {{1, 1},    {16, 3}, {35, 25}, {64, 9},
                                           {140, 25}, {1, 77}, {99, 1}};
    for (auto [sw, sh] : sources)
        for (auto [tw, th] : targets) {
            model::grid g = make_grid(sw, sh, fill::random, rng);
            mask_ptr m = make(g);
            mask_ptr r(pelmap_scale(m.get(), tw, th));
            ASSERT_EQ(pelmap_check(r.get()), 1);
            mask_ptr want = make(model::scale(g, tw, th));
            ASSERT_TRUE(model::same_words(r.get(), want.get()))
                << sw << "x" << sh << " to " << tw << "x" << th;
        }
    // Halving keeps the even columns; doubling repeats every column twice.
    model::grid g = make_grid(40, 1, fill::random, rng);
    mask_ptr m = make(g);
    mask_ptr half(pelmap_scale(m.get(), 20, 1)), twice(pelmap_scale(m.get(), 80, 1));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(pelmap_getbit(half.get(), x, 0), g.get(2 * x, 0));
    for (int x = 0; x < 80; ++x)
        EXPECT_EQ(pelmap_getbit(twice.get(), x, 0), g.get(x / 2, 0));
}

TEST(Scale, ProductsPastTwoToThe31StayExact)
{
    // 50000 * 60000 passes 2^31 in both directions; every pixel must still be
    // the one of the floor formula.
    std::mt19937_64 rng(support::seed());
    // The arrays hold source width and height, then target width and height. Growing 50000 to
    // 60000, x * 50000 passes 2^31 from column 42950 on, so a 32-bit product would spoil only the
    // far end. The cases cover width, height and shrinking.
    for (auto [sw, sh, tw, th] : {std::array{50000, 1, 60000, 1}, std::array{1, 50000, 1, 60000},
                                  std::array{60000, 1, 50000, 1}}) {
        model::grid g = make_grid(sw, sh, fill::random, rng);
        mask_ptr m = make(g);
        mask_ptr r(pelmap_scale(m.get(), tw, th));
        ASSERT_NE(r, nullptr);
        mask_ptr want = make(model::scale(g, tw, th));
        EXPECT_TRUE(model::same_words(r.get(), want.get()))
            << sw << "x" << sh << " to " << tw << "x" << th;
    }
}

TEST(Scale, UnallocatableSizeGivesNull)
{
    mask_ptr m(pelmap_create(3, 3));
    // About 2^62 pixels at one bit each need some 2^59 bytes, so the allocation must fail and be
    // reported as NULL.
    EXPECT_EQ(pelmap_scale(m.get(), INT_MAX, INT_MAX), nullptr);
}

} // namespace
