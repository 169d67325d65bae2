// The placement map against the model, and its sizes.
#include "response_cases.h"

#include <climits>

namespace {

using support::mask_ptr;

class PlacementMap : public support::per_kernel {};
PELMAP_PER_KERNEL(PlacementMap);

TEST_P(PlacementMap, EqualsTheModelOnEveryPair)
{
    for (const auto& p : support::response_pairs()) {
        mask_ptr m(pelmap_placement_map(p.ma.get(), p.mb.get()));
        ASSERT_TRUE(m) << p.name;
        EXPECT_TRUE(pelmap_check(m.get())) << p.name;
        mask_ptr want = support::make(p.map);
        EXPECT_TRUE(model::same_words(m.get(), want.get())) << p.name;
    }
}

TEST_P(PlacementMap, PixelMeansOverlap)
{
    // One pixel of b, one of a: the map is a's pixel moved by b's mirror.
    mask_ptr a(pelmap_create(40, 5)), b(pelmap_create(35, 3));
    pelmap_setbit(a.get(), 33, 4);
    pelmap_setbit(b.get(), 2, 1);
    mask_ptr m(pelmap_placement_map(a.get(), b.get()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->w, 74);
    EXPECT_EQ(m->h, 7);
    EXPECT_EQ(pelmap_count(m.get()), 1);
    // b at (31, 3) puts its pixel (2, 1) on a's (33, 4).
    EXPECT_EQ(pelmap_getbit(m.get(), 31 + 34, 3 + 2), 1);
    EXPECT_EQ(pelmap_overlap(a.get(), b.get(), 31, 3), 1);
}

TEST_P(PlacementMap, SizesAtTheLimits)
{
    struct row {
        int aw, ah, bw, bh;
        bool made;
        int w, h;
    };
    const row rows[] = {
        {1, 0, 1, 0, true, 1, 0},                     // both heights 0: no rows
        {5, 0, 3, 4, true, 7, 3},                     // a has no pixel: all clear
        {INT_MAX, 0, 1, 0, true, INT_MAX, 0},         // the widest that fits
        {INT_MAX, 0, 2, 0, false, 0, 0},              // width overflows int
        {1 << 30, 0, (1 << 30) + 1, 0, false, 0, 0},  // the sum overflows
        {(1 << 30), 0, 1 << 30, 0, true, INT_MAX, 0}, // just fits
    };
    for (const row& r : rows) {
        mask_ptr a(pelmap_create(r.aw, r.ah)), b(pelmap_create(r.bw, r.bh));
        ASSERT_TRUE(a && b);
        mask_ptr m(pelmap_placement_map(a.get(), b.get()));
        ASSERT_EQ(m != nullptr, r.made) << r.aw << " " << r.bw;
        if (m) {
            EXPECT_EQ(m->w, r.w);
            EXPECT_EQ(m->h, r.h);
            EXPECT_EQ(pelmap_count(m.get()), 0);
        }
    }
}

TEST(PlacementMapRefusals, NullMasksAndWidthsPastInt)
{
    const mask_ptr m(pelmap_create(5, 5)), widest(pelmap_create(INT_MAX, 0)),
        two(pelmap_create(2, 0)), half(pelmap_create(1 << 30, 0)),
        over_half(pelmap_create((1 << 30) + 1, 0)), tall(pelmap_create(1, (1 << 20) + 1));
    ASSERT_TRUE(widest && half && over_half && tall);
    auto made = [](pelmap_t* p) {
        pelmap_free(p);
        return p ? 1LL : 0LL;
    };
    support::expect_refusals({
        {"NULL a", [&] { return made(pelmap_placement_map(nullptr, m.get())); }, 0,
         PELMAP_ERROR_ARGUMENT, nullptr},
        {"NULL b", [&] { return made(pelmap_placement_map(m.get(), nullptr)); }, 0,
         PELMAP_ERROR_ARGUMENT, nullptr},
        {"INT_MAX + 1 wide", [&] { return made(pelmap_placement_map(widest.get(), two.get())); }, 0,
         PELMAP_ERROR_RANGE, nullptr},
        {"the sum past int",
         [&] { return made(pelmap_placement_map(half.get(), over_half.get())); }, 0,
         PELMAP_ERROR_RANGE, nullptr},
        // INT_MAX x 2^20: w*h passes 2^32, and its 2^48 + 8 bytes wrap to the
        // 8 of the header in a 32-bit size_t.
        {"w*h past every size",
         [&] { return made(pelmap_placement_map(widest.get(), tall.get())); }, 0,
         PELMAP_ERROR_MEMORY, nullptr},
        {"w*h past every size, turned",
         [&] { return made(pelmap_placement_map(tall.get(), widest.get())); }, 0,
         PELMAP_ERROR_MEMORY, nullptr},
    });
}

TEST_P(PlacementMap, LongRunsAndManyBands)
{
    // Runs of every length up to 70 and a map taller than one band of work.
    std::mt19937_64 rng(support::seed());
    model::grid a = support::make_grid(70, 300, support::fill::sparse, rng);
    model::grid b(70, 3);
    for (int x = 0; x < 70; ++x)
        b.set(x, 0, true);
    for (int x = 3; x < 60; ++x)
        b.set(x, 2, x % 17 != 0);
    mask_ptr ma = support::make(a), mb = support::make(b);
    mask_ptr m(pelmap_placement_map(ma.get(), mb.get()));
    ASSERT_TRUE(m);
    mask_ptr want = support::make(model::placement_map(a, b));
    EXPECT_TRUE(model::same_words(m.get(), want.get()));
}

} // namespace
