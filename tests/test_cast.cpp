// Casts and sweeps against stepping their positions with the model, the
// rounding of the points and the corners, endpoints anywhere in int, and
// walls a sweep cannot pass; the steps at which a path's coordinate lies in
// an interval, in closed form, against bisection.
#include "internal/cast_path.h"
#include "response_cases.h"

#include <climits>
#include <deque>
#include <random>

namespace {

using support::mask_ptr;

class Cast : public support::per_kernel {};
PELMAP_PER_KERNEL(Cast);

// The two walks, each beside its model.
struct walk {
    const char* name;
    int (*run)(const pelmap_t*, const pelmap_t*, int, int, int, int, pelmap_hit_t*);
    bool sweep;
};
const walk walks[] = {{"cast", pelmap_cast, false}, {"sweep", pelmap_sweep, true}};

void expect_walk(const walk& w, const support::response_pair& p, long long x0, long long y0,
                 long long x1, long long y1)
{
    const model::cast_result want =
        w.sweep ? model::sweep(p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, x0, y0, x1, y1)
                : model::cast(p.hit_fn(), p.a.w, p.a.h, p.b.w, p.b.h, x0, y0, x1, y1);
    const pelmap_hit_t mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t h = mark;
    const int r = w.run(p.ma.get(), p.mb.get(), static_cast<int>(x0), static_cast<int>(y0),
                        static_cast<int>(x1), static_cast<int>(y1), &h);
    ASSERT_EQ(r, want.k >= 0 ? 1 : 0)
        << w.name << " " << p.name << " from " << x0 << "," << y0 << " to " << x1 << "," << y1;
    if (r == 0) {
        EXPECT_TRUE(support::same_hit(h, mark)) << "written without a hit";
        return;
    }
    EXPECT_EQ(h.body, 0u);
    EXPECT_EQ(h.step, want.k) << w.name << " " << p.name << " from " << x0 << "," << y0 << " to "
                              << x1 << "," << y1;
    EXPECT_EQ(h.x, want.x);
    EXPECT_EQ(h.y, want.y);
    EXPECT_EQ(h.has_free, want.k > 0 ? 1 : 0);
    // The model's free point is 0, 0 for a hit at the start, as the hit's is.
    EXPECT_EQ(h.free_x, want.free_x);
    EXPECT_EQ(h.free_y, want.free_y);
}

void expect_cast(const support::response_pair& p, long long x0, long long y0, long long x1,
                 long long y1)
{
    for (const walk& w : walks)
        expect_walk(w, p, x0, y0, x1, y1);
}

TEST_P(Cast, EqualsSteppingOnEveryPair)
{
    std::mt19937_64 rng(support::seed());
    for (const auto& p : support::response_pairs()) {
        const int spanx = p.a.w + 2 * p.b.w + 4, spany = p.a.h + 2 * p.b.h + 4;
        auto rx = [&] { return static_cast<long long>(rng() % spanx) - p.b.w - 2; };
        auto ry = [&] { return static_cast<long long>(rng() % spany) - p.b.h - 2; };
        for (int i = 0; i < 300; ++i)
            expect_cast(p, rx(), ry(), rx(), ry());
        // Long casts straight across, both ways, and zero length.
        for (long long y = -p.b.h; y <= p.a.h; ++y) {
            expect_cast(p, -300, y, p.a.w + 300, y + 1);
            expect_cast(p, p.a.w + 300, y, -300, y - 2);
            expect_cast(p, 0, y, 0, y);
        }
    }
}

TEST_P(Cast, ExtremeEndpoints)
{
    const int v[] = {INT_MIN, INT_MIN + 1, -1, 0, 5, INT_MAX - 1, INT_MAX};
    const auto p = support::make_pair(support::disc(40), support::disc(13), "discs");
    for (int x0 : v)
        for (int y0 : v)
            for (int x1 : v)
                for (int y1 : v)
                    expect_cast(p, x0, y0, x1, y1);
}

TEST_P(Cast, PointsRoundHalfAwayFromZero)
{
    // A single pixel at each point of the path in turn: the cast must hit
    // it exactly at its k.  (x, y) offsets of the path from (20, 20).
    struct row {
        int dx, dy;
        int k, px, py; // point k is at (20 + px, 20 + py)
    };
    const row rows[] = {
        {4, 2, 1, 1, 1},   {4, 2, 3, 3, 2},   {-4, -2, 1, -1, -1}, {-4, -2, 3, -3, -2},
        {3, 1, 1, 1, 0},   {3, 1, 2, 2, 1},   {-3, 1, 2, -2, 1},   {2, -5, 1, 0, -1},
        {2, -5, 2, 1, -2}, {2, -5, 4, 2, -4}, {0, 7, 7, 0, 7},     {6, 0, 3, 3, 0},
    };
    mask_ptr dot(pelmap_create(1, 1));
    pelmap_setbit(dot.get(), 0, 0);
    for (const row& r : rows) {
        mask_ptr a(pelmap_create(64, 64));
        pelmap_setbit(a.get(), 20 + r.px, 20 + r.py);
        pelmap_hit_t h{};
        ASSERT_EQ(pelmap_cast(a.get(), dot.get(), 20, 20, 20 + r.dx, 20 + r.dy, &h), 1)
            << r.dx << "," << r.dy;
        EXPECT_EQ(h.step, r.k) << r.dx << "," << r.dy;
        EXPECT_EQ(h.x, 20 + r.px);
        EXPECT_EQ(h.y, 20 + r.py);
    }
    // A NULL hit is accepted: only whether it hits is told.
    mask_ptr a(pelmap_create(64, 64));
    pelmap_setbit(a.get(), 30, 20);
    EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 0, 20, 63, 20, nullptr), 1);
    EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 0, 21, 63, 21, nullptr), 0);
}

