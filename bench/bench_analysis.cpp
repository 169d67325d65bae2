// Shape analysis against OpenCV, single-threaded, on the same pixels given
// to it as a prepared 8-bit image (0 or 255; the preparation is not timed):
// components with statistics and the label image on terrain and on noise, dilation and erosion
// by squares and discs, moments, and the convex hull.  Every case checks its
// answer against the other side once before it is timed.  Names are
// <operation>/<input>/<side>, so bench/analysis_ratios.py can pair them.
#include "bench_support.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if PELMAP_BENCH_OPENCV_IMGPROC
#  include "opencv_image.h"

#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::mask_ptr;
using bench::require;

// Smooth value noise in [0, 1): octaves of a random lattice, interpolated.
struct value_noise {
    // Row-major, 257 values to a row. It is declared before n and therefore initialised first,
    // which is why the constructor spells out 257 * 257: n has no value yet at that point. The two
    // must be kept equal.
    std::vector<float> lattice;
    int n = 257;
    explicit value_noise(std::uint64_t seed) : lattice(static_cast<std::size_t>(257 * 257))
    {
        // The standard fixes the output of this engine for a given seed, so the same seed gives
        // the same lattice, and the same test picture, on any platform.
        std::mt19937_64 rng(seed);
        // Sixteen random bits divided by 65536 fit a float exactly, so the largest value is
        // 65535/65536 and 1 is not reached.
        for (float& v : lattice)
            v = static_cast<float>(rng() % 65536) / 65536.0f;
    }
    // Bilinear interpolation between the four lattice points around (x, y). Coordinates must not
    // be negative: the cast truncates towards zero and % keeps the sign, so the index would fall
    // outside the lattice.
    float at(float x, float y) const
    {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
        // Indices wrap, so the right and bottom neighbours of the last lattice point exist and the
        // noise repeats every 257 cells.
        auto l = [&](int a, int b) {
            return lattice[static_cast<std::size_t>((b % n) * n + a % n)];
        };
        // Blends along x on the two lattice rows first, then between the rows along y. At x = 2.25
        // the result lies a quarter of the way from column 2 to column 3.
        const float top = l(ix, iy) + (l(ix + 1, iy) - l(ix, iy)) * fx;
        const float bot = l(ix, iy + 1) + (l(ix + 1, iy + 1) - l(ix, iy + 1)) * fx;
        return top + (bot - top) * fy;
    }
    float octaves(float x, float y) const
    {
        float sum = 0, weight = 0.5f, total = 0;
        // Each step doubles the frequency and halves the weight. The five weights, 0.5 down to
        // 0.03125, sum to 0.96875, and dividing by that total brings the result back to the range
        // of a single layer.
        for (int o = 0; o < 5; ++o, x *= 2, y *= 2, weight *= 0.5f) {
            sum += weight * at(x, y);
            total += weight;
        }
        return sum / total;
    }
};

// Terrain as a game has it after a while: ground under a rolling surface,
// caves through it, islands floating above, and craters blown into it.
mask_ptr terrain(int w, int h)
{
    mask_ptr m(pelmap_create(w, h));
    const value_noise ground(1), caves(2);
    // Stretches 8 lattice cells over the width, so at 2048 pixels the coarsest features are 256
    // pixels across. The same factor serves x and y, which keeps the features equally wide and
    // high. The finest octave reaches 8 * 16 = 128 cells for a square mask, short of the wrap at
    // 257.
    const float s = 8.0f / static_cast<float>(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The second coordinate is held at 1.5, so the surface depends on x alone and a column
            // has a single ground level, between 0.35 and 0.65 of the height.
            const float surface = 0.35f + 0.3f * ground.octaves(static_cast<float>(x) * s, 1.5f);
            const float fy = static_cast<float>(y) / static_cast<float>(h);
            const float c = caves.octaves(static_cast<float>(x) * s, static_cast<float>(y) * s);
            // One cave field serves both sides of the surface with different thresholds. Below it
            // most values count as solid and the low ones become caves; above it just the peaks
            // remain, as islands.
            const bool solid = fy > surface ? c > 0.36f : c > 0.66f;
            if (solid)
                pelmap_setbit(m.get(), x, y);
        }
    // The craters come last, since they cut through ground and islands alike. Their number and
    // size follow the width: 2048 gives 128 craters of radius 3 to 35, 1024 gives 64 of radius 3
    // to 19.
    std::mt19937_64 rng(3);
    for (int i = 0; i < w / 16; ++i) {
        const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
        const int r = 3 + static_cast<int>(rng() % (w / 64 + 1));
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    pelmap_clearbit(m.get(), x, y);
    }
    return m;
}

