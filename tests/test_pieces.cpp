// Convex pieces: every output checked for strict convexity, orientation,
// the vertex limit, exact total area, a cover without overlap and vertices
// taken from the input, on the shapes that break decomposition (holes,
// corners shared by rings, one-pixel lines, rings pinched at corners in
// every way) at several tolerances and limits, on random masks of widths
// around the stripe boundaries, and on polygon sets written by hand.
#include "analysis_cases.h"
#include "model.h"
#include "pelmap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using support::picture;
using support::polygons_ptr;

// The model's checks, and every piece vertex one of its component's
// corners or, in a component whose sides are all level or upright (cut
// into boxes), a point on one of its sides.
std::string verdict(const pelmap_polygons_t* in, const pelmap_polygons_t* pieces, int max_vertices)
{
    const std::string v = model::check_pieces(in, pieces, max_vertices);
    if (!v.empty())
        return v;
    const std::vector<model::ring> rings = model::rings_of(in);
    std::vector<int> component(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i)
        component[i] = rings[i].kind == PELMAP_RING_OUTER ? static_cast<int>(i) : component[i - 1];
    const auto on_side = [&](int c, model::pt p, bool corners_only) {
        for (std::size_t i = 0; i < rings.size(); ++i) {
            if (component[i] != c)
                continue;
            const std::vector<model::pt>& g = rings[i].v;
            for (std::size_t k = 0; k < g.size(); ++k) {
                const model::pt a = g[k], b = g[(k + 1) % g.size()];
                if (p.x == a.x && p.y == a.y)
                    return true;
                if (!corners_only && model::cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x &&
                    p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
                    p.y <= std::max(a.y, b.y))
                    return true;
            }
        }
        return false;
    };
    std::vector<char> upright(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (rings[i].kind == PELMAP_RING_OUTER) {
            std::size_t e = i + 1;
            while (e < rings.size() && rings[e].kind == PELMAP_RING_HOLE)
                ++e;
            upright[i] = max_vertices >= 4 &&
                         model::upright_sides({rings.begin() + static_cast<std::ptrdiff_t>(i),
                                               rings.begin() + static_cast<std::ptrdiff_t>(e)});
        }
    for (int r = 0; r < pieces->ring_count; ++r) {
        const int c = pieces->ring_parent[r];
        for (int k = pieces->ring_start[r]; k < pieces->ring_start[r + 1]; ++k) {
            const model::pt p{pieces->xy[2 * k], pieces->xy[2 * k + 1]};
            if (!on_side(c, p, !upright[static_cast<std::size_t>(c)]))
                return "piece vertex (" + std::to_string(p.x) + "," + std::to_string(p.y) +
                       ") is not on its component's " +
                       (upright[static_cast<std::size_t>(c)] ? "sides" : "corners");
        }
    }
    return "";
}

void check(const model::grid& g, int conn, double eps, int max_vertices, const std::string& what)
{
    const support::mask_ptr m = support::make(g);
    const polygons_ptr exact(pelmap_outline(m.get(), conn));
    ASSERT_TRUE(exact);
    const polygons_ptr s(pelmap_simplify(exact.get(), eps, 0));
    ASSERT_TRUE(s);
    const polygons_ptr pieces(pelmap_convex_pieces(s.get(), max_vertices));
    ASSERT_TRUE(pieces) << what << " conn " << conn << " eps " << eps;
    ASSERT_EQ(verdict(s.get(), pieces.get(), max_vertices), "")
        << what << " conn " << conn << " eps " << eps << " max " << max_vertices;
}

const std::vector<std::vector<std::string>>& shapes()
{
    static const std::vector<std::vector<std::string>> s = {
        {"..........", ".######...", ".######..#", ".######...", ".######...", ".........."},
        {"#########.", "..........", "#.#.......", "#..#......", "#...#.....", "#....#....",
         "#.....#..."},
        {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"},
        {"#######", "#.#.#.#", "##.#.##", "#.#.#.#", "#######"},
        {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#", "#.#####.#",
         "#.......#", "#########"},
        {"####", "#..#", "####"},
        {"###", "#.#", "###", "#.#", "###"},
        {"#"},
    };
    return s;
}

TEST(ConvexPieces, ShapesTileExactly)
{
    for (const auto& rows : shapes())
        for (int conn : {4, 8})
            for (double eps : {0.0, 1.0, 1.5})
                for (int max_vertices : {3, 4, 8, 100})
                    check(picture(rows), conn, eps, max_vertices, rows[0]);
}

TEST(ConvexPieces, SpritesAtEveryTolerance)
{
    // Blobs with limbs, a hole and ragged edges, cut whole at every size.
    for (int w : {24, 40, 64})
        for (double eps : {0.0, 0.5, 1.5, 3.0}) {
            model::grid g(w, w);
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) {
                    const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / w - 0.5;
                    const double r = u * u + v * v;
                    const bool limb = (u > -0.1 && u < 0.1) || (v > 0.2 && v < 0.3);
                    g.set(x, y,
                          (r < 0.16 || limb) && r > 0.01 &&
                              ((x * 7 + y * 13) % 11 != 0 || r < 0.1));
                }
            // Corners shared by many rings, all cut.
            for (int conn : {4, 8})
                check(g, conn, eps, 8, "ragged blob " + std::to_string(w));
        }
    // The benchmark's and the example's sprite: cut whole.
    const auto ell = [](double x, double y, double cx, double cy, double rx, double ry) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    for (int w : {64, 128})
        for (double eps : {0.0, 1.5}) {
            model::grid g(w, w);
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) {
                    const double u = (x + 0.5) / w, v = (y + 0.5) / w;
                    bool in =
                        ell(u, v, 0.5, 0.55, 0.26, 0.22) || ell(u, v, 0.5, 0.25, 0.15, 0.14) ||
                        ell(u, v, 0.22, 0.5, 0.06, 0.2) || ell(u, v, 0.78, 0.5, 0.06, 0.2) ||
                        ell(u, v, 0.38, 0.82, 0.07, 0.14) || ell(u, v, 0.62, 0.82, 0.07, 0.14);
                    in = in && !ell(u, v, 0.45, 0.22, 0.035, 0.035) &&
                         !ell(u, v, 0.5, 0.58, 0.08, 0.05);
                    if (x >= w / 2 && x < w / 2 + w / 6 && y == w / 10 - (x - w / 2) / 2 + w / 20)
                        in = true;
                    if ((x == w / 4 && y == w - 3) || (x == 3 * w / 4 && y == w - 4))
                        in = true;
                    g.set(x, y, in);
                }
            check(g, 8, eps, 8, "sprite " + std::to_string(w));
        }
}