// The steps at which one coordinate of a path lies strictly between lo and
// hi, as the world's cast finds them for each body, against bisection over
// the rounded points: short and long paths, both directions, intervals
// before, across and past the path, and axes as long as two ints apart.
TEST(CastAxis, StepsWithinAnIntervalAgreeWithBisection)
{
    std::mt19937_64 rng(7);
    const auto pick = [&](long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng);
    };
    const long long span = 1LL << 32;
    for (int i = 0; i < 200000; ++i) {
        const long long big = i % 4 == 0 ? span - 1 : i % 4 == 1 ? 1000 : 40;
        const long long n = pick(0, big), d = pick(-n, n);
        const long long start = pick(INT_MIN, INT_MAX);
        const pelmap::detail::cast_axis axis{start, d, n};
        // Bounds near the path's ends and anywhere around it.
        const long long end = start + d;
        const long long a = i % 3 == 0 ? pick(-2 * span, 2 * span)
                                       : pick(std::min(start, end) - 3, std::max(start, end) + 3);
        const long long lo = a, hi = a + pick(0, i % 2 ? 8 : big + 2);
        long long begin, stop;
        axis.within(lo, hi, begin, stop);
        long long want_begin, want_stop;
        if (d >= 0) {
            want_begin = axis.first([&](long long v) { return v > lo; });
            want_stop = axis.first([&](long long v) { return v >= hi; });
        } else {
            want_begin = axis.first([&](long long v) { return v < hi; });
            want_stop = axis.first([&](long long v) { return v <= lo; });
        }
        ASSERT_EQ(begin, want_begin) << start << " " << d << " " << n << " " << lo << " " << hi;
        ASSERT_EQ(stop, want_stop) << start << " " << d << " " << n << " " << lo << " " << hi;
    }
}

