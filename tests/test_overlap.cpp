// The overlap queries and the overlap mask: the walk order of the first pixel on small
// fixtures, and every offset of many mask pairs against the pixel model.
#include "support.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

// A mask of the given size, full or with only the listed pixels set.
mask_ptr pixels(int w, int h, std::initializer_list<std::pair<int, int>> set)
{
    // The unlisted pixels rely on pelmap_create handing back a clear mask. An empty list goes with
    // the height 0 rows below, where there is no pixel to set.
    mask_ptr m(pelmap_create(w, h));
    for (auto [x, y] : set)
        pelmap_setbit(m.get(), x, y);
    return m;
}
mask_ptr full(int w, int h)
{
    mask_ptr m(pelmap_create(w, h));
    pelmap_fill(m.get());
    return m;
}

class Overlap : public support::per_kernel {};
PELMAP_PER_KERNEL(Overlap);

// Each row places b with its top left corner at (xo, yo) in a, and the expected pixel is in a's
// coordinates. The walk goes by stripes of 32 columns, top to bottom inside a stripe, so the first
// pixel found need not be the one in the highest row.
TEST_P(Overlap, FirstPixelFollowsTheWalkOrder)
{
    struct row {
        const char* what;
        mask_ptr a, b;
        int xo, yo;
        int found, x, y;
    };
    std::vector<row> rows;
    rows.push_back({"single pixel on itself", pixels(70, 50, {{12, 17}}),
                    pixels(70, 50, {{12, 17}}), 0, 0, 1, 12, 17});
    // With a 70 wide, b at xo = 70 starts one column past the end, while 69 in "last column" still
    // shares column 69. On the other side b is 30 wide, so -30 misses and -29 puts its column 29
    // on column 0.
    rows.push_back({"just right", full(70, 50), full(30, 20), 70, 0, 0, 0, 0});
    rows.push_back({"just left", full(70, 50), full(30, 20), -30, 0, 0, 0, 0});
    rows.push_back({"just below", full(70, 50), full(30, 20), 0, 50, 0, 0, 0});
    rows.push_back({"just above", full(70, 50), full(30, 20), 0, -20, 0, 0, 0});
    rows.push_back({"last column", full(70, 50), full(30, 20), 69, 0, 1, 69, 0});
    rows.push_back({"first column", full(70, 50), full(30, 20), -29, 0, 1, 0, 0});
    rows.push_back({"last row", full(70, 50), full(30, 20), 0, 49, 1, 0, 49});
    rows.push_back({"first row", full(70, 50), full(30, 20), 0, -19, 1, 0, 0});
    rows.push_back({"edge pixels right", pixels(70, 50, {{69, 7}}), pixels(30, 20, {{0, 7}}), 69, 0,
                    1, 69, 7});
    rows.push_back(
        {"edge pixels left", pixels(70, 50, {{0, 7}}), pixels(30, 20, {{29, 7}}), -29, 0, 1, 0, 7});
    // Pixel (40, 0) is higher up but lies in the stripe of columns 32 to 63, so (10, 5) in the
    // first stripe is reported.
    rows.push_back(
        {"stripe before row", full(64, 10), pixels(64, 10, {{40, 0}, {10, 5}}), 0, 0, 1, 10, 5});
    // At xo = 8 the first stripe of b straddles two stripes of a: its columns 0 to 23 land on 8 to
    // 31, and 24 to 31 on 32 to 39. That second part is walked before b's next stripe, so b's (30,
    // 5) at (38, 5) wins over (32, 0) at (40, 0), though both are in the same stripe of a.
    rows.push_back({"second part before next first part", full(100, 10),
                    pixels(64, 10, {{30, 5}, {32, 0}}), 8, 0, 1, 38, 5});
    // Here b starts 8 columns to the left, so a's column 23 meets b's column 31 and a's column 24
    // meets b's column 32. The stripe border of b falls between them, and (23, 5) comes first
    // despite its lower row.
    rows.push_back(
        {"mirrored walk", pixels(64, 10, {{23, 5}, {24, 0}}), full(100, 10), -8, 0, 1, 23, 5});
    rows.push_back(
        {"lowest bit first", full(64, 10), pixels(64, 10, {{7, 3}, {3, 3}}), 0, 0, 1, 3, 3});
    // At xo = 64 the stripes of both masks line up. b's (2, 2) lands on (66, 2) and its (35, 4) on
    // (99, 4), one stripe later.
    rows.push_back({"aligned beyond the first stripe", full(100, 5),
                    pixels(40, 5, {{35, 4}, {2, 2}}), 64, 0, 1, 66, 2});
    // A negative yo cuts rows off the top of b: row 10 at yo = -4 lands on row 6. At -10 it lands
    // on row 0, and at -11 it is above a and no longer counts.
    rows.push_back({"negative y", full(70, 50), pixels(70, 50, {{5, 10}}), 0, -4, 1, 5, 6});
    rows.push_back(
        {"negative y, shifted", full(70, 50), pixels(70, 50, {{5, 10}}), 3, -4, 1, 8, 6});
    rows.push_back({"both negative", full(70, 50), pixels(70, 50, {{5, 10}}), -3, -4, 1, 2, 6});
    rows.push_back(
        {"negative y to row 0", full(70, 50), pixels(70, 50, {{5, 10}}), 0, -10, 1, 5, 0});
    rows.push_back(
        {"negative y past the pixel", full(70, 50), pixels(70, 50, {{5, 10}}), 0, -11, 0, 0, 0});
    rows.push_back({"height 0 as a", pixels(70, 0, {}), full(30, 20), 0, 0, 0, 0, 0});
    rows.push_back({"height 0 as b", full(70, 50), pixels(30, 0, {}), 0, 0, 0, 0, 0});
    for (const row& r : rows) {
        // A position inside a mask is at least 0, so these values cannot be mistaken for a result
        // and show whether a miss left the outputs alone.
        int x = -12345, y = -6789;
        EXPECT_EQ(pelmap_overlap_pos(r.a.get(), r.b.get(), r.xo, r.yo, &x, &y), r.found) << r.what;
        if (r.found) {
            EXPECT_EQ(x, r.x) << r.what;
            EXPECT_EQ(y, r.y) << r.what;
        } else {
            EXPECT_EQ(x, -12345) << r.what << ": x written without an overlap";
            EXPECT_EQ(y, -6789) << r.what << ": y written without an overlap";
        }
        EXPECT_EQ(pelmap_overlap(r.a.get(), r.b.get(), r.xo, r.yo), r.found) << r.what;
    }
}