mask_ptr noise(int w, int h)
{
    mask_ptr m(pelmap_create(w, h));
    // One draw per pixel, of which the lowest bit is used, so about half the pixels are set with
    // no structure: the opposite extreme to terrain.
    std::mt19937_64 rng(4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng() & 1)
                pelmap_setbit(m.get(), x, y);
    return m;
}

const pelmap_t* input(const std::string& name)
{
    // The first call builds all three masks, whichever is asked for. Callers fetch their input
    // before the timed loop, so this cost stays out of the results. The masks live until exit and
    // the returned pointer is borrowed.
    static mask_ptr t2048 = terrain(2048, 2048), n2048 = noise(2048, 2048),
                    t1024 = terrain(1024, 1024);
    if (name == "terrain2048")
        return t2048.get();
    if (name == "noise2048")
        return n2048.get();
    // Any name other than the two above ends up here, so a misspelt one silently selects the 1024
    // terrain.
    return t1024.get();
}

void label(benchmark::State& state, const pelmap_t* m)
{
    state.SetLabel(pelmap_implementation());
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(m->w) * m->h,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// ---- pelmap --------------------------------------------------------------

// With the label image, as OpenCV's connectedComponentsWithStats always
// writes it: the like-for-like case.
void BM_components(benchmark::State& state, std::string in)
{
    const pelmap_t* m = input(in);
    // Room for half the pixels plus one. With 8-connectivity a 2 x 2 block can hold pixels of one
    // component at most, so a 2048 x 2048 mask has no more than 1048576 components, against
    // 2097153 entries here.
    std::vector<pelmap_component_t> stats(static_cast<std::size_t>(m->w) * m->h / 2 + 1);
    std::vector<std::uint32_t> labels(static_cast<std::size_t>(m->w) * m->h);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            pelmap_components(m, 8, stats.data(), stats.size(), labels.data(), labels.size()));
    label(state, m);
}

// Statistics alone, no label image: no anchor, OpenCV has no such call.
void BM_components_stats(benchmark::State& state, std::string in)
{
    const pelmap_t* m = input(in);
    std::vector<pelmap_component_t> stats(static_cast<std::size_t>(m->w) * m->h / 2 + 1);
    // The same call as in BM_components apart from the null label buffer, so the gap between the
    // two results is the price of the label image.
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_components(m, 8, stats.data(), stats.size(), nullptr, 0));
    label(state, m);
}

void BM_morph(benchmark::State& state, bool erode, int element, int r)
{
    const pelmap_t* m = input("terrain1024");
    for (auto _ : state) {
        // The library returns a new mask per call, so allocation and release are part of the
        // measured time.
        pelmap_t* out = erode ? pelmap_erode(m, r, element) : pelmap_dilate(m, r, element);
        benchmark::DoNotOptimize(out);
        pelmap_free(out);
    }
    label(state, m);
}

void BM_moments(benchmark::State& state, std::string in)
{
    const pelmap_t* m = input(in);
    pelmap_moments_t mo;
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_moments(m, &mo));
    label(state, m);
}

// No anchor: the hull of the pixel squares has no like in OpenCV, whose
// hull is of points.
void BM_hull(benchmark::State& state, std::string in)
{
    const pelmap_t* m = input(in);
    // Corners of pixel squares lie on the h + 1 horizontal grid lines, and a convex outline has at
    // most two vertices on any one line. That makes 2 * (h + 1) points of two ints: 4098 points
    // for a height of 2048. The call takes its capacity in points, hence the division by 2.
    std::vector<int> xy(2 * (static_cast<std::size_t>(m->h) + 1) * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_convex_hull(m, xy.data(), xy.size() / 2));
    label(state, m);
}

