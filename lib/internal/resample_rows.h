// The rows of a resampling (resample.h), compiled once per processor path
// like the walks: every path takes the same source pixel for every result
// pixel, so all give the same bits; they differ only in how they read the
// source.
//
// A source that includes this defines PELMAP_KERNEL_NS first.  Where the
// file is built with AVX2, words whose samples step by at most one pixel a
// step (every rotation, and affine maps that do not shrink along a row) read
// the source eight samples at a time from a window of eight rows held in a
// register; the rest, and every word elsewhere, a sample at a time.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including resample_rows.h"
#endif

#include "internal/arch.h"
#include "internal/bits.h"
#include "internal/resample.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

namespace pelmap::detail::PELMAP_KERNEL_NS {
namespace resampling {

PELMAP_INLINE std::int64_t floor_div(std::int64_t a, std::int64_t d) // d > 0
{
    const std::int64_t q = a / d;
    return q - (a % d < 0 ? 1 : 0);
}

// floor((n0 + step * j) / d) for j = 0, 1, 2, ..., d > 0, carried from one
// j to the next as a quotient and a remainder, without a division per step.
// Every numerator met, and the step, lie within +-2^63 and d <= 2^62.
struct stepped_quotient {
    std::int64_t q, r, dq, dr, d;

    stepped_quotient(std::int64_t n0, std::int64_t step, std::int64_t d_) : d(d_)
    {
        q = floor_div(n0, d);
        r = n0 - q * d;
        dq = floor_div(step, d);
        dr = step - dq * d;
    }
    PELMAP_INLINE void next()
    {
        q += dq;
        r += dr;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// The samples of a row that lie inside the source along one axis: the i
// with 0 <= a + d*i < limit, where a = a0 + e*j for row j.  Exact, row after
// row.  |a0 + e*j| <= 2^61 for every row, |d| <= 2^61, 0 < limit <= 2^61.
class row_span {
public:
    row_span(std::int64_t a0, std::int64_t e, std::int64_t d, std::int64_t limit)
        : a_(a0), e_(e), limit_(limit), d_(d),
          // d > 0: from = ceil(-a / d), to = floor((limit - 1 - a) / d) + 1;
          // d < 0: from = floor((a - limit) / -d) + 1, to = floor(a / -d) + 1.
          from_(d > 0 ? -a0 + d - 1 : a0 - limit, d > 0 ? -e : e, d > 0 ? d : d < 0 ? -d : 1),
          to_(d > 0 ? limit - 1 - a0 : a0, d > 0 ? -e : e, d > 0 ? d : d < 0 ? -d : 1)
    {
    }

    // Narrows [lo, hi) to the samples of the current row inside the source.
    PELMAP_INLINE void narrow(std::int64_t& lo, std::int64_t& hi) const
    {
        if (d_ == 0) {
            if (a_ < 0 || a_ >= limit_)
                hi = lo;
            return;
        }
        const std::int64_t from = d_ > 0 ? from_.q : from_.q + 1;
        const std::int64_t to = to_.q + 1;
        if (from > lo)
            lo = from;
        if (to < hi)
            hi = to;
    }

    // On to the next row.
    PELMAP_INLINE void next()
    {
        a_ += e_;
        from_.next();
        to_.next();
    }

private:
    std::int64_t a_, e_, limit_, d_;
    stepped_quotient from_, to_;
};

// A coarse picture of the source: for each stripe and each band of rows,
// whether its pixels are all clear (0), all set (1) or mixed (2).  Kept on
// the stack, so the bands grow for tall masks; unused for very wide ones.
struct coarse_map {
    static constexpr int capacity = 4096;
    std::uint8_t cell[capacity];
    std::size_t bands = 0;
    unsigned band_shift = 3;
    bool usable = false;

    explicit coarse_map(const pelmap_t* m)
    {
        const int stripes = stripes_of(m->w);
        if (stripes > capacity || m->h == 0)
            return;
        const std::size_t h = static_cast<std::size_t>(m->h);
        while (static_cast<std::size_t>(stripes) * (((h - 1) >> band_shift) + 1) >
               static_cast<std::size_t>(capacity))
            ++band_shift;
        bands = ((h - 1) >> band_shift) + 1;
        for (int st = 0; st < stripes; ++st) {
            const std::uint32_t inside = st == stripes - 1 ? tail_mask(m->w) : 0xffffffffu;
            const std::uint32_t* col = m->bits + static_cast<std::size_t>(st) * h;
            for (std::size_t b = 0; b < bands; ++b) {
                std::uint32_t any = 0, all = 0xffffffffu;
                const std::size_t end = (b + 1) << band_shift < h ? (b + 1) << band_shift : h;
                for (std::size_t y = b << band_shift; y < end; ++y) {
                    any |= col[y];
                    all &= col[y];
                }
                cell[static_cast<std::size_t>(st) * bands + b] = any == 0                   ? 0
                                                                 : (all & inside) == inside ? 1
                                                                                            : 2;
            }
        }
        usable = true;
    }

    // 0 or 1 when every pixel of columns x0..x1, rows y0..y1 is clear or
    // set, else 2 (also when the rectangle covers many cells).
    PELMAP_INLINE int value(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0,
                            std::uint64_t y1) const
    {
        if (!usable)
            return 2;
        const std::uint64_t s0 = x0 >> 5, s1 = x1 >> 5;
        const std::uint64_t b0 = y0 >> band_shift, b1 = y1 >> band_shift;
        if ((s1 - s0 + 1) * (b1 - b0 + 1) > 8)
            return 2;
        const int v = cell[s0 * bands + b0];
        for (std::uint64_t st = s0; st <= s1 && v != 2; ++st)
            for (std::uint64_t b = b0; b <= b1; ++b)
                if (cell[st * bands + b] != v)
                    return 2;
        return v;
    }
};

// The samples of a word one at a time: n samples from (ua, va), each a step
// (ux, vx) from the last, every one inside the source.
template <unsigned Shift> struct single_samples {
    const std::uint32_t* src;
    std::size_t sh; // rows of the source, the length of a stripe
    std::uint64_t ux, vx;

    PELMAP_INLINE std::uint32_t at(std::uint64_t u, std::uint64_t v) const
    {
        const std::uint64_t x = u >> Shift, y = v >> Shift;
        return (src[(x >> 5) * sh + y] >> (static_cast<unsigned>(x) & 31u)) & 1u;
    }

    PELMAP_INLINE std::uint32_t word(std::int64_t u0, std::int64_t v0, unsigned n) const
    {
        std::uint64_t ua = static_cast<std::uint64_t>(u0), va = static_cast<std::uint64_t>(v0);
        if (n == 32) {
            // A whole word: its two halves side by side, 16 steps.
            std::uint64_t ub = ua + 16 * ux, vb = va + 16 * vx;
            std::uint32_t a = 0, b = 0;
            for (unsigned k = 0; k < 16; ++k, ua += ux, va += vx, ub += ux, vb += vx) {
                a |= at(ua, va) << k;
                b |= at(ub, vb) << k;
            }
            return a | b << 16;
        }
        // Sample n - 1 first, then back to sample 0.
        std::uint64_t u = ua + (n - 1) * ux, v = va + (n - 1) * vx;
        std::uint32_t w = 0;
        for (unsigned k = n; k > 0; --k, u -= ux, v -= vx)
            w = w * 2 + at(u, v);
        return w;
    }
};

#if defined(__AVX2__)

// Eight consecutive samples that step by at most one pixel in x and in y lie
// within 8 columns (two stripes at most) and 8 rows.  The eight rows of both
// stripes are loaded and funnelled so that bit t of lane r is the pixel
// (xmin + t, ybase + r); each sample then picks its lane (vpermd) and moves
// its bit to the top (vpsllvd), and the eight tops make eight result bits.
//
// Sample k = 8g + lane of a word lies at U = ua + k*ux.  With ua = ia*2^Shift
// + fa and k*ux = whole*2^Shift + part (0 <= fa, part < 2^Shift) its column
// is ia + whole + ((fa + part) >> Shift), exactly, and fa + part < 2^31, so
// the lanes need only 32 bits.
template <unsigned Shift> struct window_samples {
    static_assert(Shift <= 30, "fa + part must fit 31 bits");
    static constexpr std::int64_t low = (std::int64_t{1} << Shift) - 1;

    const std::uint32_t* src;
    std::size_t sh;      // rows of the source, the length of a stripe
    std::int64_t top;    // the last row where a window of eight rows may start
    std::int64_t last;   // the source's last stripe
    std::int64_t ux, vx; // |ux|, |vx| <= 2^Shift
    __m256i xwhole[4], xpart[4], ywhole[4], ypart[4];

    window_samples(const pelmap_t* m, std::int64_t ux_, std::int64_t vx_)
        : src(m->bits), sh(static_cast<std::size_t>(m->h)), top(m->h - 8),
          last(stripes_of(m->w) - 1), ux(ux_), vx(vx_)
    {
        alignas(32) std::int32_t t[4][4][8];
        for (int g = 0; g < 4; ++g) {
            for (int l = 0; l < 8; ++l) {
                const std::int64_t k = 8 * g + l, du = k * ux, dv = k * vx;
                t[g][0][l] = static_cast<std::int32_t>(du >> Shift);
                t[g][1][l] = static_cast<std::int32_t>(du & low);
                t[g][2][l] = static_cast<std::int32_t>(dv >> Shift);
                t[g][3][l] = static_cast<std::int32_t>(dv & low);
            }
            xwhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][0]));
            xpart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][1]));
            ywhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][2]));
            ypart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][3]));
        }
    }

    PELMAP_INLINE std::uint32_t word(std::int64_t ua, std::int64_t va, unsigned n) const
    {
        const std::int64_t ia = ua >> Shift, ib = va >> Shift;
        const __m256i fa = _mm256_set1_epi32(static_cast<int>(ua & low));
        const __m256i fb = _mm256_set1_epi32(static_cast<int>(va & low));
        std::uint32_t w = 0;
        for (unsigned g = 0; 8 * g < n; ++g) {
            const std::int64_t k0 = 8 * g, k1 = n - 1 < 8 * g + 7 ? n - 1 : 8 * g + 7;
            const std::int64_t x0 = (ua + k0 * ux) >> Shift, x1 = (ua + k1 * ux) >> Shift;
            const std::int64_t y0 = (va + k0 * vx) >> Shift, y1 = (va + k1 * vx) >> Shift;
            const std::int64_t xmin = x0 < x1 ? x0 : x1, ymin = y0 < y1 ? y0 : y1;
            const std::int64_t yb = ymin < top ? ymin : top;
            const std::int64_t s = xmin >> 5, s2 = s < last ? s + 1 : last;
            const unsigned off = static_cast<unsigned>(xmin) & 31u;
            const std::uint32_t* rows = src + static_cast<std::size_t>(yb);
            const __m256i a = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(rows + static_cast<std::size_t>(s) * sh));
            const __m256i b = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(rows + static_cast<std::size_t>(s2) * sh));
            const __m256i window =
                _mm256_or_si256(_mm256_srl_epi32(a, _mm_cvtsi32_si128(static_cast<int>(off))),
                                _mm256_sll_epi32(b, _mm_cvtsi32_si128(static_cast<int>(32 - off))));
            // Column - ia and row - ib of each sample.
            const __m256i cx = _mm256_add_epi32(
                xwhole[g], _mm256_srli_epi32(_mm256_add_epi32(fa, xpart[g]), Shift));
            const __m256i cy = _mm256_add_epi32(
                ywhole[g], _mm256_srli_epi32(_mm256_add_epi32(fb, ypart[g]), Shift));
            const __m256i lane = _mm256_sub_epi32(cy, _mm256_set1_epi32(static_cast<int>(yb - ib)));
            // 31 - (column - xmin): the shift that takes the sample's bit to
            // the top.  Samples past n get a count outside 0..31, or any
            // lane, and are masked off below.
            const __m256i up =
                _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(31 + xmin - ia)), cx);
            const __m256i bits = _mm256_sllv_epi32(_mm256_permutevar8x32_epi32(window, lane), up);
            w |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bits)))
                 << (8 * g);
        }
        return n == 32 ? w : w & ((1u << n) - 1u);
    }
};