TEST_P(Overlap, AreaOfFullMasks)
{
    // Two full 70 by 50 masks share (70 - |xo|) * (50 - |yo|) pixels: 69 * 49 = 3381 at (1, 1), 69
    // * 50 = 3450 at (-1, 0), and a single corner pixel at (69, 49).
    mask_ptr m = full(70, 50);
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), 0, 0), 3500);
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), 1, 1), 3381);
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), -1, 0), 3450);
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), 69, 49), 1);
    EXPECT_EQ(pelmap_overlap_area(m.get(), m.get(), -69, -49), 1);
}

TEST_P(Overlap, FirstPixelOutputsMayBeNull)
{
    // The one pixel of b lands on (40 + 3, 10 + 4) = (43, 14). Each output is left out in turn, so
    // a coordinate must be written even when the other has no place to go.
    mask_ptr a = full(70, 50), b = pixels(30, 20, {{3, 4}});
    int x = -1, y = -1;
    EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), 40, 10, nullptr, nullptr), 1);
    EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), 40, 10, &x, nullptr), 1);
    EXPECT_EQ(x, 43);
    EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), 40, 10, nullptr, &y), 1);
    EXPECT_EQ(y, 14);
    EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), 70, 10, nullptr, nullptr), 0);
}

// Tall full masks: the counts pass the rows one lane sum holds, so the
// 64-bit total takes them in pieces; every placement has a known area.
TEST_P(Overlap, Area64OfTallMasksCountsEveryPiece)
{
    // Two whole chunks and a few rows more, so that b, three rows shorter, still has two rows left
    // over after its second chunk.
    const int tall = static_cast<int>(pelmap::detail::count_chunk_words) * 2 + 5;
    mask_ptr a = full(97, tall), b = full(65, tall - 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    struct row {
        int xo, yo;
    };
    // The placements vary both the shift between the stripes and the number of rows left for the
    // last piece. At (-60, -2) the common rows are tall - 5, exactly two chunks, with nothing left
    // over.
    for (row r : {row{0, 0}, row{5, 3}, row{-7, 1}, row{32, -100}, row{64, 8}, row{-60, -2}}) {
        // The common columns run from the larger left edge to the smaller right edge. At xo = -60
        // that is min(97, 5) - 0 = 5, and at xo = 64 it is 97 - 64 = 33.
        const long long cols = std::min(97, r.xo + 65) - std::max(0, r.xo);
        const long long rows = std::min(tall, r.yo + tall - 3) - std::max(0, r.yo);
        EXPECT_EQ(pelmap_overlap_area64(a.get(), b.get(), r.xo, r.yo), cols * rows)
            << r.xo << "," << r.yo;
        EXPECT_EQ(pelmap_overlap_area(a.get(), b.get(), r.xo, r.yo), cols * rows);
    }
    // A random tall mask: its area with itself and with a full mask is its
    // count.
    std::mt19937_64 rng(support::seed());
    mask_ptr m(pelmap_create(40, tall));
    ASSERT_NE(m, nullptr);
    // Words are stored stripe by stripe, one per row, so the first `tall` words hold columns 0 to
    // 31 and the rest columns 32 to 39. The 0xff keeps bits beyond column 39 clear, since they are
    // not pixels.
    for (std::size_t i = 0; i < pelmap::detail::word_count(m.get()); ++i)
        m->bits[i] = static_cast<std::uint32_t>(rng()) & (i < std::size_t(tall) ? ~0u : 0xffu);
    const long long n = pelmap_count(m.get());
    EXPECT_EQ(pelmap_overlap_area64(m.get(), m.get(), 0, 0), n);
    EXPECT_EQ(pelmap_overlap_area64(a.get(), m.get(), 0, 0), n);
    EXPECT_EQ(pelmap_overlap_area64(m.get(), a.get(), 0, 0), n);
}

// More common pixels than an int holds: 2^31 + 2^16 of them.
TEST(Overlap, Area64PassesTheIntRange)
{
    // That is 65536 columns by 32769 rows, about 256 MiB of words. The mask is made once and
    // shared by all kernels, which is why this test loops over them itself.
    mask_ptr m(pelmap_create(1 << 16, (1 << 15) + 1));
    if (!m)
        GTEST_SKIP() << "no memory for a mask of 2^31 pixels";
    pelmap_fill(m.get());
    // The long long literals matter: 1 << 31 does not fit an int. The smallest area expected
    // below, after losing one row of 2^16 pixels, is exactly 2^31, still one more than INT_MAX.
    const long long all = (1LL << 31) + (1LL << 16);
    for (const std::string& path : support::kernel_names()) {
        pelmap::detail::use_kernels(pelmap::detail::find_kernels(path.c_str()));
        EXPECT_EQ(pelmap_overlap_area64(m.get(), m.get(), 0, 0), all) << path;
        EXPECT_EQ(pelmap_overlap_area64(m.get(), m.get(), 1, 0), all - ((1 << 15) + 1)) << path;
        EXPECT_EQ(pelmap_overlap_area64(m.get(), m.get(), 0, -1), all - (1 << 16)) << path;
    }
    // The choice of kernels outlasts the loop, so it is given up here and the last path tried does
    // not stay selected for later tests.
    pelmap::detail::use_kernels(nullptr);
}

TEST_P(Overlap, SecondPartAloneFindsTheOverlap)
{
    // b covers columns 1 to 32 of a, so 31 of its columns fall in a's first stripe and its last
    // one in the second. The common pixel is that last column, at 31 + 1 = 32, and looking at the
    // first stripe alone would miss it.
    mask_ptr a = pixels(64, 1, {{32, 0}});
    mask_ptr b = pixels(32, 1, {{31, 0}});
    EXPECT_EQ(pelmap_overlap(a.get(), b.get(), 1, 0), 1);
    EXPECT_EQ(pelmap_overlap_area(a.get(), b.get(), 1, 0), 1);
    int x = 0, y = 0;
    EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), 1, 0, &x, &y), 1);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 0);
}

