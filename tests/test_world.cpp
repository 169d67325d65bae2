// Worlds: random sequences of adds, moves, mask changes and removals, after
// which every query must equal the plain model's answer (every pair, every
// body, every step of a cast); then handles, capacities, extreme positions,
// threads and terrain edits on small fixtures.
#include "response_cases.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

using pair_list = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct world_deleter {
    void operator()(pelmap_world_t* w) const { pelmap_world_free(w); }
};
using world_ptr = std::unique_ptr<pelmap_world_t, world_deleter>;

pair_list pairs_of(const pelmap_world_t* w, int threads)
{
    const long long n = pelmap_world_pairs(w, threads, nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<pelmap_pair_t> out(static_cast<std::size_t>(std::max(n, 0LL)));
    EXPECT_EQ(pelmap_world_pairs(w, threads, out.data(), out.size()), n);
    pair_list r;
    for (const pelmap_pair_t& p : out)
        r.emplace_back(p.a, p.b);
    return r;
}

template <class F> std::vector<std::uint64_t> bodies_of(F&& ask)
{
    const long long n = ask(nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<pelmap_body_t> out(static_cast<std::size_t>(std::max(n, 0LL)));
    EXPECT_EQ(ask(out.data(), out.size()), n);
    return {out.begin(), out.end()};
}

// A world and the model side by side: a pool of masks, some shared by
// several bodies, and the bodies made from them.
class scene {
public:
    explicit scene(std::mt19937_64& rng) : rng_(rng), w_(pelmap_world_create())
    {
        // Widths across the stripe boundaries, heights 0 and 1, and large
        // masks that get block occupancy.
        const int sizes[][2] = {{1, 1},     {31, 5},   {32, 32}, {33, 17}, {63, 2},
                                {64, 64},   {65, 40},  {97, 30}, {20, 0},  {40, 1},
                                {300, 280}, {700, 90}, {9, 257}, {129, 3}};
        for (auto [w, h] : sizes) {
            const fill f = static_cast<fill>(rng_() % 4);
            grids_.push_back(make_grid(w, h, f, rng_));
            masks_.push_back(make(grids_.back()));
        }
    }

    pelmap_world_t* world() const { return w_.get(); }
    std::size_t size() const { return live_.size(); }

    long long position()
    {
        switch (rng_() % 12) {
        case 0:
            return INT_MAX - static_cast<long long>(rng_() % 400);
        case 1:
            return INT_MIN + static_cast<long long>(rng_() % 400);
        default:
            return -150 + static_cast<long long>(rng_() % 700);
        }
    }
    std::uint32_t bits() { return static_cast<std::uint32_t>(rng_() % 4) | (rng_() % 3 ? 1u : 0u); }

    void add()
    {
        body b{0, rng_() % masks_.size(), position(), position(), bits(), bits()};
        if (rng_() % 4 == 0) // crowd them, duplicates included
            b.y = b.x = live_.empty() ? 0 : live_[rng_() % live_.size()].x;
        b.handle = pelmap_world_add(w_.get(), masks_[b.mask].get(), static_cast<int>(b.x),
                                    static_cast<int>(b.y), b.category, b.collides, live_.size());
        ASSERT_NE(b.handle, 0u);
        for (std::uint64_t h : dead_)
            ASSERT_NE(h, b.handle) << "a removed handle came back";
        live_.push_back(b);
    }

    void step()
    {
        if (live_.empty() || rng_() % 5 == 0)
            return add();
        body& b = live_[rng_() % live_.size()];
        switch (rng_() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: // small moves mostly, sometimes far
            if (rng_() % 4) {
                b.x = std::clamp<long long>(b.x + static_cast<long long>(rng_() % 41) - 20, INT_MIN,
                                            INT_MAX);
                b.y = std::clamp<long long>(b.y + static_cast<long long>(rng_() % 41) - 20, INT_MIN,
                                            INT_MAX);
            } else {
                b.x = position();
                b.y = position();
            }
            ASSERT_EQ(
                pelmap_world_move(w_.get(), b.handle, static_cast<int>(b.x), static_cast<int>(b.y)),
                1);
            break;
        case 4:
            b.mask = rng_() % masks_.size();
            ASSERT_EQ(pelmap_world_set_mask(w_.get(), b.handle, masks_[b.mask].get()), 1);
            break;
        case 5:
            b.category = bits();
            b.collides = bits();
            ASSERT_EQ(pelmap_world_set_filter(w_.get(), b.handle, b.category, b.collides), 1);
            break;
        case 6:
        case 7:
            change(b.mask);
            break;
        default: {
            const std::uint64_t h = b.handle;
            ASSERT_EQ(pelmap_world_remove(w_.get(), h), 1);
            ASSERT_EQ(pelmap_world_remove(w_.get(), h), PELMAP_ERROR_ARGUMENT);
            dead_.push_back(h);
            b = live_.back();
            live_.pop_back();
        }
        }
    }

    // Draws or erases a rectangle of pixels in a pool mask and tells the
    // world for every body that uses it.
    void change(std::size_t m)
    {
        model::grid& g = grids_[m];
        if (g.h == 0)
            return;
        const int x = static_cast<int>(rng_() % g.w), y = static_cast<int>(rng_() % g.h);
        const int rw = 1 + static_cast<int>(rng_() % (g.w - x)),
                  rh = 1 + static_cast<int>(rng_() % (g.h - y));
        const bool set = rng_() & 1, dense = rng_() & 1;
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i)
                if (dense || rng_() % 3 == 0) {
                    g.set(i, j, set);
                    set ? pelmap_setbit(masks_[m].get(), i, j)
                        : pelmap_clearbit(masks_[m].get(), i, j);
                }
        for (const body& b : live_) {
            if (b.mask == m) {
                ASSERT_EQ(pelmap_world_mask_changed(w_.get(), b.handle, x, y, rw, rh), 1);
            }
        }
    }

    std::vector<model::world_body> model_bodies() const
    {
        std::vector<model::world_body> r;
        for (const body& b : live_)
            r.push_back({b.handle, &grids_[b.mask], b.x, b.y, b.category, b.collides});
        return r;
    }

    // Every query against the model.
    void check()
    {
        const auto bodies = model_bodies();
        ASSERT_EQ(pelmap_world_count(w_.get()), static_cast<long long>(live_.size()));
        const pair_list want = model::world_pairs(bodies);
        ASSERT_EQ(pairs_of(w_.get(), 1), want);
        ASSERT_EQ(pairs_of(w_.get(), 3), want);

        const std::size_t qm = rng_() % masks_.size();
        const model::grid& q = grids_[qm];
        const pelmap_t* qmask = masks_[qm].get();
        const std::uint32_t filter = bits() | (rng_() % 2 ? 0xffffffffu : 0u);
        long long x = position(), y = position();
        if (!live_.empty() && rng_() % 2) { // near a body, so that something is hit
            const body& b = live_[rng_() % live_.size()];
            x = std::clamp<long long>(b.x + static_cast<long long>(rng_() % 60) - 30, INT_MIN,
                                      INT_MAX);
            y = std::clamp<long long>(b.y + static_cast<long long>(rng_() % 60) - 30, INT_MIN,
                                      INT_MAX);
        }
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        ASSERT_EQ(bodies_of([&](pelmap_body_t* o, std::size_t c) {
                      return pelmap_world_query(w_.get(), qmask, xi, yi, filter, o, c);
                  }),
                  model::world_query(bodies, q, x, y, filter));
        for (int i = 0; i < 8; ++i) {
            const long long px =
                std::clamp<long long>(x + static_cast<long long>(rng_() % 80), INT_MIN, INT_MAX);
            const long long py =
                std::clamp<long long>(y + static_cast<long long>(rng_() % 80), INT_MIN, INT_MAX);
            ASSERT_EQ(bodies_of([&](pelmap_body_t* o, std::size_t c) {
                          return pelmap_world_at(w_.get(), static_cast<int>(px),
                                                 static_cast<int>(py), filter, o, c);
                      }),
                      model::world_at(bodies, px, py, filter))
                << px << "," << py;
        }
        // A short cast in any direction from there.
        const long long x1 =
            std::clamp<long long>(x + static_cast<long long>(rng_() % 301) - 150, INT_MIN, INT_MAX);
        const long long y1 =
            std::clamp<long long>(y + static_cast<long long>(rng_() % 301) - 150, INT_MIN, INT_MAX);
        expect_cast(bodies, qm, xi, yi, static_cast<int>(x1), static_cast<int>(y1), filter);
    }

    void expect_cast(const std::vector<model::world_body>& bodies, std::size_t qm, int x0, int y0,
                     int x1, int y1, std::uint32_t filter, long long k_from = 0,
                     long long k_to = -1)
    {
        model::world_hit want{};
        const bool hit =
            model::world_cast(bodies, grids_[qm], x0, y0, x1, y1, filter, want, k_from, k_to);
        pelmap_hit_t got{};
        const int r = pelmap_world_cast(w_.get(), masks_[qm].get(), x0, y0, x1, y1, filter, &got);
        ASSERT_EQ(r, hit ? 1 : 0) << "cast (" << x0 << "," << y0 << ") to (" << x1 << "," << y1
                                  << ")";
        if (!hit)
            return;
        EXPECT_EQ(got.body, want.body);
        EXPECT_EQ(got.step, want.step);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.has_free, want.step > 0);
        if (want.step > 0) {
            const long long dx = static_cast<long long>(x1) - x0,
                            dy = static_cast<long long>(y1) - y0;
            const long long n = std::max(std::abs(dx), std::abs(dy));
            EXPECT_EQ(got.free_x, model::cast_coordinate(x0, dx, n, want.step - 1));
            EXPECT_EQ(got.free_y, model::cast_coordinate(y0, dy, n, want.step - 1));
        }
    }

    pelmap_body_t add_at(std::size_t m, int x, int y, std::uint32_t category = 1,
                         std::uint32_t collides = 1)
    {
        body b{0, m, x, y, category, collides};
        b.handle = pelmap_world_add(w_.get(), masks_[m].get(), x, y, category, collides, 0);
        live_.push_back(b);
        return b.handle;
    }
    std::size_t add_mask(const model::grid& g)
    {
        grids_.push_back(g);
        masks_.push_back(make(g));
        return masks_.size() - 1;
    }

private:
    struct body {
        std::uint64_t handle;
        std::size_t mask;
        long long x, y;
        std::uint32_t category, collides;
    };
    std::mt19937_64& rng_;
    world_ptr w_;
    std::vector<model::grid> grids_;
    std::vector<mask_ptr> masks_;
    std::vector<body> live_;
    std::vector<std::uint64_t> dead_;
};

