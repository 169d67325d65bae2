// Quarter turns, transposition, rotation and affine transforms against the
// pixel model, the fixed-point helpers they stand on, the arguments they
// refuse, and the exact bits of a few rotations of one fixed mask.
#include "internal/error.h"
#include "internal/fixed.h"
#include "support.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using pelmap::detail::sin_cos_of;
using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

const int widths[] = {1, 2, 31, 32, 33, 63, 64, 65, 96, 97};
const int heights[] = {0, 1, 2, 31, 32, 33, 65};

// The library's answer and the model's, word for word, offsets included.
void expect_same(const pelmap_t* got, int gx, int gy, const model::placed& want, const char* what)
{
    ASSERT_TRUE(want.ok) << what;
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(gx, want.x) << what;
    EXPECT_EQ(gy, want.y) << what;
    mask_ptr w(model::to_mask(want.g));
    ASSERT_TRUE(model::same_words(got, w.get()))
        << what << ": " << got->w << "x" << got->h << " want " << want.g.w << "x" << want.g.h;
}

// ---- fixed point ----------------------------------------------------------

TEST(Fixed, SinCosAreTheNearestMultiplesOf2To28)
{
    // Rounded from the true values, computed to 80 digits.
    struct row {
        int millidegrees, c, s;
    };
    const row rows[] = {
        {0, 268435456, 0},
        {1, 268435456, 4685},
        {1000, 268394572, 4684845},
        {12345, 262228680, 57390880},
        {30000, 232471924, 134217728},
        {44999, 189815844, 189809218},
        {45000, 189812531, 189812531},
        {60000, 134217728, 232471924},
        {89999, 4685, 268435456},
        {90000, 0, 268435456},
        {180000, -268435456, 0},
        {-90000, 0, -268435456},
        {-30000, 232471924, -134217728},
        {390000, 232471924, 134217728},
    };
    for (const row& r : rows) {
        const auto t = sin_cos_of(r.millidegrees);
        EXPECT_EQ(t.c, r.c) << r.millidegrees;
        EXPECT_EQ(t.s, r.s) << r.millidegrees;
    }
}

TEST(Fixed, SinCosSymmetriesHoldForEveryMillidegree)
{
    for (int a = 0; a < 360000; ++a) {
        const auto t = sin_cos_of(a), n = sin_cos_of(-a), q = sin_cos_of(a + 90000);
        ASSERT_EQ(n.c, t.c) << a;
        ASSERT_EQ(n.s, -t.s) << a;
        ASSERT_EQ(q.c, -t.s) << a;
        ASSERT_EQ(q.s, t.c) << a;
        // Each within half a unit, so the length is 1 within 2^-27.
        const long long len = static_cast<long long>(t.c) * t.c + static_cast<long long>(t.s) * t.s;
        ASSERT_LE(std::llabs(len - (1LL << 56)), 1LL << 29) << a;
    }
    for (int a : {INT_MIN, INT_MAX, INT_MIN + 1}) {
        const int reduced =
            static_cast<int>(((static_cast<long long>(a) % 360000) + 360000) % 360000);
        EXPECT_EQ(sin_cos_of(a).c, sin_cos_of(reduced).c);
        EXPECT_EQ(sin_cos_of(a).s, sin_cos_of(reduced).s);
    }
}

TEST(Fixed, DoublesRoundToNearest16_16)
{
    struct row {
        double v;
        bool ok;
        std::int32_t want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const row rows[] = {
        {0.0, true, 0},
        {-0.0, true, 0},
        {1.0, true, 65536},
        {-1.5, true, -98304},
        {0.5 / 65536, true, 1}, // a tie goes away from zero
        {-0.5 / 65536, true, -1},
        {0.49 / 65536, true, 0},
        {1e-300, true, 0},
        {32767.99999, true, INT32_MAX}, // just inside the range
        {-32768.0, true, INT32_MIN},
        {32768.0, false, 0}, // 2^31 does not fit
        {-32768.00001, false, 0},
        {1e300, false, 0},
        {nan, false, 0},
        {inf, false, 0},
        {-inf, false, 0},
    };
    for (const row& r : rows) {
        std::int32_t got = 12345;
        EXPECT_EQ(pelmap::detail::fixed16_of(r.v, got), r.ok) << r.v;
        if (r.ok)
            EXPECT_EQ(got, r.want) << r.v;
        else
            EXPECT_EQ(got, 12345) << r.v;
    }
}

// ---- quarter turns and transposition ------------------------------------------

TEST(Rotate, QuarterTurnsAndTransposeMatchTheModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights)
            for (fill f : {fill::random, fill::full}) {
                const model::grid g = make_grid(w, h, f, rng);
                mask_ptr m = make(g);
                for (int turns : {0, 1, 2, 3, 4, -1, -2, INT_MIN, INT_MAX}) {
                    mask_ptr r(pelmap_rotate_quarter(m.get(), turns));
                    ASSERT_NE(r, nullptr);
                    mask_ptr want = make(model::rotate_quarter(g, turns));
                    ASSERT_TRUE(model::same_words(r.get(), want.get()))
                        << w << "x" << h << " turns " << turns;
                }
                mask_ptr t(pelmap_transpose(m.get()));
                mask_ptr want = make(model::transpose(g));
                ASSERT_TRUE(model::same_words(t.get(), want.get())) << w << "x" << h;
            }
}

