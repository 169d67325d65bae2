// The table of word loops for one processor, and the choice among them.
#ifndef PELMAP_INTERNAL_DISPATCH_H
#define PELMAP_INTERNAL_DISPATCH_H

#include "internal/arch.h"
#include "internal/placement.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

using blit_fn = void (*)(std::uint32_t* a, const std::uint32_t* b, std::ptrdiff_t rows, unsigned n);

// The queries whole, placement included, so a call costs one indirect jump.
struct kernel_table {
    const char* name;
    int (*area)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    int (*overlap)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset);
    int (*overlap_pos)(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y);
    blit_fn blit[2][3]; // [draw, erase][shift_dir]
    // Set bits of n consecutive words, n <= count_chunk_words.
    int (*count)(const std::uint32_t* words, std::ptrdiff_t n);
};

// The most words one call of kernel_table::count takes: 2^20 words hold at
// most 2^25 set bits, well inside an int.
constexpr std::ptrdiff_t count_chunk_words = std::ptrdiff_t{1} << 20;

enum { blit_draw = 0, blit_erase = 1 };

// The tables of this build that this processor runs, best first; the
// portable one, always there, is last.
struct kernel_list {
    const kernel_table* table[4];
    int count;
};
kernel_list available_kernels();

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

} // namespace pelmap::detail

#endif
