// Chooses the word loops for the processor the library runs on.
#include "internal/dispatch.h"

#include "internal/arch.h"

#include <atomic>

namespace pelmap::detail {
namespace {

std::atomic<const kernel_table*> chosen{nullptr};

const kernel_table* best()
{
#if PELMAP_X86_DISPATCH
    static const cpu_features cpu = detect_cpu();
    if (cpu.avx512)
        return &avx512_kernels;
    if (cpu.avx2)
        return &avx2_kernels;
    if (cpu.popcnt)
        return &popcnt_kernels;
#endif
    return &portable_kernels;
}

} // namespace

kernel_list available_kernels()
{
    kernel_list l{{nullptr, nullptr, nullptr, nullptr}, 0};
#if PELMAP_X86_DISPATCH
    const cpu_features cpu = detect_cpu();
    if (cpu.avx512)
        l.table[l.count++] = &avx512_kernels;
    if (cpu.avx2)
        l.table[l.count++] = &avx2_kernels;
    if (cpu.popcnt)
        l.table[l.count++] = &popcnt_kernels;
#endif
    l.table[l.count++] = &portable_kernels;
    return l;
}

const kernel_table& kernels()
{
    const kernel_table* t = chosen.load(std::memory_order_relaxed);
    if (PELMAP_UNLIKELY(!t)) {
        t = best();
        chosen.store(t, std::memory_order_relaxed);
    }
    return *t;
}

void use_kernels(const kernel_table* t)
{
    chosen.store(t ? t : best(), std::memory_order_relaxed);
}

} // namespace pelmap::detail

extern "C" const char* pelmap_implementation(void)
{
    return pelmap::detail::kernels().name;
}