#if PELMAP_BENCH_OPENCV_IMGPROC
// ---- OpenCV --------------------------------------------------------------

const cv::Mat& image(const std::string& name)
{
    // Converted once from the same masks that the library side reads, so both sides see identical
    // pixels and the conversion is not timed.
    static cv::Mat t2048 = bench::image_of(input("terrain2048")),
                   n2048 = bench::image_of(input("noise2048")),
                   t1024 = bench::image_of(input("terrain1024"));
    if (name == "terrain2048")
        return t2048;
    if (name == "noise2048")
        return n2048;
    return t1024;
}

void BM_components_cv(benchmark::State& state, std::string in)
{
    // OpenCV may spread work over several threads; one is set to keep the comparison
    // single-threaded.
    cv::setNumThreads(1);
    const cv::Mat& img = image(in);
    cv::Mat labels, stats, centroids;
    const pelmap_t* m = input(in);
    std::vector<std::uint32_t> mine(static_cast<std::size_t>(m->w) * m->h);
    const long long n = pelmap_components(m, 8, nullptr, 0, mine.data(), mine.size());
    // OpenCV counts the background as a component, label 0, so its result is one higher. This
    // check also has to precede the label comparison: it confines OpenCV's labels to 0 to n, the
    // range of the tables below.
    require(cv::connectedComponentsWithStats(img, labels, stats, centroids, 8, CV_32S) == n + 1,
            "component count");
    // The same partition of the pixels, whatever the numbering: each label
    // of one side goes with exactly one of the other.
    std::vector<std::uint32_t> to(static_cast<std::size_t>(n) + 1, 0xffffffffu),
        from(static_cast<std::size_t>(n) + 1, 0xffffffffu);
    const std::uint32_t* theirs = labels.ptr<std::uint32_t>();
    // The label image is walked through one flat pointer, which is valid only when its rows follow
    // each other without gaps.
    bool same = labels.isContinuous();
    // The mapping is tested both ways, with 0xffffffff for a label not met yet. If label 1 here
    // first meets their 2, to[1] becomes 2 and from[2] becomes 1. A later pixel with 1 and 3 fails
    // on to[1], which catches a split; one with 5 and 2 fails on from[2], which catches a merge.
    for (std::size_t i = 0; same && i < mine.size(); ++i) {
        std::uint32_t& a = to[mine[i]];
        std::uint32_t& b = from[theirs[i]];
        same = (a == 0xffffffffu || a == theirs[i]) && (b == 0xffffffffu || b == mine[i]);
        a = theirs[i];
        b = mine[i];
    }
    require(same, "label image");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cv::connectedComponentsWithStats(img, labels, stats, centroids, 8, CV_32S));
    label(state, input(in));
}

cv::Mat element_of(int element, int r)
{
    cv::Mat k(2 * r + 1, 2 * r + 1, CV_8UC1, cv::Scalar(0));
    // The kernel is centred on (r, r). The disc takes offsets up to and including distance r:
    // radius 1 gives a plus of 5 cells, radius 4 gives 49 of the square's 81. The library must use
    // the same rule for the pixel comparison in BM_morph_cv to hold.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (element == PELMAP_ELEMENT_SQUARE || dx * dx + dy * dy <= r * r)
                k.at<unsigned char>(dy + r, dx + r) = 1;
    return k;
}