class World : public support::per_kernel {};
PELMAP_PER_KERNEL(World);

TEST_P(World, RandomSequencesMatchTheModel)
{
    for (int run = 0; run < 6; ++run) {
        std::mt19937_64 rng(support::seed() + static_cast<std::uint64_t>(run));
        scene s(rng);
        for (int op = 0; op < 240; ++op) {
            ASSERT_NO_FATAL_FAILURE(s.step());
            if (op % 12 == 11) {
                ASSERT_NO_FATAL_FAILURE(s.check()) << "run " << run << " op " << op;
            }
        }
    }
}

// Pairs whose boxes meet but whose pixels do not, filters that accept one
// way only, duplicates, and masks with no pixels.
TEST(WorldPairs, BoxesFiltersAndEmptyMasks)
{
    auto grid_of = [](int w, int h, auto&& set) {
        model::grid g(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                g.set(x, y, set(x, y));
        return g;
    };
    const model::grid diag = grid_of(40, 40, [](int x, int y) { return x == y; });
    const model::grid anti = grid_of(40, 40, [](int x, int y) { return x + y == 39; });
    const model::grid diag41 = grid_of(41, 41, [](int x, int y) { return x == y; });
    const model::grid anti41 = grid_of(41, 41, [](int x, int y) { return x + y == 40; });
    const model::grid full = grid_of(33, 33, [](int, int) { return true; });
    const model::grid empty(50, 50);
    const model::grid flat(70, 0);
    const model::grid even = grid_of(64, 8, [](int x, int) { return x % 2 == 0; });
    struct row {
        const char* what;
        const model::grid *a, *b;
        int bx, by;
        std::uint32_t cat_a, col_a, cat_b, col_b;
        bool touch;
    };
    const row rows[] = {
        {"diagonals cross at a pixel", &diag41, &anti41, 0, 0, 1, 1, 1, 1, true},
        {"diagonals cross between pixels", &diag, &anti, 0, 0, 1, 1, 1, 1, false},
        {"parallel diagonals, boxes overlapping", &diag, &diag, 1, 0, 1, 1, 1, 1, false},
        {"odd columns against even ones", &even, &even, 1, 3, 1, 1, 1, 1, false},
        {"even against even", &even, &even, 2, 3, 1, 1, 1, 1, true},
        {"duplicates", &full, &full, 0, 0, 1, 1, 1, 1, true},
        {"touching at a corner pixel", &full, &full, 32, 32, 1, 1, 1, 1, true},
        {"side by side", &full, &full, 33, 0, 1, 1, 1, 1, false},
        {"a accepts b, b not a", &full, &full, 5, 5, 1, 2, 2, 4, false},
        {"both accept", &full, &full, 5, 5, 1, 2, 2, 1, true},
        {"no pixels", &empty, &full, 3, 3, 1, 1, 1, 1, false},
        {"height 0", &flat, &full, 0, 0, 1, 1, 1, 1, false},
    };
    for (const row& r : rows) {
        mask_ptr ma = make(*r.a), mb = make(*r.b);
        world_ptr w(pelmap_world_create());
        const pelmap_body_t a = pelmap_world_add(w.get(), ma.get(), 100, -40, r.cat_a, r.col_a, 0);
        const pelmap_body_t b =
            pelmap_world_add(w.get(), mb.get(), 100 + r.bx, -40 + r.by, r.cat_b, r.col_b, 0);
        const pair_list got = pairs_of(w.get(), 1);
        const pair_list want = r.touch ? pair_list{{a, b}} : pair_list{};
        EXPECT_EQ(got, want) << r.what;
        EXPECT_EQ(model::world_pairs({{a, r.a, 100, -40, r.cat_a, r.col_a},
                                      {b, r.b, 100 + r.bx, -40 + r.by, r.cat_b, r.col_b}}),
                  want)
            << r.what;
    }
}

TEST(WorldHandles, RemovedHandlesStayInvalid)
{
    mask_ptr m(pelmap_create(8, 8));
    pelmap_fill(m.get());
    world_ptr w(pelmap_world_create());
    std::vector<pelmap_body_t> seen;
    pelmap_body_t h = pelmap_world_add(w.get(), m.get(), 0, 0, 1, 1, 7);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(h, 0u);
        for (pelmap_body_t s : seen)
            ASSERT_NE(s, h);
        seen.push_back(h);
        ASSERT_EQ(pelmap_world_remove(w.get(), h), 1);
        ASSERT_EQ(pelmap_world_count(w.get()), 0);
        // Every call on the removed handle is refused and changes nothing.
        int x = 5, y = 6;
        std::uint64_t u = 9;
        const int arg = PELMAP_ERROR_ARGUMENT;
        EXPECT_EQ(pelmap_world_remove(w.get(), h), arg);
        EXPECT_EQ(pelmap_world_move(w.get(), h, 1, 1), arg);
        EXPECT_EQ(pelmap_world_set_mask(w.get(), h, m.get()), arg);
        EXPECT_EQ(pelmap_world_mask_changed(w.get(), h, 0, 0, INT_MAX, INT_MAX), arg);
        EXPECT_EQ(pelmap_world_set_filter(w.get(), h, 1, 1), arg);
        EXPECT_EQ(pelmap_world_get(w.get(), h, &x, &y, &u), arg);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(u, 9u);
        h = pelmap_world_add(w.get(), m.get(), i, -i, 1, 1, static_cast<std::uint64_t>(i));
    }
    EXPECT_EQ(pelmap_world_count(w.get()), 1);
    int x = 0, y = 0;
    std::uint64_t u = 0;
    ASSERT_EQ(pelmap_world_get(w.get(), h, &x, &y, &u), 1);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, -99);
    EXPECT_EQ(u, 99u);
    for (pelmap_body_t bad : {pelmap_body_t{0}, h + 1, h + (pelmap_body_t{1} << 32), ~h})
        EXPECT_EQ(pelmap_world_move(w.get(), bad, 0, 0), PELMAP_ERROR_ARGUMENT) << bad;
}

