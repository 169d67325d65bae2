// Word loops on 4 rows at a time with WebAssembly's 128-bit vectors, bit
// counts by i8x16.popcnt.  Built only for WebAssembly with -msimd128 (the
// module then needs an engine with SIMD; there is no asking at run time).
// A partial block is loaded and stored one lane at a time, so no word
// outside a mask is touched.
#include "internal/arch.h"

#if PELMAP_WASM_SIMD
#  define PELMAP_KERNEL_NS simd128
#  include <wasm_simd128.h>

#  include "internal/walks.h"

namespace pelmap::detail {
namespace simd128 {
struct lanes {
    static constexpr std::ptrdiff_t block_rows = 4;
    struct full {};
    // The first n rows of a block, 1 <= n < 4.
    struct mask {
        std::ptrdiff_t n;
    };
    using vec = v128_t;
    using acc = v128_t; // four 32-bit sums

    static PELMAP_INLINE mask first(std::ptrdiff_t n) { return {n}; }
    static PELMAP_INLINE vec load(const std::uint32_t* p, full) { return wasm_v128_load(p); }
    static PELMAP_INLINE vec load(const std::uint32_t* p, mask m)
    {
        vec v = wasm_v128_load32_zero(p);
        if (m.n > 1)
            v = wasm_v128_load32_lane(p + 1, v, 1);
        if (m.n > 2)
            v = wasm_v128_load32_lane(p + 2, v, 2);
        return v;
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, full) { wasm_v128_store(p, v); }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, mask m)
    {
        wasm_v128_store32_lane(p, v, 0);
        if (m.n > 1)
            wasm_v128_store32_lane(p + 1, v, 1);
        if (m.n > 2)
            wasm_v128_store32_lane(p + 2, v, 2);
    }
    // The count passes through an empty asm at each shift, so that it stays
    // a scalar there: this compiler hoists a splat of a loop-invariant count
    // out of the loop and then no longer sees a shift of every lane by one
    // count, shifting lane by lane instead (12 instructions for one).
    static PELMAP_INLINE unsigned opaque(unsigned n)
    {
        __asm__ volatile("" : "+r"(n));
        return n;
    }
    static PELMAP_INLINE vec shl(vec v, unsigned n) { return wasm_i32x4_shl(v, opaque(n)); }
    static PELMAP_INLINE vec shr(vec v, unsigned n) { return wasm_u32x4_shr(v, opaque(n)); }
    static PELMAP_INLINE vec and_(vec x, vec y) { return wasm_v128_and(x, y); }
    static PELMAP_INLINE vec or_(vec x, vec y) { return wasm_v128_or(x, y); }
    static PELMAP_INLINE vec andnot(vec x, vec y) { return wasm_v128_andnot(x, y); }
    static PELMAP_INLINE acc zero() { return wasm_i32x4_const(0, 0, 0, 0); }
    // Bytes counted, summed in pairs into 16-bit lanes, then into the four
    // rows' 32-bit lanes by a dot product with ones (one instruction each on
    // common processors, where the 16-to-32-bit pairwise sum is not): a lane
    // gains at most 32 a block, so 2^20 words' counts fit with room.
    static PELMAP_INLINE acc count(acc a, vec v)
    {
        const vec pairs = wasm_u16x8_extadd_pairwise_u8x16(wasm_i8x16_popcnt(v));
        return wasm_i32x4_add(a, wasm_i32x4_dot_i16x8(pairs, wasm_i16x8_const_splat(1)));
    }
    static PELMAP_INLINE int total(acc a)
    {
        const vec s = wasm_i32x4_add(a, wasm_i32x4_shuffle(a, a, 2, 3, 0, 1));
        return static_cast<int>(wasm_i32x4_extract_lane(s, 0) + wasm_i32x4_extract_lane(s, 1));
    }
    static PELMAP_INLINE std::uint32_t nonzero(vec v)
    {
        return wasm_i32x4_bitmask(wasm_i32x4_ne(v, wasm_i32x4_const(0, 0, 0, 0)));
    }
};
} // namespace simd128

const kernel_table simd128_kernels = simd128::make_table<simd128::lanes>(kernel_path::simd128);
} // namespace pelmap::detail
#endif
