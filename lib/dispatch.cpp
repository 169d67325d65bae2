// Chooses the word loops for the processor the library runs on.
#include "internal/dispatch.h"

#include "internal/arch.h"

#include <atomic>

namespace pelmap::detail {
namespace {

const kernel_table* best() { return available_kernels().table[0]; }

} // namespace

// Tables are appended in order of preference, because best() takes entry 0. The portable one is
// added last and unconditionally, so the list is never empty and entry 0 always exists.
kernel_list available_kernels()
{
    kernel_list l{{}, 0};
#if PELMAP_X86_DISPATCH
    const cpu_features cpu = detect_cpu();
    if (cpu.avx512)
        l.table[l.count++] = &avx512_kernels;
    if (cpu.avx2)
        l.table[l.count++] = &avx2_kernels;
    if (cpu.popcnt)
        l.table[l.count++] = &popcnt_kernels;
#elif PELMAP_WASM_DISPATCH
#  if PELMAP_WASM_SIMD
    l.table[l.count++] = &simd128_kernels;
#  endif
    l.table[l.count++] = &popcnt_kernels;
#endif
#if PELMAP_NEON
    l.table[l.count++] = &neon_kernels;
#endif
    l.table[l.count++] = &portable_kernels;
    return l;
}

const kernel_table* find_kernels(const char* name)
{
    const kernel_list l = available_kernels();
    for (int i = 0; i < l.count; ++i) {
        const char* a = l.table[i]->name;
        const char* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        // The scan stops at the first difference or at the end of a, so these are equal only when
        // both strings ended together; a mere prefix does not match.
        if (*a == *b)
            return l.table[i];
    }
    return nullptr;
}

std::atomic<const kernel_table*> chosen_kernels{nullptr};

// Threads racing here work out the same table and store the same pointer, so no lock is needed.
const kernel_table& choose_kernels()
{
    const kernel_table* t = best();
    chosen_kernels.store(t, std::memory_order_relaxed);
    return *t;
}

// Null returns the choice to best().
void use_kernels(const kernel_table* t)
{
    chosen_kernels.store(t ? t : best(), std::memory_order_relaxed);
}

} // namespace pelmap::detail

extern "C" const char* pelmap_implementation(void) { return pelmap::detail::kernels().name; }
