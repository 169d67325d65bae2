// Casts against stepping the points with the model, the rounding of the
// points, and endpoints anywhere in int.
#include "response_cases.h"

#include <climits>

namespace {

using support::mask_ptr;

class Cast : public support::per_kernel {};
PELMAP_PER_KERNEL(Cast);

void expect_cast(const support::response_pair& p, long long x0, long long y0, long long x1,
                 long long y1)
{
    const model::cast_result want =
        model::cast(p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, x0, y0, x1, y1);
    const pelmap_hit_t mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t h = mark;
    const int r = pelmap_cast(p.ma.get(), p.mb.get(), static_cast<int>(x0), static_cast<int>(y0),
                              static_cast<int>(x1), static_cast<int>(y1), &h);
    ASSERT_EQ(r, want.k >= 0 ? 1 : 0)
        << p.name << " from " << x0 << "," << y0 << " to " << x1 << "," << y1;
    if (r == 0) {
        EXPECT_TRUE(support::same_hit(h, mark)) << "written without a hit";
        return;
    }
    EXPECT_EQ(h.body, 0u);
    EXPECT_EQ(h.step, want.k);
    EXPECT_EQ(h.x, want.x);
    EXPECT_EQ(h.y, want.y);
    EXPECT_EQ(h.has_free, want.k > 0 ? 1 : 0);
    // The model's free point is 0, 0 for a hit at the start, as the hit's is.
    EXPECT_EQ(h.free_x, want.free_x);
    EXPECT_EQ(h.free_y, want.free_y);
}

TEST_P(Cast, EqualsSteppingOnEveryPair)
{
    std::mt19937_64 rng(support::seed());
    for (const auto& p : support::response_pairs()) {
        const int spanx = p.a.w + 2 * p.b.w + 4, spany = p.a.h + 2 * p.b.h + 4;
        auto rx = [&] { return static_cast<long long>(rng() % spanx) - p.b.w - 2; };
        auto ry = [&] { return static_cast<long long>(rng() % spany) - p.b.h - 2; };
        for (int i = 0; i < 300; ++i)
            expect_cast(p, rx(), ry(), rx(), ry());
        // Long casts straight across, both ways, and zero length.
        for (long long y = -p.b.h; y <= p.a.h; ++y) {
            expect_cast(p, -300, y, p.a.w + 300, y + 1);
            expect_cast(p, p.a.w + 300, y, -300, y - 2);
            expect_cast(p, 0, y, 0, y);
        }
    }
}

TEST_P(Cast, ExtremeEndpoints)
{
    const int v[] = {INT_MIN, INT_MIN + 1, -1, 0, 5, INT_MAX - 1, INT_MAX};
    const auto p = support::make_pair(support::disc(40), support::disc(13), "discs");
    for (int x0 : v)
        for (int y0 : v)
            for (int x1 : v)
                for (int y1 : v)
                    expect_cast(p, x0, y0, x1, y1);
}

TEST_P(Cast, PointsRoundHalfAwayFromZero)
{
    // A single pixel at each point of the path in turn: the cast must hit
    // it exactly at its k.  (x, y) offsets of the path from (20, 20).
    struct row {
        int dx, dy;
        int k, px, py; // point k is at (20 + px, 20 + py)
    };
    const row rows[] = {
        {4, 2, 1, 1, 1},   {4, 2, 3, 3, 2},   {-4, -2, 1, -1, -1}, {-4, -2, 3, -3, -2},
        {3, 1, 1, 1, 0},   {3, 1, 2, 2, 1},   {-3, 1, 2, -2, 1},   {2, -5, 1, 0, -1},
        {2, -5, 2, 1, -2}, {2, -5, 4, 2, -4}, {0, 7, 7, 0, 7},     {6, 0, 3, 3, 0},
    };
    mask_ptr dot(pelmap_create(1, 1));
    pelmap_setbit(dot.get(), 0, 0);
    for (const row& r : rows) {
        mask_ptr a(pelmap_create(64, 64));
        pelmap_setbit(a.get(), 20 + r.px, 20 + r.py);
        pelmap_hit_t h{};
        ASSERT_EQ(pelmap_cast(a.get(), dot.get(), 20, 20, 20 + r.dx, 20 + r.dy, &h), 1)
            << r.dx << "," << r.dy;
        EXPECT_EQ(h.step, r.k) << r.dx << "," << r.dy;
        EXPECT_EQ(h.x, 20 + r.px);
        EXPECT_EQ(h.y, 20 + r.py);
    }
    // A NULL hit is accepted: only whether it hits is told.
    mask_ptr a(pelmap_create(64, 64));
    pelmap_setbit(a.get(), 30, 20);
    EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 0, 20, 63, 20, nullptr), 1);
    EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 0, 21, 63, 21, nullptr), 0);
}

TEST(CastRefusals, NullMasks)
{
    const mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    const pelmap_hit_t mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t h = mark;
    auto untouched = [&] { return support::same_hit(h, mark); };
    support::expect_refusals({
        {"NULL a", [&] { return pelmap_cast(nullptr, m.get(), 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
        {"NULL b", [&] { return pelmap_cast(m.get(), nullptr, 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
        {"NULL both and the hit",
         [&] { return pelmap_cast(nullptr, nullptr, 0, 0, 0, 0, nullptr); }, PELMAP_ERROR_ARGUMENT,
         PELMAP_ERROR_ARGUMENT, nullptr},
    });
}

TEST_P(Cast, BulletsDoNotPassThroughThinWalls)
{
    // One-pixel walls across a wide level and casts of every slope over
    // them: each must stop at the first wall, as stepping does.
    model::grid level(1500, 200);
    for (int x = 100; x < 1500; x += 97)
        for (int y = 0; y < 200; ++y)
            level.set(x, y, true);
    model::grid bullet(3, 2);
    bullet.set(1, 0, true);
    bullet.set(0, 1, true);
    const auto p = support::make_pair(level, bullet, "level");
    for (int y1 = -100; y1 <= 300; y1 += 7) {
        expect_cast(p, 0, 50, 1499, y1);
        expect_cast(p, 1499, 150, 0, y1);
    }
}

} // namespace
