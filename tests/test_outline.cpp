// Exact outlines: shapes that break outline tools, drawn as text, and random
// masks of widths that straddle the stripe boundaries, each outline checked
// against the flood-fill model (validity, areas, pixel centres, holes).
#include "analysis_cases.h"
#include "model.h"
#include "pelmap.h"
#include "support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using support::picture;
using support::polygons_ptr;

// Flattens the outline so that one EXPECT_EQ compares rings, order and start vertices together.
// Ring i becomes {kind, parent, x0, y0, x1, y1, ...}; a unit square at the origin gives
// {PELMAP_RING_OUTER, -1, 0, 0, 1, 0, 1, 1, 0, 1}.
std::vector<std::vector<long long>> ring_list(const pelmap_polygons_t* p)
{
    std::vector<std::vector<long long>> r;
    for (int i = 0; i < p->ring_count; ++i) {
        std::vector<long long> v{p->ring_kind[i], p->ring_parent[i]};
        // ring_start holds ring_count + 1 offsets, so the last ring also finds its end at i + 1.
        // The offsets count vertices, not ints; xy interleaves x and y, hence the 2 * k.
        for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
            v.push_back(p->xy[2 * k]);
            v.push_back(p->xy[2 * k + 1]);
        }
        r.push_back(v);
    }
    return r;
}

struct shape {
    const char* name;
    std::vector<std::string> rows;
};

