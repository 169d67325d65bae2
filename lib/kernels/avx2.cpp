// Word loops on 8 rows at a time with AVX2, bit counts by nibble lookup in a
// register.  Built with AVX2 enabled; used only where the processor has it.
// Masked loads and stores cover the last rows of a stripe, so no word
// outside a mask is touched.
#define PELMAP_KERNEL_NS avx2
#include <immintrin.h>

#include "internal/walks.h"

namespace pelmap::detail {
namespace avx2 {
// The operations make_table builds its word loops from. The type of the last argument picks the
// load or store: full moves a whole block of eight rows, a mask from first() moves a shorter one.
struct lanes {
    static constexpr std::ptrdiff_t block_rows = 8;
    struct full {};
    using mask = __m256i;
    using vec = __m256i;
    using acc = __m256i; // four 64-bit sums

    // Lane i becomes all ones when n > i, so n = 3 selects rows 0 to 2. Masked loads and stores
    // look only at each lane's top bit; a load gives zero in the unselected lanes.
    static PELMAP_INLINE mask first(std::ptrdiff_t n)
    {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lane);
    }
    static PELMAP_INLINE vec load(const std::uint32_t* p, full)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static PELMAP_INLINE vec load(const std::uint32_t* p, mask m)
    {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), m);
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, full)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, mask m)
    {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, v);
    }
    static PELMAP_INLINE vec shl(vec v, unsigned n)
    {
        // One count serves all lanes. A count of 32 or more gives zero here, where a C++ shift of
        // a 32-bit word would be undefined.
        return _mm256_sll_epi32(v, _mm_cvtsi32_si128(static_cast<int>(n)));
    }
    static PELMAP_INLINE vec shr(vec v, unsigned n)
    {
        return _mm256_srl_epi32(v, _mm_cvtsi32_si128(static_cast<int>(n)));
    }
    static PELMAP_INLINE vec and_(vec x, vec y) { return _mm256_and_si256(x, y); }
    static PELMAP_INLINE vec or_(vec x, vec y) { return _mm256_or_si256(x, y); }
    // The intrinsic complements its first operand, so the swapped order gives x & ~y.
    static PELMAP_INLINE vec andnot(vec x, vec y) { return _mm256_andnot_si256(y, x); }
    static PELMAP_INLINE acc zero() { return _mm256_setzero_si256(); }
    static PELMAP_INLINE acc count(acc a, vec v)
    {
        // The sixteen counts stand twice because the byte shuffle looks up within each 128-bit
        // half.
        const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                               1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const __m256i low = _mm256_set1_epi8(0x0f);
        __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
        // The 16-bit shift drags in bits of the neighbouring byte, which the mask drops. Byte 0xb3
        // gives 2 for its low nibble and 3 for its high one, 5 in all.
        __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        __m256i bytes = _mm256_add_epi8(lo, hi);
        // Bytes hold at most 8, so each 64-bit sum gains at most 64 a call.
        return _mm256_add_epi64(a, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }
    static PELMAP_INLINE int total(acc a)
    {
        __m128i s = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
        return static_cast<int>(_mm_cvtsi128_si64(s));
    }
    static PELMAP_INLINE std::uint32_t nonzero(vec v)
    {
        // The compare marks the zero rows, so the mask is inverted and cut to eight bits: with
        // only rows 0 and 5 nonzero, 0xde becomes 0x21.
        __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
        return ~static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xffu;
    }
};
} // namespace avx2

const kernel_table avx2_kernels = avx2::make_table<avx2::lanes>(kernel_path::avx2);
} // namespace pelmap::detail