TEST(Rotate, FourQuarterTurnsAndTwoTransposesGiveTheMaskBack)
{
    std::mt19937_64 rng(support::seed());
    const model::grid g = make_grid(97, 70, fill::random, rng);
    mask_ptr m = make(g);
    mask_ptr r(pelmap_rotate_quarter(m.get(), 1));
    for (int k = 0; k < 3; ++k)
        r.reset(pelmap_rotate_quarter(r.get(), 1));
    EXPECT_TRUE(model::same_words(r.get(), m.get()));
    mask_ptr t(pelmap_transpose(m.get()));
    t.reset(pelmap_transpose(t.get()));
    EXPECT_TRUE(model::same_words(t.get(), m.get()));
}

// ---- rotation -------------------------------------------------------------

const int angles[] = {0,      1,      -1,     30000,  45000,   -45000, 60000,
                      12345,  89999,  90000,  90001,  179999,  180000, 180001,
                      270000, -90000, 359999, 123457, INT_MIN, INT_MAX};

TEST(Rotate, AboutTheCentreMatchesTheModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            const model::grid g = make_grid(w, h, h % 2 ? fill::random : fill::full, rng);
            mask_ptr m = make(g);
            for (int a : angles) {
                const auto t = sin_cos_of(a);
                int x = 0, y = 0;
                mask_ptr r(pelmap_rotate(m.get(), a, &x, &y));
                const std::string what =
                    std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(a);
                expect_same(r.get(), x, y, model::rotate_about(g, t.c, t.s, w, h), what.c_str());
                // The size rule: least with the parity of w and h, centres
                // kept (a mask of height 0 may turn into one column).
                if (h > 0) {
                    ASSERT_EQ((r->w - w) % 2, 0) << what;
                    ASSERT_EQ(x, (w - r->w) / 2) << what;
                    ASSERT_EQ(y, (h - r->h) / 2) << what;
                }
            }
        }
}

TEST(Rotate, AboutAPivotMatchesTheModel)
{
    std::mt19937_64 rng(support::seed());
    const int pivots[][2] = {{0, 0}, {1, 1}, {-7, 3}, {200, -64}, {65, 66}, {-100001, 77777}};
    for (int w : {1, 32, 33, 65})
        for (int h : {0, 1, 33})
            for (const auto& pv : pivots) {
                const model::grid g = make_grid(w, h, fill::random, rng);
                mask_ptr m = make(g);
                for (int a : {0, 1, 30000, 90000, 135000, -20000, 180000}) {
                    const auto t = sin_cos_of(a);
                    int x = 0, y = 0;
                    mask_ptr r(pelmap_rotate_about(m.get(), a, pv[0], pv[1], &x, &y));
                    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " at " +
                                             std::to_string(a) + " about " + std::to_string(pv[0]) +
                                             "," + std::to_string(pv[1]);
                    expect_same(r.get(), x, y, model::rotate_about(g, t.c, t.s, pv[0], pv[1]),
                                what.c_str());
                }
            }
}

