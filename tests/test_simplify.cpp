// Simplified polygons: every output checked for validity, tolerance and the
// rings min_area keeps, on the shapes that break outline tools and on
// random masks; epsilon 0 must give the outline back.
#include "analysis_cases.h"
#include "internal/int128.h"
#include "internal/simplify.h"
#include "model.h"
#include "pelmap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using support::picture;
using support::polygons_ptr;

// A blob with bumps, a hole and an island in it: a sprite-like shape.
model::grid blob(int w, int h, std::mt19937_64& rng)
{
    model::grid g(w, h);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.42;
    const double a1 = double(rng() % 100) / 100.0, a2 = double(rng() % 100) / 100.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double t = std::atan2(dy, dx), d = std::sqrt(dx * dx + dy * dy);
            const double edge =
                r * (1 + 0.2 * std::sin(5 * t + a1 * 6) + 0.08 * std::sin(13 * t + a2 * 6));
            const bool in = d < edge && !(d < r * 0.3 && d > r * 0.12);
            g.set(x, y, in || (rng() % 400 == 0));
        }
    return g;
}

void check(const model::grid& g, int conn, double eps, long long min_area, const std::string& what)
{
    const support::mask_ptr m = support::make(g);
    const polygons_ptr exact(pelmap_outline(m.get(), conn));
    ASSERT_TRUE(exact);
    const polygons_ptr s(pelmap_simplify(exact.get(), eps, min_area));
    ASSERT_TRUE(s) << what;
    ASSERT_EQ(model::check_simplified(exact.get(), s.get(), eps, min_area), "")
        << what << " conn " << conn << " eps " << eps << " min_area " << min_area;
    if (eps == 0 && min_area <= 0) {
        ASSERT_EQ(model::check_outline(g, conn, s.get()), "") << what;
    }
}

