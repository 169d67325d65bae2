// Worlds: sprites of 16 to 64 pixels (round shapes drawn as pixels) moving
// over a field of fixed density with a hilly terrain along its bottom; the
// field is 8192 x 8192 for 10,000 sprites and scales with the count.
//   world_frame/n       every sprite moved, then every touching pair
//   brute_frame/n       the same answer from every pair's boxes, then the
//                       overlap test
//   world_broadphase/n  the moves and the grid's box pairs (sprites only)
//   box2d_broadphase/n  the same boxes and moves through b2BroadPhase, at 32
//                       pixels to the metre, so its 0.1 m margin (3.2 px)
//                       holds a frame's motion (at most 3 px)
//   chipmunk_tree/n     every box pair of the sprites from Chipmunk's
//                       bounding box tree, its leaves fattened by velocity as
//                       its space does (a tenth of a second's motion at 60
//                       frames a second), the tight boxes tested as the space
//                       tests them: the anchor of world_frame
//   box2d_tree/n        every box pair from b2DynamicTree, its margins grown
//                       by each frame's displacement; each sprite's tight box
//                       queried in the tree, each pair counted once
//   world_pairs/n/t     the pair query alone with t threads
// Each case checks its answer once before it is timed.
#include "bench_support.h"
#include "internal/world.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#if PELMAP_BENCH_BOX2D
#  include <box2d/b2_broad_phase.h>
#  include <box2d/b2_dynamic_tree.h>
#endif
#if PELMAP_BENCH_CHIPMUNK
#  include <chipmunk/chipmunk.h>
#endif

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "benchmark answer wrong: %s\n", what);
        std::exit(1);
    }
}

struct rng {
    std::uint64_t s;
    std::uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    int in(int lo, int hi)
    {
        return lo + static_cast<int>(next() % static_cast<unsigned>(hi - lo + 1));
    }
};

struct sprite {
    int x, y, vx, vy;
    int mask;
    pelmap_body_t body;
};

// The field, its masks and the sprites' positions; the world is rebuilt
// from them for each case so that every case starts alike.
struct field {
    int side;
    std::vector<pelmap_t*> shapes;
    pelmap_t* terrain = nullptr;
    int terrain_y = 0;
    std::vector<sprite> sprites;

    explicit field(int n)
    {
        side = static_cast<int>(8192.0 * std::sqrt(n / 10000.0));
        rng r{0x5eed + static_cast<std::uint64_t>(n)};
        // Discs and rings with ragged edges, from an alpha image.
        for (int i = 0; i < 32; ++i) {
            const int w = r.in(16, 64), h = r.in(16, 64);
            std::vector<unsigned char> alpha(static_cast<std::size_t>(w) * h);
            const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
            const bool ring = i % 3 == 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = (x - cx) / (w / 2.0), dy = (y - cy) / (h / 2.0);
                    const double d = dx * dx + dy * dy + (r.next() % 100) / 1000.0;
                    alpha[static_cast<std::size_t>(y) * w + x] =
                        d < 1.0 && (!ring || d > 0.45) ? 255 : 0;
                }
            shapes.push_back(pelmap_from_pixels(alpha.data(), w, h, w, 1, 0, 127));
        }
        // Hills along the bottom quarter, with caves.
        const int th = side / 4;
        terrain_y = side - th;
        terrain = pelmap_create(side, th);
        for (int x = 0; x < side; ++x) {
            const int ground = static_cast<int>(
                th * (0.5 + 0.25 * std::sin(x / 300.0) + 0.1 * std::sin(x / 47.0)));
            for (int y = ground; y < th; ++y)
                if (!(y > ground + 200 && ((x / 256 + y / 128) % 5 == 0)))
                    pelmap_setbit(terrain, x, y);
        }
        for (int i = 0; i < n; ++i) {
            sprite s{r.in(0, side - 64),
                     r.in(0, side - 64),
                     r.in(-3, 3),
                     r.in(-3, 3),
                     static_cast<int>(r.next() % shapes.size()),
                     0};
            if (s.vx == 0 && s.vy == 0)
                s.vx = 1;
            sprites.push_back(s);
        }
    }
    ~field()
    {
        for (pelmap_t* m : shapes)
            pelmap_free(m);
        pelmap_free(terrain);
    }

    // One frame's motion, bouncing off the field's edges.
    void advance()
    {
        for (sprite& s : sprites) {
            if (s.x + s.vx < 0 || s.x + s.vx > side - 64)
                s.vx = -s.vx;
            if (s.y + s.vy < 0 || s.y + s.vy > side - 64)
                s.vy = -s.vy;
            s.x += s.vx;
            s.y += s.vy;
        }
    }
};

