// Outlines, simplified polygons and convex pieces, against OpenCV's contour
// finder (RETR_CCOMP, CHAIN_APPROX_SIMPLE, one thread) on the same pixels
// given to it as a prepared 8-bit image: exact outlines of 1024 x 1024
// terrain, and the whole pipeline (outline, simplify at 1.5, pieces of at
// most 8 vertices) on a 256 x 256 sprite against contours followed by
// approxPolyDP at 1.5.  The pipeline also runs on the sprite drawn at other
// sizes, with the outline's vertex count as a counter, to show how its cost
// grows with the outline's length; and outlines and simplification alone
// on real game sprites against the contour finder and approxPolyDP alone.
#include "bench_support.h"
#include "pelmap.h"
#if defined(PELMAP_BENCH_PNG)
#  include "game_art.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
#  include "opencv_image.h"

#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::mask_ptr;
using bench::require;

// Terrain: ground under a rolling skyline, with caves, floating rocks and
// tunnels, the way a destructible-terrain game's map looks.
mask_ptr terrain(int w, int h)
{
    mask_ptr m(pelmap_create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = x / static_cast<double>(w), fy = y / static_cast<double>(h);
            const double sky = 0.35 + 0.12 * std::sin(fx * 9.0) + 0.05 * std::sin(fx * 31.0 + 1.3) +
                               0.02 * std::sin(fx * 97.0);
            const double cave = std::sin(fx * 23.0 + std::sin(fy * 7.0) * 2.0) *
                                    std::sin(fy * 19.0 + std::sin(fx * 5.0) * 2.5) +
                                0.3 * std::sin(fx * 71.0 + fy * 53.0);
            const double rock = std::sin(fx * 41.0) * std::sin(fy * 37.0 + 0.5);
            bool set = fy > sky && cave < 0.55;
            if (fy < sky && fy > 0.08 && rock > 0.93)
                set = true;
            if (set)
                pelmap_setbit(m.get(), x, y);
        }
    return m;
}

const pelmap_t* terrain_1024()
{
    static mask_ptr m = terrain(1024, 1024);
    return m.get();
}
const pelmap_t* sprite_of(int w)
{
    static std::vector<mask_ptr> cache(2049);
    if (!cache[static_cast<std::size_t>(w)])
        cache[static_cast<std::size_t>(w)] = bench::readme_sprite(w);
    return cache[static_cast<std::size_t>(w)].get();
}

// ---- exact outlines ---------------------------------------------------------

// The terrain (range 0) or the sprite at range(1) pixels, at connectivity
// range(2).
const pelmap_t* outline_input(const benchmark::State& state)
{
    return state.range(0) == 0 ? terrain_1024() : sprite_of(static_cast<int>(state.range(1)));
}

void BM_outline(benchmark::State& state)
{
    const pelmap_t* m = outline_input(state);
    const int conn = static_cast<int>(state.range(2));
    int vertices = 0;
    for (auto _ : state) {
        pelmap_polygons_t* p = pelmap_outline(m, conn);
        require(p != nullptr, "outline");
        vertices = p->vertex_count;
        benchmark::DoNotOptimize(p->xy);
        pelmap_polygons_free(p);
    }
    state.counters["vertices"] = vertices;
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_outline)->Name("outline/terrain_1024/pelmap")->Args({0, 0, 8});
// The diagonal rule of connectivity 4 costs the same.
BENCHMARK(BM_outline)->Name("outline/terrain_1024/pelmap_connectivity_4")->Args({0, 0, 4});
// The outline's share of the pipeline below.
BENCHMARK(BM_outline)->Name("outline/sprite/pelmap")->Args({1, 256, 8});

// ---- the pipeline and its steps ---------------------------------------------

struct pipeline_result {
    int outline = 0, simplified = 0, pieces = 0;
};

