// Real game sprites against each other: the animation frames of Debian's
// pingus-data (every frame its sprite files cut from their sheets, alpha
// above half taken as set), queried in pairs at placements whose rectangles
// meet, as a game asks after its box test.  The same queries go to the
// library and to the naive byte-per-pixel loops (naive.cpp, built -O2).
//   sprites/area/pelmap, sprites/area/naive        the common pixels
//   sprites/overlap/pelmap, sprites/overlap/naive  whether there is one
//   sprites/area/bound        the bound kernel (bound_kernel.cpp) on the
//                             queries' word pairs, no placement logic
//   sprites/*/pelmap_PATH     the same with one processor path forced
//   sprites/*/pelmap_trimmed  the same queries on each frame cut once to
//                             the rectangle of its set pixels (what a game
//                             can prepare per sprite), offsets moved to suit
// Without the game's folder or libpng the cases are not registered; a
// folder whose frames cannot be read skips them.
#include "baselines.h"
#include "bench_support.h"
#include "internal/dispatch.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#if PELMAP_BENCH_PNG
#  include <png.h>

#  include <algorithm>
#  include <cstdint>
#  include <cstdio>
#  include <cstring>
#  include <filesystem>
#  include <fstream>
#  include <sstream>
#  include <string>
#  include <vector>

namespace {

using bench::mask_ptr;
using bench::require;

const char* const sprite_root = "/usr/share/games/pingus/data/images";

// The whole image as 8-bit RGBA, or empty.
std::vector<std::uint8_t> read_rgba(const std::string& path, int& w, int& h)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> px;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return px;
    img.format = PNG_FORMAT_RGBA;
    px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&img);
        px.clear();
        return px;
    }
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    return px;
}

// The numbers after `(key ` in a sprite file's text, or none.
std::vector<int> field(const std::string& text, const char* key)
{
    std::vector<int> v;
    const std::size_t at = text.find(std::string("(") + key + " ");
    if (at == std::string::npos)
        return v;
    std::istringstream in(text.substr(at + std::strlen(key) + 2));
    int n;
    while (in >> n)
        v.push_back(n);
    return v;
}

// Every frame of every sprite file whose frames are 16 to 100 pixels a
// side, in a fixed order.
std::vector<mask_ptr> load_sprites()
{
    std::vector<mask_ptr> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(sprite_root, ec))
        return out;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sprite_root, ec))
        if (e.path().extension() == ".sprite")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        const std::size_t q0 = text.find("(image \"");
        if (q0 == std::string::npos)
            continue;
        const std::size_t q1 = text.find('"', q0 + 8);
        const std::string image = text.substr(q0 + 8, q1 - q0 - 8);
        const std::vector<int> size = field(text, "size"), array = field(text, "array"),
                               pos = field(text, "position");
        if (size.size() < 2 || size[0] < 16 || size[1] < 16 || size[0] > 100 || size[1] > 100)
            continue;
        int w = 0, h = 0;
        const std::vector<std::uint8_t> px = read_rgba((f.parent_path() / image).string(), w, h);
        if (px.empty())
            continue;
        const int cols = array.size() >= 2 ? array[0] : 1, rows = array.size() >= 2 ? array[1] : 1;
        const int x0 = pos.size() >= 2 ? pos[0] : 0, y0 = pos.size() >= 2 ? pos[1] : 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const int fx = x0 + c * size[0], fy = y0 + r * size[1];
                if (fx + size[0] > w || fy + size[1] > h)
                    continue;
                mask_ptr m(
                    pelmap_from_pixels(px.data() + (static_cast<std::size_t>(fy) * w + fx) * 4,
                                       size[0], size[1], w * 4, 4, 3, 127));
                if (m && pelmap_count(m.get()) > 0)
                    out.push_back(std::move(m));
            }
    }
    return out;
}

using placed = baseline::placement;

struct sprite_set {
    std::vector<mask_ptr> masks;
    std::vector<mask_ptr> trimmed;           // each frame cut to its set pixels' rectangle
    std::vector<std::pair<int, int>> corner; // where that rectangle lies in the frame
    std::vector<placed> trimmed_queries;
    std::vector<baseline::byte_mask> bytes;
    std::vector<placed> queries;
    std::vector<std::pair<int, int>> index; // the queries' masks, for the byte loops
    long long area = 0;
    int hits = 0;

    sprite_set() : masks(load_sprites())
    {
        if (masks.size() < 2)
            return;
        for (const auto& m : masks) {
            bytes.push_back(baseline::byte_mask::from(m.get()));
            int x = 0, y = 0, w = 1, h = 0;
            pelmap_bounding_rect(m.get(), &x, &y, &w, &h);
            mask_ptr t(pelmap_create(w, h));
            pelmap_draw(t.get(), m.get(), -x, -y);
            trimmed.push_back(std::move(t));
            corner.emplace_back(x, y);
        }
        std::uint64_t s = 0x5eed;
        auto next = [&s](std::uint32_t n) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<int>((s >> 33) % n);
        };
        // Placements whose rectangles meet, uniform over those.
        for (int i = 0; i < 4096; ++i) {
            const int ia = next(static_cast<std::uint32_t>(masks.size()));
            const int ib = next(static_cast<std::uint32_t>(masks.size()));
            const pelmap_t *a = masks[ia].get(), *b = masks[ib].get();
            const int xo = next(static_cast<std::uint32_t>(a->w + b->w - 1)) - (b->w - 1);
            const int yo = next(static_cast<std::uint32_t>(a->h + b->h - 1)) - (b->h - 1);
            queries.push_back({a, b, xo, yo});
            trimmed_queries.push_back({trimmed[ia].get(), trimmed[ib].get(),
                                       xo + corner[ib].first - corner[ia].first,
                                       yo + corner[ib].second - corner[ia].second});
            index.emplace_back(ia, ib);
            const long long n = pelmap_overlap_area64(a, b, xo, yo);
            area += n;
            hits += n > 0;
        }
    }
};

