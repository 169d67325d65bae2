// The polygon pipeline a physics engine is fed from (outline at
// connectivity 8, simplify at 1.5, convex pieces of at most 8 vertices)
// against OpenCV's findContours (RETR_CCOMP, CHAIN_APPROX_SIMPLE) and
// approxPolyDP at 1.5, one thread, on a prepared 8-bit image, in the same
// run: the README's sprite, real game sprites scaled to 256 x 256 and the
// shapes outlines trip on.  The pieces' own share is timed alone beside it,
// with counters for what they look like to an engine.
//
// pieces_quality/... runs the pieces once over a sample of the installed
// game art at epsilon 0 and 2 and reports what an engine cares about as
// counters: pieces, pieces narrower than one pixel (all, and those where
// the region itself is a pixel wide or more), the thinnest piece's width,
// the bound of reflex vertices plus one per component and the components
// cut into more pieces than their own bound (all at max_vertices 8 and,
// for the bound, without a vertex limit).
#include "bench_support.h"
#include "game_art.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
#  include "opencv_image.h"

#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::mask_ptr;
using bench::require;

// The trouble shapes, drawn by rule.
mask_ptr trouble(int which)
{
    switch (which) {
    case 0: // a stray pixel beside a large area
        return bench::make(256, 256, [](int x, int y) {
            return (x >= 16 && x < 200 && y >= 16 && y < 240) || (x == 204 && y == 100);
        });
    case 1: // one-pixel lines: horizontal, vertical, diagonal
        return bench::make(256, 256, [](int x, int y) {
            return (y == 20 && x >= 10 && x < 240) || (x == 20 && y >= 30 && y < 250) ||
                   (x == y && x >= 40 && x < 250);
        });
    case 2: // a ring
        return bench::make(256, 256, [](int x, int y) {
            const int r = (x - 128) * (x - 128) + (y - 128) * (y - 128);
            return r <= 110 * 110 && r >= 80 * 80;
        });
    case 3: // blobs touching at a corner
        return bench::make(256, 256, [](int x, int y) {
            return (x < 128 && y < 128 && (x - 64) * (x - 64) + (y - 64) * (y - 64) < 4100) ||
                   (x >= 128 && y >= 128 && (x - 191) * (x - 191) + (y - 191) * (y - 191) < 4100);
        });
    case 4: // a 64 x 64 checkerboard
        return bench::make(64, 64, [](int x, int y) { return (x + y) % 2 == 0; });
    default: // a 40 x 1 row
        return bench::make(48, 8, [](int x, int y) { return y == 4 && x >= 4 && x < 44; });
    }
}

// The shapes: the README's sprite, game sprites by path (scaled to
// 256 x 256), then the trouble shapes.
struct shape {
    const char* name;
    const char* path; // null for a shape drawn here
    int drawn;        // -1 the README's sprite, else trouble(drawn)
};
const shape shapes[] = {
    {"readme_sprite", nullptr, -1},
    {"pingus_bigdune1",
     "/usr/share/games/pingus/data/images/groundpieces/ground/desert/bigdune1.png", 0},
    {"pingus_hammer", "/usr/share/games/pingus/data/images/traps/hammer.png", 0},
    {"teeworlds_grass_doodads", "/usr/share/games/teeworlds/data/mapres/grass_doodads.png", 0},
    {"frozen_bubble_penguin",
     "/usr/share/games/frozen-bubble/gfx/pinguins/anime-shooter_p1_0001.png", 0},
    {"stray_pixel", nullptr, 0},
    {"one_pixel_lines", nullptr, 1},
    {"ring", nullptr, 2},
    {"corner_blobs", nullptr, 3},
    {"checkerboard_64", nullptr, 4},
    {"row_40x1", nullptr, 5},
};

// The shape's mask, or null when its file is not installed.
const pelmap_t* shape_mask(std::size_t i)
{
    static std::vector<mask_ptr> cache(std::size(shapes));
    static std::vector<bool> tried(std::size(shapes));
    if (!tried[i]) {
        tried[i] = true;
        if (shapes[i].path) {
            if (mask_ptr m = bench::load_png(shapes[i].path))
                cache[i].reset(pelmap_scale(m.get(), 256, 256));
        } else {
            cache[i] = shapes[i].drawn < 0 ? bench::readme_sprite(256) : trouble(shapes[i].drawn);
        }
    }
    return cache[i].get();
}