// The thinnest piece of each shape, whose region is nowhere narrower than
// a pixel: slanted bands, discs and blocks simplified into long sides are
// where a triangulation leaves slivers an engine cannot use.
TEST(ConvexPieces, NoSliversWhereTheRegionIsWide)
{
    const auto grid_of = [](int w, int h, auto set) {
        model::grid g(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                g.set(x, y, set(x, y));
        return g;
    };
    struct row {
        std::string name;
        model::grid g;
        double eps;
    };
    std::vector<row> rows;
    // The discs' stairs leave ears of a step (a 2 x 1 step's is 0.89 px
    // wide) that only a cut into the interior makes part of a wide piece.
    for (double eps : {0.0, 1.0, 2.0}) {
        rows.push_back({"band 6 thick",
                        grid_of(40, 40, [](int x, int y) { return x <= y && y < x + 6; }), eps});
        rows.push_back({"shallow band",
                        grid_of(60, 20, [](int x, int y) { return y >= x / 5 && y < x / 5 + 4; }),
                        eps});
        rows.push_back({"wedge", grid_of(48, 24, [](int x, int y) { return 2 * y <= x; }), eps});
        // (At epsilon 0 the disc is still cut in rows a pixel tall, the
        // ends of some narrower.)
        if (eps > 0)
            rows.push_back({"disc",
                            grid_of(33, 33,
                                    [](int x, int y) {
                                        return (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 225;
                                    }),
                            eps});
        rows.push_back({"ring",
                        grid_of(33, 33,
                                [](int x, int y) {
                                    const int r = (x - 16) * (x - 16) + (y - 16) * (y - 16);
                                    return r <= 225 && r >= 64;
                                }),
                        eps});
    }
    for (const row& r : rows) {
        const support::mask_ptr m = support::make(r.g);
        const polygons_ptr exact(pelmap_outline(m.get(), 8));
        const polygons_ptr s(pelmap_simplify(exact.get(), r.eps, 0));
        const polygons_ptr pieces(pelmap_convex_pieces(s.get(), 8));
        ASSERT_TRUE(pieces);
        ASSERT_EQ(verdict(s.get(), pieces.get(), 8), "") << r.name << " eps " << r.eps;
        long double thinnest = HUGE_VALL;
        for (const model::ring& g : model::rings_of(pieces.get()))
            thinnest = std::min(thinnest, model::ring_width(g));
        EXPECT_GE(thinnest, 1.0L) << r.name << " eps " << r.eps << ": a sliver among "
                                  << pieces->ring_count << " pieces";
    }
}

TEST(ConvexPieces, RefusesFewerThanThreeVertices)
{
    const support::mask_ptr m(pelmap_create(2, 2));
    pelmap_fill(m.get());
    const polygons_ptr p(pelmap_outline(m.get(), 8));
    const int A = PELMAP_ERROR_ARGUMENT;
    std::vector<analysis::refusal> rows = {
        {"NULL set", [] { return analysis::made(pelmap_convex_pieces(nullptr, 8)); }, 0, A},
    };
    for (int v : {2, 0, -1, INT_MIN})
        rows.push_back({"max_vertices",
                        [&, v] { return analysis::made(pelmap_convex_pieces(p.get(), v)); }, 0, A});
    analysis::expect_refusals(rows);
    const polygons_ptr q(pelmap_convex_pieces(p.get(), 4));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->ring_count, 1);
    EXPECT_EQ(q->vertex_count, 4);
}

TEST(ConvexPieces, RandomMasks)
{
    std::mt19937_64 rng(support::seed() + 2);
    for (int w : {1, 5, 17, 33})
        for (int h : {1, 3, 12, 20})
            for (support::fill f :
                 {support::fill::random, support::fill::sparse, support::fill::full})
                for (int conn : {4, 8})
                    for (double eps : {0.0, 1.5})
                        check(support::make_grid(w, h, f, rng), conn, eps, 8,
                              std::to_string(w) + "x" + std::to_string(h) + " " +
                                  support::fill_name(f));
}

TEST(ConvexPieces, RandomMasksAcrossStripeWidths)
{
    // Dense noise pinches rings at corners everywhere; widths around the
    // stripe boundaries, heights down to none.
    std::mt19937_64 rng(support::seed() + 3);
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 96, 97})
        for (int h : {0, 1, 2, 7})
            for (support::fill f : {support::fill::random, support::fill::sparse})
                for (int conn : {4, 8})
                    for (double eps : {0.0, 1.0, 2.5})
                        for (int max_vertices : {3, 4, 8})
                            check(support::make_grid(w, h, f, rng), conn, eps, max_vertices,
                                  std::to_string(w) + "x" + std::to_string(h) + " " +
                                      support::fill_name(f));
}