TEST_P(Overlap, ExtremeOffsetsMiss)
{
    mask_ptr a = full(70, 50), b = full(33, 20);
    // The middle values are at or past the nearest misses: -33 is minus b's width, 70 and 50 are
    // a's width and height. The outer ones catch int arithmetic on offsets, since INT_MIN has no
    // int negation and INT_MAX plus a width overflows.
    const int offsets[] = {INT_MIN, INT_MIN + 1, -70, -33, 70, 50, INT_MAX - 1, INT_MAX};
    for (int xo : offsets)
        for (int yo : offsets) {
            if ((xo > -33 && xo < 70) && (yo > -20 && yo < 50))
                continue;
            int x = 7, y = 9;
            EXPECT_EQ(pelmap_overlap_area(a.get(), b.get(), xo, yo), 0) << xo << "," << yo;
            EXPECT_EQ(pelmap_overlap(a.get(), b.get(), xo, yo), 0) << xo << "," << yo;
            EXPECT_EQ(pelmap_overlap_pos(a.get(), b.get(), xo, yo, &x, &y), 0);
            EXPECT_EQ(x, 7);
            EXPECT_EQ(y, 9);
        }
}

// The table's queries (model::queries(): every query of two masks with a
// scalar or tuple answer), each with every set of its further arguments, at
// every offset from just missing on one side to just missing on the other,
// against the model; and, when `exchanged`, with the masks exchanged.
void compare_every_offset(const model::grid& ga, const model::grid& gb, const std::string& what,
                          bool exchanged)
{
    mask_ptr a = make(ga), b = make(gb);
    // The map depends on the two grids and not on the offset, so it is built once per pair. The
    // grids structs below keep its address, so it has to live as long as they do.
    const model::grid ab_map = model::placement_map(ga, gb);
    const model::grid ba_map = exchanged ? model::placement_map(gb, ga) : model::grid();
    const model::grids ab{ga, gb, &ab_map}, ba{gb, ga, &ba_map};
    // A failed ASSERT returns from the lambda alone, which is why the calls below are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the whole sweep at the first mismatch.
    auto compare = [&](const model::query& q, const model::query_args& v, const pelmap_t* x,
                       const pelmap_t* y, const model::grids& g, int xo, int yo,
                       const char* order) {
        const model::answer got = q.c(x, y, xo, yo, v), want = q.model(g, xo, yo, v);
        ASSERT_TRUE(got == want) << q.name << " " << testing::PrintToString(v) << ", " << what
                                 << order << " at " << xo << "," << yo << ": " << model::show(got)
                                 << ", want " << model::show(want);
    };
    // b misses from -gb.h upwards and from ga.h downwards, and the sweep goes one step beyond
    // each. Heights 3 and 4 give yo from -5 to 4.
    for (int yo = -gb.h - 1; yo <= ga.h + 1; ++yo)
        for (int xo = -gb.w - 1; xo <= ga.w + 1; ++xo)
            for (const model::query& q : model::queries())
                for (const model::query_args& v : q.args) {
                    ASSERT_NO_FATAL_FAILURE(compare(q, v, a.get(), b.get(), ab, xo, yo, ""));
                    if (exchanged) {
                        // Placing b at (xo, yo) in a is the same layout as placing a at (-xo, -yo)
                        // in b, so the exchanged call covers the same pixels, with positions
                        // counted from b's corner.
                        ASSERT_NO_FATAL_FAILURE(
                            compare(q, v, b.get(), a.get(), ba, -xo, -yo, " exchanged"));
                    }
                }
}

