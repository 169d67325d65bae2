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

void check(const model::grid& g, int conn, double eps, int max_vertices, const std::string& what)
{
    const support::mask_ptr m = support::make(g);
    const polygons_ptr exact(pelmap_outline(m.get(), conn));
    ASSERT_TRUE(exact);
    const polygons_ptr s(pelmap_simplify(exact.get(), eps, 0));
    ASSERT_TRUE(s);
    const polygons_ptr pieces(pelmap_convex_pieces(s.get(), max_vertices));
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
        {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#",
         "#.#####.#", "#.......#", "#########"},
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
            for (support::fill f : {support::fill::random, support::fill::sparse, support::fill::full})
                for (int conn : {4, 8})
                    for (double eps : {0.0, 1.5})
                        check(support::make_grid(w, h, f, rng), conn, eps, 8,
                              std::to_string(w) + "x" + std::to_string(h) + " " +
                                  support::fill_name(f));
}

} // namespace