void BM_pipeline(benchmark::State& state)
{
    const pelmap_t* m = shape_mask(static_cast<std::size_t>(state.range(0)));
    if (!m) {
        state.SkipWithError("game art not installed");
        return;
    }
    int pieces = 0;
    for (auto _ : state) {
        pelmap_polygons_t* p = pelmap_outline(m, 8);
        pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
        pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
        require(c != nullptr, "pipeline");
        pieces = c->ring_count;
        benchmark::DoNotOptimize(c->xy);
        pelmap_polygons_free(c);
        pelmap_polygons_free(s);
        pelmap_polygons_free(p);
    }
    state.counters["pieces"] = pieces;
    state.SetLabel(pelmap_implementation());
}

double ring_width(const int* xy, int n);
long long reflex_bound(const pelmap_polygons_t* p);
bool narrow_there(const pelmap_polygons_t* region, const int* xy, int n);
long long components_over_bound(const pelmap_polygons_t* region, const pelmap_polygons_t* pieces);

void BM_pieces(benchmark::State& state)
{
    const pelmap_t* m = shape_mask(static_cast<std::size_t>(state.range(0)));
    if (!m) {
        state.SkipWithError("game art not installed");
        return;
    }
    pelmap_polygons_t* p = pelmap_outline(m, 8);
    pelmap_polygons_t* s = pelmap_simplify(p, 1.5, 0);
    require(s != nullptr, "simplify");
    for (auto _ : state) {
        pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
        require(c != nullptr, "pieces");
        benchmark::DoNotOptimize(c->xy);
        pelmap_polygons_free(c);
    }
    // What the pieces look like, outside the timing.
    pelmap_polygons_t* c = pelmap_convex_pieces(s, 8);
    pelmap_polygons_t* u = pelmap_convex_pieces(s, 1 << 20);
    require(c != nullptr && u != nullptr, "pieces");
    double thinnest = HUGE_VAL;
    int thin = 0, thin_where_wide = 0;
    for (int r = 0; r < c->ring_count; ++r) {
        const int* xy = c->xy + 2 * static_cast<std::size_t>(c->ring_start[r]);
        const int n = c->ring_start[r + 1] - c->ring_start[r];
        const double w = ring_width(xy, n);
        thin += w < 1;
        thin_where_wide += w < 1 && !narrow_there(s, xy, n);
        thinnest = std::min(thinnest, w);
    }
    state.counters["polygon_vertices"] = s->vertex_count;
    state.counters["pieces"] = c->ring_count;
    state.counters["pieces_unlimited"] = u->ring_count;
    state.counters["thin_pieces"] = thin;
    state.counters["thin_where_wide"] = thin_where_wide;
    state.counters["thinnest"] = thinnest;
    state.counters["reflex_bound"] = static_cast<double>(reflex_bound(s));
    state.counters["components_over_bound"] = static_cast<double>(components_over_bound(s, u));
    pelmap_polygons_free(u);
    pelmap_polygons_free(c);
    pelmap_polygons_free(s);
    pelmap_polygons_free(p);
}

#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
void BM_pipeline_opencv(benchmark::State& state)
{
    const pelmap_t* m = shape_mask(static_cast<std::size_t>(state.range(0)));
    if (!m) {
        state.SkipWithError("game art not installed");
        return;
    }
    cv::setNumThreads(1);
    const cv::Mat img = bench::image_of(m);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<cv::Point> approx;
    for (auto _ : state) {
        cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& c : contours) {
            cv::approxPolyDP(c, approx, 1.5, true);
            benchmark::DoNotOptimize(approx.data());
        }
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}
#endif

void register_shapes()
{
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const std::string n = shapes[i].name;
        const auto a = static_cast<long long>(i);
        benchmark::RegisterBenchmark(("pipeline/" + n + "/pelmap").c_str(), BM_pipeline)->Arg(a);
        benchmark::RegisterBenchmark(("pipeline/" + n + "/pelmap_pieces_only").c_str(), BM_pieces)
            ->Arg(a);
#if defined(PELMAP_BENCH_OPENCV_CONTOURS)
        benchmark::RegisterBenchmark(("pipeline/" + n + "/opencv").c_str(), BM_pipeline_opencv)
            ->Arg(a);
#endif
    }
}

// ---- what the pieces look like to an engine ---------------------------------