TEST(Simplify, ShapesStayValidAtEveryTolerance)
{
    const std::vector<std::vector<std::string>> shapes = {
        {"..........", ".######...", ".######..#", ".######...", ".######...", ".........."},
        {"#########.", "..........", "#.#.......", "#..#......", "#...#.....", "#....#....",
         "#.....#..."},
        {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"},
        {"#######", "#.#.#.#", "##.#.##", "#.#.#.#", "#######"},
        {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#", "#.#####.#",
         "#.......#", "#########"},
        {"####", "#..#", "####"},
        {"#"},
        // Pinched at corners: a chord may turn one visit of a shared corner
        // inside out.
        {"...##.", "#..#..", "...###", "#.#..#", "..#.#.", "##..##"},
    };
    for (const auto& rows : shapes)
        for (int conn : {4, 8})
            for (double eps : {0.0, 0.5, 1.0, 1.5, 3.0, 100.0})
                check(picture(rows), conn, eps, 0, rows[0]);
}

// A ring that passes a corner twice, straight through it on one visit: the
// straight vertex must stay, or the other visit's corner would lie on the
// merged side (edges meeting away from a shared vertex), which the convex
// pieces then could not cut.  Found by fuzzing the shapes' text.
TEST(Simplify, StraightVertexAtASharedCornerStays)
{
    const model::grid g = picture({
        "......##.#..###.###.#...###.#..##.", "##.##.#.......#.###.#.....#...#.##",
        ".......##.##.####.###..#..#.#.#...", "#.#.#.....###.....##.####..#.#.###",
        "###.#.##....###.#.#.##.......#....", "#.#..##..#######.##..#...###.####.",
        ".###.####.###...##...#....#..#....", ".##.####..##.#..###....#.##..###..",
        "##...###.#########################", "##################################",
        "##################################", "##################################",
        "##################################", "##################################",
        "##################################", "##################################",
        "##################################", "##################################",
        "##################################", "##################################",
    });
    for (long long min_area : {0, 1}) {
        check(g, 8, 1.5, min_area, "straight at a shared corner");
        const support::mask_ptr m = support::make(g);
        const polygons_ptr exact(pelmap_outline(m.get(), 8));
        const polygons_ptr s(pelmap_simplify(exact.get(), 1.5, min_area));
        const polygons_ptr pieces(pelmap_convex_pieces(s.get(), 8));
        ASSERT_TRUE(pieces) << "min_area " << min_area;
        EXPECT_EQ(model::check_pieces(s.get(), pieces.get(), 8), "");
    }
}

// A w x h grid with pixel (x, y) set where set(x, y).
template <class Set> model::grid drawn(int w, int h, Set set)
{
    model::grid g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.set(x, y, set(x, y));
    return g;
}

// Thin parts keep their shape at any tolerance: a rectangle stays its four
// corners (a chord across one would take half of it), where the old split
// made triangles of half the area.
TEST(Simplify, ThinPartsKeepTheirShape)
{
    struct thin {
        const char* what;
        int w, h;
    };
    for (const thin& t :
         {thin{"56 x 1 line", 56, 1}, thin{"1 x 56 line", 1, 56}, thin{"20 x 2 bar", 20, 2},
          thin{"18 x 3 tile", 18, 3}, thin{"lone pixel", 1, 1}, thin{"40 x 1 row", 40, 1}})
        for (double eps : {1.0, 2.0, 1e6}) {
            const model::grid g = drawn(t.w + 4, t.h + 4, [&](int x, int y) {
                return x >= 2 && x < t.w + 2 && y >= 2 && y < t.h + 2;
            });
            const support::mask_ptr m = support::make(g);
            const polygons_ptr exact(pelmap_outline(m.get(), 8));
            const polygons_ptr s(pelmap_simplify(exact.get(), eps, 0));
            ASSERT_TRUE(s) << t.what;
            EXPECT_EQ(s->vertex_count, 4) << t.what << " eps " << eps;
            check(g, 8, eps, 0, t.what);
        }
}

// Rings that run close beside each other, where a chord's region must be
// searched for the other ring's vertices along its band: diagonal ground
// under a diagonal band, parallel one-pixel diagonal lines, and a stray
// pixels by a long staircase, at gaps from touching to beyond the tolerance.
// The thick shapes must still simplify to a few vertices where the gap
// passes the tolerance.
TEST(Simplify, RingsBesideEachOther)
{
    for (int gap : {1, 2, 3, 5}) {
        const model::grid ground = drawn(
            72, 72, [&](int x, int y) { return y >= x + 20 + gap || (x <= y && y < x + 20); });
        const model::grid lines = drawn(64, 80, [&](int x, int y) {
            const int d = y - x;
            return d >= 0 && d % (gap + 1) == 0 && d / (gap + 1) < 3;
        });
        // Stray pixels in the air above the staircase, gap - 1 rows up.
        std::mt19937_64 rng(support::seed() + static_cast<unsigned>(gap));
        const model::grid stray = drawn(64, 64, [&](int x, int y) {
            const int above = x / 2 + 10 - y;
            return above <= 0 || (above == gap && rng() % 3 == 0);
        });
        // A lone pixel in a dent gap + 1 deep of a tall block's top, which
        // a chord across the dent would swallow without meeting it.
        const model::grid dent = drawn(24, 70, [&](int x, int y) {
            const bool in_dent = x >= 10 && x < 13 && y >= 1 && y < gap + 3;
            return (y >= 1 && !in_dent) || (x == 11 && y == 2 && gap >= 1);
        });
        // The same in the slope of a staircase, under a slanted chord.
        const model::grid slope = drawn(64, 70, [&](int x, int y) {
            const bool in_dent = x >= 30 && x < 33 && y >= 25 && y < gap + 28;
            return (y >= x / 2 + 10 && !in_dent) || (x == 31 && y == 26);
        });
        for (double eps : {3.0, 5.0, 100.0})
            for (int conn : {4, 8}) {
                check(dent, conn, eps, 0, "pixel in a dent, gap " + std::to_string(gap));
                check(slope, conn, eps, 0, "pixel in a slope's dent, gap " + std::to_string(gap));
            }
        for (int conn : {4, 8})
            for (double eps : {1.0, 1.5, 2.0, 3.0}) {
                const std::string at = " gap " + std::to_string(gap);
                check(ground, conn, eps, 0, "ground and band" + at);
                check(lines, conn, eps, 0, "diagonal lines" + at);
                check(stray, conn, eps, 0, "stray pixels by a staircase" + at);
            }
        if (gap < 3)
            continue;
        const support::mask_ptr m = support::make(ground);
        const polygons_ptr exact(pelmap_outline(m.get(), 8));
        const polygons_ptr s(pelmap_simplify(exact.get(), 1.5, 0));
        ASSERT_TRUE(s);
        EXPECT_LT(s->vertex_count, 16)
            << "gap " << gap << ": " << exact->vertex_count << " outline vertices";
    }
}

TEST(Simplify, MinAreaDropsSmallRingsAndWhatLiesInThem)
{
    const model::grid g =
        picture({"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#",
                 "#.#####.#", "#.......#", "#########", "........#"});
    for (long long a : {0LL, 1LL, 2LL, 9LL, 10LL, 26LL, 50LL, 81LL, 82LL})
        check(g, 8, 1.5, a, "nested rings");
}

TEST(Simplify, RefusesBadTolerances)
{
    const support::mask_ptr m(pelmap_create(3, 3));
    pelmap_setbit(m.get(), 1, 1);
    const polygons_ptr p(pelmap_outline(m.get(), 8));
    pelmap_polygons_t negative = *p;
    negative.ring_count = -1;
    const int A = PELMAP_ERROR_ARGUMENT;
    using analysis::made;
    analysis::expect_refusals({
        {"NULL outline", [] { return made(pelmap_simplify(nullptr, 1.0, 0)); }, 0, A},
        {"epsilon -0.5", [&] { return made(pelmap_simplify(p.get(), -0.5, 0)); }, 0, A},
        {"epsilon NaN", [&] { return made(pelmap_simplify(p.get(), std::nan(""), 0)); }, 0, A},
        {"epsilon -infinity", [&] { return made(pelmap_simplify(p.get(), -INFINITY, 0)); }, 0, A},
        {"negative ring count", [&] { return made(pelmap_simplify(&negative, 1.0, 0)); }, 0, A},
    });
    // Any tolerance is accepted; a lone pixel keeps its square, as a
    // triangle would lose half of it.
    const polygons_ptr huge(pelmap_simplify(p.get(), 1e300, 0));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->ring_count, 1);
    EXPECT_EQ(huge->vertex_count, 4);
}