// The same samples by the processor's gather: the word of each sample is
// (column >> 5) * h + row, so the words of the source must be indexed by an
// int (at most INT_MAX of them).  Lanes past n are not read.
template <unsigned Shift> struct gather_samples {
    static_assert(Shift <= 30, "fa + part must fit 31 bits");
    static constexpr std::int64_t low = (std::int64_t{1} << Shift) - 1;

    const int* src;
    int sh;
    __m256i xwhole[4], xpart[4], ywhole[4], ypart[4];

    gather_samples(const pelmap_t* m, std::int64_t ux, std::int64_t vx)
        : src(reinterpret_cast<const int*>(m->bits)), sh(m->h)
    {
        alignas(32) std::int32_t t[4][4][8];
        for (int g = 0; g < 4; ++g) {
            for (int l = 0; l < 8; ++l) {
                const std::int64_t k = 8 * g + l, du = k * ux, dv = k * vx;
                t[g][0][l] = static_cast<std::int32_t>(du >> Shift);
                t[g][1][l] = static_cast<std::int32_t>(du & low);
                t[g][2][l] = static_cast<std::int32_t>(dv >> Shift);
                t[g][3][l] = static_cast<std::int32_t>(dv & low);
            }
            xwhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][0]));
            xpart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][1]));
            ywhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][2]));
            ypart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][3]));
        }
    }

    PELMAP_INLINE std::uint32_t word(std::int64_t ua, std::int64_t va, unsigned n) const
    {
        const __m256i ia = _mm256_set1_epi32(static_cast<int>(ua >> Shift));
        const __m256i ib = _mm256_set1_epi32(static_cast<int>(va >> Shift));
        const __m256i fa = _mm256_set1_epi32(static_cast<int>(ua & low));
        const __m256i fb = _mm256_set1_epi32(static_cast<int>(va & low));
        const __m256i rows = _mm256_set1_epi32(sh);
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i thirty_one = _mm256_set1_epi32(31);
        std::uint32_t w = 0;
        for (unsigned g = 0; 8 * g < n; ++g) {
            const __m256i x = _mm256_add_epi32(
                _mm256_add_epi32(ia, xwhole[g]),
                _mm256_srli_epi32(_mm256_add_epi32(fa, xpart[g]), Shift));
            const __m256i y = _mm256_add_epi32(
                _mm256_add_epi32(ib, ywhole[g]),
                _mm256_srli_epi32(_mm256_add_epi32(fb, ypart[g]), Shift));
            const __m256i index =
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(x, 5), rows), y);
            const __m256i live =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n - 8 * g)), lanes);
            const __m256i words =
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), src, index, live, 4);
            const __m256i up = _mm256_andnot_si256(x, thirty_one); // 31 - (x & 31)
            const __m256i bits = _mm256_sllv_epi32(words, up);
            w |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bits)))
                 << (8 * g);
        }
        return w;
    }
};