TEST(CastRefusals, NullMasks)
{
    const mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    const pelmap_hit_t mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t h = mark;
    auto untouched = [&] { return support::same_hit(h, mark); };
    support::expect_refusals({
        {"NULL a", [&] { return pelmap_cast(nullptr, m.get(), 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
        {"NULL b", [&] { return pelmap_cast(m.get(), nullptr, 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
        {"NULL both and the hit",
         [&] { return pelmap_cast(nullptr, nullptr, 0, 0, 0, 0, nullptr); }, PELMAP_ERROR_ARGUMENT,
         PELMAP_ERROR_ARGUMENT, nullptr},
    });
}

TEST_P(Cast, BulletsDoNotPassThroughThinWalls)
{
    // One-pixel walls across a wide level and casts of every slope over
    // them: each must stop at the first wall, as stepping does.
    model::grid level(1500, 200);
    for (int x = 100; x < 1500; x += 97)
        for (int y = 0; y < 200; ++y)
            level.set(x, y, true);
    model::grid bullet(3, 2);
    bullet.set(1, 0, true);
    bullet.set(0, 1, true);
    const auto p = support::make_pair(level, bullet, "level");
    for (int y1 = -100; y1 <= 300; y1 += 7) {
        expect_cast(p, 0, 50, 1499, y1);
        expect_cast(p, 1499, 150, 0, y1);
    }
}

} // namespace

namespace {

TEST_P(Cast, SweepEqualsSteppingFromEveryOffsetInEveryDirection)
{
    // Short sweeps from every offset near a, in the 16 directions of a ring
    // of radius 2 and the 8 of radius 1: every corner rule and every stripe
    // alignment of the masks' widths.
    std::vector<std::pair<int, int>> ring;
    for (int r = 1; r <= 2; ++r)
        for (int t = -r; t < r; ++t) {
            ring.push_back({t, -r});
            ring.push_back({r, t});
            ring.push_back({-t, r});
            ring.push_back({-r, -t});
        }
    for (const auto& p : support::response_pairs())
        for (long long y = -p.b.h - 1; y <= p.a.h; ++y)
            for (long long x = -p.b.w - 1; x <= p.a.w; ++x)
                for (const auto& [dx, dy] : ring)
                    expect_walk(walks[1], p, x, y, x + dx, y + dy);
}

TEST_P(Cast, SweepCornersFollowTheSegment)
{
    // A single pixel at one position of the sweep from (20, 20): the sweep
    // must hit it at its index, the cast (which skips corners) must not.
    struct row {
        int dx, dy;
        int j, px, py; // position j is at (20 + px, 20 + py)
        bool corner;
    };
    const row rows[] = {
        {3, 1, 2, 2, 0, true},     // tie (the segment halves the step): x first
        {10, 3, 2, 2, 0, true},    // nearer the x-first corner
        {10, 3, 11, 8, 3, true},   // nearer the y-first corner
        {10, 3, 12, 9, 3, false},  // the point after it
        {-10, 3, 11, -8, 3, true}, // mirrored
        {3, 10, 11, 3, 8, true},   // transposed
        {2, 2, 1, 1, 0, true},     // diagonal: every corner a tie
        {-2, -2, 3, -2, -1, true}, // the same, backwards
        {0, 4, 4, 0, 4, false},    // straight: no corner
        {1, 1, 2, 1, 1, false},
    };
    mask_ptr dot(pelmap_create(1, 1));
    pelmap_setbit(dot.get(), 0, 0);
    for (const row& r : rows) {
        mask_ptr a(pelmap_create(64, 64));
        pelmap_setbit(a.get(), 20 + r.px, 20 + r.py);
        pelmap_hit_t h{};
        ASSERT_EQ(pelmap_sweep(a.get(), dot.get(), 20, 20, 20 + r.dx, 20 + r.dy, &h), 1)
            << r.dx << "," << r.dy;
        EXPECT_EQ(h.step, r.j) << r.dx << "," << r.dy;
        EXPECT_EQ(h.x, 20 + r.px);
        EXPECT_EQ(h.y, 20 + r.py);
        EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 20, 20, 20 + r.dx, 20 + r.dy, nullptr),
                  r.corner ? 0 : 1)
            << r.dx << "," << r.dy;
    }
}

TEST(SweepWalls, DiagonalWallStopsADotThatTheCastLetsThrough)
{
    // The wall (i, 10 - i) touches itself only at corners.
    mask_ptr a(pelmap_create(12, 12)), dot(pelmap_create(1, 1));
    for (int i = 0; i <= 10; ++i)
        pelmap_setbit(a.get(), i, 10 - i);
    pelmap_setbit(dot.get(), 0, 0);
    EXPECT_EQ(pelmap_cast(a.get(), dot.get(), 0, 1, 10, 11, nullptr), 0);
    pelmap_hit_t h{};
    ASSERT_EQ(pelmap_sweep(a.get(), dot.get(), 0, 1, 10, 11, &h), 1);
    // (0, 1) (1, 1) (1, 2) (2, 2) ... (4, 5) (5, 5) hits (5, 5).
    EXPECT_EQ(h.step, 9);
    EXPECT_EQ(h.x, 5);
    EXPECT_EQ(h.y, 5);
    EXPECT_EQ(h.free_x, 4);
    EXPECT_EQ(h.free_y, 5);
}

// Every endpoint of a full turn (the square ring of radius 12 around the
// centre of a 27 x 27 field), swept by a 1 x 1 b against 8-connected walls
// of one-pixel width: every digital line between two border pixels, and
// random 8-connected paths.  A wall that cuts the start from the end (no
// 4-connected way between them around it) must be hit, where the model
// hits it.
class WallField {
public:
    static constexpr int size = 27, c = 13;
    model::grid g{size, size};

    // Sweeps every direction; adds the sweeps the wall cuts to `cut`.
    void check_every_direction(int& cut)
    {
        const mask_ptr a = support::make(g);
        mask_ptr dot(pelmap_create(1, 1));
        pelmap_setbit(dot.get(), 0, 0);
        const std::vector<int> side = parts();
        auto hits = [&](long long x, long long y) { return g.inside(x, y) && g.get(x, y); };
        for (int t = -12; t < 12; ++t)
            for (const auto& [ex, ey] : {std::pair{t, -12}, {12, t}, {-t, 12}, {-12, -t}}) {
                const int x1 = c + ex, y1 = c + ey;
                const model::cast_result want = model::sweep(hits, size, size, 1, 1, c, c, x1, y1);
                pelmap_hit_t h{};
                const int r = pelmap_sweep(a.get(), dot.get(), c, c, x1, y1, &h);
                ASSERT_EQ(r, want.k >= 0 ? 1 : 0) << "to " << x1 << "," << y1;
                if (r == 1) {
                    EXPECT_EQ(h.step, want.k) << "to " << x1 << "," << y1;
                }
                const int s = side[c * size + c], e = side[y1 * size + x1];
                if (s > 0 && e > 0 && s != e) {
                    ++cut;
                    ASSERT_EQ(r, 1) << "passed the wall to " << x1 << "," << y1;
                }
            }
    }

private:
    // The 4-connected parts of the clear pixels, numbered from 1; 0 on the
    // wall.
    std::vector<int> parts() const
    {
        std::vector<int> part(size * size, 0);
        int n = 0;
        for (int i = 0; i < size * size; ++i) {
            if (part[i] || g.get(i % size, i / size))
                continue;
            part[i] = ++n;
            std::deque<int> todo{i};
            while (!todo.empty()) {
                const int q = todo.front();
                todo.pop_front();
                const int x = q % size, y = q / size;
                for (const auto& [nx, ny] :
                     {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
                    if (g.inside(nx, ny) && !g.get(nx, ny) && !part[ny * size + nx]) {
                        part[ny * size + nx] = n;
                        todo.push_back(ny * size + nx);
                    }
            }
        }
        return part;
    }
};

TEST(SweepWalls, NoDirectionPassesADigitalLine)
{
    // The border pixels, in order round the field.
    std::vector<std::pair<int, int>> border;
    for (int t = 0; t < WallField::size - 1; ++t) {
        border.push_back({t, 0});
        border.push_back({WallField::size - 1, t});
        border.push_back({WallField::size - 1 - t, WallField::size - 1});
        border.push_back({0, WallField::size - 1 - t});
    }
    int cut = 0;
    for (std::size_t i = 0; i < border.size(); ++i)
        for (std::size_t j = i + 1; j < border.size(); ++j) {
            WallField f;
            // The cast's own points between them: an 8-connected line.
            const auto [x0, y0] = border[i];
            const auto [x1, y1] = border[j];
            const long long n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            for (long long k = 0; k <= n; ++k)
                f.g.set(model::cast_coordinate(x0, x1 - x0, n, k),
                        model::cast_coordinate(y0, y1 - y0, n, k), true);
            f.check_every_direction(cut);
            if (HasFatalFailure())
                return;
        }
    // Most lines cut some direction off; the test means nothing otherwise.
    EXPECT_GT(cut, 10000);
}

TEST(SweepWalls, NoDirectionPassesARandomPath)
{
    // Random 8-connected walks from the top border down to the bottom one,
    // straying sideways, some with thickened spots.
    std::mt19937_64 rng(support::seed());
    int cut = 0;
    for (int wall = 0; wall < 400; ++wall) {
        WallField f;
        int x = static_cast<int>(rng() % WallField::size), y = 0;
        f.g.set(x, y, true);
        while (y < WallField::size - 1) {
            const int dx = static_cast<int>(rng() % 3) - 1;
            const int dy = rng() % 3 == 0 ? 0 : 1;
            if (dx == 0 && dy == 0)
                continue;
            x = std::clamp(x + dx, 0, WallField::size - 1);
            y += dy;
            f.g.set(x, y, true);
        }
        if (wall % 2)
            f.g = model::transpose(f.g);
        f.check_every_direction(cut);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(cut, 1000);
}

TEST(CastRefusals, SweepNullMasks)
{
    const mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    const pelmap_hit_t mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t h = mark;
    auto untouched = [&] { return support::same_hit(h, mark); };
    support::expect_refusals({
        {"NULL a", [&] { return pelmap_sweep(nullptr, m.get(), 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
        {"NULL b", [&] { return pelmap_sweep(m.get(), nullptr, 0, 0, 9, 9, &h); },
         PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT, untouched},
    });
}

} // namespace
