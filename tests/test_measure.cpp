// Measures of one mask, the count and the bounding rectangle, against the
// pixel model.
#include "support.h"

#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

// Sizes on both sides of the 32 and 64 pixel marks, where a row gains another 32-bit word: 32
// fills one word exactly, and 33 puts a single pixel in the second.
const int widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 96, 97, 130};
// Height 0 is a valid mask without pixels, and must count 0 and have no rectangle.
const int heights[] = {0, 1, 2, 13};

// Serves the TEST_P case only. The plain TEST cases below share the suite name but do not run on
// this fixture.
class Measure : public support::per_kernel {};
PELMAP_PER_KERNEL(Measure);

TEST_P(Measure, CountMatchesModel)
{
    // One generator runs through all the sizes, so changing either list changes the random grids
    // that follow.
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights)
            for (fill f : {fill::empty, fill::full, fill::random}) {
                model::grid g = make_grid(w, h, f, rng);
                mask_ptr m = make(g);
                EXPECT_EQ(pelmap_count(m.get()), g.count()) << w << "x" << h;
            }
}

TEST(Measure, CountPastTheIntRange)
{
    // 2^31 + 2^26 pixels: more than an int can count.
    mask_ptr m(pelmap_create(32 * 3, 23 * 1000000));
    ASSERT_NE(m, nullptr);
    pelmap_fill(m.get());
    // The LL suffix makes the product 64-bit: 2,208,000,000, above INT_MAX at 2,147,483,647.
    EXPECT_EQ(pelmap_count(m.get()), 96LL * 23 * 1000000);
}

TEST(Measure, BoundingRect)
{
    struct row {
        int w, h;
        std::vector<std::pair<int, int>> set;
        int x, y, rw, rh;
    };
    // In the third row x runs from 33 to 40 and y from 2 to 9, so each side is 40 - 33 + 1 = 8,
    // and the corner (33, 2) is not itself a set pixel. The fourth spans the word boundary at 32.
    const row rows[] = {
        {70, 50, {{12, 17}}, 12, 17, 1, 1},
        {70, 50, {{69, 0}, {0, 49}}, 0, 0, 70, 50},
        {70, 50, {{33, 5}, {40, 2}, {35, 9}}, 33, 2, 8, 8},
        {64, 3, {{31, 1}, {32, 1}}, 31, 1, 2, 1},
        {1, 1, {{0, 0}}, 0, 0, 1, 1},
    };
    for (const row& r : rows) {
        mask_ptr m(pelmap_create(r.w, r.h));
        for (auto [x, y] : r.set)
            pelmap_setbit(m.get(), x, y);
        int x = -1, y = -1, w = -1, h = -1;
        ASSERT_EQ(pelmap_bounding_rect(m.get(), &x, &y, &w, &h), 1);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(w, r.rw);
        EXPECT_EQ(h, r.rh);
    }
    // Each output may be NULL; the others are still written.
    mask_ptr one(pelmap_create(70, 50));
    pelmap_setbit(one.get(), 40, 9);
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(pelmap_bounding_rect(one.get(), nullptr, nullptr, nullptr, nullptr), 1);
    // This call and the next ask for two outputs each, so together they fill all four.
    EXPECT_EQ(pelmap_bounding_rect(one.get(), &x, nullptr, &w, nullptr), 1);
    EXPECT_EQ(pelmap_bounding_rect(one.get(), nullptr, &y, nullptr, &h), 1);
    EXPECT_TRUE(x == 40 && y == 9 && w == 1 && h == 1);
    for (auto [w, h] : {std::pair{70, 50}, {5, 0}}) {
        mask_ptr empty(pelmap_create(w, h));
        int x = 7, y = 8, rw = 9, rh = 10;
        EXPECT_EQ(pelmap_bounding_rect(empty.get(), &x, &y, &rw, &rh), 0);
        // The starting values add up to 7 + 8 + 9 + 10 = 34.
        EXPECT_EQ(x + y + rw + rh, 34) << "outputs written for an empty mask";
    }
}

TEST(Measure, BoundingRectMatchesModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights)
            for (fill f : {fill::empty, fill::full, fill::random, fill::sparse}) {
                model::grid g = make_grid(w, h, f, rng);
                mask_ptr m = make(g);
                model::rect want{};
                int x = -7, y = -7, rw = -7, rh = -7;
                // When no pixel is set there is no rectangle to compare, hence the test of any
                // below.
                const bool any = model::bounding_rect(g, want);
                ASSERT_EQ(pelmap_bounding_rect(m.get(), &x, &y, &rw, &rh), any ? 1 : 0);
                if (any) {
                    EXPECT_TRUE(x == want.x && y == want.y && rw == want.w && rh == want.h)
                        << w << "x" << h << " " << support::fill_name(f);
                }
            }
}

} // namespace