#endif

// The rows of the result.  Within the span of a row that maps into the
// source, each word of the result covers up to 32 samples on a straight
// line, so the rectangle between its first and last sample holds every
// pixel it reads: where the coarse map says that is all clear or all set
// (the outside and the inside of most sprites), so is the word.  Otherwise
// the samples are read by `samples`.
template <unsigned Shift, class Samples>
void sample_rows(const pelmap_t* m, const sample_plan& p, pelmap_t* r, const Samples& samples)
{
    const std::int64_t ulimit = static_cast<std::int64_t>(m->w) << Shift;
    const std::int64_t vlimit = static_cast<std::int64_t>(m->h) << Shift;
    const std::ptrdiff_t rh = p.h;
    const auto ux = static_cast<std::uint64_t>(p.ux), vx = static_cast<std::uint64_t>(p.vx);
    const coarse_map coarse(m);
    row_span uspan(p.u0, p.uy, p.ux, ulimit), vspan(p.v0, p.vy, p.vx, vlimit);
    for (std::int64_t j = 0; j < p.h; ++j) {
        const std::int64_t urow = p.u0 + p.uy * j, vrow = p.v0 + p.vy * j;
        std::int64_t lo = 0, hi = p.w;
        if (j > 0) {
            uspan.next();
            vspan.next();
        }
        uspan.narrow(lo, hi);
        vspan.narrow(lo, hi);
        std::uint32_t* out = r->bits + j;
        for (std::int64_t i = lo; i < hi;) {
            const std::int64_t end = (i | 31) + 1 < hi ? (i | 31) + 1 : hi;
            const auto n = static_cast<unsigned>(end - i);
            // The first and the last sample.
            const std::int64_t ua = urow + p.ux * i, va = vrow + p.vx * i;
            const std::uint64_t ue = static_cast<std::uint64_t>(ua) + (n - 1) * ux;
            const std::uint64_t ve = static_cast<std::uint64_t>(va) + (n - 1) * vx;
            const std::uint64_t xa = static_cast<std::uint64_t>(ua) >> Shift, xe = ue >> Shift;
            const std::uint64_t ya = static_cast<std::uint64_t>(va) >> Shift, ye = ve >> Shift;
            const int v = coarse.value(xa < xe ? xa : xe, xa < xe ? xe : xa, ya < ye ? ya : ye,
                                       ya < ye ? ye : ya);
            std::uint32_t word;
            if (v != 2)
                word = v ? 0xffffffffu >> (32u - n) : 0u;
            else
                word = samples.word(ua, va, n);
            out[(i >> 5) * rh] |= word << (static_cast<unsigned>(i) & 31u);
            i = end;
        }
    }
}