field& field_of(int n)
{
    static std::map<int, std::unique_ptr<field>> fields;
    auto& f = fields[n];
    if (!f)
        f = std::make_unique<field>(n);
    return *f;
}

struct world_deleter {
    void operator()(pelmap_world_t* w) const { pelmap_world_free(w); }
};
using world_ptr = std::unique_ptr<pelmap_world_t, world_deleter>;

world_ptr build(field& f, bool with_terrain)
{
    world_ptr w(pelmap_world_create());
    if (with_terrain)
        pelmap_world_add(w.get(), f.terrain, 0, f.terrain_y, 1, 1, 0);
    for (sprite& s : f.sprites)
        s.body = pelmap_world_add(w.get(), f.shapes[static_cast<std::size_t>(s.mask)], s.x, s.y, 1,
                                  1, 0);
    return w;
}

long long world_frame(field& f, pelmap_world_t* w, std::vector<pelmap_pair_t>& out, int threads)
{
    f.advance();
    for (const sprite& s : f.sprites)
        pelmap_world_move(w, s.body, s.x, s.y);
    long long n = pelmap_world_pairs(w, threads, out.data(), out.size());
    if (n > static_cast<long long>(out.size())) {
        out.resize(static_cast<std::size_t>(n) * 2);
        n = pelmap_world_pairs(w, threads, out.data(), out.size());
    }
    return n;
}

// Every pair of sprites and every sprite against the terrain: boxes first,
// then the overlap test.
long long brute_pairs(const field& f)
{
    long long n = 0;
    const std::size_t count = f.sprites.size();
    for (std::size_t i = 0; i < count; ++i) {
        const sprite& a = f.sprites[i];
        const pelmap_t* ma = f.shapes[static_cast<std::size_t>(a.mask)];
        if (a.x < f.terrain->w && a.x + ma->w > 0 && a.y < f.terrain_y + f.terrain->h &&
            a.y + ma->h > f.terrain_y)
            n += pelmap_overlap(f.terrain, ma, a.x, a.y - f.terrain_y);
        for (std::size_t j = i + 1; j < count; ++j) {
            const sprite& b = f.sprites[j];
            const pelmap_t* mb = f.shapes[static_cast<std::size_t>(b.mask)];
            if (a.x < b.x + mb->w && b.x < a.x + ma->w && a.y < b.y + mb->h && b.y < a.y + ma->h)
                n += pelmap_overlap(ma, mb, b.x - a.x, b.y - a.y);
        }
    }
    return n;
}

void label(benchmark::State& state)
{
    state.SetLabel(pelmap_implementation());
    state.counters["bodies"] = static_cast<double>(state.range(0));
}