// A NULL world or mask is refused by every call, which writes nothing and
// changes nothing.
TEST(WorldRefusals, NullWorldsAndMasks)
{
    mask_ptr m(pelmap_create(8, 8));
    pelmap_fill(m.get());
    world_ptr w(pelmap_world_create());
    pelmap_world_t* const none = nullptr;
    const pelmap_body_t h = pelmap_world_add(w.get(), m.get(), 3, 4, 1, 1, 7);
    ASSERT_NE(h, 0u);
    const pelmap_body_t mark = 0x5a5a5a5a5a5a5a5aull;
    int x = 5, y = 6;
    std::uint64_t u = 9;
    pelmap_pair_t pair{mark, mark};
    pelmap_body_t out = mark;
    const pelmap_hit_t hit_mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t hit = hit_mark;
    // The world as it was: one body, at (3, 4), with its mask and filter.
    auto as_it_was = [&] {
        int bx = 0, by = 0;
        return x == 5 && y == 6 && u == 9 && pair.a == mark && out == mark &&
               support::same_hit(hit, hit_mark) && pelmap_world_count(w.get()) == 1 &&
               pelmap_world_get(w.get(), h, &bx, &by, nullptr) == 1 && bx == 3 && by == 4 &&
               pelmap_world_query(w.get(), m.get(), 0, 0, 1, nullptr, 0) == 1;
    };
    const int arg = PELMAP_ERROR_ARGUMENT;
    support::expect_refusals({
        {"add to NULL", [&] { return pelmap_world_add(none, m.get(), 0, 0, 1, 1, 0); }, 0, arg,
         as_it_was},
        {"add a NULL mask", [&] { return pelmap_world_add(w.get(), nullptr, 0, 0, 1, 1, 0); }, 0,
         arg, as_it_was},
        {"remove", [&] { return pelmap_world_remove(none, h); }, arg, arg, as_it_was},
        {"move", [&] { return pelmap_world_move(none, h, 0, 0); }, arg, arg, as_it_was},
        {"set_mask", [&] { return pelmap_world_set_mask(none, h, m.get()); }, arg, arg, as_it_was},
        {"set_mask to NULL", [&] { return pelmap_world_set_mask(w.get(), h, nullptr); }, arg, arg,
         as_it_was},
        {"mask_changed", [&] { return pelmap_world_mask_changed(none, h, 0, 0, 1, 1); }, arg, arg,
         as_it_was},
        {"set_filter", [&] { return pelmap_world_set_filter(none, h, 0, 0); }, arg, arg, as_it_was},
        {"get", [&] { return pelmap_world_get(none, h, &x, &y, &u); }, arg, arg, as_it_was},
        {"count", [&] { return pelmap_world_count(none); }, arg, arg, as_it_was},
        {"pairs", [&] { return pelmap_world_pairs(none, 1, &pair, 1); }, arg, arg, as_it_was},
        {"query of NULL", [&] { return pelmap_world_query(none, m.get(), 0, 0, 1, &out, 1); }, arg,
         arg, as_it_was},
        {"query with a NULL mask",
         [&] { return pelmap_world_query(w.get(), nullptr, 0, 0, 1, &out, 1); }, arg, arg,
         as_it_was},
        {"at", [&] { return pelmap_world_at(none, 3, 4, 1, &out, 1); }, arg, arg, as_it_was},
        {"cast in NULL", [&] { return pelmap_world_cast(none, m.get(), 0, 0, 9, 9, 1, &hit); }, arg,
         arg, as_it_was},
        {"cast of a NULL mask",
         [&] { return pelmap_world_cast(w.get(), nullptr, 0, 0, 9, 9, 1, &hit); }, arg, arg,
         as_it_was},
    });
}

