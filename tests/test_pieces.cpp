// Convex pieces: every output checked for strict convexity, orientation,
// the vertex limit, exact total area and a cover without overlap, on the
// shapes that break decomposition (holes, corners shared by rings, one-pixel
// lines) at several tolerances and limits, and on random masks.
#include "model.h"
#include "pelmap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct polygons_deleter {
    void operator()(pelmap_polygons_t* p) const { pelmap_polygons_free(p); }
};
using polygons_ptr = std::unique_ptr<pelmap_polygons_t, polygons_deleter>;

model::grid picture(const std::vector<std::string>& rows)
{
    model::grid g(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            g.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    return g;
}

void check(const model::grid& g, int conn, double eps, int max_vertices, const std::string& what,
           bool must_cut = true)
{
    const support::mask_ptr m = support::make(g);
    const polygons_ptr exact(pelmap_outline(m.get(), conn));
    ASSERT_TRUE(exact);
    const polygons_ptr s(pelmap_simplify(exact.get(), eps, 0));
    ASSERT_TRUE(s);
    const polygons_ptr pieces(pelmap_convex_pieces(s.get(), max_vertices));
    if (!pieces && !must_cut) {
        // A refusal (rings touching at corners the cutter cannot take
        // apart) is allowed on random masks; a wrong answer never is.
        return;
    }
    ASSERT_TRUE(pieces) << what << " conn " << conn << " eps " << eps;
    ASSERT_EQ(model::check_pieces(s.get(), pieces.get(), max_vertices), "")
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
            // Corners shared by many rings: a refusal is allowed here.
            check(g, 8, eps, 8, "ragged blob " + std::to_string(w), false);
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

TEST(ConvexPieces, RefusesFewerThanThreeVertices)
{
    const support::mask_ptr m(pelmap_create(2, 2));
    pelmap_fill(m.get());
    const polygons_ptr p(pelmap_outline(m.get(), 8));
    for (int v : {2, 0, -1})
        EXPECT_EQ(pelmap_convex_pieces(p.get(), v), nullptr);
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
                                  support::fill_name(f),
                              false);
}

} // namespace