TEST(ConvexPieces, RingsPinchedAtCorners)
{
    // Masks whose rings pass corners twice and share corners with their
    // holes and with each other in the arrangements that defeat cutting by
    // bridges and ears (found by search over small random masks).
    const std::vector<std::vector<std::string>> masks = {
        {"##.####.####", "##..#.######", ".##.#####...", "#.##.###.###", "#...#...#..#",
         "#####.###.##", "#.##.####...", ".#####..###.", "####.#######"},
        {"##...##.#.", "...##..#.#", "#.###.#..#", ".##.#.##.#", "..####.#..", "...##...##",
         ".....###..", "##.###.#..", "#.#.####.#", "..#..#..#.", ".#.....###", "###..#..##",
         "#.#..#..##"},
        {"#.####", ".#..##", "#.#.#.", "###.##", "####.#", ".#..#.", "#..#..", "##..##", "#.##.#",
         "##.###", "##.###", "#.#.#.", ".#...."},
        {"##.#..##..#", ".####.###..", "###.#..#.##", "#.......#.#", "...###..#.#", "##.##.#.###",
         ".###..##.##", "######...#.", ".##.#.#..#.", "###.#####..", "........###", "####.#....#",
         "##.##...#.#"},
        {"###.###", "####.##", "...####", "##.##.#", ".#.####", ".##.##.", ".###.##", "#.#.###",
         "#######", ".##.#.#", "..#.###", "##.###."},
        // These once simplified to rings turned inside out at a shared
        // corner.
        {"...##.", "#..#..", "...###", "#.#..#", "..#.#.", "##..##"},
        {".##..######.", "#.#.##..###.", "##..###..#.#", "#.#...###...", "...#....#...",
         "##.#.###..##", "...#...###..", "#..#.#..#..."},
        {"#...#.###..#", ".#..#..#..##", ".#....###..#", "..##.##...#.", "#.####...##.",
         ".#..#..##...", ".#.#....###.", "##.......#..", "...#...#..#.", ".#.#.....#..",
         "##...###.#..", "##....#.##.#"},
        {"##..#.##..", ".#..##....", "...##.....", ".#.#.####.", "#........#", ".#.##.#.##",
         "#..#..#...", "#..###...#"},
        {"...###...", "..##.....", ".#....##.", ".#.....##", "#.##.....", "....#.##.", "#...#....",
         ".#...##..", "..##.#.##", "###.#..#.", "...#.#...", "##...#...", "#..#.##.."},
        {"..###.#", "...#...", "#...#.#", "#....#.", ".##...#", "...###.", "##.#.##", "..#.#..",
         "###.#.#", "#....#.", "...##..", "#.#..#."},
    };
    for (const auto& rows : masks)
        for (int conn : {4, 8})
            for (double eps : {0.0, 1.0, 1.5, 2.0, 3.0, 5.0})
                for (int max_vertices : {3, 5, 8})
                    check(picture(rows), conn, eps, max_vertices, rows[0]);
}