// The least extent of a convex ring over all directions: for a convex
// polygon it is reached with a side flush, so the least over the sides of
// the farthest vertex from that side's line.
double ring_width(const int* xy, int n)
{
    double best = HUGE_VAL;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const double ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
        const double len = std::sqrt(ex * ex + ey * ey);
        double far = 0;
        for (int k = 0; k < n; ++k) {
            const double d =
                (ex * (xy[2 * k + 1] - xy[2 * i + 1]) - ey * (xy[2 * k] - xy[2 * i])) / len;
            far = std::max(far, d);
        }
        best = std::min(best, far);
    }
    return best;
}

// Reflex corners (right turns; every ring has the region on its left) plus
// one per outer ring.
long long reflex_bound(const pelmap_polygons_t* p)
{
    long long b = 0;
    for (int r = 0; r < p->ring_count; ++r) {
        const int s = p->ring_start[r], n = p->ring_start[r + 1] - s;
        const int* xy = p->xy + 2 * static_cast<std::size_t>(s);
        b += p->ring_kind[r] == PELMAP_RING_OUTER;
        for (int i = 0; i < n; ++i) {
            const int a = (i + n - 1) % n, c = (i + 1) % n;
            const long long cr =
                static_cast<long long>(xy[2 * i] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * i + 1]) -
                static_cast<long long>(xy[2 * i + 1] - xy[2 * a + 1]) * (xy[2 * c] - xy[2 * i]);
            b += cr < 0;
        }
    }
    return b;
}

// Reflex corners of rings [i, e) plus one.
long long component_bound(const pelmap_polygons_t* p, int i, int e)
{
    long long b = 1;
    for (int r = i; r < e; ++r) {
        const int s = p->ring_start[r], n = p->ring_start[r + 1] - s;
        const int* xy = p->xy + 2 * static_cast<std::size_t>(s);
        for (int k = 0; k < n; ++k) {
            const int a = (k + n - 1) % n, c = (k + 1) % n;
            b += static_cast<long long>(xy[2 * k] - xy[2 * a]) * (xy[2 * c + 1] - xy[2 * k + 1]) -
                     static_cast<long long>(xy[2 * k + 1] - xy[2 * a + 1]) *
                         (xy[2 * c] - xy[2 * k]) <
                 0;
        }
    }
    return b;
}

