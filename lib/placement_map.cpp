// The placement map (configuration-space obstacle) and the windows of it
// that push-out and casts use.
//
// Pixel (i, j) of a window is OR over b's set pixels (u, v) of a(x0 + i + u,
// y0 + j + v).  Taken run by run: a run of length L at column u of row v
// contributes D_L(x0 + i + u, y0 + j + v), where D_L(c) = OR of a's L pixels
// from column c on.  D_L for a power of two comes from D_(L/2) by one draw
// (D_2P(c) = D_P(c) | D_P(c + P)), and any other L is two overlapping
// powers of two.  So a window costs two draws per run of b plus one per
// doubling, each a word walk over the window's rows.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/error.h"
#include "internal/memory.h"
#include "internal/runs.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pelmap::detail {

namespace {

// Calls f(v, u, len) for every run of b, row by row, left to right.
template <class F> void for_each_mask_run(const pelmap_t* b, F&& f)
{
    for (int v = 0; v < b->h; ++v)
        for_each_run(b, v, [&](int u, int end) { f(v, u, end - u); });
}

} // namespace

bool runs_of(const pelmap_t* b, run_list& out)
{
    // Counted in 64 bits: up to 16 runs a word, past a 32-bit size_t.
    std::uint64_t n = 0;
    for_each_mask_run(b, [&](int, int, int) { ++n; });
    out.runs.clear();
    out.longest = 0;
    if (n == 0)
        return true;
    if (n > SIZE_MAX / sizeof(pixel_run) || !out.runs.reserve(static_cast<std::size_t>(n)))
        return false;
    for_each_mask_run(b, [&](int v, int u, int len) {
        out.runs.push_reserved(pixel_run{v, u, len});
        if (len > out.longest)
            out.longest = len;
    });
    return true;
}

bool overlap_window(const pelmap_t* a, const pelmap_t* b, const run_list& runs, long long x0,
                    long long y0, pelmap_t* out)
{
    if (runs.runs.empty() || out->h == 0)
        return true;
    // The band of out's rows done at once bounds the working memory.
    constexpr int band = 256;
    const long long lw = static_cast<long long>(out->w) + b->w - 1;
    if (lw > INT_MAX)
        return false;
    const int levels = floor_log2(runs.longest) + 1;
    for (int j0 = 0; j0 < out->h; j0 += band) {
        const int rows = out->h - j0 < band ? out->h - j0 : band;
        const long long lh = static_cast<long long>(rows) + b->h - 1;
        if (lh > INT_MAX)
            return false;
        // The part of a this band reads: local(lx, ly) = a(x0 + lx, y0 + j0 + ly).
        mask_owner level[32];
        level[0].reset(pelmap_create(static_cast<int>(lw), static_cast<int>(lh)));
        if (!level[0].get())
            return false;
        const long long ox = -x0, oy = -(y0 + j0);
        if (ox >= INT_MIN && ox <= INT_MAX && oy >= INT_MIN && oy <= INT_MAX)
            pelmap_draw(level[0].get(), a, static_cast<int>(ox), static_cast<int>(oy));
        // level[k] = D_(2^k) of that part.
        const std::size_t bytes = word_count(level[0].get()) * sizeof(std::uint32_t);
        for (int k = 1; k < levels; ++k) {
            level[k].reset(pelmap_create(static_cast<int>(lw), static_cast<int>(lh)));
            if (!level[k].get())
                return false;
            std::memcpy(level[k].get()->bits, level[k - 1].get()->bits, bytes);
            pelmap_draw(level[k].get(), level[k - 1].get(), -(1 << (k - 1)), 0);
        }
        for (std::size_t r = 0; r < runs.runs.size(); ++r) {
            const pixel_run& run = runs.runs[r];
            const int k = floor_log2(run.len);
            const int oyr = j0 - run.v;
            pelmap_draw(out, level[k].get(), -run.u, oyr);
            if (run.len != 1 << k)
                pelmap_draw(out, level[k].get(), -(run.u + run.len - (1 << k)), oyr);
        }
    }
    return true;
}

} // namespace pelmap::detail

using namespace pelmap::detail;

extern "C" pelmap_t* pelmap_placement_map(const pelmap_t* a, const pelmap_t* b)
{
    if (!a || !b)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    const long long w = static_cast<long long>(a->w) + b->w - 1;
    long long h = static_cast<long long>(a->h) + b->h - 1;
    if (h < 0)
        h = 0;
    if (w > INT_MAX || h > INT_MAX)
        return fail_null<pelmap_t>(PELMAP_ERROR_RANGE);
    pelmap_t* m = pelmap_create(static_cast<int>(w), static_cast<int>(h));
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    run_list runs;
    if (!runs_of(b, runs) || !overlap_window(a, b, runs, 1 - static_cast<long long>(b->w),
                                             1 - static_cast<long long>(b->h), m)) {
        pelmap_free(m);
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
    return m;
}