TEST(WorldResults, NeverWrittenPastTheCapacity)
{
    mask_ptr m(pelmap_create(10, 10));
    pelmap_fill(m.get());
    world_ptr w(pelmap_world_create());
    for (int i = 0; i < 5; ++i)
        pelmap_world_add(w.get(), m.get(), i, i, 1, 1, 0);
    const pair_list all = pairs_of(w.get(), 1);
    ASSERT_EQ(all.size(), 10u);
    const pelmap_body_t mark = 0x5a5a5a5a5a5a5a5aull;
    for (std::size_t cap : {0, 1, 3, 9}) {
        std::vector<pelmap_pair_t> out(12, pelmap_pair_t{mark, mark});
        ASSERT_EQ(pelmap_world_pairs(w.get(), 2, out.data(), cap), 10);
        for (std::size_t i = 0; i < 12; ++i) {
            if (i < cap)
                EXPECT_EQ(std::make_pair(out[i].a, out[i].b), all[i]);
            else
                EXPECT_EQ(out[i].a, mark);
        }
        std::vector<pelmap_body_t> q(8, mark), p(8, mark);
        ASSERT_EQ(pelmap_world_query(w.get(), m.get(), 0, 0, 1, q.data(), cap), 5);
        ASSERT_EQ(pelmap_world_at(w.get(), 5, 5, 1, p.data(), cap), 5);
        for (std::size_t i = std::min<std::size_t>(cap, 5); i < 8; ++i) {
            EXPECT_EQ(q[i], mark) << cap << " " << i;
            EXPECT_EQ(p[i], mark) << cap << " " << i;
        }
    }
    // NULL lists with any capacity only count.
    EXPECT_EQ(pelmap_world_pairs(w.get(), 1, nullptr, 5), 10);
    EXPECT_EQ(pelmap_world_query(w.get(), m.get(), 0, 0, 1, nullptr, 5), 5);
    EXPECT_EQ(pelmap_world_at(w.get(), 5, 5, 1, nullptr, 5), 5);
}

