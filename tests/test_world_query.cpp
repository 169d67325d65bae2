// A world's queries on small fixtures: pairs whose boxes meet but whose
// pixels do not, capacities, the ends of the int range, the steps and ties
// of casts, and any number of threads.
#include "world_scene.h"

#include "internal/world.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using support::bodies_of;
using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;
using support::pair_list;
using support::pairs_of;
using support::scene;
using support::world_ptr;

// What the world probe printed: its peak memory before and after the
// query, the query's answer and a hash of the pairs written.
struct probe_answer {
    long before = 0, after = 0;
    long long count = -2;
    unsigned long long hash = 0;
    int status = -1;
};

probe_answer run_probe(const std::string& args)
{
    probe_answer r;
    FILE* p = popen(("'" PELMAP_WORLD_PROBE "' " + args).c_str(), "r");
    if (!p)
        return r;
    if (std::fscanf(p, "%ld %ld %lld %llu", &r.before, &r.after, &r.count, &r.hash) != 4)
        r.count = -2;
    r.status = pclose(p);
    return r;
}

// The probe's hash of a list of pairs given as add orders.
unsigned long long probe_hash(const std::vector<std::pair<unsigned, unsigned>>& pairs)
{
    unsigned long long h = 0;
    for (auto [a, b] : pairs)
        h = h * 31 + static_cast<unsigned long long>(a) * 65537 + b;
    return h;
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

TEST(WorldSweep, CornersOfBodiesAndLongSweepsOverTerrain)
{
    mask_ptr dot(pelmap_create(1, 1));
    pelmap_setbit(dot.get(), 0, 0);
    world_ptr w(pelmap_world_create());
    // A wall of one-pixel bodies (i, 10 - i), touching only at corners: the
    // cast slips through, the sweep stops at (5, 5).
    pelmap_body_t at55 = 0;
    for (int i = 0; i <= 10; ++i) {
        const pelmap_body_t b = pelmap_world_add(w.get(), dot.get(), i, 10 - i, 1, 1, 0);
        if (i == 5)
            at55 = b;
    }
    pelmap_hit_t hit{};
    EXPECT_EQ(pelmap_world_cast(w.get(), dot.get(), 0, 1, 10, 11, 1, &hit), 0);
    ASSERT_EQ(pelmap_world_sweep(w.get(), dot.get(), 0, 1, 10, 11, 1, &hit), 1);
    EXPECT_EQ(hit.body, at55);
    EXPECT_EQ(hit.step, 9);
    EXPECT_EQ(hit.x, 5);
    EXPECT_EQ(hit.y, 5);
    EXPECT_EQ(hit.free_x, 4);
    EXPECT_EQ(hit.free_y, 5);

    // Long sweeps over a large body (its blocks and the two-mask sweep)
    // beside small bodies in front of it, every direction of a ring, against
    // stepping every position with the model.
    std::mt19937_64 rng(support::seed());
    scene s(rng);
    model::grid ground(700, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
            ground.set(x, y, y >= 150 + (x * 7 % 61) / 3 || (x % 97 == 13 && (x + y) % 2 == 0));
    const std::size_t terrain = s.add_mask(ground);
    model::grid speck(3, 3);
    speck.set(1, 0, true);
    speck.set(0, 1, true);
    speck.set(2, 2, true);
    const std::size_t bullet = s.add_mask(speck);
    s.add_at(terrain, -20, 40);
    s.add_at(bullet, 300, 100);
    s.add_at(bullet, 301, 101);
    ASSERT_NO_FATAL_FAILURE(s.check());
    const auto bodies = s.model_bodies();
    for (int t = -400; t < 400; t += 23)
        for (const auto& [ex, ey] : {std::pair{t, -400}, {400, t}, {-t, 400}, {-400, -t}})
            s.expect_sweep(bodies, bullet, 330, 60, 330 + ex, 60 + ey, 1);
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
    // Enough bodies for 8 threads and more (one is started per 2048).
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
    // Short lists of several lengths, on one thread and on several.
    for (std::size_t cap : {std::size_t{1}, one.size() / 3, one.size() - 1})
        for (int t : {1, 8}) {
            std::vector<pelmap_pair_t> some(cap);
            ASSERT_EQ(pelmap_world_pairs(w.get(), t, some.data(), cap),
                      static_cast<long long>(one.size()));
            for (std::size_t i = 0; i < cap; ++i)
                ASSERT_EQ(std::make_pair(some[i].a, some[i].b), one[i]) << cap << " " << t;
        }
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

// Counting the pairs, or filling a short array, takes memory for the
// bodies, not for every pair: 4,000 sprites at one spot make 7,998,000
// pairs, 128 MB at 16 bytes each.
TEST(WorldPairs, CountingAndShortListsKeepNoPairs)
{
    const unsigned n = 4000;
    const long long all = static_cast<long long>(n) * (n - 1) / 2;
    // The first pairs in order: (0, 1), (0, 2), ... (0, n - 1), (1, 2), ...
    auto first_pairs = [&](std::size_t k) {
        std::vector<std::pair<unsigned, unsigned>> r;
        for (unsigned a = 0; a < n && r.size() < k; ++a)
            for (unsigned b = a + 1; b < n && r.size() < k; ++b)
                r.emplace_back(a, b);
        return r;
    };
    for (std::size_t capacity : {0, 1, 10, 5000}) {
        const probe_answer r = run_probe(std::to_string(n) + " heap 1 " + std::to_string(capacity));
        ASSERT_EQ(r.status, 0) << capacity;
        EXPECT_EQ(r.count, all) << capacity;
        EXPECT_EQ(r.hash, probe_hash(first_pairs(capacity))) << capacity;
        std::printf("[ memory   ] %zu of %lld pairs: peak %ld KiB, %ld KiB more than before\n",
                    capacity, all, r.after, r.after - r.before);
        // The pairs would take 125 MiB; the bound leaves room for the
        // sanitizers' bookkeeping.
        EXPECT_LT(r.after - r.before, 24 * 1024) << capacity;
    }
}

// A worker thread that cannot start does not end the program: the threads
// that did start, or the caller's alone, do its share.
TEST(WorldThreads, WorkersThatCannotStart)
{
    // 65,536 sprites in a row, each overlapping the next, enough for 16
    // threads.  First through the library's limit on starts: none, one or
    // five of the workers start.
    mask_ptr sprite(pelmap_create(4, 4));
    pelmap_fill(sprite.get());
    world_ptr w(pelmap_world_create());
    for (int i = 0; i < 65536; ++i)
        pelmap_world_add(w.get(), sprite.get(), 3 * i, 0, 1, 1, 0);
    const pair_list one = pairs_of(w.get(), 1);
    ASSERT_EQ(one.size(), 65535u);
    for (int starts : {0, 1, 5}) {
        pelmap::detail::worlds::worker_starts_left = starts;
        EXPECT_EQ(pairs_of(w.get(), 16), one) << starts << " started";
        std::vector<pelmap_pair_t> some(100);
        pelmap::detail::worlds::worker_starts_left = starts;
        EXPECT_EQ(pelmap_world_pairs(w.get(), 16, some.data(), some.size()), 65535);
        for (std::size_t i = 0; i < some.size(); ++i)
            EXPECT_EQ(std::make_pair(some[i].a, some[i].b), one[i]) << starts << " started";
    }
    pelmap::detail::worlds::worker_starts_left = -1;
}

// The worker threads a world keeps between searches: searches in a row with
// more, fewer and again more threads, the bodies moving between them, give
// the one-thread answer each time, a world freed with its workers waiting
// ends them, and two worlds keep workers of their own.
TEST(WorldThreads, WorkersKeptBetweenSearches)
{
    mask_ptr sprite(pelmap_create(6, 6));
    pelmap_fill(sprite.get());
    for (int round = 0; round < 2; ++round) {
        world_ptr a(pelmap_world_create()), b(pelmap_world_create());
        std::vector<pelmap_body_t> bodies;
        for (int i = 0; i < 20000; ++i) {
            bodies.push_back(
                pelmap_world_add(a.get(), sprite.get(), 5 * (i % 400), 5 * (i / 400), 1, 1, 0));
            pelmap_world_add(b.get(), sprite.get(), 4 * i, 0, 1, 1, 0);
        }
        const pair_list row = pairs_of(b.get(), 1);
        for (int threads : {4, 2, 8, 1, 16}) {
            for (std::size_t i = 0; i < bodies.size(); i += 7)
                pelmap_world_move(a.get(), bodies[i], 5 * static_cast<int>(i % 400) + threads,
                                  5 * static_cast<int>(i / 400));
            const pair_list one = pairs_of(a.get(), 1);
            EXPECT_EQ(pairs_of(a.get(), threads), one) << threads << " threads";
            EXPECT_EQ(pairs_of(b.get(), threads), row) << threads << " threads";
        }
        // The first round frees the worlds with their workers waiting; the
        // second frees them after one more search of each.
        if (round == 1) {
            EXPECT_EQ(pairs_of(a.get(), 4).size(), pairs_of(a.get(), 1).size());
        }
    }
}

// The same for real, in a process whose address space is limited to what
// it holds plus 4 MiB, less than one thread's stack.
TEST(WorldThreads, WorkersWithoutRoomForAStack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#  endif
#endif
    std::vector<std::pair<unsigned, unsigned>> first;
    for (unsigned i = 0; i < 100; ++i)
        first.emplace_back(i, i + 1);
    for (std::size_t capacity : {0, 100}) {
        const probe_answer r = run_probe("65536 row 16 " + std::to_string(capacity) + " 4");
        ASSERT_EQ(r.status, 0) << capacity;
        EXPECT_EQ(r.count, 65535) << capacity;
        if (capacity) {
            EXPECT_EQ(r.hash, probe_hash(first));
        }
    }
}

} // namespace
