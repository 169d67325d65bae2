// The bound kernel, built for the processor it runs on (-march=native): the
// AND and bit count of each query's word pairs and nothing else, one call
// per query, with the best counting instructions the compiler is given
// (VPOPCNTDQ, else an AVX2 nibble lookup, else the scalar instruction).
// Only this benchmark uses it; the library chooses its path at run time.
#include "baselines.h"

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

namespace baseline {

extern std::uint32_t bound_words_a[4 * 128]; // filled at start-up, elsewhere
extern std::uint32_t bound_words_b[4 * 128];

namespace {

#if defined(__AVX512F__) && defined(__AVX512VPOPCNTDQ__) && defined(__AVX512VL__)
const char* const bound_isa = "avx512";
__attribute__((noinline)) unsigned query_pairs(const std::uint32_t* A, const std::uint32_t* B,
                                               int rows, int stripes)
{
    __m512i acc = _mm512_setzero_si512();
    for (int s = 0; s < stripes; ++s, A += 128, B += 128) {
        int k = 0;
        for (; k + 16 <= rows; k += 16)
            acc = _mm512_add_epi64(acc, _mm512_popcnt_epi64(_mm512_and_si512(
                                            _mm512_loadu_si512(A + k), _mm512_loadu_si512(B + k))));
        if (k < rows) {
            const __mmask16 m = static_cast<__mmask16>((1u << (rows - k)) - 1u);
            acc = _mm512_add_epi64(
                acc, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi32(m, A + k),
                                                          _mm512_maskz_loadu_epi32(m, B + k))));
        }
    }
    return static_cast<unsigned>(_mm512_reduce_add_epi64(acc));
}
#elif defined(__AVX2__)
const char* const bound_isa = "avx2";
__attribute__((noinline)) unsigned query_pairs(const std::uint32_t* A, const std::uint32_t* B,
                                               int rows, int stripes)
{
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    __m256i bytes = _mm256_setzero_si256(); // at most 8 per byte per block
    unsigned tail = 0;
    for (int s = 0; s < stripes; ++s, A += 128, B += 128) {
        int k = 0;
        for (; k + 8 <= rows; k += 8) {
            const __m256i v =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + k)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(B + k)));
            const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low));
            const __m256i hi =
                _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
            bytes = _mm256_add_epi64(
                bytes, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256()));
        }
        for (; k < rows; ++k)
            tail += static_cast<unsigned>(__builtin_popcount(A[k] & B[k]));
    }
    __m128i t = _mm_add_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    t = _mm_add_epi64(t, _mm_unpackhi_epi64(t, t));
    return tail + static_cast<unsigned>(_mm_cvtsi128_si64(t));
}
#else
const char* const bound_isa = "scalar";
__attribute__((noinline)) unsigned query_pairs(const std::uint32_t* A, const std::uint32_t* B,
                                               int rows, int stripes)
{
    unsigned sum = 0;
    for (int s = 0; s < stripes; ++s, A += 128, B += 128)
        for (int k = 0; k < rows; ++k)
            sum += static_cast<unsigned>(__builtin_popcount(A[k] & B[k]));
    return sum;
}
#endif

} // namespace

const char* bound_kernel_isa() { return bound_isa; }

long long bound_kernel(const bound_plan& plan)
{
    long long n = 0;
    for (const auto& q : plan.queries)
        n += query_pairs(bound_words_a, bound_words_b, q.rows, q.stripes);
    return n;
}

} // namespace baseline