// A polygon set written by hand: rings of (x, y) corners, kinds and parents.
struct hand_set {
    std::vector<int> start, kind, parent, xy;
    pelmap_polygons_t set{};
    hand_set(const std::vector<std::vector<std::pair<int, int>>>& rings,
             const std::vector<int>& kinds)
    {
        int outer = -1;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            start.push_back(static_cast<int>(xy.size() / 2));
            kind.push_back(kinds[r]);
            if (kinds[r] == PELMAP_RING_OUTER)
                outer = static_cast<int>(r);
            parent.push_back(kinds[r] == PELMAP_RING_OUTER ? -1 : outer);
            for (const auto& [x, y] : rings[r]) {
                xy.push_back(x);
                xy.push_back(y);
            }
        }
        start.push_back(static_cast<int>(xy.size() / 2));
        set = {static_cast<int>(rings.size()),
               static_cast<int>(xy.size() / 2),
               start.data(),
               kind.data(),
               parent.data(),
               xy.data()};
    }
};

// A comb of three teeth standing on a base, with corners on straight
// sides (level and upright edges, straight-through vertices).
std::vector<std::pair<int, int>> comb()
{
    return {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {6, 3}, {5, 3}, {5, 1}, {4, 1}, {4, 3},
            {3, 3}, {3, 1}, {2, 1}, {2, 3}, {1, 3}, {1, 2}, {1, 1}, {0, 1}};
}

// The ring mirrored across the diagonal, its order reversed to keep it
// counter-clockwise.
std::vector<std::pair<int, int>> transposed(std::vector<std::pair<int, int>> ring)
{
    for (auto& [x, y] : ring)
        std::swap(x, y);
    std::reverse(ring.begin(), ring.end());
    return ring;
}

