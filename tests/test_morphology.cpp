// Dilation and erosion against the pixel model: every radius edge (0, the
// doubling steps, the word width, past the mask, INT_MAX), both elements,
// masks straddling the stripe boundaries; then the refusals.
#include "analysis_cases.h"
#include "support.h"

#include <climits>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

struct op {
    const char* name;
    pelmap_t* (*run)(const pelmap_t*, int, int);
    bool erode;
};
const op ops[] = {{"dilate", pelmap_dilate, false}, {"erode", pelmap_erode, true}};

// Each test runs once per processor path: the radii below the word width
// have a loop built for AVX2 too.
class Morphology : public support::per_kernel {};
PELMAP_PER_KERNEL(Morphology);

void check(const model::grid& g, int r)
{
    mask_ptr m = make(g);
    for (const op& o : ops)
        for (int element : {PELMAP_ELEMENT_SQUARE, PELMAP_ELEMENT_DISC}) {
            mask_ptr got(o.run(m.get(), r, element));
            ASSERT_NE(got, nullptr);
            ASSERT_TRUE(pelmap_check(got.get()));
            const model::grid want = model::morph(g, r, element == PELMAP_ELEMENT_DISC, o.erode);
            EXPECT_EQ(model::from_mask(got.get()).px, want.px)
                << o.name << (element == PELMAP_ELEMENT_DISC ? " disc " : " square ") << r << " on "
                << g.w << "x" << g.h;
        }
}

// Holes and islands, so both operations change something.
model::grid patches(int w, int h, std::mt19937_64& rng)
{
    model::grid g = make_grid(w, h, fill::full, rng);
    for (int i = 0; i < 6; ++i) {
        const long long cx = static_cast<long long>(rng() % w),
                        cy = h ? static_cast<long long>(rng() % h) : 0;
        const long long r = static_cast<long long>(rng() % 9);
        for (long long y = cy - r; y <= cy + r; ++y)
            for (long long x = cx - r; x <= cx + r; ++x)
                if (g.inside(x, y))
                    g.set(x, y, i % 2 == 0 ? false : (x + y) % 3 != 0);
    }
    return g;
}

TEST_P(Morphology, SmallRadiiMatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 96, 97, 130})
        for (int h : {0, 1, 2, 13, 40}) {
            std::vector<model::grid> gs;
            for (fill f : {fill::empty, fill::full, fill::random, fill::sparse})
                gs.push_back(make_grid(w, h, f, rng));
            gs.push_back(patches(w, h, rng));
            for (const model::grid& g : gs)
                for (int r : {0, 1, 2, 3, 4, 5, 7, 8})
                    check(g, r);
        }
}

// Radii around the doubling steps and the word width, on fewer masks: these
// reach across several stripes and past the mask's edges.
TEST_P(Morphology, LargeRadiiMatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 33, 64, 97})
        for (int h : {1, 13, 70}) {
            const model::grid gs[] = {make_grid(w, h, fill::sparse, rng), patches(w, h, rng)};
            for (const model::grid& g : gs)
                for (int r : {15, 16, 17, 30, 31, 32, 33, 40, 63, 64, 65, 69, 70, 71, 96, 97, 98})
                    check(g, r);
        }
}

TEST_P(Morphology, HugeRadiusFillsOrEmpties)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 33, 200})
        for (int h : {1, 5, 40}) {
            model::grid g = make_grid(w, h, fill::sparse, rng);
            g.set(w / 2, h / 2, true);
            mask_ptr m = make(g);
            for (int r : {INT_MAX / 2, INT_MAX - 1, INT_MAX})
                for (int element : {PELMAP_ELEMENT_SQUARE, PELMAP_ELEMENT_DISC}) {
                    mask_ptr d(pelmap_dilate(m.get(), r, element));
                    mask_ptr e(pelmap_erode(m.get(), r, element));
                    ASSERT_NE(d, nullptr);
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(pelmap_count(d.get()), static_cast<long long>(w) * h) << r;
                    EXPECT_EQ(pelmap_count(e.get()), 0) << r;
                    EXPECT_TRUE(pelmap_check(d.get()));
                }
        }
}

