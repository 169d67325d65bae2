// Collision response and motion, each beside the anchor it is measured
// against in the same run: casts and sweeps against stepping their
// positions with pelmap_overlap, push-out against the same disc search over
// a byte per pixel, moving with steps against the reference loop on
// pelmap_overlap,
// the placement map against testing every offset.  Each pair checks that
// both give the same answer before it is timed.
#include "baselines.h"
#include "bench_support.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using bench::make;
using bench::mask_ptr;
using bench::require;

mask_ptr disc(int d)
{
    return make(d, d, [d](int x, int y) {
        const int cx = 2 * x + 1 - d, cy = 2 * y + 1 - d;
        return cx * cx + cy * cy <= d * d;
    });
}

// ---- casts -------------------------------------------------------------------

// A 4096 x 1536 level: rolling ground from row 1000 down, a few pillars.
const pelmap_t* terrain()
{
    static mask_ptr m = make(4096, 1536, [](int x, int y) {
        const int ground = 1000 + (x * 7 % 97) / 3 + ((x / 256) % 2 ? x % 256 : 256 - x % 256) / 4;
        return y >= ground || (x % 600 >= 580 && y >= 700);
    });
    return m.get();
}
const pelmap_t* bullet()
{
    static mask_ptr m = disc(8);
    return m.get();
}

// The anchors: every point or position in turn, tested with pelmap_overlap.
long long cast_by_steps(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1)
{
    return bench::cast_by_steps(x0, y0, x1, y1,
                                [&](int x, int y) { return pelmap_overlap(a, b, x, y) != 0; });
}
long long sweep_by_steps(const pelmap_t* a, const pelmap_t* b, int x0, int y0, int x1, int y1)
{
    return bench::sweep_by_steps(x0, y0, x1, y1,
                                 [&](int x, int y) { return pelmap_overlap(a, b, x, y) != 0; });
}

struct cast_case {
    int x0, y0, x1, y1;
};
// Over free space above the ground, and down into a pillar near the end.
constexpr cast_case free_flight{100, 400, 1100, 650};
constexpr cast_case hits_at_end{200, 520, 1180, 720};

void BM_cast(benchmark::State& state, cast_case c, bool library)
{
    const long long want = cast_by_steps(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1);
    pelmap_hit_t hit{};
    const int found = pelmap_cast(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1, &hit);
    require((found == 1 ? hit.step : -1) == want, "cast");
    for (auto _ : state) {
        if (library)
            benchmark::DoNotOptimize(
                pelmap_cast(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1, nullptr));
        else
            benchmark::DoNotOptimize(cast_by_steps(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1));
    }
    state.counters["hit_k"] = static_cast<double>(want);
    state.SetLabel(pelmap_implementation());
}
BENCHMARK_CAPTURE(BM_cast, free_1000px / pelmap, free_flight, true);
BENCHMARK_CAPTURE(BM_cast, free_1000px / steps_with_overlap, free_flight, false);
BENCHMARK_CAPTURE(BM_cast, hit_at_end / pelmap, hits_at_end, true);
BENCHMARK_CAPTURE(BM_cast, hit_at_end / steps_with_overlap, hits_at_end, false);

void BM_sweep(benchmark::State& state, cast_case c, bool library)
{
    const long long want = sweep_by_steps(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1);
    pelmap_hit_t hit{};
    const int found = pelmap_sweep(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1, &hit);
    require((found == 1 ? hit.step : -1) == want, "sweep");
    for (auto _ : state) {
        if (library)
            benchmark::DoNotOptimize(
                pelmap_sweep(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1, nullptr));
        else
            benchmark::DoNotOptimize(sweep_by_steps(terrain(), bullet(), c.x0, c.y0, c.x1, c.y1));
    }
    state.counters["hit_j"] = static_cast<double>(want);
    state.SetLabel(pelmap_implementation());
}
BENCHMARK_CAPTURE(BM_sweep, free_1000px / pelmap, free_flight, true);
BENCHMARK_CAPTURE(BM_sweep, free_1000px / steps_with_overlap, free_flight, false);
BENCHMARK_CAPTURE(BM_sweep, hit_at_end / pelmap, hits_at_end, true);
BENCHMARK_CAPTURE(BM_sweep, hit_at_end / steps_with_overlap, hits_at_end, false);