// Bodies and casts at the ends of the int range: no offset or step may
// overflow, and casts across the whole range step exactly.
TEST(WorldExtremes, EdgesOfTheIntRange)
{
    std::mt19937_64 rng(support::seed());
    scene s(rng);
    model::grid solid(64, 64);
    solid.px.assign(solid.px.size(), 1);
    const std::size_t sprite = s.add_mask(solid);
    const int far = INT_MAX - 63;
    s.add_at(sprite, far, far);
    s.add_at(sprite, far - 40, far - 10);
    s.add_at(sprite, INT_MIN, INT_MIN);
    s.add_at(sprite, INT_MIN + 50, INT_MIN + 3);
    s.add_at(sprite, INT_MAX, INT_MIN);
    s.add_at(sprite, 1000, 0);
    s.add_at(sprite, -5000, 2);
    s.add_at(10, INT_MIN, INT_MAX - 100); // large, clipped by nothing
    ASSERT_NO_FATAL_FAILURE(s.check());
    const auto bodies = s.model_bodies();
    // Across the whole range along one row: only steps whose box comes near
    // the two bodies on that row can hit, and x moves one pixel a step.
    const long long k_near = -5000 - 64 - static_cast<long long>(INT_MIN);
    s.expect_cast(bodies, sprite, INT_MIN, 0, INT_MAX, 0, 1, k_near - 200, k_near + 200);
    s.expect_cast(bodies, sprite, INT_MIN, -3, INT_MAX, 5, 1, k_near - 200, k_near + 200);
    const long long k_back = static_cast<long long>(INT_MAX) - (1000 + 64);
    s.expect_cast(bodies, sprite, INT_MAX, 0, INT_MIN, 0, 1, k_back - 200, k_back + 200);
    // Corner to corner: the first body near INT_MIN is hit at once.
    s.expect_cast(bodies, sprite, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1, 0, 10);
    // Towards the far corner, from well inside.
    const long long k_corner = static_cast<long long>(far) - 40 - 64 - 0;
    s.expect_cast(bodies, sprite, 0, 0, INT_MAX, INT_MAX, 1, k_corner - 300, k_corner + 100);
}