void BM_world_frame(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    world_ptr w = build(f, true);
    std::vector<pelmap_pair_t> out(1024);
    if (state.range(0) <= 10000)
        require(world_frame(f, w.get(), out, 1) == brute_pairs(f), "world frame pairs");
    long long pairs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pairs = world_frame(f, w.get(), out, 1));
    label(state);
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["ns/body"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_world_frame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_brute_frame(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    long long pairs = 0;
    for (auto _ : state) {
        f.advance();
        benchmark::DoNotOptimize(pairs = brute_pairs(f));
    }
    label(state);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_brute_frame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Box pairs counted the plain way, for checking the broadphase's count.
long long brute_box_pairs(const field& f)
{
    long long n = 0;
    for (std::size_t i = 0; i < f.sprites.size(); ++i) {
        const sprite& a = f.sprites[i];
        const pelmap_t* ma = f.shapes[static_cast<std::size_t>(a.mask)];
        int ax, ay, aw, ah;
        pelmap_bounding_rect(ma, &ax, &ay, &aw, &ah);
        for (std::size_t j = i + 1; j < f.sprites.size(); ++j) {
            const sprite& b = f.sprites[j];
            int bx, by, bw, bh;
            pelmap_bounding_rect(f.shapes[static_cast<std::size_t>(b.mask)], &bx, &by, &bw, &bh);
            n += a.x + ax < b.x + bx + bw && b.x + bx < a.x + ax + aw && a.y + ay < b.y + by + bh &&
                 b.y + by < a.y + ay + ah;
        }
    }
    return n;
}

void BM_world_broadphase(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    world_ptr w = build(f, false);
    auto frame = [&] {
        f.advance();
        for (const sprite& s : f.sprites)
            pelmap_world_move(w.get(), s.body, s.x, s.y);
        return pelmap::detail::world_box_pairs(w.get(), 1);
    };
    if (state.range(0) <= 10000)
        require(frame() == brute_box_pairs(f), "world box pairs");
    long long pairs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pairs = frame());
    label(state);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_world_broadphase)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#if PELMAP_BENCH_BOX2D
constexpr float px_per_metre = 32.0f;

struct box2d_pairs {
    long long n = 0;
    void AddPair(void*, void*) { ++n; }
};

void BM_box2d_broadphase(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    b2BroadPhase bp;
    std::vector<int> proxy;
    std::vector<b2AABB> boxes(f.sprites.size());
    auto box_of = [&](const sprite& s) {
        const pelmap_t* m = f.shapes[static_cast<std::size_t>(s.mask)];
        int x, y, w, h;
        pelmap_bounding_rect(m, &x, &y, &w, &h);
        b2AABB a;
        a.lowerBound.Set((s.x + x) / px_per_metre, (s.y + y) / px_per_metre);
        a.upperBound.Set((s.x + x + w) / px_per_metre, (s.y + y + h) / px_per_metre);
        return a;
    };
    for (std::size_t i = 0; i < f.sprites.size(); ++i)
        proxy.push_back(bp.CreateProxy(box_of(f.sprites[i]), &f.sprites[i]));
    box2d_pairs first;
    bp.UpdatePairs(&first);
    long long pairs = 0;
    for (auto _ : state) {
        f.advance();
        for (std::size_t i = 0; i < f.sprites.size(); ++i) {
            const sprite& s = f.sprites[i];
            bp.MoveProxy(proxy[i], box_of(s), b2Vec2(s.vx / px_per_metre, s.vy / px_per_metre));
        }
        box2d_pairs found;
        bp.UpdatePairs(&found);
        benchmark::DoNotOptimize(pairs = found.n);
    }
    label(state);
    state.counters["new pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_box2d_broadphase)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every box pair each frame from a b2DynamicTree whose margins follow the
// displacement, as a game asking the tree for all touching boxes writes it.
struct box2d_tree_pairs {
    const b2DynamicTree* tree;
    const std::vector<b2AABB>* tight;
    int self;
    long long n = 0;
    bool QueryCallback(int id)
    {
        const int other = static_cast<int>(reinterpret_cast<std::intptr_t>(tree->GetUserData(id)));
        if (other > self && b2TestOverlap((*tight)[static_cast<std::size_t>(self)],
                                          (*tight)[static_cast<std::size_t>(other)]))
            ++n;
        return true;
    }
};

void BM_box2d_tree(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    b2DynamicTree tree;
    std::vector<int> proxy;
    std::vector<b2AABB> tight(f.sprites.size());
    std::vector<int> rect(4 * f.shapes.size());
    for (std::size_t i = 0; i < f.shapes.size(); ++i)
        pelmap_bounding_rect(f.shapes[i], &rect[4 * i], &rect[4 * i + 1], &rect[4 * i + 2],
                             &rect[4 * i + 3]);
    auto box_of = [&](const sprite& s) {
        const int* r = &rect[4 * static_cast<std::size_t>(s.mask)];
        // Closed boxes, made from half-open pixels short of a hair, so that
        // boxes that only share an edge do not meet.
        b2AABB a;
        a.lowerBound.Set((s.x + r[0]) / px_per_metre, (s.y + r[1]) / px_per_metre);
        a.upperBound.Set((s.x + r[0] + r[2] - 0.5f) / px_per_metre,
                         (s.y + r[1] + r[3] - 0.5f) / px_per_metre);
        return a;
    };
    for (std::size_t i = 0; i < f.sprites.size(); ++i) {
        tight[i] = box_of(f.sprites[i]);
        proxy.push_back(
            tree.CreateProxy(tight[i], reinterpret_cast<void*>(static_cast<std::intptr_t>(i))));
    }
    auto frame = [&] {
        f.advance();
        for (std::size_t i = 0; i < f.sprites.size(); ++i) {
            const sprite& s = f.sprites[i];
            tight[i] = box_of(s);
            tree.MoveProxy(proxy[i], tight[i], b2Vec2(s.vx / px_per_metre, s.vy / px_per_metre));
        }
        box2d_tree_pairs found{&tree, &tight, 0};
        for (std::size_t i = 0; i < f.sprites.size(); ++i) {
            found.self = static_cast<int>(i);
            tree.Query(&found, tight[i]);
        }
        return found.n;
    };
    if (state.range(0) <= 10000)
        require(frame() == brute_box_pairs(f), "b2DynamicTree box pairs");
    long long pairs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pairs = frame());
    label(state);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_box2d_tree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

#if PELMAP_BENCH_CHIPMUNK
// Chipmunk's tree as its space drives it: the boxes read through the
// callback, the leaves fattened by a velocity in units a second (a frame is
// a sixtieth of one), and every pair whose fat leaves meet handed to the
// query callback, which tests the tight boxes.
struct chipmunk_sprite {
    cpBB bb;
    cpVect v;
};

cpBB chipmunk_bb(void* obj) { return static_cast<chipmunk_sprite*>(obj)->bb; }
cpVect chipmunk_velocity(void* obj) { return static_cast<chipmunk_sprite*>(obj)->v; }
cpCollisionID chipmunk_pair(void* a, void* b, cpCollisionID id, void* data)
{
    if (cpBBIntersects(static_cast<chipmunk_sprite*>(a)->bb, static_cast<chipmunk_sprite*>(b)->bb))
        ++*static_cast<long long*>(data);
    return id;
}

void BM_chipmunk_tree(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    std::vector<int> rect(4 * f.shapes.size());
    for (std::size_t i = 0; i < f.shapes.size(); ++i)
        pelmap_bounding_rect(f.shapes[i], &rect[4 * i], &rect[4 * i + 1], &rect[4 * i + 2],
                             &rect[4 * i + 3]);
    std::vector<chipmunk_sprite> objs(f.sprites.size());
    auto update = [&] {
        for (std::size_t i = 0; i < f.sprites.size(); ++i) {
            const sprite& s = f.sprites[i];
            const int* r = &rect[4 * static_cast<std::size_t>(s.mask)];
            // The sprite's tight box (half-open pixels made closed by a
            // hair, so that boxes that only share an edge do not meet).
            objs[i].bb =
                cpBBNew(s.x + r[0], s.y + r[1], s.x + r[0] + r[2] - 0.5, s.y + r[1] + r[3] - 0.5);
            objs[i].v = cpv(s.vx * 60.0, s.vy * 60.0);
        }
    };
    update();
    cpSpatialIndex* tree = cpBBTreeNew(chipmunk_bb, nullptr);
    cpBBTreeSetVelocityFunc(tree, chipmunk_velocity);
    for (std::size_t i = 0; i < objs.size(); ++i)
        cpSpatialIndexInsert(tree, &objs[i], static_cast<cpHashValue>(i));
    auto frame = [&] {
        f.advance();
        update();
        long long n = 0;
        cpSpatialIndexReindexQuery(tree, chipmunk_pair, &n);
        return n;
    };
    if (state.range(0) <= 10000)
        require(frame() == brute_box_pairs(f), "cpBBTree box pairs");
    long long pairs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pairs = frame());
    cpSpatialIndexFree(tree);
    label(state);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_chipmunk_tree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

void BM_world_pairs(benchmark::State& state)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    world_ptr w = build(f, true);
    const int threads = static_cast<int>(state.range(1));
    std::vector<pelmap_pair_t> out(
        static_cast<std::size_t>(pelmap_world_pairs(w.get(), 1, nullptr, 0)));
    const long long want = static_cast<long long>(out.size());
    require(pelmap_world_pairs(w.get(), threads, out.data(), out.size()) == want,
            "pairs with threads");
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_world_pairs(w.get(), threads, out.data(), out.size()));
    label(state);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_world_pairs)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 4})
    ->Args({100000, 8})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({10000, 4})
    ->Args({10000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- rollback: snapshots, restores, the state hash; moving many at once -----

// A world of n sprites and the terrain, and two snapshots of it some frames
// apart, as a rollback goes back over.
struct rollback {
    world_ptr w;
    std::vector<unsigned char> then, now;
    explicit rollback(field& f, int frames = 1) : w(build(f, true))
    {
        then = take();
        for (int k = 0; k < frames; ++k) {
            f.advance();
            for (const sprite& s : f.sprites)
                pelmap_world_move(w.get(), s.body, s.x, s.y);
        }
        now = take();
    }
    std::vector<unsigned char> take() const
    {
        std::vector<unsigned char> out(
            static_cast<std::size_t>(pelmap_world_snapshot(w.get(), nullptr, 0)));
        require(pelmap_world_snapshot(w.get(), out.data(), out.size()) ==
                    static_cast<long long>(out.size()),
                "snapshot");
        return out;
    }
};

void BM_world_snapshot(benchmark::State& state)
{
    rollback r(field_of(static_cast<int>(state.range(0))));
    std::vector<unsigned char> out(r.now.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_world_snapshot(r.w.get(), out.data(), out.size()));
    label(state);
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_world_snapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Back some frames and forward again, each restore leaving the other state:
// the time of one restore is half an iteration's, reported as "restore".
// The further apart, the more sprites have changed cells of the grid.
void BM_world_restore(benchmark::State& state)
{
    rollback r(field_of(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)));
    std::uint64_t h0 = 0, h1 = 0;
    pelmap_world_hash(r.w.get(), 0, &h1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelmap_world_restore(r.w.get(), r.then.data(), r.then.size()));
        benchmark::DoNotOptimize(pelmap_world_restore(r.w.get(), r.now.data(), r.now.size()));
    }
    std::uint64_t h2 = 0;
    pelmap_world_hash(r.w.get(), 0, &h2);
    require(h2 == h1, "restored hash");
    pelmap_world_restore(r.w.get(), r.then.data(), r.then.size());
    pelmap_world_hash(r.w.get(), 0, &h0);
    require(h0 != h1, "the two states differ");
    label(state);
    state.counters["restore"] = benchmark::Counter(
        2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_world_restore)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({10000, 4})
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_world_hash(benchmark::State& state)
{
    rollback r(field_of(static_cast<int>(state.range(0))));
    const int pixels = static_cast<int>(state.range(1));
    std::uint64_t h = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_world_hash(r.w.get(), pixels, &h));
    label(state);
}
BENCHMARK(BM_world_hash)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

// ---- casts and sweeps through the world ---------------------------------------
//
// 64 paths of up to 600 pixels through the field's bodies, each from a
// free start, a 16 to 64 pixel sprite moving to its first hit: the world's
// cast and sweep against the anchor, every point or position in turn
// tested with pelmap_world_query (its count alone).

struct trace_path {
    int x0, y0, x1, y1;
};

const std::vector<trace_path>& trace_paths(field& f, pelmap_world_t* w, const pelmap_t* m)
{
    static std::map<int, std::vector<trace_path>> paths;
    std::vector<trace_path>& out = paths[f.side];
    if (!out.empty())
        return out;
    rng r{0x7ace};
    while (out.size() < 64) {
        const trace_path p{r.in(0, f.side - 64), r.in(0, f.side - 64), 0, 0};
        if (pelmap_world_query(w, m, p.x0, p.y0, 1, nullptr, 0) != 0)
            continue;
        const double a = (r.next() % 3600) * 3.14159265358979 / 1800;
        out.push_back({p.x0, p.y0, p.x0 + static_cast<int>(600 * std::cos(a)),
                       p.y0 + static_cast<int>(600 * std::sin(a))});
    }
    return out;
}

void BM_world_trace(benchmark::State& state, bool sweep, bool library)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    world_ptr w = build(f, true);
    const pelmap_t* m = f.shapes[1];
    const std::vector<trace_path>& paths = trace_paths(f, w.get(), m);
    const auto hits = [&](int x, int y) {
        return pelmap_world_query(w.get(), m, x, y, 1, nullptr, 0) != 0;
    };
    const auto by_steps = [&](const trace_path& p) {
        return sweep ? bench::sweep_by_steps(p.x0, p.y0, p.x1, p.y1, hits)
                     : bench::cast_by_steps(p.x0, p.y0, p.x1, p.y1, hits);
    };
    const auto traced = [&](const trace_path& p, pelmap_hit_t* hit) {
        return sweep ? pelmap_world_sweep(w.get(), m, p.x0, p.y0, p.x1, p.y1, 1, hit)
                     : pelmap_world_cast(w.get(), m, p.x0, p.y0, p.x1, p.y1, 1, hit);
    };
    long long steps = 0;
    for (const trace_path& p : paths) {
        pelmap_hit_t hit{};
        const long long want = by_steps(p);
        const int found = traced(p, &hit);
        require((found == 1 ? hit.step : -1) == want, sweep ? "world sweep" : "world cast");
        steps += want < 0 ? 0 : want;
    }
    for (auto _ : state)
        for (const trace_path& p : paths)
            benchmark::DoNotOptimize(library ? traced(p, nullptr) : by_steps(p));
    label(state);
    state.counters["paths"] = static_cast<double>(paths.size());
    state.counters["steps_to_hits"] = static_cast<double>(steps);
}
BENCHMARK_CAPTURE(BM_world_trace, cast / pelmap, false, true)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_world_trace, cast / steps_with_query, false, false)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_world_trace, sweep / pelmap, true, true)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_world_trace, sweep / steps_with_query, true, false)->Arg(1000)->Arg(10000);

