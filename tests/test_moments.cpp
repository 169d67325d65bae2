// Moments against exact integer sums from the pixel model: the count and
// centroid to the bit, the central moments as the exact numerator over n,
// the angle and eccentricity within one ulp of a finer reference (long
// double from the exact sums, and 50-digit values for pinned shapes), on
// random masks, near-round shapes and near-lines; then shapes with known
// answers, and sums past 64 bits.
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

// The contract's bound, one ulp, and room for the reference's own error.
constexpr long double axis_bound = 1 + 1.0L / 64;

void expect_axis(const pelmap_moments_t& got, const model::moment_sums& s)
{
    EXPECT_GT(got.angle, -pi / 2);
    EXPECT_LE(got.angle, pi / 2);
    EXPECT_GE(got.eccentricity, 0);
    EXPECT_LE(got.eccentricity, 1);
    if constexpr (model::axis_reference::digits >= 64) {
        const model::axis_reference want = model::principal_axis(s);
        EXPECT_LE(model::ulps(got.angle, want.angle), axis_bound)
            << std::hexfloat << got.angle << " against " << static_cast<double>(want.angle);
        EXPECT_LE(model::ulps(got.eccentricity, want.eccentricity), axis_bound)
            << std::hexfloat << got.eccentricity << " against "
            << static_cast<double>(want.eccentricity);
    }
}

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
    expect_axis(got, s);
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

// Near-round shapes, where l1 and l2 almost cancel, and near-lines, where
// the angle is tiny or next to +-pi/2 and the eccentricity next to 1:
// ellipses of axis ratio 1 + 10^-k turned by any angle, squares with one
// pixel changed, k x (k + 1) rectangles, shallow lines, at offsets
// straddling the stripes.
TEST(Moments, NearRoundShapes)
{
    std::mt19937_64 rng(support::seed());
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 240; ++trial) {
        const int size = 3 + static_cast<int>(rng() % 150);
        const int left = static_cast<int>(rng() % 40), top = static_cast<int>(rng() % 5);
        model::grid g(left + size + 2 + static_cast<int>(rng() % 40), top + size + 2);
        const int kind = trial % 4;
        if (kind == 0) { // an ellipse, axes r and r (1 + 10^-k), turned by t
            const double r = size / 2.0, k = std::pow(10.0, -1.0 - static_cast<int>(rng() % 5));
            const double t = unit(rng) * pi, c = std::cos(t), sn = std::sin(t);
            const double cx = left + r + unit(rng), cy = top + r + unit(rng);
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    const double u = (x - cx) * c + (y - cy) * sn, v = (y - cy) * c - (x - cx) * sn;
                    const double q = u / (r * (1 + k)), p = v / r;
                    g.set(x, y, q * q + p * p <= 1);
                }
        } else if (kind == 1) { // a square with one pixel flipped
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    g.set(left + x, top + y, true);
            const int x = left + static_cast<int>(rng() % (size + 2)) - 1;
            const int y = top + static_cast<int>(rng() % (size + 2));
            if (g.inside(x, y))
                g.set(x, y, !g.get(x, y));
        } else if (kind == 2) { // size x (size + 1), either way round
            const bool wide = rng() % 2;
            for (int y = 0; y < size + !wide; ++y)
                for (int x = 0; x < size + wide; ++x)
                    g.set(left + x, top + y, true);
        } else { // a line rising or falling by one or two pixels over its length
            const int rise = 1 + static_cast<int>(rng() % 2), sign = rng() % 2 ? 1 : -1;
            for (int x = 0; x < size; ++x) {
                const int y = top + 2 + sign * (x * rise + size / 2) / size;
                g.set(left + x, y, true);
            }
        }
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ", kind " << kind << ", " << g.w << " x " << g.h);
        expect_matches(make(g).get(), model::moments(g));
    }
}