TEST(WorldCast, StepsAndTies)
{
    auto full = [](int w, int h) {
        mask_ptr m(pelmap_create(w, h));
        pelmap_fill(m.get());
        return m;
    };
    mask_ptr wall = full(4, 100), bullet = full(1, 1);
    world_ptr w(pelmap_world_create());
    const pelmap_body_t a = pelmap_world_add(w.get(), wall.get(), 50, 0, 1, 1, 0);
    const pelmap_body_t b = pelmap_world_add(w.get(), wall.get(), 50, 0, 1, 1, 0);
    pelmap_hit_t hit{};
    // From (0, 10) to (100, 13): the wall's column 50 is reached at k = 50.
    ASSERT_EQ(pelmap_world_cast(w.get(), bullet.get(), 0, 10, 100, 13, 1, &hit), 1);
    EXPECT_EQ(hit.body, std::min(a, b)); // a tie goes to the smaller handle
    EXPECT_EQ(hit.step, 50);
    EXPECT_EQ(hit.x, 50);
    EXPECT_EQ(hit.y, 12); // 10 + round(50 * 3 / 100) = 10 + round(1.5)
    EXPECT_EQ(hit.has_free, 1);
    EXPECT_EQ(hit.free_x, 49);
    EXPECT_EQ(hit.free_y, 11); // 10 + round(1.47)
    // Starting inside: hit at k = 0 with no free point.
    ASSERT_EQ(pelmap_world_cast(w.get(), bullet.get(), 51, 5, 0, 5, 1, &hit), 1);
    EXPECT_EQ(hit.step, 0);
    EXPECT_EQ(hit.has_free, 0);
    // n = 0: only the start.
    EXPECT_EQ(pelmap_world_cast(w.get(), bullet.get(), 10, 10, 10, 10, 1, &hit), 0);
    // Filtered out, or going the other way.
    EXPECT_EQ(pelmap_world_cast(w.get(), bullet.get(), 0, 10, 100, 10, 2, &hit), 0);
    EXPECT_EQ(pelmap_world_cast(w.get(), bullet.get(), 0, 10, -100, 10, 1, &hit), 0);
}

