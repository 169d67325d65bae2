// Turning and rotating masks, beside what a user might do instead: OpenCV's
// rotate and warpAffine (nearest neighbour) on the same pixels as a prepared
// 8-bit image, single-threaded, when OpenCV's imgproc is found, and a naive
// loop that computes the library's fixed-point formula for every pixel
// with getbit and setbit.  Each case checks its answer once before it is
// timed.  bench/rotate_ratios.py prints the ratios.
#include "bench_support.h"
#include "internal/dispatch.h"
#include "internal/fixed.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#if PELMAP_BENCH_OPENCV_IMGPROC
#  include "opencv_image.h"

#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::mask_ptr;
using bench::require;

bool same(const pelmap_t* a, const pelmap_t* b)
{
    return a->w == b->w && a->h == b->h &&
           std::memcmp(a->bits, b->bits,
                       static_cast<std::size_t>((a->w - 1) / 32 + 1) *
                           static_cast<std::size_t>(a->h) * sizeof(std::uint32_t)) == 0;
}

// A large random mask, and a sprite: a disc with a hole and a few notches.
const pelmap_t* big()
{
    static mask_ptr m = [] {
        mask_ptr r(pelmap_create(1024, 1024));
        std::mt19937 rng(7);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
                if (rng() & 1)
                    pelmap_setbit(r.get(), x, y);
        return r;
    }();
    return m.get();
}

// The sprite of the goal; a solid disc (large uniform areas, the best case
// for the coarse map) and random pixels (the worst) beside it.
enum class shape { sprite, disc, random };

const pelmap_t* sprite(shape k = shape::sprite)
{
    static mask_ptr m[3];
    mask_ptr& r = m[static_cast<int>(k)];
    if (!r) {
        r.reset(pelmap_create(256, 256));
        std::mt19937 rng(11);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int dx = x - 128, dy = y - 128, d2 = dx * dx + dy * dy;
                bool set = d2 < 127 * 127;
                if (k == shape::random)
                    set = (rng() & 1) != 0;
                else if (k == shape::sprite)
                    set = set && d2 > 30 * 30 && (x / 16 + y / 16) % 5 != 0;
                if (set)
                    pelmap_setbit(r.get(), x, y);
            }
    }
    return r.get();
}

constexpr int sprite_angle = 30000; // millidegrees