// Solid and empty masks are read through a coarse map of uniform parts; a
// single odd pixel anywhere (tail column, last rows of a band, corners)
// must still come through.
TEST(Rotate, OneOddPixelInAUniformMaskSurvives)
{
    for (int w : {33, 64, 97})
        for (int h : {9, 17, 40})
            for (bool solid : {true, false}) {
                const int spots[][2] = {{0, 0},     {w - 1, h - 1}, {w - 1, 0},
                                        {w / 2, 7}, {31, 8},        {32, h - 1}};
                for (const auto& spot : spots) {
                    model::grid g(w, h);
                    for (auto& px : g.px)
                        px = solid;
                    g.set(spot[0], spot[1], !solid);
                    mask_ptr m = make(g);
                    for (int a : {0, 7000, 30000, 45000, 90000, 150000, -100000}) {
                        const auto t = sin_cos_of(a);
                        int x = 0, y = 0;
                        mask_ptr r(pelmap_rotate(m.get(), a, &x, &y));
                        const std::string what = std::to_string(w) + "x" + std::to_string(h) +
                                                 " spot " + std::to_string(spot[0]) + "," +
                                                 std::to_string(spot[1]) + " at " +
                                                 std::to_string(a);
                        expect_same(r.get(), x, y, model::rotate_about(g, t.c, t.s, w, h),
                                    what.c_str());
                    }
                }
            }
}

TEST(Rotate, RightAnglesOnMatchingParitiesGiveTheQuarterTurns)
{
    std::mt19937_64 rng(support::seed());
    for (int w : widths)
        for (int h : heights) {
            if ((w - h) % 2 || h == 0)
                continue;
            mask_ptr m = make(make_grid(w, h, fill::random, rng));
            for (int q = 0; q < 4; ++q) {
                int x = 0, y = 0;
                mask_ptr r(pelmap_rotate(m.get(), 90000 * q, &x, &y));
                mask_ptr want(pelmap_rotate_quarter(m.get(), q));
                ASSERT_TRUE(model::same_words(r.get(), want.get())) << w << "x" << h << " q" << q;
                EXPECT_EQ(x, (w - want->w) / 2);
                EXPECT_EQ(y, (h - want->h) / 2);
            }
        }
}

TEST(Rotate, AnEdgeCentreTakesThePixelRightOrBelow)
{
    // 3 x 2 at 90 degrees: the result is 3 x 4 (parities kept), offset
    // (0, -1), and every centre maps back onto a pixel corner: u = j and
    // v = 2 - i exactly, so result pixel (i, j) takes source pixel (j, 2 - i),
    // the one right of and below the corner.
    model::grid g(3, 2);
    g.set(0, 0, true);
    g.set(2, 1, true);
    mask_ptr m = make(g);
    int x = 0, y = 0;
    mask_ptr r(pelmap_rotate(m.get(), 90000, &x, &y));
    ASSERT_EQ(r->w, 3);
    ASSERT_EQ(r->h, 4);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -1);
    const model::grid got = model::from_mask(r.get());
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got.get(i, j), (i == 2 && j == 0) || (i == 1 && j == 2)) << i << "," << j;
}

// ---- affine ---------------------------------------------------------------

TEST(Affine, MatchesTheModel)
{
    std::mt19937_64 rng(support::seed());
    const std::int32_t one = 65536;
    std::vector<std::array<std::int32_t, 6>> mats = {
        {one, 0, 0, 0, one, 0},                       // identity
        {-one, 0, 0, 0, one, 0},                      // mirror
        {2 * one, 0, 0, 0, 3 * one, 0},               // scale up
        {one / 3, 0, 0, 0, one / 2, 0},               // scale down
        {one, one / 2, 0, 0, one, 0},                 // shear
        {0, -one, 5 * one + 7, one, 0, -one / 2},     // quarter turn, translated
        {56756, -32768, 12345, 32768, 56756, -99999}, // 30 degrees, sub-pixel shift
        {one, 0, one / 2, 0, one, one / 2},           // half-pixel translation
        {7, 0, 0, 0, 7, 0},                           // a huge shrink
    };
    for (int k = 0; k < 40; ++k) {
        std::array<std::int32_t, 6> f;
        for (auto& v : f)
            v = static_cast<std::int32_t>(static_cast<int>(rng() % (6 * one)) - 3 * one);
        mats.push_back(f);
    }
    for (int w : {1, 31, 32, 33, 65})
        for (int h : {0, 1, 20, 33}) {
            const model::grid g = make_grid(w, h, fill::random, rng);
            mask_ptr m = make(g);
            for (const auto& f : mats) {
                int x = 0, y = 0;
                mask_ptr r(pelmap_affine_fixed(m.get(), f.data(), &x, &y));
                const model::placed want = model::affine_fixed(g, f.data());
                std::string what = std::to_string(w) + "x" + std::to_string(h) + " [";
                for (auto v : f)
                    what += std::to_string(v) + " ";
                what += "]";
                if (!want.ok) {
                    EXPECT_EQ(r, nullptr) << what;
                    EXPECT_EQ(pelmap_last_error(), want.error) << what;
                    continue;
                }
                expect_same(r.get(), x, y, want, what.c_str());
            }
        }
}

