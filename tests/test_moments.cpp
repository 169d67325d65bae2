// Moments against exact integer sums from the pixel model: the count and
// centroid to the bit, the central moments as the exact numerator over n,
// the angle and eccentricity against the textbook formulas; then shapes with
// known answers, and sums past 64 bits.
#include "analysis_cases.h"
#include "support.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

constexpr double pi = 3.14159265358979323846;

void expect_matches(const pelmap_t* m, const model::moment_sums& s)
{
    const pelmap_moments_t before{-1, -2, -3, -4, -5, -6, -7, -8};
    pelmap_moments_t got = before;
    const int any = pelmap_moments(m, &got);
    ASSERT_EQ(any, s.n > 0);
    EXPECT_EQ(pelmap_moments(m, nullptr), any);
    if (!any) {
        EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0) << "written with no answer";
        return;
    }
    const double n = model::to_double(s.n);
    EXPECT_EQ(got.count, static_cast<long long>(s.n));
    EXPECT_EQ(got.cx, model::to_double(s.sx) / n);
    EXPECT_EQ(got.cy, model::to_double(s.sy) / n);
    EXPECT_EQ(got.mu20, model::to_double(s.n * s.sxx - s.sx * s.sx) / n);
    EXPECT_EQ(got.mu02, model::to_double(s.n * s.syy - s.sy * s.sy) / n);
    EXPECT_EQ(got.mu11, model::to_double(s.n * s.sxy - s.sx * s.sy) / n);
    const double scale = std::fabs(got.mu20) + std::fabs(got.mu02) + std::fabs(got.mu11);
    if (got.mu11 != 0 || got.mu20 != got.mu02) {
        double want = 0.5 * std::atan2(2 * got.mu11, got.mu20 - got.mu02);
        if (want <= -pi / 2)
            want += pi;
        EXPECT_NEAR(got.angle, want, 1e-14);
    } else {
        EXPECT_EQ(got.angle, 0);
    }
    EXPECT_GT(got.angle, -pi / 2);
    EXPECT_LE(got.angle, pi / 2);
    const double a = got.mu20, c = got.mu02, b = got.mu11;
    const double l1 = (a + c) / 2 + std::sqrt((a - c) * (a - c) / 4 + b * b);
    const double l2 = std::max(0.0, (a + c) / 2 - std::sqrt((a - c) * (a - c) / 4 + b * b));
    EXPECT_NEAR(got.eccentricity, l1 > 0 ? std::sqrt(1 - l2 / l1) : 0, 1e-7 + 1e-12 * scale);
}

TEST(Moments, MatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 96, 97, 130, 1000})
        for (int h : {0, 1, 2, 13, 62, 63, 64, 127, 200})
            for (fill f : {fill::empty, fill::full, fill::random, fill::sparse}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << support::fill_name(f));
                const model::grid g = make_grid(w, h, f, rng);
                expect_matches(make(g).get(), model::moments(g));
            }
}

TEST(Moments, KnownShapes)
{
    struct row {
        const char* name;
        int w, h;
        std::vector<std::pair<int, int>> set;
        double angle, eccentricity;
    };
    const row rows[] = {
        {"horizontal line", 40, 5, {{3, 2}, {4, 2}, {5, 2}, {6, 2}}, 0, 1},
        {"vertical line", 40, 9, {{33, 1}, {33, 2}, {33, 3}}, pi / 2, 1},
        // Down and to the right on screen: y grows with x.
        {"falling diagonal", 40, 9, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, pi / 4, 1},
        {"rising diagonal", 40, 9, {{1, 4}, {2, 3}, {3, 2}, {4, 1}}, -pi / 4, 1},
        {"one pixel", 40, 9, {{31, 8}}, 0, 0},
        {"square", 64, 64, {{31, 31}, {32, 31}, {31, 32}, {32, 32}}, 0, 0},
    };
    for (const row& r : rows) {
        mask_ptr m(pelmap_create(r.w, r.h));
        for (auto [x, y] : r.set)
            pelmap_setbit(m.get(), x, y);
        pelmap_moments_t mo;
        ASSERT_EQ(pelmap_moments(m.get(), &mo), 1) << r.name;
        EXPECT_NEAR(mo.angle, r.angle, 1e-15) << r.name;
        EXPECT_NEAR(mo.eccentricity, r.eccentricity, 1e-15) << r.name;
    }
}

