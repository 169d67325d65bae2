// The table of word loops for one processor path, and the choice among
// them.  Each path's table is the generic walks (walks.h) compiled with that
// path's instructions, in its own source under lib/kernels/.
#ifndef PELMAP_INTERNAL_DISPATCH_H
#define PELMAP_INTERNAL_DISPATCH_H

#include "internal/arch.h"
#include "internal/placement.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

struct sample_plan;  // resample.h
struct near_plan;    // morph.h
struct packed_scans; // simplify.h
struct run_row;      // labels.h

// Every processor path of the library, best first; the names below are the
// only place they are spelled.  portable is always built and always runs.
enum class kernel_path { avx512, avx2, simd128, popcnt, neon, portable };
constexpr int kernel_path_count = 6;
constexpr const char* kernel_path_names[kernel_path_count] = {"avx512", "avx2", "simd128",
                                                              "popcnt", "neon", "portable"};
constexpr const char* path_name(kernel_path p) { return kernel_path_names[static_cast<int>(p)]; }

// The operations of one path, placement and walk together, so that a call
// costs one indirect jump and the plan stays in registers.  The public
// functions answer the placements that miss before the jump: the entries
// are called only for placements that misses() lets through.
struct kernel_table {
    kernel_path path;
    const char* name;
    // The common pixels, exact in 64 bits.
    long long (*area)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    int (*overlap)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    // 1 and the first common pixel in a's coordinates in *x, *y, or 0.
    int (*overlap_pos)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y);
    void (*draw)(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    void (*erase)(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    // Set bits of n consecutive words, n <= count_chunk_words.
    int (*count)(const std::uint32_t* words, std::ptrdiff_t n);
    // Moving with steps: the least k in 0 .. kmax for which b at (xoffset,
    // yoffset - k) does not overlap a, or -1; any placements, yoffset - kmax
    // inside an int.
    int (*raise)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int kmax);
    // The horizontal part of a move where its raises lie inside a's rows:
    // up to n steps of sx from (*x, *y), stopping once *level (level steps
    // in a row) reaches level_stop with run_min steps or more left; the
    // steps taken, *blocked set when a step could not be taken.
    int (*walk)(const pelmap_t* a, const pelmap_t* b, int* x, int* y, int n, int sx, int up,
                int* level, int level_stop, int run_min, int* blocked);

    // Resampling (rotation and affine maps): every row of the result r of
    // plan p on m, r clear before and m at least one row high.
    void (*resample)(const pelmap_t* m, const sample_plan& p, pelmap_t* r);

    // Dilation by a radius below the word width (erosion through the
    // plan's fill): every stripe of plan q's result.
    void (*morph_stripes)(const near_plan& q);

    // Connected components (label_rows.h): a row (its words side by side)
    // into `here`, its transitions, and its runs and the runs of `above`
    // that each touches when here has room; returns the transitions.
    std::size_t (*label_row)(const std::uint32_t* words, int w, int reach, const run_row* above,
                             run_row& here);

    // Simplification's scans over packed vertices, or null on a path that
    // has none.
    const packed_scans* packed;
};

// The most words one call of kernel_table::count takes: 2^20 words hold at
// most 2^25 set bits, well inside an int.
constexpr std::ptrdiff_t count_chunk_words = std::ptrdiff_t{1} << 20;

// The tables of this build that this processor runs, best first; the
// portable one, always there, is last.
struct kernel_list {
    const kernel_table* table[kernel_path_count];
    int count;
};
kernel_list available_kernels();

// The table of the named path ("avx2", ...), or null when this build or
// this processor does not have it.
const kernel_table* find_kernels(const char* name);

// The table in use: the best the processor runs, chosen on first use.
extern std::atomic<const kernel_table*> chosen_kernels;
const kernel_table& choose_kernels();
inline const kernel_table& kernels()
{
    const kernel_table* t = chosen_kernels.load(std::memory_order_relaxed);
    return PELMAP_LIKELY(t != nullptr) ? *t : choose_kernels();
}

// Makes `t` the table in use (for tests and benchmarks); null restores the
// automatic choice.  Not for use while other threads run queries.
void use_kernels(const kernel_table* t);

extern const kernel_table portable_kernels;
#if PELMAP_X86_DISPATCH
extern const kernel_table popcnt_kernels;
extern const kernel_table avx2_kernels;
extern const kernel_table avx512_kernels;
#endif
#if PELMAP_NEON
extern const kernel_table neon_kernels;
#endif
#if PELMAP_WASM_DISPATCH
extern const kernel_table popcnt_kernels;
#endif
#if PELMAP_WASM_SIMD
extern const kernel_table simd128_kernels;
#endif

} // namespace pelmap::detail

#endif