TEST(Affine, DoublesAreRoundedThenTransformed)
{
    std::mt19937_64 rng(support::seed());
    mask_ptr m = make(make_grid(45, 30, fill::random, rng));
    const double d[6] = {0.8660254037844386, -0.5, 3.25, 0.5, 0.8660254037844386, -1.0 / 3};
    const std::int32_t f[6] = {56756, -32768, 212992, 32768, 56756, -21845};
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    mask_ptr a(pelmap_affine(m.get(), d, &x1, &y1));
    mask_ptr b(pelmap_affine_fixed(m.get(), f, &x2, &y2));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(model::same_words(a.get(), b.get()));
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);
}

TEST(Affine, RefusesWhatItCannotMap)
{
    mask_ptr m(pelmap_create(40, 30));
    pelmap_fill(m.get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[][6] = {
        {0, 0, 0, 0, 0, 0},    // singular
        {1, 2, 0, 2, 4, 0},    // singular
        {nan, 0, 0, 0, 1, 0},  // NaN
        {1, 0, inf, 0, 1, 0},  // infinite
        {1, 0, 0, 0, 1e10, 0}, // outside 16.16
        {1, 0, 0, 0, -1e300, 0},
    };
    for (const auto& d : bad) {
        int x = 7, y = 7;
        EXPECT_EQ(pelmap_affine(m.get(), d, &x, &y), nullptr) << d[0] << " " << d[4];
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT) << d[0] << " " << d[4];
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 7);
    }
    // Sizes that overflow an int, growing right and left.
    mask_ptr wide_mask(pelmap_create(1 << 20, 1));
    for (std::int32_t a : {INT32_MAX, -INT32_MAX}) {
        const std::int32_t huge[6] = {a, 0, 0, 0, 65536, 0};
        EXPECT_EQ(pelmap_affine_fixed(wide_mask.get(), huge, nullptr, nullptr), nullptr) << a;
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_RANGE) << a;
    }
    // The tiniest shrink still maps: 1 x 1, clear, as its centre maps back
    // far outside the source.
    const std::int32_t tiny[6] = {1, 0, 0, 0, 1, 0};
    int x = 5, y = 5;
    mask_ptr t(pelmap_affine_fixed(m.get(), tiny, &x, &y));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->w, 1);
    EXPECT_EQ(t->h, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// Results no size_t can hold, from sources of a few bytes: the 45-degree
// turns of a mask 2^30 wide and 0 high (about 2^29.5 square), and a map
// taking a row of 2^16 pixels to a diagonal 2^30 long; each passes 2^48
// bytes, and a 32-bit size_t would wrap them.
TEST(Rotate, ResultsPastEverySizeAreRefused)
{
    const mask_ptr wide(pelmap_create(1 << 30, 0)), row(pelmap_create(1 << 16, 0)),
        row1(pelmap_create(1 << 16, 1));
    ASSERT_TRUE(wide && row && row1);
    pelmap_fill(row1.get());
    const std::int32_t one = 65536, stretch = 1 << 30; // 1 and 16384
    const std::int32_t diagonal[6] = {stretch, 0, 0, stretch, one, 0};
    const double diagonal_d[6] = {16384, 0, 0, 16384, 1, 0};
    struct refused {
        const char* what;
        std::function<pelmap_t*(int*, int*)> call;
    };
    const refused rows[] = {
        {"rotate 45", [&](int* x, int* y) { return pelmap_rotate(wide.get(), 45000, x, y); }},
        {"rotate -135", [&](int* x, int* y) { return pelmap_rotate(wide.get(), -135000, x, y); }},
        {"rotate_about 45",
         [&](int* x, int* y) { return pelmap_rotate_about(wide.get(), 45000, 0, 0, x, y); }},
        {"affine_fixed along the diagonal",
         [&](int* x, int* y) { return pelmap_affine_fixed(row.get(), diagonal, x, y); }},
        {"affine_fixed of a set row",
         [&](int* x, int* y) { return pelmap_affine_fixed(row1.get(), diagonal, x, y); }},
        {"affine along the diagonal",
         [&](int* x, int* y) { return pelmap_affine(row.get(), diagonal_d, x, y); }},
    };
    for (const auto& r : rows) {
        int x = 3, y = 3;
        pelmap::detail::set_error(0);
        mask_ptr got(r.call(&x, &y));
        EXPECT_EQ(got, nullptr) << r.what;
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_MEMORY) << r.what;
        EXPECT_EQ(x, 3) << r.what;
        EXPECT_EQ(y, 3) << r.what;
    }
}

