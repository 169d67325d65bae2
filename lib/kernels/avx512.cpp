// Word loops on 16 rows at a time with AVX-512 (F, BW, VL, VPOPCNTDQ).
// Built with those instructions enabled; used only where the processor has
// them.  Masked loads and stores cover the last rows of a stripe, so no word
// outside a mask is touched.
#define PELMAP_KERNEL_NS avx512
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own vector-shift wrappers trip this warning on their placeholder
// operand; it says nothing about this file.
#  pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#  pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "internal/walks.h"

namespace pelmap::detail {
namespace avx512 {
struct lanes {
    static constexpr std::ptrdiff_t block_rows = 16;
    struct full {};
    using mask = __mmask16;
    using vec = __m512i;
    using acc = __m512i;

    static PELMAP_INLINE mask first(std::ptrdiff_t n)
    {
        return static_cast<mask>(_bzhi_u32(0xffffu, static_cast<unsigned>(n)));
    }
    static PELMAP_INLINE vec load(const std::uint32_t* p, full) { return _mm512_loadu_si512(p); }
    static PELMAP_INLINE vec load(const std::uint32_t* p, mask m)
    {
        return _mm512_maskz_loadu_epi32(m, p);
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, full) { _mm512_storeu_si512(p, v); }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, mask m)
    {
        _mm512_mask_storeu_epi32(p, m, v);
    }
    static PELMAP_INLINE vec shl(vec v, unsigned n)
    {
        return _mm512_sll_epi32(v, _mm_cvtsi32_si128(static_cast<int>(n)));
    }
    static PELMAP_INLINE vec shr(vec v, unsigned n)
    {
        return _mm512_srl_epi32(v, _mm_cvtsi32_si128(static_cast<int>(n)));
    }
    static PELMAP_INLINE vec and_(vec x, vec y) { return _mm512_and_si512(x, y); }
    static PELMAP_INLINE vec or_(vec x, vec y) { return _mm512_or_si512(x, y); }
    static PELMAP_INLINE vec andnot(vec x, vec y) { return _mm512_andnot_si512(y, x); }
    static PELMAP_INLINE acc zero() { return _mm512_setzero_si512(); }
    // Counted in 64-bit lanes (two rows each): the same total, and a shorter
    // sum at the end.
    static PELMAP_INLINE acc count(acc a, vec v)
    {
        return _mm512_add_epi64(a, _mm512_popcnt_epi64(v));
    }
    static PELMAP_INLINE int total(acc a) { return static_cast<int>(_mm512_reduce_add_epi64(a)); }
    static PELMAP_INLINE std::uint32_t nonzero(vec v) { return _mm512_test_epi32_mask(v, v); }
};
} // namespace avx512

const kernel_table avx512_kernels = avx512::make_table<avx512::lanes>(kernel_path::avx512);
} // namespace pelmap::detail