// Every sprite moved, one call each (the anchor) or in one call; positions
// alternate between two frames so that the moves are real.
void world_moves(benchmark::State& state, bool many)
{
    field& f = field_of(static_cast<int>(state.range(0)));
    world_ptr w = build(f, true);
    std::vector<pelmap_body_t> bodies;
    std::vector<int> xy[2];
    for (int k = 0; k < 2; ++k) {
        f.advance();
        for (const sprite& s : f.sprites) {
            if (k == 0)
                bodies.push_back(s.body);
            xy[k].push_back(s.x);
            xy[k].push_back(s.y);
        }
    }
    int k = 0;
    for (auto _ : state) {
        const std::vector<int>& to = xy[k ^= 1];
        if (many) {
            benchmark::DoNotOptimize(
                pelmap_world_move_many(w.get(), bodies.data(), to.data(), bodies.size()));
        } else {
            for (std::size_t i = 0; i < bodies.size(); ++i)
                benchmark::DoNotOptimize(
                    pelmap_world_move(w.get(), bodies[i], to[2 * i], to[2 * i + 1]));
        }
    }
    label(state);
    state.counters["ns/body"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
void BM_world_move_each(benchmark::State& state) { world_moves(state, false); }
void BM_world_move_many(benchmark::State& state) { world_moves(state, true); }
BENCHMARK(BM_world_move_each)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_world_move_many)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
