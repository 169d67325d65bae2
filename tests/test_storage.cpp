// Mask storage: sizes, layout, copies, single pixels, fill, clear and
// invert, the text dump.
#include "support.h"

#include <climits>
#include <cstdio>
#include <string>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

// A stripe is 32 columns wide and has one word for each row, so the count is the width over 32,
// rounded up, times the height: 70 by 50 needs 3 stripes, 150 words. The widths sit on both sides
// of 32 and 64, where one more column starts a new stripe.
TEST(Storage, CreateLaysOutStripes)
{
    struct row {
        int w, h, stripes;
    };
    for (row r : {row{1, 3, 1}, row{32, 3, 1}, row{33, 3, 2}, row{64, 3, 2}, row{65, 3, 3},
                  row{70, 50, 3}}) {
        mask_ptr m(pelmap_create(r.w, r.h));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->w, r.w);
        EXPECT_EQ(m->h, r.h);
        EXPECT_EQ(pelmap::detail::word_count(m.get()), static_cast<std::size_t>(r.stripes * r.h));
        for (std::size_t i = 0; i < pelmap::detail::word_count(m.get()); ++i)
            EXPECT_EQ(m->bits[i], 0u);
    }
}

TEST(Storage, CreateRejectsSizesItCannotHold)
{
    // Sizes no mask has are refused; sizes no machine holds cannot be
    // allocated.
    struct row {
        int w, h, error;
    };
    for (row r :
         {row{0, 5, PELMAP_ERROR_ARGUMENT}, row{-1, 5, PELMAP_ERROR_ARGUMENT},
          row{INT_MIN, 5, PELMAP_ERROR_ARGUMENT}, row{5, -1, PELMAP_ERROR_ARGUMENT},
          row{5, INT_MIN, PELMAP_ERROR_ARGUMENT}, row{0, -1, PELMAP_ERROR_ARGUMENT},
          row{INT_MAX, INT_MAX, PELMAP_ERROR_MEMORY}, row{INT_MAX, 1 << 30, PELMAP_ERROR_MEMORY}}) {
        pelmap_t* m = pelmap_create(r.w, r.h);
        EXPECT_EQ(m, nullptr) << r.w << " x " << r.h;
        EXPECT_EQ(pelmap_last_error(), r.error) << r.w << " x " << r.h;
        // The checks above do not stop the test, so a mask created against expectation is still
        // released here.
        pelmap_free(m);
        // The error code outlives later successes, so it tells what failed last and not whether
        // the latest call worked.
        mask_ptr ok(pelmap_create(1, 1));
        EXPECT_EQ(pelmap_last_error(), r.error) << "a success changed the last failure";
    }
}

TEST(Storage, HeightZeroHasNoWords)
{
    // Height 0 is a valid size, unlike width 0: the mask exists, but clear and fill find no word
    // to write.
    mask_ptr m(pelmap_create(70, 0));
    ASSERT_NE(m, nullptr);
    pelmap_clear(m.get());
    pelmap_fill(m.get());
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), 0, 0), 0);
    EXPECT_EQ(pelmap_check(m.get()), 1);
}

TEST(Storage, FreeAcceptsNull) { pelmap_free(nullptr); }

TEST(Storage, SinglePixelsTouchOneBitOfOneWord)
{
    mask_ptr m(pelmap_create(70, 50));
    pelmap_setbit(m.get(), 12, 17);
    // Words run down one stripe before the next begins: pixel (x, y) is bit x % 32 of word x / 32
    // * h + y. So (12, 17) is bit 12, 0x1000, of word 17; (32, 0) opens the second stripe at word
    // 50; (69, 49) is bit 5 of word 2 * 50 + 49 = 149.
    for (std::size_t i = 0; i < 150; ++i)
        EXPECT_EQ(m->bits[i], i == 17 ? 0x1000u : 0u) << i;
    EXPECT_EQ(pelmap_getbit(m.get(), 12, 17), 1);
    for (auto [x, y] : {std::pair{11, 17}, {13, 17}, {12, 16}, {12, 18}})
        EXPECT_EQ(pelmap_getbit(m.get(), x, y), 0);
    pelmap_setbit(m.get(), 32, 0);
    EXPECT_EQ(m->bits[50], 1u);
    pelmap_setbit(m.get(), 69, 49);
    EXPECT_EQ(m->bits[149], 1u << 5);
    pelmap_clearbit(m.get(), 12, 17);
    EXPECT_EQ(m->bits[17], 0u);
}

