// The convex hull against gift wrapping over every pixel corner, with the
// orientation, the start vertex and the absence of collinear vertices
// checked on every answer; then short arrays and the allocating form.
#include "analysis_cases.h"
#include "support.h"

#include <climits>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

std::vector<model::corner> hull_of(const pelmap_t* m)
{
    int* xy = nullptr;
    const long long n = pelmap_convex_hull_alloc(m, &xy);
    std::vector<model::corner> r;
    for (long long i = 0; i < n; ++i)
        r.push_back({xy[2 * i], xy[2 * i + 1]});
    pelmap_array_free(xy);
    return r;
}

// Strictly convex, counter-clockwise on screen: every turn has a negative
// cross product in y-down coordinates.
void expect_strictly_convex(const std::vector<model::corner>& h)
{
    const std::size_t n = h.size();
    for (std::size_t i = 0; i < n; ++i) {
        const model::corner& o = h[i];
        const model::corner& a = h[(i + 1) % n];
        const model::corner& b = h[(i + 2) % n];
        EXPECT_LT((a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x), 0) << "at vertex " << i;
    }
}

model::grid blob(int w, int h, std::mt19937_64& rng)
{
    model::grid g(w, h);
    if (h == 0)
        return g;
    const long long cx = static_cast<long long>(rng() % w), cy = static_cast<long long>(rng() % h);
    const long long r = 1 + static_cast<long long>(rng() % 20);
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x)
            g.set(x, y, (x - cx) * (x - cx) + 3 * (y - cy) * (y - cy) <= r * r);
    return g;
}

TEST(Hull, MatchesGiftWrapping)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 96, 97})
        for (int h : {0, 1, 2, 13, 40}) {
            std::vector<model::grid> gs;
            for (fill f : {fill::empty, fill::full, fill::random, fill::sparse})
                gs.push_back(make_grid(w, h, f, rng));
            gs.push_back(blob(w, h, rng));
            for (const model::grid& g : gs) {
                SCOPED_TRACE(testing::Message() << w << "x" << h);
                mask_ptr m = make(g);
                const std::vector<model::corner> got = hull_of(m.get());
                EXPECT_EQ(got, model::convex_hull(g));
                expect_strictly_convex(got);
                std::vector<int> xy(2 * got.size() + 2, -5);
                EXPECT_EQ(pelmap_convex_hull(m.get(), xy.data(), got.size()),
                          static_cast<long long>(got.size()));
                EXPECT_EQ(xy[2 * got.size()], -5) << "written past the capacity";
            }
        }
}

TEST(Hull, Fixtures)
{
    struct row {
        int w, h;
        std::vector<std::pair<int, int>> set;
        std::vector<model::corner> hull;
    };
    const row rows[] = {
        {5, 5, {{2, 3}}, {{2, 3}, {2, 4}, {3, 4}, {3, 3}}},
        // Two pixels on a diagonal: the hexagon, down the left side first.
        {5, 5, {{1, 1}, {2, 2}}, {{1, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 1}}},
        // A row of pixels: corners between them are collinear and dropped.
        {70, 2, {{30, 1}, {31, 1}, {32, 1}, {33, 1}}, {{30, 1}, {30, 2}, {34, 2}, {34, 1}}},
        // The corner of the mask: (w, h) is a vertex.
        {33, 3, {{32, 2}, {0, 0}}, {{0, 0}, {0, 1}, {32, 3}, {33, 3}, {33, 2}, {1, 0}}},
    };
    for (const row& r : rows) {
        mask_ptr m(pelmap_create(r.w, r.h));
        for (auto [x, y] : r.set)
            pelmap_setbit(m.get(), x, y);
        EXPECT_EQ(hull_of(m.get()), r.hull);
    }
}

// A short array is a list: the first vertices written, the full count
// returned, nothing past the capacity touched.
TEST(Hull, ShortArrayIsPartial)
{
    mask_ptr m(pelmap_create(40, 40));
    pelmap_setbit(m.get(), 3, 3);
    pelmap_setbit(m.get(), 35, 20);
    const std::vector<model::corner> full = hull_of(m.get());
    ASSERT_EQ(full.size(), 6u);
    for (std::size_t capacity = 0; capacity <= full.size(); ++capacity) {
        std::vector<int> xy(14, 7);
        EXPECT_EQ(pelmap_convex_hull(m.get(), xy.data(), capacity), 6) << capacity;
        for (std::size_t i = 0; i < 7; ++i) {
            const bool written = i < capacity;
            EXPECT_EQ(xy[2 * i], written ? full[i].x : 7) << capacity << ": vertex " << i;
            EXPECT_EQ(xy[2 * i + 1], written ? full[i].y : 7) << capacity << ": vertex " << i;
        }
    }
    EXPECT_EQ(pelmap_convex_hull(m.get(), nullptr, 0), 6);
    EXPECT_EQ(pelmap_convex_hull_alloc(m.get(), nullptr), 6);
    mask_ptr empty(pelmap_create(40, 0));
    int* none = reinterpret_cast<int*>(&none);
    EXPECT_EQ(pelmap_convex_hull_alloc(empty.get(), &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pelmap_convex_hull(empty.get(), nullptr, 0), 0);
}

TEST(Hull, Refusals)
{
    std::vector<int> xy(4, 7);
    int* got = xy.data();
    const int A = PELMAP_ERROR_ARGUMENT;
    analysis::expect_refusals({
        {"hull of NULL", [&] { return pelmap_convex_hull(nullptr, xy.data(), 2); }, A, A,
         [&] { return xy == std::vector<int>(4, 7); }},
        {"hull_alloc of NULL", [&] { return pelmap_convex_hull_alloc(nullptr, &got); }, A, A,
         [&] { return got == nullptr; }},
    });
}

// The far corners of a mask as wide as an int allows: (w, y) must not
// overflow on the way.
TEST(Hull, WidestMask)
{
    mask_ptr m(pelmap_create(INT_MAX, 1));
    if (!m)
        GTEST_SKIP() << "no memory for a mask INT_MAX wide";
    pelmap_setbit(m.get(), INT_MAX - 1, 0);
    pelmap_setbit(m.get(), 0, 0);
    EXPECT_EQ(hull_of(m.get()),
              (std::vector<model::corner>{{0, 0}, {0, 1}, {INT_MAX, 1}, {INT_MAX, 0}}));
}

} // namespace