// A terrain larger than the grid's limit: sprites over its empty parts are
// not reported, and edits reported for a rectangle take effect there.
TEST(WorldTerrain, EditsReportedByRectangle)
{
    model::grid tg(2000, 600);
    for (int y = 400; y < 600; ++y)
        for (int x = 0; x < 2000; ++x)
            tg.set(x, y, true);
    mask_ptr terrain = make(tg);
    mask_ptr sprite(pelmap_create(20, 20));
    pelmap_fill(sprite.get());
    world_ptr w(pelmap_world_create());
    const pelmap_body_t t = pelmap_world_add(w.get(), terrain.get(), -1000, 0, 1, 1, 0);
    const pelmap_body_t above = pelmap_world_add(w.get(), sprite.get(), 0, 100, 1, 1, 0);
    const pelmap_body_t on = pelmap_world_add(w.get(), sprite.get(), 300, 390, 1, 1, 0);
    EXPECT_EQ(pairs_of(w.get(), 1), (pair_list{{t, on}}));
    // Dig a hole under `on` and report it.
    for (int y = 380; y < 460; ++y)
        for (int x = 1280; x < 1340; ++x)
            pelmap_clearbit(terrain.get(), x, y);
    ASSERT_EQ(pelmap_world_mask_changed(w.get(), t, 1280, 380, 60, 80), 1);
    EXPECT_EQ(pairs_of(w.get(), 1), pair_list{});
    // Build a pillar under `above`; reported, it is found at once.
    for (int y = 110; y < 400; ++y)
        for (int x = 995; x < 1005; ++x)
            pelmap_setbit(terrain.get(), x, y);
    ASSERT_EQ(pelmap_world_mask_changed(w.get(), t, 995, 110, 10, 290), 1);
    EXPECT_EQ(pairs_of(w.get(), 4), (pair_list{{t, above}}));
    std::vector<pelmap_body_t> hit = bodies_of(
        [&](pelmap_body_t* o, std::size_t c) { return pelmap_world_at(w.get(), 0, 200, 1, o, c); });
    EXPECT_EQ(hit, std::vector<std::uint64_t>{t});
    pelmap_hit_t h{};
    ASSERT_EQ(pelmap_world_cast(w.get(), sprite.get(), 0, -500, 0, 1000, 1, &h), 1);
    EXPECT_EQ(h.body, above); // the sprite in the way, before the pillar
}