TEST(ConvexPieces, SetsWrittenByHand)
{
    const int O = PELMAP_RING_OUTER, H = PELMAP_RING_HOLE;
    struct fixture {
        const char* what;
        std::vector<std::vector<std::pair<int, int>>> rings;
        std::vector<int> kinds;
    };
    const std::vector<fixture> cases = {
        // One ring through the corner both squares share, leaving it the
        // other way from the way it came in: paired again by angle.
        {"figure eight", {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}}, {O}},
        // The same corner passed twice, the pairing the outline makes.
        {"bow tie", {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}, {O}},
        // A hole touching its outer ring at one corner and another hole at
        // another.
        {"holes at corners",
         {{{0, 0}, {6, 0}, {6, 4}, {0, 4}}, {{0, 0}, {2, 2}, {3, 1}}, {{3, 1}, {5, 2}, {4, 1}}},
         {O, H, H}},
        // Straight-through vertices, level edges and a vertical spike-free
        // comb.
        {"comb", {comb()}, {O}},
    };
    for (const fixture& f : cases) {
        const hand_set h(f.rings, f.kinds);
        for (int max_vertices : {3, 4, 8, INT_MAX}) {
            const polygons_ptr pieces(pelmap_convex_pieces(&h.set, max_vertices));
            ASSERT_TRUE(pieces) << f.what;
            EXPECT_EQ(verdict(&h.set, pieces.get(), max_vertices), "") << f.what;
        }
    }
}

TEST(ConvexPieces, CornersAcrossTheWholeIntRange)
{
    // Too far apart for sort keys packed in one word, and for the model's
    // arithmetic: a convex quadrilateral is one piece, or two triangles.
    const std::vector<std::pair<int, int>> quad = {
        {INT_MAX - 9, 0}, {INT_MAX, INT_MAX - 5}, {INT_MAX - 4, INT_MAX}, {0, INT_MAX - 1}};
    const hand_set h({quad}, {PELMAP_RING_OUTER});
    for (int max_vertices : {3, 4, INT_MAX}) {
        const polygons_ptr pieces(pelmap_convex_pieces(&h.set, max_vertices));
        ASSERT_TRUE(pieces);
        ASSERT_EQ(pieces->ring_count, max_vertices == 3 ? 2 : 1);
        std::set<std::pair<int, int>> seen;
        for (int k = 0; k < pieces->vertex_count; ++k) {
            const std::pair<int, int> v{pieces->xy[2 * k], pieces->xy[2 * k + 1]};
            EXPECT_NE(std::find(quad.begin(), quad.end(), v), quad.end());
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), 4u);
        EXPECT_EQ(pieces->ring_parent[0], 0);
    }
}

TEST(ConvexPieces, RingsCrossingAtACornerAreRefused)
{
    // A lobe turned inside out where a ring passes a corner twice: the
    // edges at (3, 3) do not alternate in and out, no tiling has the ring's
    // area, and the answer is NULL rather than a wrong cut.
    const hand_set h({{{3, 0}, {5, 0}, {6, 6}, {4, 6}, {5, 3}, {3, 3}, {0, 6}, {2, 5}, {3, 3}}},
                     {PELMAP_RING_OUTER});
    analysis::expect_refusals({
        {"crossing at a corner", [&] { return analysis::made(pelmap_convex_pieces(&h.set, 8)); }, 0,
         PELMAP_ERROR_ARGUMENT},
    });
}

// Components whose sides are all level or upright are cut into boxes
// along the axis that needs fewer: the count is exact here, and the set
// where a side's winding is not one (a hole turned the wrong way, two
// rings over one another) is refused instead of being tiled twice over.
TEST(ConvexPieces, UprightComponentsAreCutIntoFewestBoxes)
{
    const int O = PELMAP_RING_OUTER, H = PELMAP_RING_HOLE;
    using ring = std::vector<std::pair<int, int>>;
    struct fixture {
        const char* what;
        std::vector<ring> rings;
        std::vector<int> kinds;
        int boxes; // at max_vertices >= 4; 0: refused
    };
    const ring square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const std::vector<fixture> cases = {
        {"square", {square}, {O}, 1},
        // Teeth up: level cuts give the base and three teeth, upright
        // cuts six columns; teeth sideways, the other way round.
        {"teeth up", {comb()}, {O}, 4},
        {"teeth sideways", {transposed(comb())}, {O}, 4},
        // A stair of three steps: three boxes either way.
        {"stair", {{{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 3}}}, {O}, 3},
        // A frame: the strips above and below the hole and the two sides.
        {"frame", {square, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, {O, H}, 4},
        // Corners on straight sides and a pixel touching another at a
        // corner (the ring passes it twice).
        {"straight corners", {{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {0, 4}, {0, 2}}}, {O}, 1},
        {"pinched", {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}}, {O}, 2},
        {"hole the wrong way", {square, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, {O, H}, 0},
        {"clockwise", {{{0, 0}, {0, 4}, {4, 4}, {4, 0}}}, {O}, 0},
        {"rings overlapping", {square, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}}, {O, H}, 0},
    };
    for (const fixture& f : cases) {
        const hand_set h(f.rings, f.kinds);
        for (int max_vertices : {4, 8, INT_MAX}) {
            const polygons_ptr pieces(pelmap_convex_pieces(&h.set, max_vertices));
            if (f.boxes == 0) {
                EXPECT_FALSE(pieces) << f.what;
                EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_ARGUMENT) << f.what;
                continue;
            }
            ASSERT_TRUE(pieces) << f.what;
            EXPECT_EQ(verdict(&h.set, pieces.get(), max_vertices), "") << f.what;
            EXPECT_EQ(pieces->ring_count, f.boxes) << f.what;
        }
        // Three corners a piece: the triangles of the general cut.
        if (f.boxes > 0) {
            const polygons_ptr triangles(pelmap_convex_pieces(&h.set, 3));
            ASSERT_TRUE(triangles) << f.what;
            EXPECT_EQ(verdict(&h.set, triangles.get(), 3), "") << f.what;
        }
    }
}