// Shapes pinned to values computed from the exact sums with 50-digit
// arithmetic: the nearest double hi, and lo = the value - hi.  Each within
// one ulp, on every platform, without a long double.
TEST(Moments, AxisAgainstExactValues)
{
    struct row {
        const char* name;
        model::grid (*shape)();
        double angle_hi, angle_lo, eccentricity_hi, eccentricity_lo;
    };
    const row rows[] = {
        // mu20 = 272/14 against mu02 = 273/14: eccentricity 1 / sqrt(273).
        {"4 x 4 less (2, 1) and (2, 2)",
         [] {
             model::grid g(4, 4);
             std::fill(g.px.begin(), g.px.end(), 1);
             g.set(2, 1, false);
             g.set(2, 2, false);
             return g;
         },
         0x1.921fb54442d18p+0, 6.123233995736766e-17, 0x1.efcd69be3e7cap-5, 3.2752105749071258e-18},
        {"noise of one half, 2048 x 2048",
         [] {
             model::grid g(2048, 2048);
             std::mt19937_64 bits(1);
             for (auto& p : g.px)
                 p = bits() >> 63;
             return g;
         },
         0x1.03b291c14b120p+0, -8.066442717903147e-17, 0x1.10d428c7b3e62p-5, 2.872611990997083e-18},
        {"disc of radius 100 less one pixel",
         [] {
             model::grid g(203, 203);
             for (int y = 0; y < g.h; ++y)
                 for (int x = 0; x < g.w; ++x)
                     g.set(x, y, (x - 101) * (x - 101) + (y - 101) * (y - 101) <= 100 * 100);
             g.set(150, 120, false);
             return g;
         },
         -0x1.336d8b45f170ap+0, 8.926657001839788e-17, 0x1.84a1c57a1fd22p-8,
         -3.0357909568991134e-19},
        {"1000 x 1001",
         [] {
             model::grid g(1000, 1001);
             std::fill(g.px.begin(), g.px.end(), 1);
             return g;
         },
         0x1.921fb54442d18p+0, 6.123233995736766e-17, 0x1.6e154319f3944p-5, 4.661170400983395e-19},
        // A column of 2^19 pixels and one beside it just above the middle:
        // the axis 4e-17 from -pi/2, which rounds to the same axis as +pi/2.
        {"tall column leaning",
         [] {
             model::grid g(2, 1 << 19);
             for (int y = 0; y < g.h; ++y)
                 g.set(0, y, true);
             g.set(1, g.h / 2 - 1, true);
             return g;
         },
         0x1.921fb54442d18p+0, 1.0286562397177515e-16, 0x1.0000000000000p+0,
         -4.163328401440749e-17},
        {"long shallow line",
         [] {
             model::grid g(3000, 2);
             for (int x = 0; x < g.w; ++x)
                 g.set(x, x >= 1700, true);
             return g;
         },
         0x1.017bd342b393cp-11, -1.8812036670233162e-20, 0x1.fffffe8db3281p-1,
         -4.343992233315641e-17},
    };
    for (const row& r : rows) {
        const model::grid g = r.shape();
        pelmap_moments_t got;
        ASSERT_EQ(pelmap_moments(make(g).get(), &got), 1) << r.name;
        const auto distance = [](double got_value, double hi, double lo) {
            const double low = std::min(std::fabs(got_value), std::fabs(hi));
            return std::fabs((got_value - hi) - lo) / model::ulp_at(low);
        };
        EXPECT_LE(distance(got.angle, r.angle_hi, r.angle_lo), 1)
            << r.name << ": angle " << std::hexfloat << got.angle;
        EXPECT_LE(distance(got.eccentricity, r.eccentricity_hi, r.eccentricity_lo), 1)
            << r.name << ": eccentricity " << std::hexfloat << got.eccentricity;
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
    // The axis from the exact sums all the same.
    expect_axis(got, s);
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
    expect_axis(got, s);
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
    EXPECT_EQ(got.angle, pi / 2);
    // The sums in closed form: columns 0 .. w - 1 on each of h rows.
    const model::int128 sx = w * (w - 1) / 2, sxx = (w - 1) * w * (2 * w - 1) / 6;
    const model::int128 sy = h * (h - 1) / 2, syy = model::int128{h - 1} * h * (2 * h - 1) / 6;
    model::moment_sums s;
    s.n = w * h;
    s.sx = sx * h;
    s.sxx = sxx * h;
    s.sy = sy * w;
    s.syy = syy * w;
    s.sxy = sx * sy;
    expect_axis(got, s);
}

} // namespace
