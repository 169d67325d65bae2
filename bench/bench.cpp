// Benchmarks of every operation on sprite-sized and large masks, and of the
// `test -b` sweep against the baselines a user might pick instead: a naive
// byte-per-pixel mask, OpenCV 8-bit masks (when found), and the bound kernel
// (the AND and bit count of exactly the word pairs the sweep needs, with no
// placement logic).  Each case checks its answer once before it is timed.
#include "baselines.h"
#include "bench_support.h"
#include "internal/dispatch.h"
#include "pelmap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::make;
using bench::mask_ptr;
using bench::require;

// ---- the test -b sweep -----------------------------------------------------

struct sweep_masks {
    // Both counts can be worked out by hand. Row y of tri holds 69 - y pixels, so its 50 rows sum
    // to 3450 - 1225 = 2225; chk sets half of its 3200 pixels, 1600. sweep_total is built from
    // these two numbers, so a change of size or pattern here must be carried over there.
    mask_ptr tri = make(70, 50, [](int x, int y) { return x > y; });
    mask_ptr chk = make(32, 100, [](int x, int y) { return ((x ^ y) & 1) != 0; });
};
const sweep_masks& sweep()
{
    // Built at the first call and kept until exit, so the sweeps share one pair of masks and the
    // raw pointers taken from it stay valid.
    static sweep_masks s;
    return s;
}
// A set pixel of one mask and a set pixel of the other coincide at exactly one offset, and that
// offset lies inside the sweep. One direction therefore counts 2225 * 1600 = 3560000 common
// pixels, and the two directions together 7120000.
constexpr long long sweep_total = 2LL * 2225 * 1600; // set bits one repetition counts

// Out of line, so that callgrind can count its instructions alone
// (--toggle-collect='*pelmap_sweep*').
[[gnu::noinline]] long long pelmap_sweep(const pelmap_t* m1, const pelmap_t* m2)
{
    // The ranges include the offsets where the masks merely abut, such as x = -m2->w and x =
    // m1->w, which add 0. With the 70 x 50 and 32 x 100 masks each direction makes 151 * 103 =
    // 15553 calls, so one repetition is 31106 queries.
    long long sum = 0;
    for (int y = -m2->h; y <= m1->h; ++y)
        for (int x = -m2->w; x <= m1->w; ++x)
            sum += pelmap_overlap_area(m1, m2, x, y);
    // The roles are swapped so that both argument orders are measured; this half adds the same
    // total as the first.
    for (int y = -m1->h; y <= m2->h; ++y)
        for (int x = -m1->w; x <= m2->w; ++x)
            sum += pelmap_overlap_area(m2, m1, x, y);
    return sum;
}