TEST(Simplify, Blobs)
{
    std::mt19937_64 rng(support::seed());
    for (int i = 0; i < 6; ++i) {
        const model::grid g = blob(40 + 7 * i, 36 + 5 * i, rng);
        for (double eps : {0.0, 0.75, 1.5, 4.0})
            check(g, 8, eps, i % 3 == 0 ? 0 : 3, "blob " + std::to_string(i));
    }
}

TEST(Simplify, RandomMasks)
{
    std::mt19937_64 rng(support::seed() + 1);
    for (int w : {1, 7, 31, 33, 40})
        for (int h : {1, 2, 9, 24})
            for (support::fill f :
                 {support::fill::random, support::fill::sparse, support::fill::full})
                for (int conn : {4, 8})
                    for (double eps : {0.0, 1.0, 1.5, 2.5})
                        check(support::make_grid(w, h, f, rng), conn, eps, 0,
                              std::to_string(w) + "x" + std::to_string(h) + " " +
                                  support::fill_name(f));
}

} // namespace

namespace {

// A polygon set as one list of numbers, to compare two sets exactly.
std::vector<int> flat(const pelmap_polygons_t* p)
{
    std::vector<int> v{p->ring_count, p->vertex_count};
    for (int i = 0; i < p->ring_count; ++i) {
        v.push_back(p->ring_start[i]);
        v.push_back(p->ring_kind[i]);
        v.push_back(p->ring_parent[i]);
    }
    v.insert(v.end(), p->xy, p->xy + 2 * p->vertex_count);
    return v;
}

// Every processor path gives the bits the portable one gives: on blobs
// large enough for stretches of many vertices, on random masks whose widths
// straddle the stripes, and on a blob past x = 32767, where the vertices no
// longer fit the packed form and every path takes the plain loops.
class SimplifyPaths : public support::per_kernel {
protected:
    void same_as_portable(const model::grid& g, int dx, double eps, long long min_area, bool check,
                          const std::string& what)
    {
        support::mask_ptr m(pelmap_create(g.w + dx, g.h));
        ASSERT_TRUE(m);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                if (g.get(x, y))
                    pelmap_setbit(m.get(), x + dx, y);
        const polygons_ptr exact(pelmap_outline(m.get(), 8));
        ASSERT_TRUE(exact);
        pelmap::detail::use_kernels(pelmap::detail::find_kernels("portable"));
        const polygons_ptr want(pelmap_simplify(exact.get(), eps, min_area));
        pelmap::detail::use_kernels(pelmap::detail::find_kernels(GetParam().c_str()));
        const polygons_ptr got(pelmap_simplify(exact.get(), eps, min_area));
        ASSERT_TRUE(want && got) << what;
        EXPECT_EQ(flat(got.get()), flat(want.get())) << what << " eps " << eps;
        if (check) {
            EXPECT_EQ(model::check_simplified(exact.get(), got.get(), eps, min_area), "")
                << what << " eps " << eps;
        }
    }
};

TEST_P(SimplifyPaths, SameAsPortable)
{
    std::mt19937_64 rng(support::seed() + 2);
    for (int size : {60, 130, 250}) {
        const model::grid g = blob(size, size - 7, rng);
        for (double eps : {0.0, 0.5, 1.5, 3.0, 12.0, 1e6})
            same_as_portable(g, 0, eps, size == 60 ? 4 : 0, size <= 130,
                             "blob " + std::to_string(size));
    }
    for (int w : {31, 33, 64, 97})
        for (support::fill f : {support::fill::random, support::fill::sparse})
            same_as_portable(support::make_grid(w, 23, f, rng), 0, 1.5, 0, true,
                             std::to_string(w) + " " + support::fill_name(f));
    same_as_portable(blob(70, 40, rng), 32740, 1.5, 0, true, "past 32767");
    // The widest set that still packs: teeth along a row 32767 wide, whose
    // long chords take the scans' products and area sums near their bounds.
    model::grid teeth(32767, 7);
    for (int y = 0; y < teeth.h; ++y)
        for (int x = 0; x < teeth.w; ++x)
            teeth.set(x, y, y < 1 + (x / 89 + x / 1013) % 6);
    for (double eps : {0.5, 3.0, 40.0, 3000.0})
        same_as_portable(teeth, 0, eps, 0, false, "teeth 32767 wide");
}

// The area sum of the packed scans against the plain sum in 128 bits, on
// stretches whose coordinates sit at the ends of the packed range, where
// each product nears 2^31 and each term 2^64, at every length round a step
// of eight and on a long stretch.
TEST_P(SimplifyPaths, AreaTermsExact)
{
    using pelmap::detail::ipoint;
    using pelmap::detail::uint128;
    const pelmap::detail::packed_scans* scans = pelmap::detail::kernels().packed;
    if (!scans)
        GTEST_SKIP() << "no packed scans on this path";
    std::mt19937_64 rng(support::seed() + 3);
    const int top = pelmap::detail::packed_limit;
    const auto coordinate = [&](int kind) {
        switch (kind) {
        case 0: // the two ends only
            return rng() % 2 ? top : 0;
        case 1: // near the ends
            return rng() % 2 ? top - static_cast<int>(rng() % 4) : static_cast<int>(rng() % 4);
        default:
            return static_cast<int>(rng() % (top + 1));
        }
    };
    for (int kind = 0; kind < 3; ++kind)
        for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 40, 3000}) {
            std::vector<ipoint> v(static_cast<std::size_t>(n) + 2);
            for (ipoint& q : v)
                q = {coordinate(kind), coordinate(kind)};
            std::vector<std::uint32_t> packed(v.size() + 8, 0);
            for (std::size_t k = 0; k < v.size(); ++k)
                packed[k] = pelmap::detail::pack(v[k].x, v[k].y);
            const ipoint a = v[0], b = v.back();
            const long long dx = b.x - a.x, dy = b.y - a.y;
            uint128 want = 0;
            long long d0 = 0, c0 = 0;
            for (int k = 1; k <= n; ++k) {
                const long long px = v[static_cast<std::size_t>(k)].x - a.x,
                                py = v[static_cast<std::size_t>(k)].y - a.y;
                const long long d1 = px * dx + py * dy, c1 = dx * py - dy * px;
                const unsigned long long ud =
                    static_cast<unsigned long long>(d1 > d0 ? d1 - d0 : d0 - d1);
                const unsigned long long uc = static_cast<unsigned long long>(c0 < 0 ? -c0 : c0) +
                                              static_cast<unsigned long long>(c1 < 0 ? -c1 : c1);
                want = want + static_cast<uint128>(ud) * static_cast<uint128>(uc);
                d0 = d1;
                c0 = c1;
            }
            std::uint64_t lo32 = 0, hi32 = 0;
            scans->area_terms(packed.data(), 1, n + 1, a, b, lo32, hi32);
            const uint128 got = (static_cast<uint128>(hi32) << 32) + static_cast<uint128>(lo32);
            EXPECT_TRUE(got == want) << "kind " << kind << " n " << n;
        }
}

PELMAP_PER_KERNEL(SimplifyPaths);

} // namespace
