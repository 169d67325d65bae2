// Portability layer: the compiler and processor facts the rest of the
// library needs, in one place.  Every other source includes this instead of
// testing compilers or processors itself.
#ifndef PELMAP_INTERNAL_ARCH_H
#define PELMAP_INTERNAL_ARCH_H

#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#  define PELMAP_INLINE inline __attribute__((always_inline))
#  define PELMAP_LIKELY(x) __builtin_expect(!!(x), 1)
#  define PELMAP_UNLIKELY(x) __builtin_expect(!!(x), 0)
#  define PELMAP_INLINE_LAMBDA __attribute__((always_inline))
#else
#  define PELMAP_INLINE inline
#  define PELMAP_LIKELY(x) (x)
#  define PELMAP_UNLIKELY(x) (x)
#  define PELMAP_INLINE_LAMBDA
#endif

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) &&       \
    !defined(PELMAP_PORTABLE_ONLY)
#  define PELMAP_X86_DISPATCH 1
#else
#  define PELMAP_X86_DISPATCH 0
#endif

// NEON is part of every AArch64 processor: its word loops are always built
// there and always chosen.
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__)) &&                           \
    !defined(PELMAP_PORTABLE_ONLY)
#  define PELMAP_NEON 1
#else
#  define PELMAP_NEON 0
#endif
// WebAssembly has no asking at run time: a module built with SIMD needs an
// engine that has it, so the vector path is chosen by the build.  Its
// bit-count instruction (i32.popcnt) is in every engine.
#if defined(__wasm__) && !defined(PELMAP_PORTABLE_ONLY)
#  define PELMAP_WASM_DISPATCH 1
#else
#  define PELMAP_WASM_DISPATCH 0
#endif
#if PELMAP_WASM_DISPATCH && defined(__wasm_simd128__)
#  define PELMAP_WASM_SIMD 1
#else
#  define PELMAP_WASM_SIMD 0
#endif

namespace pelmap::detail {

// What the processor offers, asked once.
struct cpu_features {
    bool popcnt = false;
    bool avx2 = false;
    bool avx512 = false; // F, BW, VL and VPOPCNTDQ together
};

inline cpu_features detect_cpu()
{
    cpu_features f;
#if PELMAP_X86_DISPATCH
    __builtin_cpu_init();
    f.popcnt = !!__builtin_cpu_supports("popcnt");
    f.avx2 = f.popcnt && !!__builtin_cpu_supports("avx2") && !!__builtin_cpu_supports("bmi") &&
             !!__builtin_cpu_supports("bmi2");
    f.avx512 = f.avx2 && !!__builtin_cpu_supports("avx512f") &&
               !!__builtin_cpu_supports("avx512bw") && !!__builtin_cpu_supports("avx512vl") &&
               !!__builtin_cpu_supports("avx512vpopcntdq");
#endif
    return f;
}

} // namespace pelmap::detail

#endif