const sprite_set& sprites()
{
    static sprite_set s;
    return s;
}

// The sprites, or null (the case skipped) when none could be read.
const sprite_set* sprites_or_skip(benchmark::State& state)
{
    const sprite_set& s = sprites();
    if (!s.queries.empty())
        return &s;
    state.SkipWithError("no sprite frames could be read");
    return nullptr;
}

void counters(benchmark::State& state)
{
    state.counters["queries"] = benchmark::Counter(static_cast<double>(sprites().queries.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Times one pass over the queries, answer(s, i) giving query i's answer,
// after checking the pass's sum: the common pixels, or the hits.
template <class Answer>
void time_queries(benchmark::State& state, bool area, const char* what, Answer&& answer)
{
    const sprite_set* set = sprites_or_skip(state);
    if (!set)
        return;
    auto run = [set, &answer] {
        long long n = 0;
        for (std::size_t i = 0; i < set->queries.size(); ++i)
            n += answer(*set, i);
        return n;
    };
    require(run() == (area ? set->area : set->hits), what);
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    counters(state);
}

void BM_area_pelmap(benchmark::State& state, bool trim)
{
    time_queries(state, true, "sprite area", [trim](const sprite_set& s, std::size_t i) {
        const placed& q = trim ? s.trimmed_queries[i] : s.queries[i];
        return static_cast<long long>(pelmap_overlap_area(q.a, q.b, q.xoffset, q.yoffset));
    });
    state.SetLabel(pelmap_implementation());
}

void BM_overlap_pelmap(benchmark::State& state, bool trim)
{
    time_queries(state, false, "sprite overlap", [trim](const sprite_set& s, std::size_t i) {
        const placed& q = trim ? s.trimmed_queries[i] : s.queries[i];
        return static_cast<long long>(pelmap_overlap(q.a, q.b, q.xoffset, q.yoffset));
    });
    state.SetLabel(pelmap_implementation());
}

void BM_area_naive(benchmark::State& state)
{
    time_queries(state, true, "sprite area, naive", [](const sprite_set& s, std::size_t i) {
        return baseline::naive_area(s.bytes[s.index[i].first], s.bytes[s.index[i].second],
                                    s.queries[i].xoffset, s.queries[i].yoffset);
    });
}

void BM_overlap_naive(benchmark::State& state)
{
    time_queries(state, false, "sprite overlap, naive", [](const sprite_set& s, std::size_t i) {
        return static_cast<long long>(
            baseline::naive_overlap(s.bytes[s.index[i].first], s.bytes[s.index[i].second],
                                    s.queries[i].xoffset, s.queries[i].yoffset));
    });
}

void BM_area_bound(benchmark::State& state)
{
    const sprite_set* set = sprites_or_skip(state);
    if (!set)
        return;
    static const baseline::bound_plan plan =
        baseline::bound_plan::of_queries(set->queries.data(), set->queries.size());
    require(baseline::bound_kernel(plan) == baseline::bound_expected(plan), "sprite bound kernel");
    for (auto _ : state)
        benchmark::DoNotOptimize(baseline::bound_kernel(plan));
    counters(state);
    state.SetLabel(baseline::bound_kernel_isa());
}

// A case with the named path's word loops forced.
void with_path(benchmark::State& state, void (*bm)(benchmark::State&, bool), const char* name)
{
    const pelmap::detail::kernel_table* t = pelmap::detail::find_kernels(name);
    if (!t) {
        state.SkipWithError("not on this processor");
        return;
    }
    pelmap::detail::use_kernels(t);
    bm(state, false);
    pelmap::detail::use_kernels(nullptr);
}

// Registered where the game's folder is; the frames are read on first use.
const bool registered = [] {
    std::error_code ec;
    if (!std::filesystem::is_directory(sprite_root, ec))
        return false;
    benchmark::RegisterBenchmark("sprites/area/pelmap", BM_area_pelmap, false);
    benchmark::RegisterBenchmark("sprites/area/pelmap_trimmed", BM_area_pelmap, true);
    benchmark::RegisterBenchmark("sprites/area/naive", BM_area_naive);
    benchmark::RegisterBenchmark("sprites/area/bound", BM_area_bound);
    benchmark::RegisterBenchmark("sprites/overlap/pelmap", BM_overlap_pelmap, false);
    benchmark::RegisterBenchmark("sprites/overlap/pelmap_trimmed", BM_overlap_pelmap, true);
    benchmark::RegisterBenchmark("sprites/overlap/naive", BM_overlap_naive);
    for (const char* k : pelmap::detail::kernel_path_names) {
        const std::string path = std::string("_") + k;
        benchmark::RegisterBenchmark(("sprites/area/pelmap" + path).c_str(), with_path,
                                     BM_area_pelmap, k);
        benchmark::RegisterBenchmark(("sprites/overlap/pelmap" + path).c_str(), with_path,
                                     BM_overlap_pelmap, k);
    }
    return true;
}();

} // namespace

#endif