// ---- push-out ------------------------------------------------------------------

struct byte_mask {
    int w, h;
    std::vector<std::uint8_t> px;
    explicit byte_mask(const pelmap_t* m) : w(m->w), h(m->h), px(static_cast<std::size_t>(w) * h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(pelmap_getbit(m, x, y));
    }
};
bool byte_overlap(const byte_mask& a, const byte_mask& b, int xo, int yo)
{
    const int x0 = std::max(0, xo), x1 = std::min(a.w, xo + b.w);
    const int y0 = std::max(0, yo), y1 = std::min(a.h, yo + b.h);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* ra = &a.px[static_cast<std::size_t>(y) * a.w];
        const std::uint8_t* rb = &b.px[static_cast<std::size_t>(y - yo) * b.w] - xo;
        for (int x = x0; x < x1; ++x)
            if (ra[x] & rb[x])
                return true;
    }
    return false;
}

// The disc's translations in the library's order: distance, then dy, dx.
const std::vector<std::pair<int, int>>& disc_order(int r)
{
    static std::vector<std::pair<int, int>> order;
    if (order.empty()) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r)
                    order.push_back({dx, dy});
        std::stable_sort(order.begin(), order.end(), [](auto p, auto q) {
            const int dp = p.first * p.first + p.second * p.second;
            const int dq = q.first * q.first + q.second * q.second;
            return dp < dq;
        });
    }
    return order;
}

constexpr int push_radius = 32, push_x = 48, push_y = 0; // 16 px deep
const pelmap_t* sprite()
{
    static mask_ptr m = disc(64);
    return m.get();
}

template <class Overlap> std::pair<int, int> disc_search(Overlap&& overlap)
{
    for (auto [dx, dy] : disc_order(push_radius))
        if (!overlap(push_x + dx, push_y + dy))
            return {dx, dy};
    return {INT_MIN, INT_MIN};
}

void BM_push_out_pelmap(benchmark::State& state)
{
    int dx = 0, dy = 0;
    require(pelmap_push_out(sprite(), sprite(), push_x, push_y, push_radius, &dx, &dy) == 1,
            "push_out found");
    const auto want =
        disc_search([](int x, int y) { return pelmap_overlap(sprite(), sprite(), x, y) != 0; });
    require(dx == want.first && dy == want.second, "push_out");
    for (auto _ : state) {
        pelmap_push_out(sprite(), sprite(), push_x, push_y, push_radius, &dx, &dy);
        benchmark::DoNotOptimize(dx);
    }
    state.SetLabel(pelmap_implementation());
}
void BM_push_out_bytes(benchmark::State& state)
{
    static const byte_mask b(sprite());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            disc_search([](int x, int y) { return byte_overlap(b, b, x, y); }));
}
void BM_push_out_overlap_calls(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(disc_search(
            [](int x, int y) { return pelmap_overlap(sprite(), sprite(), x, y) != 0; }));
}
BENCHMARK(BM_push_out_pelmap)->Name("push_out/64x64_16deep/pelmap");
BENCHMARK(BM_push_out_bytes)->Name("push_out/64x64_16deep/byte_mask_search");
BENCHMARK(BM_push_out_overlap_calls)->Name("push_out/64x64_16deep/overlap_search");

// A 16 x 16 box 8 px deep in flat ground: the answer is (0, -8) for every
// limit from 8 on, and what it costs should not grow with the limit.  The
// anchor is the naive search that tests translations in the library's
// order with a byte overlap test and stops at the first free one.
const pelmap_t* flat_ground()
{
    static mask_ptr m = make(1024, 512, [](int, int y) { return y >= 256; });
    return m.get();
}
const pelmap_t* box16()
{
    static mask_ptr m = make(16, 16, [](int, int) { return true; });
    return m.get();
}
constexpr int box_x = 500, box_y = 256 - 16 + 8;