pipeline_result pipeline(const pelmap_t* m)
{
    pipeline_result r;
    pelmap_polygons_t* p = pelmap_outline(m, 8);
    require(p != nullptr, "outline");
    pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
    require(s != nullptr, "simplify");
    pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
    require(c != nullptr, "pieces");
    r = {p->vertex_count, s->vertex_count, c->ring_count};
    pelmap_polygons_free(c);
    pelmap_polygons_free(s);
    pelmap_polygons_free(p);
    return r;
}

void BM_pipeline_sprite(benchmark::State& state)
{
    const pelmap_t* m = sprite_of(static_cast<int>(state.range(0)));
    pipeline_result r;
    for (auto _ : state)
        benchmark::DoNotOptimize(r = pipeline(m));
    state.counters["outline_vertices"] = r.outline;
    state.counters["polygon_vertices"] = r.simplified;
    state.counters["pieces"] = r.pieces;
    state.SetComplexityN(r.outline);
    state.SetLabel(pelmap_implementation());
}

// Simplification alone on the sprite's outline, with the outline's vertex
// count as N.
void BM_simplify_sprite(benchmark::State& state)
{
    pelmap_polygons_t* p = pelmap_outline(sprite_of(static_cast<int>(state.range(0))), 8);
    require(p != nullptr, "outline");
    int vertices = 0;
    for (auto _ : state) {
        pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
        require(s != nullptr, "simplify");
        vertices = s->vertex_count;
        benchmark::DoNotOptimize(s->xy);
        pelmap_polygons_free(s);
    }
    state.counters["outline_vertices"] = p->vertex_count;
    state.counters["polygon_vertices"] = vertices;
    state.SetComplexityN(p->vertex_count);
    state.SetLabel(pelmap_implementation());
    pelmap_polygons_free(p);
}

// Convex pieces alone on the sprite's polygons at 1.5, with the polygons'
// vertex count as N.
void BM_pieces_sprite(benchmark::State& state)
{
    pelmap_polygons_t* p = pelmap_outline(sprite_of(static_cast<int>(state.range(0))), 8);
    require(p != nullptr, "outline");
    pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
    require(s != nullptr, "simplify");
    int pieces = 0;
    for (auto _ : state) {
        pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
        require(c != nullptr, "pieces");
        pieces = c->ring_count;
        benchmark::DoNotOptimize(c->xy);
        pelmap_polygons_free(c);
    }
    state.counters["polygon_vertices"] = s->vertex_count;
    state.counters["pieces"] = pieces;
    state.SetComplexityN(s->vertex_count);
    state.SetLabel(pelmap_implementation());
    pelmap_polygons_free(s);
    pelmap_polygons_free(p);
}

BENCHMARK(BM_pipeline_sprite)->Name("pipeline/sprite/pelmap")->Arg(256);
BENCHMARK(BM_simplify_sprite)->Name("pipeline/sprite/pelmap_simplify_only")->Arg(256);
BENCHMARK(BM_pieces_sprite)->Name("pipeline/sprite/pelmap_pieces_only")->Arg(256);

// How each grows: the sprite drawn at 64 .. 2048 pixels.
void growth(benchmark::internal::Benchmark* b)
{
    for (int w = 64; w <= 2048; w *= 2)
        b->Arg(w);
    b->Complexity();
}
BENCHMARK(BM_pipeline_sprite)->Name("pipeline_growth/sprite/pelmap")->Apply(growth);
BENCHMARK(BM_simplify_sprite)->Name("pipeline_growth/sprite/pelmap_simplify_only")->Apply(growth);
BENCHMARK(BM_pieces_sprite)->Name("pipeline_growth/sprite/pelmap_pieces_only")->Apply(growth);

// ---- simplification of rings that run beside each other -------------------
//
// Shapes whose rings lie close together over their whole length, each
// simplified whole and, as the anchor, ring by ring (the mask of one ring
// alone), side by side: the cost of keeping the rings apart must stay a
// small factor of simplifying them alone.  range(0) the shape, range(1) its
// size, range(2) which part (0 all, 1 and up one part alone); epsilon 1.5,
// connectivity 8, except the checkerboard at 2.