void run_sweep(benchmark::State& state, const std::function<long long()>& once)
{
    // Checked outside the timed loop: an implementation that counts wrongly must not get as far as
    // reporting a speed.
    require(once() == sweep_total, "sweep total");
    for (auto _ : state)
        benchmark::DoNotOptimize(once());
    // The flag scales the value by the iteration count and divides by the time, which gives common
    // pixels counted per second. The sweeps use the same total, so their rates compare directly.
    state.counters["bits/s"] = benchmark::Counter(static_cast<double>(sweep_total),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_sweep_pelmap(benchmark::State& state)
{
    run_sweep(state, [] { return pelmap_sweep(sweep().tri.get(), sweep().chk.get()); });
    state.SetLabel(pelmap_implementation());
}

// The same sweep with one table of word loops forced.
void BM_sweep_pelmap_with(benchmark::State& state, const char* name)
{
    const pelmap::detail::kernel_table* t = pelmap::detail::find_kernels(name);
    // A null table means that the named loops cannot run here. The case is then reported as
    // skipped, before anything is forced.
    if (!t) {
        state.SkipWithError("not on this processor");
        return;
    }
    // The forced table is process-wide state: it has to be in place before the sweep and its label
    // run, and is released with null afterwards so that later benchmarks do not inherit it.
    pelmap::detail::use_kernels(t);
    BM_sweep_pelmap(state);
    pelmap::detail::use_kernels(nullptr);
}

void BM_sweep_naive(benchmark::State& state)
{
    // Static, because the benchmark library may enter this function several times while it settles
    // the iteration count; the conversion to bytes then happens once. Static objects also need no
    // capture in the lambda.
    static const baseline::byte_mask a = baseline::byte_mask::from(sweep().tri.get());
    static const baseline::byte_mask b = baseline::byte_mask::from(sweep().chk.get());
    run_sweep(state, [] { return baseline::naive_sweep(a, b); });
}

void BM_sweep_bound(benchmark::State& state)
{
    // The plan is worked out once and outside the timing, so the loop below measures the kernel
    // and none of the placement arithmetic.
    static const baseline::bound_plan plan =
        baseline::bound_plan::of_sweep(sweep().tri.get(), sweep().chk.get());
    // A coarse guard on the plan: a count outside this range means that the sweep or the way words
    // are paired has changed, and the bound would no longer stand for the same work.
    require(plan.pairs > 1000000 && plan.pairs < 1020000, "bound kernel word pairs");
    // The kernel works on buffers of its own, so its result is not sweep_total. It is compared
    // with the plain calculation of the same plan instead.
    const long long want = baseline::bound_expected(plan);
    require(baseline::bound_kernel(plan) == want, "bound kernel");
    for (auto _ : state)
        benchmark::DoNotOptimize(baseline::bound_kernel(plan));
    // The rate is stated in the sweep's pixels, not in the kernel's own count, so that it can be
    // read as a ceiling beside the other sweep results.
    state.counters["bits/s"] = benchmark::Counter(static_cast<double>(sweep_total),
                                                  benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pairs"] = static_cast<double>(plan.pairs);
    state.SetLabel(baseline::bound_kernel_isa());
}

#if PELMAP_BENCH_OPENCV
void BM_sweep_opencv(benchmark::State& state)
{
    static baseline::cv_masks m(sweep().tri.get(), sweep().chk.get());
    run_sweep(state, [] { return baseline::opencv_sweep(m); });
}
#endif

// ---- single operations ---------------------------------------------------------

struct size2 {
    int w, h;
};

// Rows alternately full and empty: a and b collide exactly when the
// vertical offset is odd, whatever the horizontal one.
mask_ptr stripes_mask(size2 s, int phase)
{
    // Phase 0 fills the even rows and phase 1 the odd ones. Row y of b lies on row y + yo of a, so
    // an odd row of b meets a full row of a just when yo is odd.
    return make(s.w, s.h, [phase](int, int y) { return ((y + phase) & 1) == 0; });
}

enum class query { area, area64, overlap, pos };

// Times one kind of query on one placement. The stripes make the vertical offset alone decide
// between hit and miss, so xo can be varied for word alignment without changing the outcome, as
// long as the masks still share columns.
void BM_query(benchmark::State& state, query q, size2 sa, size2 sb, int xo, bool collide)
{
    mask_ptr a = stripes_mask(sa, 0), b = stripes_mask(sb, 1);
    const int yo = collide ? 1 : 2;
    // The expected area is counted pixel by pixel, independently of the overlap functions. For two
    // 32 x 32 masks at xo 0 and yo 1, the odd rows 1 to 29 of b land on full rows of a: 15 rows of
    // 32 pixels, 480.
    const int want_area = [&] {
        int n = 0;
        for (int y = 0; y < sb.h; ++y)
            for (int x = 0; x < sb.w; ++x)
                if (x + xo >= 0 && x + xo < sa.w && y + yo >= 0 && y + yo < sa.h)
                    n += pelmap_getbit(a.get(), x + xo, y + yo) & pelmap_getbit(b.get(), x, y);
        return n;
    }();
    // Catches a placement that does not do what its name says, for example an xo so large that a
    // supposed hit shares no column.
    require((want_area > 0) == collide, "fixture");
    int x = 0, y = 0;
    switch (q) {
    case query::area:
        require(pelmap_overlap_area(a.get(), b.get(), xo, yo) == want_area, "area");
        for (auto _ : state)
            benchmark::DoNotOptimize(pelmap_overlap_area(a.get(), b.get(), xo, yo));
        break;
    case query::area64:
        require(pelmap_overlap_area64(a.get(), b.get(), xo, yo) == want_area, "area64");
        for (auto _ : state)
            benchmark::DoNotOptimize(pelmap_overlap_area64(a.get(), b.get(), xo, yo));
        break;
    case query::overlap:
        // The bool is promoted to int here, so a hit has to return exactly 1, not just something
        // nonzero.
        require(pelmap_overlap(a.get(), b.get(), xo, yo) == collide, "overlap");
        for (auto _ : state)
            benchmark::DoNotOptimize(pelmap_overlap(a.get(), b.get(), xo, yo));
        break;
    case query::pos:
        require(pelmap_overlap_pos(a.get(), b.get(), xo, yo, &x, &y) == collide, "pos");
        for (auto _ : state) {
            benchmark::DoNotOptimize(pelmap_overlap_pos(a.get(), b.get(), xo, yo, &x, &y));
            // The position is returned through x and y. The barrier makes the compiler treat
            // memory as read, so those stores count as used.
            benchmark::ClobberMemory();
        }
        break;
    }
}

// Drawing or erasing the same mask again at the same place changes nothing more. The call made for
// the check therefore leaves a in a settled state, and the timed repetitions all work on identical
// data.
void BM_blit(benchmark::State& state, bool draw, size2 sa, size2 sb, int xo)
{
    mask_ptr a(pelmap_create(sa.w, sa.h));
    // One pixel in five is set, in a pattern that shifts from row to row, so the words of b are
    // neither empty nor full.
    mask_ptr b = make(sb.w, sb.h, [](int x, int y) { return ((x * 7 + y * 3) % 5) == 0; });
    if (!draw)
        pelmap_fill(a.get());
    auto op = draw ? pelmap_draw : pelmap_erase;
    op(a.get(), b.get(), xo, 3);
    // Drawn: every pixel of b that lands inside a is there; erased: none is.
    mask_ptr inside(pelmap_create(sa.w, sa.h));
    pelmap_fill(inside.get());
    // Against a full mask the overlap area is simply the number of pixels of b that land inside.
    // That clips correctly for the 1024 x 1024 source, which runs past the right and bottom edges
    // of a.
    require(pelmap_overlap_area(a.get(), b.get(), xo, 3) ==
                (draw ? pelmap_overlap_area(inside.get(), b.get(), xo, 3) : 0),
            "draw or erase");
    for (auto _ : state) {
        op(a.get(), b.get(), xo, 3);
        benchmark::ClobberMemory();
    }
}

void BM_scale(benchmark::State& state, size2 from, size2 to)
{
    mask_ptr m = make(from.w, from.h, [](int x, int y) { return x > y; });
    {
        // Scoped so that the result of the check is released before timing starts.
        mask_ptr r(pelmap_scale(m.get(), to.w, to.h));
        require(r && r->w == to.w && r->h == to.h, "scale");
    }
    for (auto _ : state) {
        // The result is a new mask that the caller owns, so the time covers allocation and release
        // as well as the scaling.
        pelmap_t* r = pelmap_scale(m.get(), to.w, to.h);
        benchmark::DoNotOptimize(r);
        pelmap_free(r);
    }
}

// Shrinking a wide source: the library against the walk over every source
// column.  The source words are filled directly (a pixel at a time would
// take longer than the benchmark).
void BM_scale_shrink(benchmark::State& state, size2 from, size2 to, bool library)
{
    mask_ptr m(pelmap_create(from.w, from.h));
    require(m != nullptr, "scale source");
    // A xorshift generator with a fixed start, so the source is the same in each run. The start
    // must not be zero: the three shifts would then yield zero for ever.
    std::uint32_t v = 0x9e3779b9u;
    // Rows are padded to whole 32-bit words. 1000000 columns take 31250 words, so 1000 rows take
    // 31250000 words, or 125 MB.
    const std::size_t words = static_cast<std::size_t>((from.w + 31) / 32) * from.h;
    for (std::size_t i = 0; i < words; ++i) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        m->bits[i] = v;
    }
    // The random fill also reaches the padding bits beyond from.w, which must be clear. A width of
    // 100 would clear columns 100 to 127 of each row; 1000000 is a multiple of 32, so for the
    // registered size the inner loop does not run.
    for (int y = 0; y < from.h; ++y) // the tail invariant
        for (int x = from.w; x % 32; ++x)
            pelmap_clearbit(m.get(), x, y);
    auto run = [&] {
        return library ? pelmap_scale(m.get(), to.w, to.h)
                       : baseline::scale_by_source_walk(m.get(), to.w, to.h);
    };
    {
        mask_ptr r(run()), want(baseline::scale_by_source_walk(m.get(), to.w, to.h));
        // Whole words are compared, padding included, so both sides must also leave their tail
        // bits alike. For 100 x 1000 that is 4 words a row, 16000 bytes.
        require(r && want && r->w == to.w && r->h == to.h &&
                    std::memcmp(r->bits, want->bits,
                                static_cast<std::size_t>((to.w + 31) / 32) * to.h * 4) == 0,
                "scale shrink");
    }
    for (auto _ : state) {
        pelmap_t* r = run();
        benchmark::DoNotOptimize(r);
        pelmap_free(r);
    }
}

// The fixed cost of a call: a 1 x 1 pair that meets, and a placement the
// rejections turn away.
void BM_call(benchmark::State& state, bool meets)
{
    mask_ptr a = make(1, 1, [](int, int) { return true; });
    // An offset of 5 puts the single pixel well outside the other mask, so the answer is 0 with no
    // words to read.
    const int xo = meets ? 0 : 5;
    require(pelmap_overlap_area(a.get(), a.get(), xo, 0) == (meets ? 1 : 0), "call");
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmap_overlap_area(a.get(), a.get(), xo, 0));
}

// PBM in memory: a 1024 x 1024 mask written to a buffer and read back.
mask_ptr pbm_mask()
{
    return make(1024, 1024, [](int x, int y) { return ((x * 7) ^ y) % 5 == 0; });
}

void BM_write_pbm_memory(benchmark::State& state)
{
    mask_ptr m = pbm_mask();
    // Called with no buffer and a capacity of 0, the writer returns the number of bytes it needs.
    // That sizes the buffer for the real calls.
    std::vector<unsigned char> buf(
        static_cast<std::size_t>(pelmap_write_pbm_memory(m.get(), nullptr, 0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pelmap_write_pbm_memory(m.get(), buf.data(), buf.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(buf.size()));
}

void BM_read_pbm_memory(benchmark::State& state)
{
    mask_ptr m = pbm_mask();
    std::vector<unsigned char> buf(
        static_cast<std::size_t>(pelmap_write_pbm_memory(m.get(), nullptr, 0)));
    pelmap_write_pbm_memory(m.get(), buf.data(), buf.size());
    for (auto _ : state) {
        pelmap_t* r = pelmap_read_pbm_memory(buf.data(), buf.size(), nullptr, nullptr);
        // Checked inside the loop, because a read that failed early would otherwise be timed as a
        // very fast one.
        require(r != nullptr, "read_pbm_memory");
        pelmap_free(r);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(buf.size()));
}

void register_all()
{
    benchmark::RegisterBenchmark("sweep/pelmap", BM_sweep_pelmap);
    // Registered for each known name, whatever the processor; the ones it cannot run report
    // themselves as skipped. The pointer k is kept until the run, so the names must outlive
    // registration.
    for (const char* k : pelmap::detail::kernel_path_names)
        benchmark::RegisterBenchmark((std::string("sweep/pelmap_") + k).c_str(),
                                     BM_sweep_pelmap_with, k);
    benchmark::RegisterBenchmark("sweep/bound", BM_sweep_bound);
    benchmark::RegisterBenchmark("sweep/naive", BM_sweep_naive);
#if PELMAP_BENCH_OPENCV
    benchmark::RegisterBenchmark("sweep/opencv", BM_sweep_opencv);
#endif

    struct shape {
        const char* name;
        size2 a, b;
    };
    const shape shapes[] = {{"32x32", {32, 32}, {32, 32}},
                            {"70x50", {70, 50}, {70, 50}},
                            {"1024x1024", {1024, 1024}, {1024, 1024}}};
    const struct {
        const char* name;
        query q;
    } queries[] = {{"overlap_area", query::area},
                   {"overlap_area64", query::area64},
                   {"overlap", query::overlap},
                   {"overlap_pos", query::pos}};
    for (const auto& qu : queries)
        for (const shape& s : shapes)
            for (int xo : {0, 32, 5})
                for (bool collide : {true, false}) {
                    // At xo 32 a 32-pixel-wide pair has no column in common, so its hit case would
                    // fail the fixture check. The 70-wide pair still shares 38 columns.
                    if (xo == 32 && s.a.w < 64)
                        continue;
                    // The offset is part of the name because 0 and 32 are both aligned:
                    // "overlap/70x50/aligned_32/hit" must differ from
                    // "overlap/70x50/aligned_0/hit".
                    std::string name = std::string(qu.name) + "/" + s.name + "/" +
                                       (xo % 32 ? "unaligned" : "aligned") + "_" +
                                       std::to_string(xo) + "/" + (collide ? "hit" : "miss");
                    benchmark::RegisterBenchmark(name.c_str(), BM_query, qu.q, s.a, s.b, xo,
                                                 collide);
                }
    for (bool draw : {true, false})
        for (const shape& s : {shape{"32x32_into_1024x1024", {1024, 1024}, {32, 32}},
                               shape{"70x50_into_1024x1024", {1024, 1024}, {70, 50}},
                               shape{"1024x1024_into_1024x1024", {1024, 1024}, {1024, 1024}}})
            for (int xo : {64, 69}) {
                // 64 is a multiple of 32 and 69 leaves a shift of 5, so the alignment word alone
                // keeps the two names apart.
                std::string name = std::string(draw ? "draw/" : "erase/") + s.name + "/" +
                                   (xo % 32 ? "unaligned" : "aligned");
                benchmark::RegisterBenchmark(name.c_str(), BM_blit, draw, s.a, s.b, xo);
            }
    // Doubles the width while halving the height, so one call both repeats columns and drops rows.
    // The next case enlarges both axes by ratios that are not whole numbers.
    benchmark::RegisterBenchmark("scale/70x50_to_140x25", BM_scale, size2{70, 50}, size2{140, 25});
    benchmark::RegisterBenchmark("scale/70x50_to_112x157", BM_scale, size2{70, 50},
                                 size2{112, 157});
    benchmark::RegisterBenchmark("scale/1024x1024_to_512x512", BM_scale, size2{1024, 1024},
                                 size2{512, 512});
    for (bool library : {true, false})
        benchmark::RegisterBenchmark(library ? "scale/1000000x1000_to_100x1000/pelmap"
                                             : "scale/1000000x1000_to_100x1000/source_walk",
                                     BM_scale_shrink, size2{1000000, 1000}, size2{100, 1000},
                                     library)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pbm/write_memory/1024x1024", BM_write_pbm_memory);
    benchmark::RegisterBenchmark("pbm/read_memory/1024x1024", BM_read_pbm_memory);
    benchmark::RegisterBenchmark("call/1x1_meets", BM_call, true);
    benchmark::RegisterBenchmark("call/rejected", BM_call, false);
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before the run, which looks up the cases matching the command line
    // filter. Initialize takes the flags it knows out of argv; whatever is left is reported as an
    // error.
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