// The disc's staircase, seen on one pixel: the dilation is the disc itself.
TEST_P(Morphology, DiscOfOnePixel)
{
    for (int r : {1, 2, 5, 16, 25}) {
        const int n = 2 * r + 3;
        model::grid g(n, n);
        g.set(r + 1, r + 1, true);
        mask_ptr m = make(g);
        mask_ptr d(pelmap_dilate(m.get(), r, PELMAP_ELEMENT_DISC));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                EXPECT_EQ(pelmap_getbit(d.get(), x, y) != 0,
                          model::in_element(x - r - 1, y - r - 1, r, true))
                    << r << ": " << x << "," << y;
        // Eroding it back by the same disc leaves the pixel.
        mask_ptr e(pelmap_erode(d.get(), r, PELMAP_ELEMENT_DISC));
        EXPECT_EQ(pelmap_count(e.get()), 1);
        EXPECT_TRUE(pelmap_getbit(e.get(), r + 1, r + 1));
    }
}

TEST_P(Morphology, Refusals)
{
    mask_ptr m(pelmap_create(40, 3));
    const int A = PELMAP_ERROR_ARGUMENT;
    for (const op& o : ops) {
        analysis::expect_refusals({
            {"NULL mask", [&] { return analysis::made(o.run(nullptr, 1, PELMAP_ELEMENT_DISC)); }, 0,
             A},
            {"radius -1", [&] { return analysis::made(o.run(m.get(), -1, PELMAP_ELEMENT_SQUARE)); },
             0, A},
            {"radius INT_MIN",
             [&] { return analysis::made(o.run(m.get(), INT_MIN, PELMAP_ELEMENT_DISC)); }, 0, A},
            {"element 2", [&] { return analysis::made(o.run(m.get(), 1, 2)); }, 0, A},
            {"element -1", [&] { return analysis::made(o.run(m.get(), 1, -1)); }, 0, A},
        });
        mask_ptr copy(o.run(m.get(), 0, PELMAP_ELEMENT_DISC));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(model::same_words(copy.get(), m.get()));
    }
}

// A wide mask, where the row pass for reaches past a word takes the run path.
TEST_P(Morphology, WideMask)
{
    std::mt19937_64 rng(support::seed());
    model::grid g = make_grid(3000, 3, fill::sparse, rng);
    for (int r : {1, 31, 32, 100})
        check(g, r);
}

// The widest mask an int allows: the row pass reaches the last stripe and
// the tail without overflowing a column.
TEST(MorphologyOnce, WidestMask)
{
    mask_ptr m(pelmap_create(INT_MAX, 1));
    if (!m)
        GTEST_SKIP() << "no memory for a mask INT_MAX wide";
    pelmap_setbit(m.get(), INT_MAX - 1, 0);
    pelmap_setbit(m.get(), 0, 0);
    mask_ptr d(pelmap_dilate(m.get(), 1, PELMAP_ELEMENT_SQUARE));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(pelmap_check(d.get()));
    EXPECT_EQ(pelmap_count(d.get()), 4);
    EXPECT_TRUE(pelmap_getbit(d.get(), INT_MAX - 2, 0));
}

// A reach past a word near the end of a wide row: the run path's spans
// clipped at w.
TEST(MorphologyOnce, WideRunPath)
{
    const int w = (1 << 22) + 5;
    mask_ptr m(pelmap_create(w, 2));
    pelmap_setbit(m.get(), w - 1, 1);
    pelmap_setbit(m.get(), 3, 0);
    mask_ptr d(pelmap_dilate(m.get(), 40, PELMAP_ELEMENT_SQUARE));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(pelmap_check(d.get()));
    EXPECT_EQ(pelmap_count(d.get()), 2 * (41 + 44));
    mask_ptr e(pelmap_erode(d.get(), 40, PELMAP_ELEMENT_SQUARE));
    EXPECT_EQ(pelmap_count(e.get()), 0); // two rows: every pixel is within 40 of the edge
}

} // namespace