void BM_push_out_box(benchmark::State& state, bool library)
{
    const int limit = static_cast<int>(state.range(0));
    static const baseline::byte_mask ga = baseline::byte_mask::from(flat_ground()),
                                     gb = baseline::byte_mask::from(box16());
    int dx = 0, dy = 0, ndx = 1, ndy = 1;
    require(pelmap_push_out(flat_ground(), box16(), box_x, box_y, limit, &dx, &dy) == 1 &&
                baseline::naive_push_out(ga, gb, box_x, box_y, limit, ndx, ndy) && dx == ndx &&
                dy == ndy && dx == 0 && dy == -8,
            "push_out box");
    for (auto _ : state) {
        if (library)
            benchmark::DoNotOptimize(
                pelmap_push_out(flat_ground(), box16(), box_x, box_y, limit, &dx, &dy));
        else
            benchmark::DoNotOptimize(baseline::naive_push_out(ga, gb, box_x, box_y, limit, dx, dy));
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK_CAPTURE(BM_push_out_box, box16_8deep / pelmap, true)
    ->Arg(9)
    ->Arg(128)
    ->Arg(1000)
    ->Arg(INT_MAX);
BENCHMARK_CAPTURE(BM_push_out_box, box16_8deep / naive_byte_search, false)
    ->Arg(9)
    ->Arg(128)
    ->Arg(1000)
    ->Arg(INT_MAX);

// A full 512 x 512 sprite at the centre of a sparse terrain (a pixel in
// about 1024): no placement near it is free, so the answer is the move off
// the terrain, over 2000 px away.  The anchor is the placement map of the
// same pair, which answers every translation at once.
const pelmap_t* sparse_terrain(int size)
{
    static mask_ptr m4 = nullptr, m8 = nullptr;
    mask_ptr& m = size == 4000 ? m4 : m8;
    if (!m) {
        m.reset(pelmap_create(size, size));
        std::uint32_t s = 12345;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                if ((s & 1023) == 0)
                    pelmap_setbit(m.get(), x, y);
            }
    }
    return m.get();
}
const pelmap_t* sprite512()
{
    static mask_ptr m = make(512, 512, [](int, int) { return true; });
    return m.get();
}

void BM_push_out_sparse(benchmark::State& state, bool library)
{
    const int size = static_cast<int>(state.range(0));
    const pelmap_t* a = sparse_terrain(size);
    const int at = size / 2 - 256;
    int dx = 0, dy = 0;
    for (auto _ : state) {
        if (library) {
            require(pelmap_push_out(a, sprite512(), at, at, INT_MAX, &dx, &dy) == 1, "push_out");
            benchmark::DoNotOptimize(dx);
        } else {
            benchmark::DoNotOptimize(mask_ptr(pelmap_placement_map(a, sprite512())));
        }
    }
    if (library)
        state.counters["distance"] = std::sqrt(static_cast<double>(dx) * dx + dy * dy);
    state.SetLabel(pelmap_implementation());
}
// The fuzzer's largest pair, both full, b at the centre: the answer is the
// move off a (32 px up), against the placement map of the same pair; and
// the discs above, against theirs.
void BM_push_out_against_map(benchmark::State& state, bool library, bool discs)
{
    static mask_ptr a = make(70, 40, [](int, int) { return true; }),
                    b = make(24, 24, [](int, int) { return true; });
    const pelmap_t* pa = discs ? sprite() : a.get();
    const pelmap_t* pb = discs ? sprite() : b.get();
    const int x = discs ? push_x : 23, y = discs ? push_y : 8;
    int dx = 0, dy = 0;
    require(pelmap_push_out(pa, pb, x, y, INT_MAX, &dx, &dy) == 1, "push_out against the map");
    for (auto _ : state) {
        if (library)
            benchmark::DoNotOptimize(pelmap_push_out(pa, pb, x, y, INT_MAX, &dx, &dy));
        else
            benchmark::DoNotOptimize(mask_ptr(pelmap_placement_map(pa, pb)));
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK_CAPTURE(BM_push_out_against_map, full_70x40_24x24 / pelmap, true, false);
BENCHMARK_CAPTURE(BM_push_out_against_map, full_70x40_24x24 / placement_map, false, false);
BENCHMARK_CAPTURE(BM_push_out_against_map, discs_64x64 / pelmap, true, true);
BENCHMARK_CAPTURE(BM_push_out_against_map, discs_64x64 / placement_map, false, true);

BENCHMARK_CAPTURE(BM_push_out_sparse, sprite512_in_sparse / pelmap, true)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_push_out_sparse, sprite512_in_sparse / placement_map, false)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

// ---- moving with steps -------------------------------------------------------------

// Hills of slope 1/2 and 1 with a level top, under a 16 x 24 body walking
// 64 px with steps of 2 and a pixel of gravity.
const pelmap_t* hills()
{
    static mask_ptr m = make(512, 256, [](int x, int y) {
        const int p = x % 256;
        const int rise = p < 64 ? p / 2 : p < 96 ? 32 + (p - 64) : 64;
        return y >= 200 - rise;
    });
    return m.get();
}
const pelmap_t* body()
{
    static mask_ptr m = make(16, 24, [](int x, int y) { return y < 20 || (x > 2 && x < 13); });
    return m.get();
}
constexpr int walk_dx = 64, walk_step = 2;

int move_reference(const pelmap_t* a, const pelmap_t* b, int& x, int& y, int dx, int dy, int up,
                   int down)
{
    if (pelmap_overlap(a, b, x, y))
        return PELMAP_TOUCH_STUCK;
    const bool grounded = down > 0 && pelmap_overlap(a, b, x, y + 1);
    int sides = 0;
    const int sx = dx > 0 ? 1 : -1;
    for (int i = 0; i != dx; i += sx) {
        int j = 0;
        while (j <= up && pelmap_overlap(a, b, x + sx, y - j))
            ++j;
        if (j > up) {
            sides |= sx > 0 ? PELMAP_TOUCH_RIGHT : PELMAP_TOUCH_LEFT;
            break;
        }
        x += sx;
        y -= j;
    }
    for (int k = 0; grounded && k <= down; ++k)
        if (pelmap_overlap(a, b, x, y + k + 1)) {
            y += k;
            sides |= PELMAP_TOUCH_BOTTOM;
            break;
        }
    const int sy = dy > 0 ? 1 : -1;
    for (int i = 0; i != dy; i += sy) {
        if (pelmap_overlap(a, b, x, y + sy)) {
            sides |= sy > 0 ? PELMAP_TOUCH_BOTTOM : PELMAP_TOUCH_TOP;
            break;
        }
        y += sy;
    }
    return sides;
}

// Stairs of 4 px every 8 px, climbed with steps of 4.
const pelmap_t* stairs()
{
    static mask_ptr m = make(512, 256, [](int x, int y) { return y >= 200 - 4 * (x % 256 / 8); });
    return m.get();
}

struct walk_case {
    const pelmap_t* (*terrain)();
    int x, step, down = 0, dx = walk_dx;
};

// Standing on the ground at c.x.
int walk_y(const walk_case& c)
{
    int y = 0, x = c.x;
    pelmap_move(c.terrain(), body(), &x, &y, 0, 1000, 0, 0);
    return y;
}

void BM_move(benchmark::State& state, bool library, walk_case c)
{
    const pelmap_t* ground = c.terrain();
    const int y0 = walk_y(c);
    int x = c.x, y = y0, rx = c.x, ry = y0;
    const int got = pelmap_move(ground, body(), &x, &y, c.dx, 1, c.step, c.down);
    const int want = move_reference(ground, body(), rx, ry, c.dx, 1, c.step, c.down);
    require(got == want && x == rx && y == ry, "move");
    for (auto _ : state) {
        x = c.x;
        y = y0;
        if (library)
            benchmark::DoNotOptimize(pelmap_move(ground, body(), &x, &y, c.dx, 1, c.step, c.down));
        else
            benchmark::DoNotOptimize(move_reference(ground, body(), x, y, c.dx, 1, c.step, c.down));
    }
    state.counters["climbed"] = y0 - y;
    state.SetLabel(pelmap_implementation());
}
// Up the slopes from x = 30; on the hills' level top from x = 100; up the
// stairs from x = 20; each with steps down as deep as the steps up.  Down
// the slopes walking left from x = 100 (the slope of 1, then of 1/2), 39 px
// lower at the end, with a step down of 48.
constexpr walk_case up_slopes{hills, 30, walk_step}, on_level{hills, 100, walk_step},
    up_stairs{stairs, 20, 4}, up_slopes_down{hills, 30, walk_step, walk_step},
    on_level_down{hills, 100, walk_step, walk_step}, up_stairs_down{stairs, 20, 4, 4},
    down_slopes{hills, 100, walk_step, 48, -walk_dx};
BENCHMARK_CAPTURE(BM_move, slope_64px / pelmap, true, up_slopes);
BENCHMARK_CAPTURE(BM_move, slope_64px / reference_loop, false, up_slopes);
BENCHMARK_CAPTURE(BM_move, level_64px / pelmap, true, on_level);
BENCHMARK_CAPTURE(BM_move, level_64px / reference_loop, false, on_level);
BENCHMARK_CAPTURE(BM_move, stairs_64px / pelmap, true, up_stairs);
BENCHMARK_CAPTURE(BM_move, stairs_64px / reference_loop, false, up_stairs);
BENCHMARK_CAPTURE(BM_move, slope_64px_step_down / pelmap, true, up_slopes_down);
BENCHMARK_CAPTURE(BM_move, slope_64px_step_down / reference_loop, false, up_slopes_down);
BENCHMARK_CAPTURE(BM_move, level_64px_step_down / pelmap, true, on_level_down);
BENCHMARK_CAPTURE(BM_move, level_64px_step_down / reference_loop, false, on_level_down);
BENCHMARK_CAPTURE(BM_move, stairs_64px_step_down / pelmap, true, up_stairs_down);
BENCHMARK_CAPTURE(BM_move, stairs_64px_step_down / reference_loop, false, up_stairs_down);
BENCHMARK_CAPTURE(BM_move, down_slope_64px_step_down / pelmap, true, down_slopes);
BENCHMARK_CAPTURE(BM_move, down_slope_64px_step_down / reference_loop, false, down_slopes);

// ---- the placement map -----------------------------------------------------------

const pelmap_t* field()
{
    static mask_ptr m = make(512, 512, [](int x, int y) {
        return y >= 400 + (x % 64) / 4 || ((x / 48 + y / 48) % 5 == 0 && (x + y) % 7 != 0);
    });
    return m.get();
}

mask_ptr map_by_offsets(const pelmap_t* a, const pelmap_t* b)
{
    mask_ptr m(pelmap_create(a->w + b->w - 1, a->h + b->h - 1));
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            if (pelmap_overlap(a, b, x - b->w + 1, y - b->h + 1))
                pelmap_setbit(m.get(), x, y);
    return m;
}

void BM_placement_map(benchmark::State& state, bool library)
{
    mask_ptr got(pelmap_placement_map(field(), sprite()));
    mask_ptr want = map_by_offsets(field(), sprite());
    require(got && pelmap_overlap_area(got.get(), want.get(), 0, 0) == pelmap_count(want.get()) &&
                pelmap_count(got.get()) == pelmap_count(want.get()),
            "placement map");
    for (auto _ : state) {
        if (library)
            benchmark::DoNotOptimize(mask_ptr(pelmap_placement_map(field(), sprite())));
        else
            benchmark::DoNotOptimize(map_by_offsets(field(), sprite()));
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK_CAPTURE(BM_placement_map, 64x64_on_512x512 / pelmap, true);
BENCHMARK_CAPTURE(BM_placement_map, 64x64_on_512x512 / every_offset_overlap, false);

} // namespace