void BM_morph_cv(benchmark::State& state, bool erode, int element, int r)
{
    cv::setNumThreads(1);
    const cv::Mat& img = image("terrain1024");
    const cv::Mat k = element_of(element, r);
    // Kept outside the lambda so that OpenCV reuses the buffer after the first run; its timed
    // calls do not allocate the output image.
    cv::Mat out;
    // Outside pixels are clear for both operations.
    auto run = [&] {
        // The border value has to be given: by default OpenCV's erosion treats the outside as not
        // eroding, which would leave pixels along the edges that the library removes.
        if (erode)
            cv::erode(img, out, k, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        else
            cv::dilate(img, out, k, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    };
    run();
    mask_ptr mine(erode ? pelmap_erode(input("terrain1024"), r, element)
                        : pelmap_dilate(input("terrain1024"), r, element));
    // Sizes are compared first, because comparing images of different sizes throws instead of
    // yielding a difference.
    require(bench::image_of(mine.get()).size() == out.size() &&
                cv::countNonZero(bench::image_of(mine.get()) != out) == 0,
            "morphology pixels");
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data);
    }
    label(state, input("terrain1024"));
}

void BM_moments_cv(benchmark::State& state, std::string in)
{
    cv::setNumThreads(1);
    const cv::Mat& img = image(in);
    pelmap_moments_t mine;
    pelmap_moments(input(in), &mine);
    // The second argument makes nonzero pixels count as 1. Without it the 255 of the image would
    // scale the moments, and m00 would not be the pixel count.
    cv::Moments mo = cv::moments(img, true);
    require(static_cast<long long>(mo.m00) == mine.count, "moment count");
    // Both sides round in floating point, so a relative error of one in a million is accepted. The
    // added 1 keeps the test meaningful when the moment is near zero.
    require(std::fabs(mo.mu20 - mine.mu20) <= 1e-6 * std::fabs(mine.mu20) + 1, "mu20");
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::moments(img, true));
    label(state, input(in));
}
#endif

// The lambda runs while static objects are initialised, so the cases are registered before main
// starts. Nothing reads the variable; it exists to trigger the call. No masks are built here,
// since the inputs are created on first use.
[[maybe_unused]] const bool registered = [] {
    for (const char* in : {"terrain2048", "noise2048"}) {
        benchmark::RegisterBenchmark((std::string("components/") + in + "/pelmap").c_str(),
                                     BM_components, std::string(in));
        benchmark::RegisterBenchmark((std::string("components_stats/") + in + "/pelmap").c_str(),
                                     BM_components_stats, std::string(in));
#if PELMAP_BENCH_OPENCV_IMGPROC
        benchmark::RegisterBenchmark((std::string("components/") + in + "/opencv").c_str(),
                                     BM_components_cv, std::string(in));
#endif
    }
    for (bool erode : {false, true})
        for (int element : {PELMAP_ELEMENT_SQUARE, PELMAP_ELEMENT_DISC})
            for (int r : {1, 4, 16}) {
                // The name is shared up to the side, as in "erode/disc_r4_terrain1024/", so the
                // two results of a pair differ just in the last part.
                const std::string name = std::string(erode ? "erode" : "dilate") + "/" +
                                         (element == PELMAP_ELEMENT_DISC ? "disc" : "square") +
                                         "_r" + std::to_string(r) + "_terrain1024/";
                benchmark::RegisterBenchmark((name + "pelmap").c_str(), BM_morph, erode, element,
                                             r);
#if PELMAP_BENCH_OPENCV_IMGPROC
                benchmark::RegisterBenchmark((name + "opencv").c_str(), BM_morph_cv, erode, element,
                                             r);
#endif
            }
    benchmark::RegisterBenchmark("moments/terrain2048/pelmap", BM_moments,
                                 std::string("terrain2048"));
    benchmark::RegisterBenchmark("moments/noise2048/pelmap", BM_moments, std::string("noise2048"));
    benchmark::RegisterBenchmark("hull/terrain2048/pelmap", BM_hull, std::string("terrain2048"));
    benchmark::RegisterBenchmark("hull/noise2048/pelmap", BM_hull, std::string("noise2048"));
#if PELMAP_BENCH_OPENCV_IMGPROC
    benchmark::RegisterBenchmark("moments/terrain2048/opencv", BM_moments_cv,
                                 std::string("terrain2048"));
    benchmark::RegisterBenchmark("moments/noise2048/opencv", BM_moments_cv,
                                 std::string("noise2048"));
#endif
    return true;
}();

} // namespace
