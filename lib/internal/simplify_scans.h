// The scans of simplification over packed vertices (simplify.h), compiled
// once per processor path like the walks.  With AVX2 they take eight
// vertices a step: one multiply-add gives a cross product or a projection,
// 16-bit minima and maxima give the box.  Without it a path has none.
//
// A source that includes this defines PELMAP_KERNEL_NS first.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including simplify_scans.h"
#endif

#include "internal/arch.h"
#include "internal/bits.h"
#include "internal/polygons.h"
#include "internal/simplify.h"

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

namespace pelmap::detail::PELMAP_KERNEL_NS {

#if defined(__AVX2__)
namespace simplifying {

// The scans over packed vertices p[lo .. hi), eight at a step.  A last step
// past hi reads on (the copy is padded) and puts p[lo] in the lanes beyond
// hi, which changes no maximum, box or "some vertex" answer.

alignas(32) constexpr std::int32_t lane_mask[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                    0,  0,  0,  0,  0,  0,  0,  0};

PELMAP_INLINE __m256i load8(const std::uint32_t* p, int k, int hi, __m256i fill)
{
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    if (hi - k >= 8)
        return q;
    const __m256i in =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane_mask + 8 - (hi - k)));
    return _mm256_blendv_epi8(fill, q, in);
}
PELMAP_INLINE int max8(__m256i v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}
PELMAP_INLINE std::uint32_t min16(__m256i v)
{
    __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}
PELMAP_INLINE std::uint32_t max16(__m256i v)
{
    __m128i m = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}
// The lowest lane of v equal to `best`, or -1.
PELMAP_INLINE int lane_of(__m256i v, int best)
{
    const unsigned m = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(best)))));
    return m ? static_cast<int>(lowest_bit(m)) : -1;
}

// Cross products against chord a b come from one multiply-add of the
// packed vertex with (-dy, dx), less the same of a.
struct chord_lanes {
    __m256i mulc, c0, muld, c1, len2;
};
PELMAP_INLINE chord_lanes lanes_of(ipoint a, ipoint b)
{
    const int dx = b.x - a.x, dy = b.y - a.y;
    return {_mm256_set1_epi32(static_cast<int>(pack(-dy, dx))),
            _mm256_set1_epi32(a.x * -dy + a.y * dx),
            _mm256_set1_epi32(static_cast<int>(pack(dx, dy))),
            _mm256_set1_epi32(a.x * dx + a.y * dy), _mm256_set1_epi32(dx * dx + dy * dy)};
}
PELMAP_INLINE __m256i cross8(__m256i q, const chord_lanes& c)
{
    return _mm256_abs_epi32(_mm256_sub_epi32(_mm256_madd_epi16(q, c.mulc), c.c0));
}

// The first vertex of p[lo .. hi) whose |cross| against chord a b is best.
PELMAP_INLINE int first_at(const std::uint32_t* p, int lo, int hi, const chord_lanes& c,
                           __m256i fill, int best)
{
    for (int k = lo; k < hi; k += 8) {
        const int l = lane_of(cross8(load8(p, k, hi, fill), c), best);
        if (l >= 0)
            return k + l;
    }
    return lo;
}

// The largest |cross| of p[lo .. hi) against chord a b.
inline int max_cross(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b)
{
    const chord_lanes c = lanes_of(a, b);
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(p[lo]));
    __m256i best = _mm256_setzero_si256();
    for (int k = lo; k < hi; k += 8)
        best = _mm256_max_epi32(best, cross8(load8(p, k, hi, fill), c));
    return max8(best);
}

// The first vertex of p[lo .. hi) whose |cross| against chord a b is best.
inline int first_cross(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b, int best)
{
    return first_at(p, lo, hi, lanes_of(a, b), _mm256_set1_epi32(static_cast<int>(p[lo])), best);
}

// Whether every vertex of p[lo .. hi) projects onto chord a b, ends
// included; then their box, packed, in mn and mx.
inline bool onto_chord(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b,
                       std::uint32_t& mnp, std::uint32_t& mxp)
{
    const chord_lanes cl = lanes_of(a, b);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(p[lo]));
    __m256i outside = zero, mn = fill, mx = fill;
    for (int m = lo; m < hi; m += 8) {
        const __m256i x = load8(p, m, hi, fill);
        const __m256i d = _mm256_sub_epi32(_mm256_madd_epi16(x, cl.muld), cl.c1);
        outside = _mm256_or_si256(
            outside, _mm256_or_si256(_mm256_cmpgt_epi32(zero, d), _mm256_cmpgt_epi32(d, cl.len2)));
        mn = _mm256_min_epi16(mn, x);
        mx = _mm256_max_epi16(mx, x);
    }
    if (!PELMAP_LIKELY(_mm256_testz_si256(outside, outside)))
        return false;
    mnp = min16(mn);
    mxp = max16(mx);
    return true;
}