// The order is part of the contract: IslandsNameTheHoleTheyLieIn picks the nested islands by index
// 5, so new shapes belong after that entry. The static local builds the list once, on the first
// call.
const std::vector<shape>& shapes()
{
    static const std::vector<shape> s = {
        {"stray pixel beside a large area",
         {"..........", ".######...", ".######..#", ".######...", ".######...", ".........."}},
        {"one-pixel lines",
         {"#########.", "..........", "#.#.......", "#..#......", "#...#.....", "#....#....",
          "#.....#..."}},
        {"checkerboard", {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"}},
        {"holes touching at corners", {"#######", "#.#.#.#", "##.#.##", "#.#.#.#", "#######"}},
        {"ring touching itself", {".##..", "#..#.", "#.#..", ".#...", "....."}},
        {"island in a hole in an island",
         {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#", "#.#####.#",
          "#.......#", "#########"}},
        {"diagonal staircase", {"#....", ".#...", "..#..", "...#.", "....#"}},
        {"border all round", {"####", "#..#", "####"}},
        {"full", {"###", "###"}},
        {"empty", {"...", "..."}},
        {"one pixel", {"#"}},
    };
    return s;
}

TEST(Outline, ShapesPassEveryCheck)
{
    for (const shape& s : shapes())
        for (int conn : {4, 8}) {
            // The grid is both the source of the mask and the reference that check_outline judges
            // the rings by. An empty string means that nothing was found wrong; otherwise the text
            // shows up in the failure message.
            const model::grid g = picture(s.rows);
            const support::mask_ptr m = support::make(g);
            const polygons_ptr p(pelmap_outline(m.get(), conn));
            ASSERT_TRUE(p) << s.name;
            EXPECT_EQ(model::check_outline(g, conn, p.get()), "") << s.name << ", " << conn;
        }
}

TEST(Outline, SquareAndHoleComeOutInTheDocumentedOrder)
{
    const model::grid g = picture({"###", "#.#", "###"});
    const support::mask_ptr m = support::make(g);
    const polygons_ptr p(pelmap_outline(m.get(), 8));
    ASSERT_TRUE(p);
    // Vertices are pixel corners, not centres, so three pixels span 0 to 3. The hole runs the
    // opposite way round from the outer ring: the shoelace sums give +9 and -1, which add up to
    // the 8 set pixels.
    const std::vector<std::vector<long long>> want = {
        {PELMAP_RING_OUTER, -1, 0, 0, 3, 0, 3, 3, 0, 3},
        {PELMAP_RING_HOLE, 0, 1, 1, 1, 2, 2, 2, 2, 1},
    };
    EXPECT_EQ(ring_list(p.get()), want);
}

TEST(Outline, DiagonalCornerIsWalkedByTheConnectivity)
{
    // Two pixels meeting at the corner (1, 1).
    const model::grid g = picture({"#.", ".#"});
    const support::mask_ptr m = support::make(g);
    const polygons_ptr p8(pelmap_outline(m.get(), 8));
    const polygons_ptr p4(pelmap_outline(m.get(), 4));
    ASSERT_TRUE(p8 && p4);
    // 8: one ring through the corner twice; 4: two squares sharing it.
    const std::vector<std::vector<long long>> want8 = {
        {PELMAP_RING_OUTER, -1, 0, 0, 1, 0, 1, 1, 2, 1, 2, 2, 1, 2, 1, 1, 0, 1}};
    // Neither square lies in a hole, so both have parent -1, and the corner (1, 1) is listed once
    // in each ring. In want8 the same corner is the third and the seventh vertex of a single ring.
    const std::vector<std::vector<long long>> want4 = {
        {PELMAP_RING_OUTER, -1, 0, 0, 1, 0, 1, 1, 0, 1},
        {PELMAP_RING_OUTER, -1, 1, 1, 2, 1, 2, 2, 1, 2}};
    EXPECT_EQ(ring_list(p8.get()), want8);
    EXPECT_EQ(ring_list(p4.get()), want4);
}

TEST(Outline, IslandsNameTheHoleTheyLieIn)
{
    const model::grid g = picture(shapes()[5].rows);
    const support::mask_ptr m = support::make(g);
    const polygons_ptr p(pelmap_outline(m.get(), 8));
    ASSERT_TRUE(p);
    // Outer 0 with hole 1; island outer 2 in hole 1 with hole 3; dot 4 in 3.
    ASSERT_EQ(p->ring_count, 5);
    // Kinds alternate with depth, and a parent is the directly enclosing ring, not the outermost
    // one. Parents come before their children, so a parent index is always smaller than the ring's
    // own.
    const int kinds[] = {PELMAP_RING_OUTER, PELMAP_RING_HOLE, PELMAP_RING_OUTER, PELMAP_RING_HOLE,
                         PELMAP_RING_OUTER};
    const int parents[] = {-1, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p->ring_kind[i], kinds[i]);
        EXPECT_EQ(p->ring_parent[i], parents[i]);
    }
}

TEST(Outline, Refusals)
{
    const support::mask_ptr m(pelmap_create(4, 4));
    const int A = PELMAP_ERROR_ARGUMENT;
    std::vector<analysis::refusal> rows = {
        {"outline of NULL", [] { return analysis::made(pelmap_outline(nullptr, 8)); }, 0, A},
    };
    // conn is captured by value because the lambdas run later, inside expect_refusals, when the
    // loop variable is gone. The mask may be captured by reference, since it outlives that call.
    for (int conn : {0, 1, 6, -8, 9})
        rows.push_back({"connectivity",
                        [&, conn] { return analysis::made(pelmap_outline(m.get(), conn)); }, 0, A});
    analysis::expect_refusals(rows);
    // Freeing NULL has to be harmless; there is no result to compare, so the check is that the
    // test gets past the call.
    pelmap_polygons_free(nullptr);
}

// A mask without rows is valid input: the result is an object with zero rings, not the null
// pointer that stands for a refusal.
TEST(Outline, HeightZeroGivesNoRings)
{
    for (int w : {1, 32, 33}) {
        const support::mask_ptr m(pelmap_create(w, 0));
        const polygons_ptr p(pelmap_outline(m.get(), 8));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ring_count, 0);
        EXPECT_EQ(p->vertex_count, 0);
    }
}

// The parameter is the mask width, so a failing width is reported as a test of its own.
class OutlineRandom : public ::testing::TestWithParam<int> {};

TEST_P(OutlineRandom, MatchesTheModel)
{
    // The width is added to the seed, so widths draw different sequences, yet one width repeats
    // exactly under the same seed. The generator then runs on through the loops, so a mask depends
    // on the combinations drawn before it.
    std::mt19937_64 rng(support::seed() + static_cast<unsigned>(GetParam()));
    const int w = GetParam();
    for (int h : {1, 2, 7, 20})
        for (support::fill f : {support::fill::empty, support::fill::full, support::fill::random,
                                support::fill::sparse})
            for (int conn : {4, 8}) {
                const model::grid g = support::make_grid(w, h, f, rng);
                const support::mask_ptr m = support::make(g);
                const polygons_ptr p(pelmap_outline(m.get(), conn));
                ASSERT_TRUE(p);
                ASSERT_EQ(model::check_outline(g, conn, p.get()), "")
                    << w << "x" << h << " " << support::fill_name(f) << " " << conn;
            }
}