TEST(Rotate, RefusesResultsThatDoNotFit)
{
    // 45 degrees of a mask 2^30 wide: about 2^29.5 squared, which no
    // machine allocates (NULL, not a crash).
    mask_ptr wide_mask(pelmap_create(1 << 30, 1));
    ASSERT_NE(wide_mask, nullptr);
    EXPECT_EQ(pelmap_rotate(wide_mask.get(), 45000, nullptr, nullptr), nullptr);
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_MEMORY);
    // An offset beyond the int range: a half turn about a far pivot.
    mask_ptr m(pelmap_create(10, 10));
    int x = 3, y = 3;
    EXPECT_EQ(pelmap_rotate_about(m.get(), 180000, INT_MIN, 0, &x, &y), nullptr);
    EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_RANGE);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 3);
    // Pivots near the ends of the range still work.
    mask_ptr r(pelmap_rotate_about(m.get(), 180000, INT_MIN + 40, INT_MAX, &x, &y));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(x, INT_MIN + 30);
    EXPECT_EQ(y, INT_MAX - 10);
    EXPECT_EQ(r->w, 10);
}

// ---- pinned bits ------------------------------------------------------------

// FNV-1a over the size, the offset and every word.
std::uint64_t digest(const pelmap_t* m, int x, int y)
{
    std::uint64_t v = 0xcbf29ce484222325u;
    auto add = [&v](std::uint32_t word) {
        for (int k = 0; k < 4; ++k) {
            v ^= (word >> (8 * k)) & 0xffu;
            v *= 0x100000001b3u;
        }
    };
    add(static_cast<std::uint32_t>(m->w));
    add(static_cast<std::uint32_t>(m->h));
    add(static_cast<std::uint32_t>(x));
    add(static_cast<std::uint32_t>(y));
    for (std::size_t i = 0; i < pelmap::detail::word_count(m); ++i)
        add(m->bits[i]);
    return v;
}

// A fixed 77 x 45 mask: a ring, a bar and a checkered corner.
mask_ptr pinned_mask()
{
    mask_ptr m(pelmap_create(77, 45));
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 77; ++x) {
            const int dx = x - 38, dy = y - 22;
            const int d2 = dx * dx + dy * dy;
            if ((d2 >= 225 && d2 <= 400) || (y >= 20 && y < 25 && x > 5 && x < 70) ||
                (x < 12 && y < 12 && (x ^ y) & 1))
                pelmap_setbit(m.get(), x, y);
        }
    return m;
}

// The hashes of seven transforms of the pinned mask, and each against the
// model, on the path in use.
void expect_pinned_bits()
{
    mask_ptr m = pinned_mask();
    struct row {
        int millidegrees;
        std::uint64_t want;
    };
    const row rows[] = {
        {30000, 16434031600901418217u},  {45000, 13752005139548281421u},
        {-12345, 10107906091386286607u}, {90001, 921633808334322476u},
        {200000, 6502684815113818458u},
    };
    for (const row& r : rows) {
        int x = 0, y = 0;
        mask_ptr t(pelmap_rotate(m.get(), r.millidegrees, &x, &y));
        EXPECT_EQ(digest(t.get(), x, y), r.want) << r.millidegrees;
        const auto sc = sin_cos_of(r.millidegrees);
        expect_same(t.get(), x, y,
                    model::rotate_about(model::from_mask(m.get()), sc.c, sc.s, 77, 45), "pinned");
    }
    int x = 0, y = 0;
    mask_ptr p(pelmap_rotate_about(m.get(), 33333, 3, -9, &x, &y));
    EXPECT_EQ(digest(p.get(), x, y), 14124732241825698156u) << "about (1.5, -4.5)";
    const double d[6] = {1.25, 0.4, -3.5, -0.3, 0.9, 7.125};
    mask_ptr a(pelmap_affine(m.get(), d, &x, &y));
    EXPECT_EQ(digest(a.get(), x, y), 8452825493114682937u) << "affine";
}