std::string label(const model::grid& a, const model::grid& b, fill f)
{
    return std::to_string(a.w) + "x" + std::to_string(a.h) + " / " + std::to_string(b.w) + "x" +
           std::to_string(b.h) + " " + support::fill_name(f);
}

TEST_P(Overlap, MatchModelAtEveryOffset)
{
    std::mt19937_64 rng(support::seed());
    // The fixed widths sit on and beside multiples of the 32-column stripe, and three random ones
    // from 1 to 140 are added to them.
    std::vector<int> widths = {1, 31, 32, 33, 63, 64, 65, 96, 97};
    for (int i = 0; i < 3; ++i)
        widths.push_back(1 + static_cast<int>(rng() % 140));
    const std::pair<int, int> heights[] = {{3, 4}, {1, 6}, {5, 1}, {0, 3}, {4, 0}};
    for (int wa : widths)
        for (int wb : widths) {
            // One height pair is drawn for each pair of widths instead of running all five. Two of
            // the five give one mask no rows at all.
            auto [ha, hb] = heights[rng() % 5];
            for (fill f : {fill::random, fill::sparse}) {
                model::grid ga = make_grid(wa, ha, f, rng), gb = make_grid(wb, hb, f, rng);
                compare_every_offset(ga, gb, label(ga, gb, f), true);
                // A fatal failure inside compare_every_offset returns from that function only, so
                // the test has to stop itself.
                if (HasFatalFailure())
                    return;
            }
        }
}