TEST(Storage, FillKeepsTailClearAndClearEmpties)
{
    mask_ptr m(pelmap_create(70, 50));
    pelmap_fill(m.get());
    // Words 100 to 149 are the third stripe, which holds only columns 64 to 69: six pixels, 0x3f.
    // The 26 bits above them must stay clear.
    for (std::size_t i = 0; i < 150; ++i)
        EXPECT_EQ(m->bits[i], i < 100 ? 0xffffffffu : 0x3fu) << i;
    EXPECT_EQ(pelmap_check(m.get()), 1);
    pelmap_clear(m.get());
    for (std::size_t i = 0; i < 150; ++i)
        EXPECT_EQ(m->bits[i], 0u);

    mask_ptr t(pelmap_create(10, 10));
    pelmap_fill(t.get());
    for (int y = 0; y < 10; ++y)
        pelmap_clearbit(t.get(), 9, y);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(t->bits[y], 0x1ffu);
}

TEST(Storage, CheckFindsSetTailBits)
{
    for (int w : {1, 31, 32, 33, 63, 64, 65}) {
        mask_ptr m(pelmap_create(w, 4));
        pelmap_fill(m.get());
        EXPECT_EQ(pelmap_check(m.get()), 1) << w;
        // Bit 31 of the last word lies outside the mask unless the width is a multiple of 32. At
        // 32 and 64 it is a real pixel, already set by the fill.
        if (w % 32 != 0) {
            m->bits[pelmap::detail::word_count(m.get()) - 1] |= 1u << 31;
            EXPECT_EQ(pelmap_check(m.get()), 0) << w;
        }
    }
}

std::string printed(const pelmap_t* m)
{
    // Text already buffered is flushed first, so that it does not end up in the capture and spoil
    // the comparison.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    pelmap_print(m);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Storage, PrintDrawsRowsWithBar)
{
    mask_ptr a(pelmap_create(3, 2));
    pelmap_setbit(a.get(), 0, 0);
    pelmap_setbit(a.get(), 2, 1);
    EXPECT_EQ(printed(a.get()), "O  |\n  O|\n");
    mask_ptr b(pelmap_create(2, 1));
    pelmap_setbit(b.get(), 1, 0);
    EXPECT_EQ(printed(b.get()), " O|\n");
    mask_ptr c(pelmap_create(5, 0));
    EXPECT_EQ(printed(c.get()), "");
}

TEST(Storage, CopyAndInvertMatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 7, 31, 32, 33, 63, 64, 65, 96, 97, 130})
        for (int h : {0, 1, 2, 13}) {
            model::grid g = make_grid(w, h, fill::random, rng);
            mask_ptr m = make(g);
            mask_ptr c(pelmap_copy(m.get()));
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(model::same_words(c.get(), m.get())) << w << "x" << h;
            pelmap_invert(m.get());
            // Inverting whole words would also set the unused bits, 31 of them in each row at
            // width 33, so the tail has to come out clear.
            ASSERT_EQ(pelmap_check(m.get()), 1);
            mask_ptr want = make(model::invert(g));
            ASSERT_TRUE(model::same_words(m.get(), want.get())) << w << "x" << h;
            ASSERT_TRUE(model::same_words(c.get(), make(g).get())) << "the copy shares words";
        }
}

} // namespace