// The same pairs for any number of threads, and read-only queries from
// several threads at once.
TEST(WorldThreads, SameAnswersAndConcurrentReaders)
{
    std::mt19937_64 rng(support::seed());
    std::vector<mask_ptr> masks;
    for (int i = 0; i < 16; ++i)
        masks.push_back(make(make_grid(8 + static_cast<int>(rng() % 57),
                                       8 + static_cast<int>(rng() % 57), fill::random, rng)));
    // Enough bodies for 8 threads and more (one is started per 4096).
    mask_ptr terrain = make(make_grid(5000, 300, fill::sparse, rng));
    world_ptr w(pelmap_world_create());
    pelmap_world_add(w.get(), terrain.get(), 0, 4700, 1, 1, 0);
    for (int i = 0; i < 40000; ++i)
        pelmap_world_add(w.get(), masks[rng() % masks.size()].get(), static_cast<int>(rng() % 5000),
                         static_cast<int>(rng() % 5000), 1, 1, 0);
    const pair_list one = pairs_of(w.get(), 1);
    EXPECT_FALSE(one.empty());
    for (int t : {2, 3, 8, 64, 1000, 0, -3})
        EXPECT_EQ(pairs_of(w.get(), t), one) << t << " threads";
    const std::vector<std::uint64_t> under = bodies_of([&](pelmap_body_t* o, std::size_t c) {
        return pelmap_world_query(w.get(), terrain.get(), 0, 4500, 1, o, c);
    });
    std::vector<std::thread> readers;
    std::vector<int> ok(4, 0);
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                std::vector<pelmap_pair_t> p(one.size());
                same = same && pelmap_world_pairs(w.get(), 2, p.data(), p.size()) ==
                                   static_cast<long long>(one.size());
                for (std::size_t k = 0; same && k < p.size(); ++k)
                    same = p[k].a == one[k].first && p[k].b == one[k].second;
                std::vector<pelmap_body_t> q(under.size() + 1);
                same = same && pelmap_world_query(w.get(), terrain.get(), 0, 4500, 1, q.data(),
                                                  q.size()) == static_cast<long long>(under.size());
            }
            ok[static_cast<std::size_t>(r)] = same;
        });
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

} // namespace