TEST_P(Overlap, MatchModelForTallAndEmptyAndFullMasks)
{
    // Tall masks take the vector loops through whole blocks and partial ones.
    // Every ordered pair of sizes comes with the same fills, so only an
    // empty a under a full b needs exchanging.
    std::mt19937_64 rng(support::seed() + 1);
    const std::pair<int, int> sizes[] = {{33, 37}, {70, 50}, {32, 100}, {97, 19}, {1, 40}};
    for (auto [wa, ha] : sizes)
        for (auto [wb, hb] : sizes)
            for (fill f : {fill::sparse, fill::full, fill::empty}) {
                model::grid ga = make_grid(wa, ha, f, rng);
                // For the empty fill only a is empty. b is full, so any pixel reported would have
                // to come from a wrong read of a.
                model::grid gb = make_grid(wb, hb, f == fill::empty ? fill::full : f, rng);
                compare_every_offset(ga, gb, label(ga, gb, f), f == fill::empty);
                if (HasFatalFailure())
                    return;
            }
}

// Over all offsets each pixel of one mask meets each pixel of the other exactly once, so the areas
// add up to the product of the two counts. The loops must therefore reach every offset with an
// overlap.
TEST_P(Overlap, SweepSumIsProductOfCounts)
{
    mask_ptr tri(pelmap_create(70, 50)), chk(pelmap_create(32, 100));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x)
            if (x > y)
                pelmap_setbit(tri.get(), x, y);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x ^ y) & 1)
                pelmap_setbit(chk.get(), x, y);
    long long sum = 0, swapped = 0;
    for (int y = -100; y <= 50; ++y)
        for (int x = -32; x <= 70; ++x)
            sum += pelmap_overlap_area(tri.get(), chk.get(), x, y);
    for (int y = -50; y <= 100; ++y)
        for (int x = -70; x <= 32; ++x)
            swapped += pelmap_overlap_area(chk.get(), tri.get(), x, y);
    // The triangle has 69 - y pixels in row y, 2225 over 50 rows, and the checkerboard has half of
    // 32 * 100.
    EXPECT_EQ(sum, 2225LL * 1600);
    EXPECT_EQ(swapped, sum);
    // A sum can hide errors that cancel out, so one placement is pinned too. Rows 7 to 9 of the
    // triangle give 16 pixels each, and rows y = 10 to 40 give (41 - y) / 2 rounded down, 240
    // together.
    EXPECT_EQ(pelmap_overlap_area(tri.get(), chk.get(), 10, 7), 288);
}

TEST_P(Overlap, OverlapMaskHoldsExactlyTheCommonPixels)
{
    std::mt19937_64 rng(support::seed());
    const int ws[] = {1, 31, 33, 64, 97};
    for (int wa : ws)
        for (int wb : ws) {
            model::grid ga = make_grid(wa, 5, fill::random, rng);
            model::grid gb = make_grid(wb, 4, fill::random, rng);
            mask_ptr a = make(ga), b = make(gb);
            // The heights are 5 and 4, so yo runs from one row beyond the miss above to one beyond
            // the miss below.
            for (int yo = -5; yo <= 6; ++yo)
                for (int xo = -wb - 1; xo <= wa + 1; ++xo) {
                    mask_ptr r(pelmap_overlap_mask(a.get(), b.get(), xo, yo));
                    ASSERT_NE(r, nullptr);
                    // The structure is checked before the contents. The comparison after it is by
                    // whole words, so a stray bit outside the pixels would fail as well.
                    ASSERT_EQ(pelmap_check(r.get()), 1);
                    mask_ptr expect = make(model::overlap_mask(ga, gb, xo, yo));
                    ASSERT_TRUE(model::same_words(r.get(), expect.get())) << xo << "," << yo;
                    ASSERT_EQ(pelmap_count(r.get()), pelmap_overlap_area(a.get(), b.get(), xo, yo));
                }
            // Even at offsets this far out the call must return a mask, an empty one, and not
            // null.
            for (int xo : {INT_MIN, INT_MAX})
                for (int yo : {INT_MIN, 0, INT_MAX}) {
                    mask_ptr r(pelmap_overlap_mask(a.get(), b.get(), xo, yo));
                    ASSERT_NE(r, nullptr);
                    EXPECT_EQ(pelmap_count(r.get()), 0);
                }
        }
}

} // namespace