// Pixel (x, y) of shape `shape`, part `part`.
bool trouble_pixel(int shape, int part, int x, int y)
{
    switch (shape) {
    case 0: { // diagonal ground and a 20-px diagonal band 40 px above it
        const bool ground = y >= x + 60, band = x <= y && y < x + 20;
        return part == 0 ? ground || band : part == 1 ? ground : band;
    }
    case 1:   // 1-px diagonal lines 4 rows apart, n long; part k: line k alone
    case 2: { // shape 1 has 2 lines, shape 2 has 16
        const int lines = shape == 1 ? 2 : 16;
        const int d = y - x;
        if (d < 0 || d % 4 != 0 || d / 4 >= lines)
            return false;
        return part == 0 || d / 4 == part - 1;
    }
    default: // a checkerboard
        return ((x + y) & 1) == 0;
    }
}

const pelmap_t* trouble_mask(int shape, int n, int part)
{
    static std::vector<std::pair<std::vector<int>, mask_ptr>> cache;
    const std::vector<int> key{shape, n, part};
    for (auto& [k, m] : cache)
        if (k == key)
            return m.get();
    const int h = shape == 0 ? n : shape == 1 ? n + 8 : shape == 2 ? n + 64 : n;
    cache.emplace_back(
        key, bench::make(n, h, [&](int x, int y) { return trouble_pixel(shape, part, x, y); }));
    return cache.back().second.get();
}

// Times the simplification of m's outline (connectivity 8) at eps.
void simplify_loop(benchmark::State& state, const pelmap_t* m, double eps)
{
    pelmap_polygons_t* p = pelmap_outline(m, 8);
    require(p != nullptr, "outline");
    int vertices = 0;
    for (auto _ : state) {
        pelmap_polygons_t* s = pelmap_simplify(p, eps, 0);
        require(s != nullptr, "simplify");
        vertices = s->vertex_count;
        benchmark::DoNotOptimize(s->xy);
        pelmap_polygons_free(s);
    }
    state.counters["outline_vertices"] = p->vertex_count;
    state.counters["polygon_vertices"] = vertices;
    state.SetLabel(pelmap_implementation());
    pelmap_polygons_free(p);
}