void BM_quarter(benchmark::State& state)
{
    const int turns = static_cast<int>(state.range(0));
    for (auto _ : state) {
        mask_ptr r(pelmap_rotate_quarter(big(), turns));
        benchmark::DoNotOptimize(r->bits[0]);
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_quarter)->Name("rotate/quarter_1024/pelmap")->Arg(1)->Arg(2)->Arg(3);

void BM_transpose(benchmark::State& state)
{
    for (auto _ : state) {
        mask_ptr r(pelmap_transpose(big()));
        benchmark::DoNotOptimize(r->bits[0]);
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_transpose)->Name("rotate/transpose_1024/pelmap");

void BM_sprite(benchmark::State& state)
{
    const pelmap_t* m = sprite(static_cast<shape>(state.range(0)));
    for (auto _ : state) {
        int x, y;
        mask_ptr r(pelmap_rotate(m, sprite_angle, &x, &y));
        benchmark::DoNotOptimize(r->bits[0]);
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_sprite)->Name("rotate/sprite_256_30deg/pelmap")->Arg(0);
BENCHMARK(BM_sprite)->Name("rotate/disc_256_30deg/pelmap")->Arg(1);
BENCHMARK(BM_sprite)->Name("rotate/random_256_30deg/pelmap")->Arg(2);

// The goal's sprite on every processor path this machine runs, the path in
// the label (the cases above run the automatic choice).
void BM_sprite_path(benchmark::State& state)
{
    const pelmap::detail::kernel_list paths = pelmap::detail::available_kernels();
    if (state.range(0) >= paths.count) {
        state.SkipWithError("this processor has fewer paths");
        return;
    }
    const pelmap::detail::kernel_table* path = paths.table[state.range(0)];
    pelmap::detail::use_kernels(path);
    for (auto _ : state) {
        int x, y;
        mask_ptr r(pelmap_rotate(sprite(), sprite_angle, &x, &y));
        benchmark::DoNotOptimize(r->bits[0]);
    }
    pelmap::detail::use_kernels(nullptr);
    state.SetLabel(path->name);
}
BENCHMARK(BM_sprite_path)->Name("rotate/sprite_256_30deg/path")->DenseRange(0, 3);

// Steeper than a window of rows serves: the samples are gathered.
void BM_sprite_steep(benchmark::State& state)
{
    for (auto _ : state) {
        int x, y;
        mask_ptr r(pelmap_rotate(sprite(), 60000, &x, &y));
        benchmark::DoNotOptimize(r->bits[0]);
    }
    state.SetLabel(pelmap_implementation());
}
BENCHMARK(BM_sprite_steep)->Name("rotate/sprite_256_60deg/pelmap");

// The documented formula, pixel by pixel, every pixel of the result.
pelmap_t* naive_rotate(const pelmap_t* m, int millidegrees)
{
    const auto t = pelmap::detail::sin_cos_of(millidegrees);
    int x0, y0;
    mask_ptr shape(pelmap_rotate(m, millidegrees, &x0, &y0)); // for the size only
    const int W = shape->w, H = shape->h;
    shape.reset();
    pelmap_t* r = pelmap_create(W, H);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const std::int64_t a = 2 * i + 1 - W, b = 2 * j + 1 - H;
            const std::int64_t u = ((std::int64_t{m->w} << 28) + t.c * a + t.s * b) >> 29;
            const std::int64_t v = ((std::int64_t{m->h} << 28) - t.s * a + t.c * b) >> 29;
            if (u >= 0 && v >= 0 && u < m->w && v < m->h &&
                pelmap_getbit(m, static_cast<int>(u), static_cast<int>(v)))
                pelmap_setbit(r, i, j);
        }
    return r;
}

void BM_sprite_naive(benchmark::State& state)
{
    const pelmap_t* m = sprite(static_cast<shape>(state.range(0)));
    {
        int x, y;
        mask_ptr want(pelmap_rotate(m, sprite_angle, &x, &y));
        mask_ptr got(naive_rotate(m, sprite_angle));
        require(same(got.get(), want.get()), "naive rotation");
    }
    for (auto _ : state) {
        mask_ptr r(naive_rotate(m, sprite_angle));
        benchmark::DoNotOptimize(r->bits[0]);
    }
}
BENCHMARK(BM_sprite_naive)->Name("rotate/sprite_256_30deg/naive")->Arg(0);
BENCHMARK(BM_sprite_naive)->Name("rotate/disc_256_30deg/naive")->Arg(1);
BENCHMARK(BM_sprite_naive)->Name("rotate/random_256_30deg/naive")->Arg(2);

void BM_sprite_steep_naive(benchmark::State& state)
{
    {
        int x, y;
        mask_ptr want(pelmap_rotate(sprite(), 60000, &x, &y));
        mask_ptr got(naive_rotate(sprite(), 60000));
        require(same(got.get(), want.get()), "naive rotation at 60 degrees");
    }
    for (auto _ : state) {
        mask_ptr r(naive_rotate(sprite(), 60000));
        benchmark::DoNotOptimize(r->bits[0]);
    }
}
BENCHMARK(BM_sprite_steep_naive)->Name("rotate/sprite_256_60deg/naive");

#if PELMAP_BENCH_OPENCV_IMGPROC

bool same_pixels(const cv::Mat& a, const pelmap_t* m)
{
    if (a.rows != m->h || a.cols != m->w)
        return false;
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            if ((a.at<unsigned char>(y, x) != 0) != (pelmap_getbit(m, x, y) != 0))
                return false;
    return true;
}

void BM_quarter_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int turns = static_cast<int>(state.range(0));
    const int code = turns == 1   ? cv::ROTATE_90_CLOCKWISE
                     : turns == 2 ? cv::ROTATE_180
                                  : cv::ROTATE_90_COUNTERCLOCKWISE;
    const cv::Mat src = bench::image_of(big());
    cv::Mat dst;
    cv::rotate(src, dst, code);
    mask_ptr want(pelmap_rotate_quarter(big(), turns));
    require(same_pixels(dst, want.get()), "cv::rotate");
    for (auto _ : state) {
        cv::Mat out;
        cv::rotate(src, out, code);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_quarter_opencv)->Name("rotate/quarter_1024/opencv")->Arg(1)->Arg(2)->Arg(3);

void BM_sprite_opencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat src = bench::image_of(sprite());
    // The same inverse map and result size as the library's.
    int x0, y0;
    mask_ptr want(pelmap_rotate(sprite(), sprite_angle, &x0, &y0));
    const auto t = pelmap::detail::sin_cos_of(sprite_angle);
    const double c = t.c / 268435456.0, s = t.s / 268435456.0;
    const double px = x0 + 0.5, py = y0 + 0.5; // centre of result pixel (0, 0)
    const double cx = sprite()->w / 2.0, cy = sprite()->h / 2.0;
    // source = centre + R(-a) (p - centre), in pixel-centre coordinates.
    const double ox = cx + c * (px - cx) + s * (py - cy) - 0.5;
    const double oy = cy - s * (px - cx) + c * (py - cy) - 0.5;
    const cv::Mat map = (cv::Mat_<double>(2, 3) << c, s, ox, -s, c, oy);
    const cv::Size size(want->w, want->h);
    cv::Mat dst;
    cv::warpAffine(src, dst, map, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
    // Its own rounding moves pixels on exact edges; the counts stay close.
    require(std::abs(cv::countNonZero(dst) - pelmap_count(want.get())) <
                pelmap_count(want.get()) / 50,
            "cv::warpAffine");
    for (auto _ : state) {
        cv::Mat out;
        cv::warpAffine(src, out, map, size, cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_sprite_opencv)->Name("rotate/sprite_256_30deg/opencv")->Arg(0);

#endif

} // namespace