// Widths on either side of 32, 64 and 96, where the last stripe is nearly full, exactly full or
// just begun.
INSTANTIATE_TEST_SUITE_P(widths, OutlineRandom,
                         ::testing::Values(1, 2, 31, 32, 33, 63, 64, 65, 96, 97));

// Masks wider than 32 stripes, where a line's changed stripes span more
// than one word of marks: a few blocks, lone pixels and pixels meeting at a
// corner, placed at random and on the stripe and word boundaries.
TEST(Outline, WideMasksMatchTheModel)
{
    std::mt19937_64 rng(support::seed() + 1024);
    // 1024 columns fill exactly 32 stripes. 1025 opens the 33rd, 1057 (1024 + 33) the 34th, and
    // 2049 the 65th, one past two words of marks.
    for (int w : {1023, 1024, 1025, 1057, 2049})
        for (int h : {1, 3, 8})
            for (int conn : {4, 8}) {
                model::grid g(w, h);
                // Clips at the right and bottom edges only, so callers must pass a start that is
                // not negative.
                const auto block = [&](int x, int y, int bw, int bh) {
                    for (int v = y; v < y + bh && v < h; ++v)
                        for (int u = x; u < x + bw && u < w; ++u)
                            g.set(u, v, true);
                };
                // Columns past the mask are skipped: at w = 1023 both 1023 and 1024 fall away, and
                // w - 1 still marks the last column.
                for (int x : {0, 31, 32, 1023, 1024, w - 1})
                    if (x < w)
                        block(x, static_cast<int>(rng() % static_cast<unsigned>(h)), 1, 1);
                // At up to 70 columns a block can touch four stripes: from column 31 it reaches
                // column 100.
                for (int k = 0; k < 12; ++k)
                    block(static_cast<int>(rng() % static_cast<unsigned>(w)),
                          static_cast<int>(rng() % static_cast<unsigned>(h)),
                          1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 4));
                // A corner pair needs two rows, and with h = 1 the modulo by h - 1 below would
                // divide by zero.
                if (h > 1)
                    for (int k = 0; k < 4; ++k) {
                        // Drawing from w - 1 and h - 1 values keeps x + 1 and y + 1 inside the
                        // grid.
                        const int x = static_cast<int>(rng() % static_cast<unsigned>(w - 1));
                        const int y = static_cast<int>(rng() % static_cast<unsigned>(h - 1));
                        g.set(x, y, true);
                        g.set(x + 1, y + 1, true);
                        // Clears the other two cells of the 2 x 2 square; if a block had already
                        // covered them, the pixels would meet along edges and not just at the
                        // corner.
                        g.set(x + 1, y, false);
                        g.set(x, y + 1, false);
                    }
                const support::mask_ptr m = support::make(g);
                const polygons_ptr p(pelmap_outline(m.get(), conn));
                ASSERT_TRUE(p);
                ASSERT_EQ(model::check_outline(g, conn, p.get()), "")
                    << w << "x" << h << " " << conn;
            }
}

// Many rings starting on one line, left of an edge that comes down from
// above, and diagonal pairs among them: the new ends outnumber the old ones
// passed so far.
TEST(Outline, ManyRingsStartingOnOneLine)
{
    for (int w : {40, 97, 200})
        for (int conn : {4, 8}) {
            model::grid g(w, 6);
            for (int y = 0; y < 6; ++y)
                g.set(w - 1, y, true); // a bar down the right
            // Every second column stays empty on row 2, so its pixels share no edge: w = 40 gives
            // 19 of them, at x = 0, 2, ... 36. The bound x + 2 < w also keeps x + 1 clear of the
            // bar.
            for (int x = 0; x + 2 < w; x += 2) {
                g.set(x, 2, true);
                // The pixel at (1, 3) touches (2, 2) as well as (0, 2), so connectivity 8 joins
                // the three into one ring while 4 keeps three.
                if (x % 6 == 0)
                    g.set(x + 1, 3, true); // meets (x, 2) at a corner
            }
            const support::mask_ptr m = support::make(g);
            const polygons_ptr p(pelmap_outline(m.get(), conn));
            ASSERT_TRUE(p);
            ASSERT_EQ(model::check_outline(g, conn, p.get()), "") << w << " " << conn;
        }
}

} // namespace