void BM_simplify_trouble(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    simplify_loop(
        state,
        trouble_mask(shape, static_cast<int>(state.range(1)), static_cast<int>(state.range(2))),
        shape == 3 ? 2.0 : 1.5);
}
// The checkerboard's anchor: its outline.
void BM_outline_trouble(benchmark::State& state)
{
    const pelmap_t* m =
        trouble_mask(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
    for (auto _ : state) {
        pelmap_polygons_t* p = pelmap_outline(m, 8);
        require(p != nullptr, "outline");
        benchmark::DoNotOptimize(p->xy);
        pelmap_polygons_free(p);
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_simplify_trouble)
    ->Name("simplify_beside/two_diagonal_rings")
    ->ArgsProduct({{0}, {256, 512, 1024, 2048}, {0, 1, 2}});
BENCHMARK(BM_simplify_trouble)
    ->Name("simplify_beside/two_diagonal_lines")
    ->ArgsProduct({{1}, {2048}, {0, 1, 2}});
BENCHMARK(BM_simplify_trouble)
    ->Name("simplify_beside/sixteen_diagonal_lines")
    ->ArgsProduct({{2}, {2048}, {0, 1}});
BENCHMARK(BM_simplify_trouble)
    ->Name("simplify_beside/checkerboard")
    ->ArgsProduct({{3}, {128, 256, 512, 1024}, {0}});
BENCHMARK(BM_outline_trouble)
    ->Name("simplify_beside/checkerboard_outline")
    ->ArgsProduct({{3}, {128, 256, 512, 1024}});

// ---- the contour finder, on the same pixels as an 8-bit image ---------------

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
// Contours alone (range(2) 0) or followed by approxPolyDP at 1.5 (1).
void BM_contours_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat img = bench::image_of(outline_input(state));
    const bool approximate = state.range(2) != 0;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<cv::Point> approx;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        if (approximate)
            for (const auto& c : contours) {
                cv::approxPolyDP(c, approx, 1.5, true);
                benchmark::DoNotOptimize(approx.data());
            }
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_contours_opencv)->Name("outline/terrain_1024/opencv")->Args({0, 0, 0});
BENCHMARK(BM_contours_opencv)->Name("outline/sprite/opencv")->Args({1, 256, 0});
BENCHMARK(BM_contours_opencv)->Name("pipeline/sprite/opencv")->Args({1, 256, 1});

// ---- simplification alone against approxPolyDP, on sprites ----------------
//
// The README's sprite (range(0) 0) and real game sprites scaled to 256 x 256
// (1 and up), simplified at 1.5 from their outline, against approxPolyDP at
// 1.5 over the contours of the same pixels (found once, outside the loop).
const char* const game_sprites[] = {
    "/usr/share/games/pingus/data/images/groundpieces/ground/crystal/diagcrystal.png",
    "/usr/share/games/teeworlds/data/deadtee.png",
    "/usr/share/games/frozen-bubble/gfx/compressor_main.png",
};

const pelmap_t* sprite_case(int k)
{
    if (k == 0)
        return sprite_of(256);
#  if defined(PELMAP_BENCH_PNG)
    static std::vector<mask_ptr> cache(std::size(game_sprites));
    mask_ptr& m = cache[static_cast<std::size_t>(k - 1)];
    if (!m)
        m = bench::game_sprite(game_sprites[k - 1], 256, 256);
    return m.get();
#  else
    return nullptr;
#  endif
}

// The case's sprite, or null with the case skipped when it is not
// installed.
const pelmap_t* sprite_case_or_skip(benchmark::State& state)
{
    const pelmap_t* m = sprite_case(static_cast<int>(state.range(0)));
    if (!m)
        state.SkipWithError("sprite not installed");
    return m;
}

void BM_simplify_sprite_case(benchmark::State& state)
{
    const pelmap_t* m = sprite_case_or_skip(state);
    if (!m)
        return;
    simplify_loop(state, m, 1.5);
}

void BM_approx_sprite_case(benchmark::State& state)
{
    cv::setNumThreads(1);
    const pelmap_t* m = sprite_case_or_skip(state);
    if (!m)
        return;
    const cv::Mat img = bench::image_of(m);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Point> approx;
    std::size_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        for (const auto& c : contours) {
            cv::approxPolyDP(c, approx, 1.5, true);
            vertices += approx.size();
            benchmark::DoNotOptimize(approx.data());
        }
    }
    state.counters["polygon_vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_simplify_sprite_case)->Name("simplify_sprites/pelmap")->DenseRange(0, 3);
BENCHMARK(BM_approx_sprite_case)->Name("simplify_sprites/opencv_approxPolyDP")->DenseRange(0, 3);

// The outline alone on the same sprites, against the contour finder alone.
void BM_outline_sprite_case(benchmark::State& state)
{
    const pelmap_t* m = sprite_case_or_skip(state);
    if (!m)
        return;
    int vertices = 0;
    for (auto _ : state) {
        pelmap_polygons_t* p = pelmap_outline(m, 8);
        require(p != nullptr, "outline");
        vertices = p->vertex_count;
        benchmark::DoNotOptimize(p->xy);
        pelmap_polygons_free(p);
    }
    state.counters["vertices"] = vertices;
    state.SetLabel(pelmap_implementation());
}

void BM_contours_sprite_case(benchmark::State& state)
{
    cv::setNumThreads(1);
    const pelmap_t* m = sprite_case_or_skip(state);
    if (!m)
        return;
    const cv::Mat img = bench::image_of(m);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_outline_sprite_case)->Name("outline_sprites/pelmap")->DenseRange(0, 3);
BENCHMARK(BM_contours_sprite_case)->Name("outline_sprites/opencv_findContours")->DenseRange(0, 3);
#endif

} // namespace
