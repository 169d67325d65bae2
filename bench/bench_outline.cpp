// Outlines, simplified polygons and convex pieces, against OpenCV's contour
// finder (RETR_CCOMP, CHAIN_APPROX_SIMPLE, one thread) on the same pixels
// given to it as a prepared 8-bit image: exact outlines of 1024 x 1024
// terrain, and the whole pipeline (outline, simplify at 1.5, pieces of at
// most 8 vertices) on a 256 x 256 sprite against contours followed by
// approxPolyDP at 1.5.  The pipeline also runs on the sprite drawn at other
// sizes, with the outline's vertex count as a counter, to show how its cost
// grows with the outline's length.
#include "bench_support.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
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

// A sprite: a round body with limbs, a head, an eye, a belly hole, a
// one-pixel antenna and stray pixels, drawn at w x w.
mask_ptr sprite(int w)
{
    mask_ptr m(pelmap_create(w, w));
    const auto ell = [](double x, double y, double cx, double cy, double rx, double ry) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / w;
            bool in = ell(u, v, 0.5, 0.55, 0.26, 0.22) || ell(u, v, 0.5, 0.25, 0.15, 0.14) ||
                      ell(u, v, 0.22, 0.5, 0.06, 0.2) || ell(u, v, 0.78, 0.5, 0.06, 0.2) ||
                      ell(u, v, 0.38, 0.82, 0.07, 0.14) || ell(u, v, 0.62, 0.82, 0.07, 0.14);
            in = in && !ell(u, v, 0.45, 0.22, 0.035, 0.035) && !ell(u, v, 0.5, 0.58, 0.08, 0.05);
            // A one-pixel antenna on the head, and stray pixels by the feet.
            if (x >= w / 2 && x < w / 2 + w / 6 && y == w / 10 - (x - w / 2) / 2 + w / 20)
                in = true;
            if ((x == w / 4 && y == w - 3) || (x == 3 * w / 4 && y == w - 4))
                in = true;
            if (in)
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
        cache[static_cast<std::size_t>(w)] = sprite(w);
    return cache[static_cast<std::size_t>(w)].get();
}

void BM_outline_terrain(benchmark::State& state)
{
    const pelmap_t* m = terrain_1024();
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
BENCHMARK(BM_outline_terrain)->Name("outline/terrain_1024/pelmap");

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
BENCHMARK(BM_pipeline_sprite)->Name("pipeline/sprite/pelmap")->Arg(256);
BENCHMARK(BM_pipeline_sprite)
    ->Name("pipeline_growth/sprite/pelmap")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Complexity();

void BM_simplify_sprite(benchmark::State& state)
{
    pelmap_polygons_t* p = pelmap_outline(sprite_of(256), 8);
    require(p != nullptr, "outline");
    for (auto _ : state) {
        pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
        require(s != nullptr, "simplify");
        benchmark::DoNotOptimize(s->xy);
        pelmap_polygons_free(s);
    }
    pelmap_polygons_free(p);
}
BENCHMARK(BM_simplify_sprite)->Name("pipeline/sprite/pelmap_simplify_only");

void BM_pieces_sprite(benchmark::State& state)
{
    pelmap_polygons_t* p = pelmap_outline(sprite_of(256), 8);
    pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
    require(s != nullptr, "simplify");
    for (auto _ : state) {
        pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
        require(c != nullptr, "pieces");
        benchmark::DoNotOptimize(c->xy);
        pelmap_polygons_free(c);
    }
    pelmap_polygons_free(s);
    pelmap_polygons_free(p);
}
BENCHMARK(BM_pieces_sprite)->Name("pipeline/sprite/pelmap_pieces_only");

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
cv::Mat to_mat(const pelmap_t* m)
{
    cv::Mat r(m->h, m->w, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            r.at<unsigned char>(y, x) = pelmap_getbit(m, x, y) ? 255 : 0;
    return r;
}

void BM_outline_terrain_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat img = to_mat(terrain_1024());
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_outline_terrain_opencv)->Name("outline/terrain_1024/opencv");

void BM_pipeline_sprite_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat img = to_mat(sprite_of(static_cast<int>(state.range(0))));
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<cv::Point> approx;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& c : contours) {
            cv::approxPolyDP(c, approx, 1.5, true);
            benchmark::DoNotOptimize(approx.data());
        }
    }
}
BENCHMARK(BM_pipeline_sprite_opencv)->Name("pipeline/sprite/opencv")->Arg(256);
#endif

// Convex pieces alone on the sprite's polygons at 1.5 drawn at 64 to 2048
// pixels, with the polygons' vertex count as the complexity argument: how
// the cutter's cost grows with its input.
void BM_pieces_growth(benchmark::State& state)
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
BENCHMARK(BM_pieces_growth)
    ->Name("pipeline_growth/sprite/pelmap_pieces_only")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Complexity();

} // namespace

namespace {

// Simplification alone on the sprite drawn at 64 .. 2048 pixels, with the
// outline's vertex count as N: how its cost grows with the outline's
// length.
void BM_simplify_growth(benchmark::State& state)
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
BENCHMARK(BM_simplify_growth)
    ->Name("pipeline_growth/sprite/pelmap_simplify_only")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Complexity();

} // namespace

// The exact outline of the pipeline's sprite alone, and of the terrain at
// connectivity 4, to show the outline's share of the pipeline and that the
// diagonal rule costs nothing extra.
namespace {

void BM_outline_sprite(benchmark::State& state)
{
    const pelmap_t* m = sprite_of(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_outline_sprite)->Name("outline/sprite/pelmap")->Arg(256);

void BM_outline_terrain_4(benchmark::State& state)
{
    const pelmap_t* m = terrain_1024();
    int vertices = 0;
    for (auto _ : state) {
        pelmap_polygons_t* p = pelmap_outline(m, 4);
        require(p != nullptr, "outline");
        vertices = p->vertex_count;
        benchmark::DoNotOptimize(p->xy);
        pelmap_polygons_free(p);
    }
    state.counters["vertices"] = vertices;
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_outline_terrain_4)->Name("outline/terrain_1024/pelmap_connectivity_4");

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
void BM_outline_sprite_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat img = to_mat(sprite_of(static_cast<int>(state.range(0))));
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}
BENCHMARK(BM_outline_sprite_opencv)->Name("outline/sprite/opencv")->Arg(256);
#endif

} // namespace