TEST(Moments, Refusals)
{
    pelmap_moments_t out{-1, -2, -3, -4, -5, -6, -7, -8};
    analysis::expect_refusals({
        {"moments of NULL", [&] { return pelmap_moments(nullptr, &out); }, PELMAP_ERROR_ARGUMENT,
         PELMAP_ERROR_ARGUMENT, [&] { return out.count == -1 && out.eccentricity == -8; }},
    });
}

// A mask whose squared sums pass 2^63 with few pixels: rows near 2^26.
TEST(Moments, SumsPast64Bits)
{
    const int h = 1 << 26;
    mask_ptr m(pelmap_create(40, h));
    ASSERT_NE(m, nullptr);
    model::moment_sums s;
    std::mt19937_64 rng(support::seed());
    for (int i = 0; i < 5000; ++i) {
        const int x = static_cast<int>(rng() % 40), y = h - 1 - static_cast<int>(rng() % 3000);
        if (!pelmap_getbit(m.get(), x, y)) {
            pelmap_setbit(m.get(), x, y);
            s.add(x, y);
        }
    }
    ASSERT_GT(model::to_double(s.syy), 9.3e18);
    pelmap_moments_t got;
    ASSERT_EQ(pelmap_moments(m.get(), &got), 1);
    const double n = model::to_double(s.n);
    EXPECT_EQ(got.count, static_cast<long long>(s.n));
    EXPECT_DOUBLE_EQ(got.cx, model::to_double(s.sx) / n);
    EXPECT_DOUBLE_EQ(got.cy, model::to_double(s.sy) / n);
    // The central moments are small against the raw sums: right to double
    // precision means a few ulps of the answer, not of Syy.
    EXPECT_NEAR(got.mu20, model::to_double(s.n * s.sxx - s.sx * s.sx) / n, 1e-12 * got.mu20);
    EXPECT_NEAR(got.mu02, model::to_double(s.n * s.syy - s.sy * s.sy) / n, 1e-12 * got.mu02);
    EXPECT_NEAR(got.mu11, model::to_double(s.n * s.sxy - s.sx * s.sy) / n, 1e-9 * got.mu02);
}

// The widest mask an int allows: column sums near 2^31 per pixel.
TEST(Moments, WidestMask)
{
    mask_ptr m(pelmap_create(INT_MAX, 2));
    if (!m)
        GTEST_SKIP() << "no memory for a mask INT_MAX wide";
    model::moment_sums s;
    for (auto [x, y] : {std::pair{0, 0}, {INT_MAX - 1, 1}, {INT_MAX - 33, 0}, {1 << 30, 1}}) {
        pelmap_setbit(m.get(), x, y);
        s.add(x, y);
    }
    pelmap_moments_t got;
    ASSERT_EQ(pelmap_moments(m.get(), &got), 1);
    const double n = model::to_double(s.n);
    EXPECT_EQ(got.count, 4);
    EXPECT_EQ(got.cx, model::to_double(s.sx) / n);
    EXPECT_EQ(got.mu20, model::to_double(s.n * s.sxx - s.sx * s.sx) / n);
    EXPECT_EQ(got.mu11, model::to_double(s.n * s.sxy - s.sx * s.sy) / n);
}

// More than 2^31 pixels: a full 96 x (23 * 10^6) rectangle, known in
// closed form.
TEST(Moments, PastTheIntRange)
{
    const long long w = 96, h = 23 * 1000000LL;
    mask_ptr m(pelmap_create(static_cast<int>(w), static_cast<int>(h)));
    ASSERT_NE(m, nullptr);
    pelmap_fill(m.get());
    pelmap_moments_t got;
    ASSERT_EQ(pelmap_moments(m.get(), &got), 1);
    EXPECT_EQ(got.count, w * h);
    EXPECT_DOUBLE_EQ(got.cx, (w - 1) / 2.0);
    EXPECT_DOUBLE_EQ(got.cy, (h - 1) / 2.0);
    EXPECT_DOUBLE_EQ(got.mu20, static_cast<double>(h) * (w * w - 1) * w / 12.0);
    EXPECT_DOUBLE_EQ(got.mu02,
                     static_cast<double>(w) * h * (static_cast<double>(h) * h - 1) / 12.0);
    EXPECT_NEAR(got.mu11, 0, 1e-9 * got.mu02);
    EXPECT_NEAR(got.angle, pi / 2, 1e-12);
}

} // namespace