// The components (an outer ring and the holes after it) cut into more
// pieces, without a vertex limit, than their reflex corners plus one.
long long components_over_bound(const pelmap_polygons_t* region, const pelmap_polygons_t* pieces)
{
    std::vector<long long> count(static_cast<std::size_t>(region->ring_count));
    for (int r = 0; r < pieces->ring_count; ++r)
        ++count[static_cast<std::size_t>(pieces->ring_parent[r])];
    long long over = 0;
    for (int i = 0; i < region->ring_count;) {
        int e = i + 1;
        while (e < region->ring_count && region->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        over += count[static_cast<std::size_t>(i)] > component_bound(region, i, e);
        i = e;
    }
    return over;
}

// Whether the region is itself narrower than a pixel where a thin piece
// lies: the chord of the region through the piece's centre, across the
// piece's least extent (normal to the side it lies flush with), is
// shorter than a pixel.  Such a piece is a sharp tip or a thin strip of
// the region, which no cut can make wider.
bool narrow_there(const pelmap_polygons_t* region, const int* xy, int n)
{
    double cx = 0, cy = 0, best = HUGE_VAL, nx = 0, ny = 0;
    for (int i = 0; i < n; ++i) {
        cx += xy[2 * i] / static_cast<double>(n);
        cy += xy[2 * i + 1] / static_cast<double>(n);
        const int j = (i + 1) % n;
        const double ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
        const double len = std::sqrt(ex * ex + ey * ey);
        double far = 0;
        for (int k = 0; k < n; ++k)
            far = std::max(
                far, (ex * (xy[2 * k + 1] - xy[2 * i + 1]) - ey * (xy[2 * k] - xy[2 * i])) / len);
        if (far < best) {
            best = far;
            nx = -ey / len;
            ny = ex / len;
        }
    }
    // The nearest ring crossings of the line c + t (nx, ny) on either side.
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    for (int r = 0; r < region->ring_count; ++r) {
        const int s = region->ring_start[r], m = region->ring_start[r + 1] - s;
        const int* v = region->xy + 2 * static_cast<std::size_t>(s);
        for (int k = 0; k < m; ++k) {
            const int j = (k + 1) % m;
            const double ax = v[2 * k] - cx, ay = v[2 * k + 1] - cy;
            const double bx = v[2 * j] - cx, by = v[2 * j + 1] - cy;
            // Where a + u (b - a) meets the line: cross(d, a + u (b - a)) = 0.
            const double da = nx * ay - ny * ax, db = nx * by - ny * bx;
            if ((da > 0) == (db > 0) || da == db)
                continue;
            const double u = da / (da - db);
            const double t = (ax + u * (bx - ax)) * nx + (ay + u * (by - ay)) * ny;
            if (t < 0)
                lo = std::max(lo, t);
            else
                hi = std::min(hi, t);
        }
    }
    return hi - lo < 1;
}

// A sample of the installed game art: every 40th image with an alpha
// channel, wider or taller ones than 512 scaled to fit 256.
const std::vector<mask_ptr>& game_sample()
{
    static std::vector<mask_ptr> out;
    static bool done = false;
    if (done)
        return out;
    done = true;
    int k = 0;
    for (const std::string& path : bench::game_art_paths()) {
        mask_ptr m = bench::load_png(path);
        if (!m || k++ % 40 != 0)
            continue;
        if (m->w > 512 || m->h > 512) {
            const int s = std::max(m->w, m->h);
            m.reset(
                pelmap_scale(m.get(), std::max(1, m->w * 256 / s), std::max(1, m->h * 256 / s)));
        }
        out.push_back(std::move(m));
    }
    return out;
}

void BM_pieces_quality(benchmark::State& state)
{
    const double epsilon = static_cast<double>(state.range(0));
    const std::vector<mask_ptr>& art = game_sample();
    if (art.empty()) {
        state.SkipWithError("game art not installed");
        return;
    }
    std::vector<pelmap_polygons_t*> polys;
    for (const mask_ptr& m : art) {
        pelmap_polygons_t* p = pelmap_outline(m.get(), 8);
        polys.push_back(epsilon > 0 ? pelmap_simplify(p, epsilon, 0) : p);
        if (epsilon > 0)
            pelmap_polygons_free(p);
    }
    long long pieces = 0, thin = 0, thin_where_wide = 0, bound = 0, unlimited = 0, over = 0,
              components = 0;
    double thinnest = HUGE_VAL;
    for (auto _ : state) {
        pieces = thin = thin_where_wide = bound = unlimited = over = components = 0;
        for (const pelmap_polygons_t* p : polys) {
            pelmap_polygons_t* c = pelmap_convex_pieces(p, 8);
            require(c != nullptr, "pieces");
            pieces += c->ring_count;
            state.PauseTiming();
            for (int r = 0; r < c->ring_count; ++r) {
                const int* xy = c->xy + 2 * static_cast<std::size_t>(c->ring_start[r]);
                const int n = c->ring_start[r + 1] - c->ring_start[r];
                const double w = ring_width(xy, n);
                thin += w < 1;
                thin_where_wide += w < 1 && !narrow_there(p, xy, n);
                thinnest = std::min(thinnest, w);
            }
            bound += reflex_bound(p);
            pelmap_polygons_t* u = pelmap_convex_pieces(p, 1 << 20);
            require(u != nullptr, "pieces");
            unlimited += u->ring_count;
            over += components_over_bound(p, u);
            for (int r = 0; r < p->ring_count; ++r)
                components += p->ring_kind[r] == PELMAP_RING_OUTER;
            pelmap_polygons_free(u);
            state.ResumeTiming();
            pelmap_polygons_free(c);
        }
    }
    for (pelmap_polygons_t* p : polys)
        pelmap_polygons_free(p);
    state.counters["sprites"] = static_cast<double>(art.size());
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["thin_pieces"] = static_cast<double>(thin);
    state.counters["thin_where_wide"] = static_cast<double>(thin_where_wide);
    state.counters["thinnest"] = thinnest;
    state.counters["pieces_unlimited"] = static_cast<double>(unlimited);
    state.counters["reflex_bound"] = static_cast<double>(bound);
    state.counters["components_over_bound"] = static_cast<double>(over);
    state.counters["components"] = static_cast<double>(components);
    state.SetLabel(pelmap_implementation());
}

[[maybe_unused]] const bool registered = [] {
    register_shapes();
    benchmark::RegisterBenchmark("pieces_quality/game_art/epsilon", BM_pieces_quality)
        ->Arg(0)
        ->Arg(2)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