// The sum over k in lo .. hi - 1 of |d[k] - d[k - 1]| (|c[k]| + |c[k - 1]|),
// d and c the dot and cross products of p[k] - a with b - a, d[lo - 1] =
// c[lo - 1] = 0.  Both products fit 32 bits as packed coordinates do, so
// each term is a product of two unsigned 32-bit numbers; its two halves are
// summed apart, in 64-bit lanes that n / 8 steps of two terms below 2^32
// cannot fill.
inline void area_terms(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b,
                       std::uint64_t& lo32, std::uint64_t& hi32)
{
    const chord_lanes cl = lanes_of(a, b);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i back = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i low = _mm256_set1_epi64x(0xffffffff);
    __m256i pd = zero, pc = zero, slo = zero, shi = zero;
    for (int k = lo; k < hi; k += 8) {
        const __m256i q = load8(p, k, hi, zero);
        const __m256i d = _mm256_sub_epi32(_mm256_madd_epi16(q, cl.muld), cl.c1);
        const __m256i c = cross8(q, cl);
        // Each lane's predecessor: the lane before, or the last of the
        // step before.
        const __m256i d0 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(d, back),
                                              _mm256_permutevar8x32_epi32(pd, back), 1);
        const __m256i c0 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c, back),
                                              _mm256_permutevar8x32_epi32(pc, back), 1);
        __m256i ud = _mm256_sub_epi32(_mm256_max_epi32(d, d0), _mm256_min_epi32(d, d0));
        const __m256i uc = _mm256_add_epi32(c, c0);
        if (hi - k < 8)
            ud = _mm256_and_si256(
                ud, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane_mask + 8 - (hi - k))));
        const __m256i te = _mm256_mul_epu32(ud, uc);
        const __m256i to = _mm256_mul_epu32(_mm256_srli_epi64(ud, 32), _mm256_srli_epi64(uc, 32));
        slo = _mm256_add_epi64(
            slo, _mm256_add_epi64(_mm256_and_si256(te, low), _mm256_and_si256(to, low)));
        shi = _mm256_add_epi64(
            shi, _mm256_add_epi64(_mm256_srli_epi64(te, 32), _mm256_srli_epi64(to, 32)));
        pd = d;
        pc = c;
    }
    alignas(32) std::uint64_t l[4], h[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), slo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), shi);
    lo32 = l[0] + l[1] + l[2] + l[3];
    hi32 = h[0] + h[1] + h[2] + h[3];
}

// The first vertex of p[lo .. hi) farthest from point a.
inline int farthest_from(const std::uint32_t* p, int lo, int hi, ipoint a_)
{
    const __m256i a = _mm256_set1_epi32(static_cast<int>(pack(a_.x, a_.y)));
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(p[lo]));
    __m256i best = _mm256_setzero_si256();
    for (int k = lo; k < hi; k += 8) {
        const __m256i d = _mm256_sub_epi16(load8(p, k, hi, fill), a);
        best = _mm256_max_epi32(best, _mm256_madd_epi16(d, d));
    }
    const int b = max8(best);
    for (int k = lo; k < hi; k += 8) {
        const __m256i d = _mm256_sub_epi16(load8(p, k, hi, fill), a);
        const int l = lane_of(_mm256_madd_epi16(d, d), b);
        if (l >= 0)
            return k + l;
    }
    return lo;
}

// The largest of n ints, taken as unsigned.
inline unsigned max_unsigned(const int* p, std::size_t n)
{
    __m256i m = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8)
        m = _mm256_max_epu32(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)));
    __m128i h = _mm_max_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0x4e));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0xb1));
    unsigned r = static_cast<unsigned>(_mm_cvtsi128_si32(h));
    for (; k < n; ++k)
        r = static_cast<unsigned>(p[k]) > r ? static_cast<unsigned>(p[k]) : r;
    return r;
}

// Packs n vertices given as x, y pairs of ints below 2^15.
inline void pack_all(const int* xy, std::size_t n, std::uint32_t* out)
{
    // The low two bytes of each int, within each 128-bit half.
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                          0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i a = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xy + 2 * k)), pick);
        const __m256i b = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xy + 2 * k + 8)), pick);
        const __m256i ab = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), ab);
    }
    for (; k < n; ++k)
        out[k] = pack(xy[2 * k], xy[2 * k + 1]);
}

// The box of packed vertices p[lo .. hi), hi > lo, packed.
inline void box(const std::uint32_t* p, int lo, int hi, std::uint32_t& mnp, std::uint32_t& mxp)
{
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(p[lo]));
    __m256i mn = fill, mx = fill;
    for (int k = lo; k < hi; k += 8) {
        const __m256i q = load8(p, k, hi, fill);
        mn = _mm256_min_epi16(mn, q);
        mx = _mm256_max_epi16(mx, q);
    }
    mnp = min16(mn);
    mxp = max16(mx);
}

constexpr packed_scans scans{&max_unsigned, &pack_all,      &box,        &max_cross,
                             &first_cross,  &farthest_from, &onto_chord, &area_terms};

} // namespace simplifying

constexpr const packed_scans* packed_scans_of_path() { return &simplifying::scans; }
#else
constexpr const packed_scans* packed_scans_of_path() { return nullptr; }
#endif

} // namespace pelmap::detail::PELMAP_KERNEL_NS
