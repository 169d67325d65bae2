// Transforms into a new mask, scaling and mirroring, against the pixel model.
#include "internal/error.h"
#include "support.h"

#include <climits>
#include <vector>

namespace {

using support::count;
using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;
using support::triangle;

// Widths below, on and above the borders of bytes and 32-bit words, where pixels move to another
// word or leave a tail.
const int widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 96, 97, 130};
const int heights[] = {0, 1, 2, 13};

TEST(Scale, DegenerateSizesGiveOneClearPixel)
{
    mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    // A size of 0 or less in either direction is no failure but gives a 1 by 1 mask. The source is
    // full, so the clear pixel shows that nothing was sampled from it.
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
    // Twice the columns and half the rows: each sampled pixel counts twice, so 2250 stands for
    // 1125 pixels in the even rows of the triangle.
    mask_ptr wide(pelmap_scale(t.get(), 140, 25));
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

    // A source with no rows has no pixel to sample, yet the result must have the size asked for.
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
            // Target pixel (x, y) takes source pixel (x * sw / tw, y * sh / th), both rounded
            // down. From 70 to 35 columns, target column 34 reads source column 34 * 70 / 35 = 68.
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
    // The largest product is 59999 * 50000 = 2,999,950,000, while INT_MAX is 2,147,483,647. The
    // middle entry puts it in the vertical direction.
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

TEST(Scale, ShrinksTheWidestSources)
{
    // Sources far wider than their result, up to INT_MAX: the floor formula
    // picks a few columns of each, near both edges too.
    std::mt19937_64 rng(support::seed());
    for (int w : {INT_MAX, INT_MAX - 31, 1000000})
        for (int h : {1, 3}) {
            // The model is given just the set pixels as a list, because a row this wide is costly
            // to store: at INT_MAX the mask itself takes 2^26 words, 256 MiB, for each row.
            std::vector<std::pair<int, int>> px;
            for (int i = 0; i < 200; ++i)
                px.emplace_back(static_cast<int>(rng() % static_cast<unsigned>(w)),
                                static_cast<int>(rng() % static_cast<unsigned>(h)));
            // Random pixels are rarely sampled, so these are put where the formula looks: column
            // 50 of a result 100 wide reads column w / 2, and row 4 of 5 reads row 4 * 3 / 5 = 2,
            // the last of three.
            for (int x : {0, 1, w / 2, w - 2, w - 1})
                px.emplace_back(x, h - 1);
            const model::sparse src(w, h, px);
            mask_ptr m(model::to_mask(src));
            ASSERT_NE(m, nullptr);
            for (auto [tw, th] : {std::pair{1, 1}, {100, 1}, {33, 5}, {7, 2}}) {
                mask_ptr r(pelmap_scale(m.get(), tw, th));
                ASSERT_NE(r, nullptr);
                mask_ptr want = make(model::scale(src, tw, th));
                EXPECT_TRUE(model::same_words(r.get(), want.get()))
                    << w << "x" << h << " to " << tw << "x" << th;
            }
        }
}

// Sizes no machine holds, each past 2^48 bytes: INT_MAX x 2^22 and
// 2^26 x 2^26 are 2^50 + 8 and 2^49 + 8, which a 32-bit size_t wraps to the
// 8 bytes of the header.
TEST(Scale, UnallocatableSizeGivesNull)
{
    mask_ptr m(pelmap_create(3, 3));
    pelmap_fill(m.get());
    struct row {
        int w, h;
    };
    for (row r : {row{INT_MAX, INT_MAX}, row{INT_MAX, 1 << 22}, row{1 << 30, 1 << 30},
                  row{1 << 26, 1 << 26}}) {
        // A success does not clear the last error, and the row before leaves PELMAP_ERROR_MEMORY
        // behind. Without the reset the check below could pass on that old value.
        pelmap::detail::set_error(0);
        EXPECT_EQ(pelmap_scale(m.get(), r.w, r.h), nullptr) << r.w << " x " << r.h;
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_MEMORY) << r.w << " x " << r.h;
    }
}

TEST(Flip, MatchesModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            model::grid g = make_grid(w, h, fill::random, rng);
            mask_ptr m = make(g);
            for (int hor : {0, 1})
                for (int ver : {0, 1}) {
                    mask_ptr f(pelmap_flip(m.get(), hor, ver));
                    ASSERT_NE(f, nullptr);
                    // Mirroring sends column x to w - 1 - x. At width 33 column 0 lands in column
                    // 32, bit 0 of the second stripe, and the other 31 bits of that stripe's words
                    // must stay clear.
                    ASSERT_EQ(pelmap_check(f.get()), 1);
                    mask_ptr want = make(model::flip(g, hor, ver));
                    ASSERT_TRUE(model::same_words(f.get(), want.get()))
                        << w << "x" << h << " flip " << hor << ver;
                }
        }
}

TEST(Flip, WidestMasks)
{
    // Widths whose padding arithmetic would pass INT_MAX in 32 * stripes,
    // with heights 0 and 1: the pixels near both edges land mirrored.
    for (int w : {INT_MAX, INT_MAX - 30, INT_MAX - 31, INT_MAX - 40})
        for (int h : {0, 1}) {
            mask_ptr m(pelmap_create(w, h));
            ASSERT_NE(m, nullptr);
            const std::vector<int> columns = {0, 1, 31, 32, w - 33, w - 32, w - 2, w - 1};
            if (h)
                for (int x : columns)
                    pelmap_setbit(m.get(), x, 0);
            for (int hor : {0, 1})
                for (int ver : {0, 1}) {
                    // Height 0 runs the four flips at each width, as it has no words to hold. At
                    // height 1 only the two horizontal flips at INT_MAX - 30 are left, the width
                    // with the most padding: 31 bits.
                    if (h && !(hor && w == INT_MAX - 30))
                        continue; // a quarter of a gigabyte each: only what differs
                    mask_ptr f(pelmap_flip(m.get(), hor, ver));
                    ASSERT_NE(f, nullptr);
                    EXPECT_EQ(f->w, w);
                    EXPECT_EQ(f->h, h);
                    EXPECT_EQ(pelmap_check(f.get()), 1);
                    if (!h)
                        continue;
                    // The total matters as well as the pixels looked up below: eight in all, with
                    // those eight found, means no stray pixel was set.
                    EXPECT_EQ(pelmap_count(f.get()), static_cast<long long>(columns.size()));
                    for (int x : columns)
                        EXPECT_EQ(pelmap_getbit(f.get(), hor ? w - 1 - x : x, 0), 1)
                            << w << " column " << x;
                }
        }
}

} // namespace