TEST(Rotate, PinnedBits) { expect_pinned_bits(); }

// ---- every processor path --------------------------------------------------

// Each path reads the source its own way (whole words from windows of
// rows, gathers, or a sample at a time, with or without the coarse map);
// every one must give the model's bits.
class RotatePaths : public support::per_kernel {};
PELMAP_PER_KERNEL(RotatePaths);

TEST_P(RotatePaths, PinnedBits) { expect_pinned_bits(); }

// Masks whose words are uniform in parts and mixed at edges: a ring with
// notches, a solid mask with one hole, an empty one with one pixel.
model::grid shaped(int w, int h, int kind)
{
    model::grid g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const long long dx = 2 * x - w, dy = 2 * y - h, d2 = dx * dx + dy * dy;
            const long long r = w < h ? w : h;
            switch (kind) {
            case 0:
                g.set(x, y, d2 < r * r && 4 * d2 > r * r && (x / 8 + y / 8) % 3 != 0);
                break;
            case 1:
                g.set(x, y, !(x == w / 3 && y == h - 1 - h / 4));
                break;
            default:
                g.set(x, y, x == w - 1 - w / 5 && y == h / 5);
                break;
            }
        }
    return g;
}

TEST_P(RotatePaths, RotationsMatchTheModel)
{
    std::mt19937_64 rng(support::seed());
    // Heights about the 24 rows of a window; angles on both sides of the
    // steepest that a window serves (about 48 degrees from an axis).
    const int path_angles[] = {0,      1,      30000,  -30000, 45000,   47000,  48500,
                               60000,  90000,  90001,  120000, 135000,  150000, 179999,
                               200000, 250000, -75000, 333333, INT_MIN, INT_MAX};
    for (int w : {1, 31, 32, 33, 63, 64, 65, 97})
        for (int h : {1, 7, 23, 24, 25, 40, 70})
            for (int kind = 0; kind < 5; ++kind) {
                const model::grid g =
                    kind < 3 ? shaped(w, h, kind)
                             : make_grid(w, h, kind == 3 ? fill::random : fill::sparse, rng);
                mask_ptr m = make(g);
                for (int a : path_angles) {
                    const auto t = sin_cos_of(a);
                    int x = 0, y = 0;
                    mask_ptr r(pelmap_rotate(m.get(), a, &x, &y));
                    const std::string what = GetParam() + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " kind " + std::to_string(kind) +
                                             " at " + std::to_string(a);
                    expect_same(r.get(), x, y, model::rotate_about(g, t.c, t.s, w, h),
                                what.c_str());
                    if (HasFatalFailure())
                        return;
                }
            }
}

TEST_P(RotatePaths, AffineMapsMatchTheModel)
{
    std::mt19937_64 rng(support::seed());
    const std::int32_t one = 65536;
    const std::array<std::int32_t, 6> mats[] = {
        {one, 0, 0, 0, one, 0},                       // identity
        {-one, 0, 3 * one, 0, -one, one / 3},         // half turn, translated
        {3 * one, one / 5, 0, -one / 7, 2 * one, 0},  // magnified: steps under a pixel
        {one / 3, 0, 0, 0, one / 2, 0},               // shrunk: steps of several pixels
        {one, 5 * one, 0, 0, one, 0},                 // sheared far
        {56756, -32768, 12345, 32768, 56756, -99999}, // 30 degrees, sub-pixel shift
        {0, -one, 5 * one + 7, one, 0, -one / 2},     // quarter turn
        {one / 40, 0, 0, 0, 3 * one, 0},              // a large step in x only
    };
    for (int w : {1, 33, 64, 97})
        for (int h : {1, 24, 25, 61}) {
            const model::grid g = make_grid(w, h, h % 2 ? fill::random : fill::sparse, rng);
            mask_ptr m = make(g);
            for (const auto& f : mats) {
                int x = 0, y = 0;
                mask_ptr r(pelmap_affine_fixed(m.get(), f.data(), &x, &y));
                const model::placed want = model::affine_fixed(g, f.data());
                const std::string what = GetParam() + " " + std::to_string(w) + "x" +
                                         std::to_string(h) + " matrix " + std::to_string(&f - mats);
                if (!want.ok) {
                    EXPECT_EQ(r, nullptr) << what;
                    EXPECT_EQ(pelmap_last_error(), want.error) << what;
                    continue;
                }
                expect_same(r.get(), x, y, want, what.c_str());
            }
        }
}

} // namespace