template <unsigned Shift> void sample_rows(const pelmap_t* m, const sample_plan& p, pelmap_t* r)
{
#if defined(__AVX2__)
    constexpr std::int64_t one = std::int64_t{1} << Shift;
    if (std::getenv("GATHER") && m->h >= 8 && p.ux >= -one && p.ux <= one && p.vx >= -one && p.vx <= one) {
        sample_rows<Shift>(m, p, r, gather_samples<Shift>(m, p.ux, p.vx));
        return;
    }
    if (m->h >= 8 && p.ux >= -one && p.ux <= one && p.vx >= -one && p.vx <= one) {
        sample_rows<Shift>(m, p, r, window_samples<Shift>(m, p.ux, p.vx));
        return;
    }
#endif
    sample_rows<Shift>(m, p, r,
                       single_samples<Shift>{m->bits, static_cast<std::size_t>(m->h),
                                             static_cast<std::uint64_t>(p.ux),
                                             static_cast<std::uint64_t>(p.vx)});
}

} // namespace resampling

// Every row of the result r of plan p on m; r starts clear.  m->h > 0.
inline void resample_rows(const pelmap_t* m, const sample_plan& p, pelmap_t* r)
{
    if (p.shift == rotation_shift)
        resampling::sample_rows<rotation_shift>(m, p, r);
    else
        resampling::sample_rows<affine_shift>(m, p, r);
}

} // namespace pelmap::detail::PELMAP_KERNEL_NS