// Sets whose counts and starts do not describe rings, or whose corners lie
// outside what an outline can have: refused by the pieces and by
// pelmap_simplify, which share the check.
TEST(ConvexPieces, MalformedSetsAreRefused)
{
    const hand_set square({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {PELMAP_RING_OUTER});
    // A ring with corners across the whole int range winding twice: twice
    // its area passes 2^64.
    const int M = INT_MAX;
    const hand_set twice({{{0, 0}, {M, 0}, {M, M}, {0, M}, {0, 0}, {M, 0}, {M, M}, {0, M}}},
                         {PELMAP_RING_OUTER});
    const hand_set below_zero({{{-M, -M}, {M, -M}, {M, M}, {-M, M}}}, {PELMAP_RING_OUTER});
    struct row {
        const char* what;
        const hand_set* set;
        void (*spoil)(pelmap_polygons_t&, std::vector<int>&);
        bool simplify_refuses; // else it drops the ring
    };
    const auto as_is = [](pelmap_polygons_t&, std::vector<int>&) {};
    const row rows[] = {
        {"negative ring count", &square,
         [](pelmap_polygons_t& p, std::vector<int>&) { p.ring_count = -1; }, true},
        {"negative vertex count", &square,
         [](pelmap_polygons_t& p, std::vector<int>&) { p.vertex_count = -1; }, true},
        {"first ring not at 0", &square, [](pelmap_polygons_t&, std::vector<int>& s) { s[0] = 1; },
         true},
        {"last start not the vertex count", &square,
         [](pelmap_polygons_t&, std::vector<int>& s) { s[1] = 3; }, true},
        {"ring of two vertices", &square,
         [](pelmap_polygons_t& p, std::vector<int>& s) { s[1] = p.vertex_count = 2; }, false},
        {"NULL vertices", &square, [](pelmap_polygons_t& p, std::vector<int>&) { p.xy = nullptr; },
         true},
        {"winding twice across the int range", &twice, as_is, true},
        {"negative coordinates", &below_zero, as_is, true},
    };
    for (const row& r : rows) {
        pelmap_polygons_t p = r.set->set;
        std::vector<int> start = r.set->start;
        p.ring_start = start.data();
        r.spoil(p, start);
        analysis::expect_refusals({
            {r.what, [&] { return analysis::made(pelmap_convex_pieces(&p, 8)); }, 0,
             PELMAP_ERROR_ARGUMENT},
        });
        if (r.simplify_refuses) {
            for (long long min_area : {0LL, 1LL})
                analysis::expect_refusals({
                    {r.what, [&] { return analysis::made(pelmap_simplify(&p, 1.0, min_area)); }, 0,
                     PELMAP_ERROR_ARGUMENT},
                });
        } else {
            const polygons_ptr simple(pelmap_simplify(&p, 1.0, 0));
            ASSERT_TRUE(simple) << r.what;
            EXPECT_EQ(simple->ring_count, 0) << r.what;
        }
    }
}

} // namespace
