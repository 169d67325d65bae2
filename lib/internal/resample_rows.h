// The rows of a resampling (resample.h), compiled once per processor path
// like the walks: every path takes the same source pixel for every result
// pixel, so all give the same bits; they differ only in how they read the
// source.
//
// A source that includes this defines PELMAP_KERNEL_NS first.  Every path
// finds each row's span inside the source by stepped quotients, and writes
// the result a word (32 samples on a line) at a time.  Built with AVX2, a
// word whose samples lie within 32 columns and 24 or 32 rows (every
// rotation, and affine maps that do not shrink) reads those rows into
// registers, tells from them whether it is all clear or all set, and else
// picks its samples eight at a time; a word whose samples step further is
// gathered.  Elsewhere a coarse map of the source answers the uniform words
// and the others are read a sample at a time.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including resample_rows.h"
#endif

#include "internal/arch.h"
#include "internal/bits.h"
#include "internal/resample.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>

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
          from_(d > 0 ? -a0 + d - 1 : a0 - limit, d > 0 ? -e : e,
                d > 0   ? d
                : d < 0 ? -d
                        : 1),
          to_(d > 0 ? limit - 1 - a0 : a0, d > 0 ? -e : e,
              d > 0   ? d
              : d < 0 ? -d
                      : 1)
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

// A coarse picture of the source in cells of 8 x 8 pixels (larger for very
// large masks), summed so that any rectangle of cells is answered at once:
// the table holds, for the cells above and left of each corner, the count of
// cells with a set pixel (low 16 bits) and of cells with a clear pixel (high
// 16 bits).  Kept on the stack; unused when even the largest cells would not
// fit.
class coarse_map {
public:
    // Made only when `wanted`; otherwise every answer is 2.
    coarse_map(const pelmap_t* m, bool wanted)
    {
        if (!wanted || m->h == 0)
            return;
        const std::uint64_t w = static_cast<std::uint64_t>(m->w);
        const std::uint64_t h = static_cast<std::uint64_t>(m->h);
        while ((((w - 1) >> xshift_) + 2) * (((h - 1) >> yshift_) + 2) > capacity) {
            if (xshift_ < stripe_shift && xshift_ <= yshift_)
                ++xshift_;
            else if (yshift_ < 20)
                ++yshift_;
            else
                return;
        }
        const std::size_t cols = static_cast<std::size_t>(((w - 1) >> xshift_) + 1);
        const std::size_t bands = static_cast<std::size_t>(((h - 1) >> yshift_) + 1);
        stride_ = cols + 1;
        // The cells first, each at its lower right corner in the table ...
        const unsigned cell_bits = 1u << xshift_, per_stripe = stripe_bits >> xshift_;
        const std::uint32_t cell_mask = cell_bits == 32 ? 0xffffffffu : (1u << cell_bits) - 1u;
        const int stripes = stripes_of(m->w);
        for (int st = 0; st < stripes; ++st) {
            const std::uint32_t inside = st == stripes - 1 ? tail_mask(m->w) : 0xffffffffu;
            const std::uint32_t* col = m->bits + static_cast<std::size_t>(st) * h;
            const std::size_t c0 = static_cast<std::size_t>(st) * per_stripe;
            const unsigned here =
                cols - c0 < per_stripe ? static_cast<unsigned>(cols - c0) : per_stripe;
            for (std::size_t b = 0, y = 0; b < bands; ++b) {
                std::uint32_t any = 0, all = 0xffffffffu;
                const std::size_t y1 = (b + 1) << yshift_ < h ? (b + 1) << yshift_ : h;
                for (; y < y1; ++y) {
                    any |= col[y];
                    all &= col[y];
                }
                std::uint32_t* cell = sum_ + (b + 1) * stride_ + c0 + 1;
                for (unsigned k = 0; k < here; ++k) {
                    const std::uint32_t f = (cell_mask << (k * cell_bits)) & inside;
                    cell[k] = ((any & f) != 0 ? 1u : 0u) | ((all & f) != f ? 0x10000u : 0u);
                }
            }
        }
        // ... then summed in place, row by row.
        for (std::size_t c = 0; c < stride_; ++c)
            sum_[c] = 0;
        for (std::size_t b = 1; b <= bands; ++b) {
            std::uint32_t* row = sum_ + b * stride_;
            const std::uint32_t* above = row - stride_;
            row[0] = 0;
            std::uint32_t run = 0;
            for (std::size_t c = 1; c <= cols; ++c) {
                run += row[c];
                row[c] = above[c] + run;
            }
        }
        usable_ = true;
    }

    // 0 or 1 when every pixel of columns x0..x1, rows y0..y1 (inside the
    // source) is clear or set, else 2.
    PELMAP_INLINE int value(std::uint64_t x0, std::uint64_t x1, std::uint64_t y0,
                            std::uint64_t y1) const
    {
        if (!usable_)
            return 2;
        const std::size_t c0 = static_cast<std::size_t>(x0 >> xshift_);
        const std::size_t c1 = static_cast<std::size_t>(x1 >> xshift_) + 1;
        const std::uint32_t* top = sum_ + static_cast<std::size_t>(y0 >> yshift_) * stride_;
        const std::uint32_t* bottom =
            sum_ + (static_cast<std::size_t>(y1 >> yshift_) + 1) * stride_;
        const std::uint32_t s = (bottom[c1] + top[c0]) - (top[c1] + bottom[c0]);
        if ((s & 0xffffu) == 0)
            return 0;
        return s >> 16 == 0 ? 1 : 2;
    }

private:
    static constexpr std::uint64_t capacity = 2048; // entries of the table
    std::uint32_t sum_[capacity];
    std::size_t stride_ = 0;
    unsigned xshift_ = 3, yshift_ = 3;
    bool usable_ = false;
};

// The samples of a word one at a time: n samples from (ua, va), each a step
// (ux, vx) from the last, every one inside the source.
template <unsigned Shift> struct single_samples {
    static constexpr bool clear_or_set = false; // see window_samples
    const std::uint32_t* src;
    std::size_t sh; // rows of the source, the length of a stripe
    std::uint64_t ux, vx;

    PELMAP_INLINE std::uint32_t at(std::uint64_t u, std::uint64_t v) const
    {
        const std::uint64_t x = u >> Shift, y = v >> Shift;
        return (src[(x >> 5) * sh + y] >> (static_cast<unsigned>(x) & 31u)) & 1u;
    }

    PELMAP_INLINE std::uint32_t word(std::int64_t u0, std::int64_t v0, unsigned n, std::uint64_t,
                                     std::uint64_t) const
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

// The same samples by the processor's gather: the word of each sample is
// (column >> 5) * h + row, so the words of the source must be indexed by an
// int (at most INT_MAX of them).  Lanes past n are not read.
template <unsigned Shift> struct gather_samples {
    static constexpr bool clear_or_set = false; // see window_samples
    static_assert(Shift <= 30, "fa + part must fit 31 bits");
    static constexpr std::int64_t low = (std::int64_t{1} << Shift) - 1;

    const int* src;
    __m256i rows; // of the source, the length of a stripe
    __m256i xwhole[4], xpart[4], ywhole[4], ypart[4];

    gather_samples(const pelmap_t* m, std::int64_t ux, std::int64_t vx)
        : src(reinterpret_cast<const int*>(m->bits)), rows(_mm256_set1_epi32(m->h))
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

    // Eight samples from group g of the word at (ia + fa / 2^Shift, ib + fb /
    // 2^Shift); lanes outside `live` are not read and come out clear.
    template <bool All>
    PELMAP_INLINE std::uint32_t group(unsigned g, __m256i ia, __m256i fa, __m256i ib, __m256i fb,
                                      __m256i live) const
    {
        const __m256i x =
            _mm256_add_epi32(_mm256_add_epi32(ia, xwhole[g]),
                             _mm256_srli_epi32(_mm256_add_epi32(fa, xpart[g]), Shift));
        const __m256i y =
            _mm256_add_epi32(_mm256_add_epi32(ib, ywhole[g]),
                             _mm256_srli_epi32(_mm256_add_epi32(fb, ypart[g]), Shift));
        const __m256i index =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(x, 5), rows), y);
        __m256i words;
        if constexpr (All)
            words = _mm256_i32gather_epi32(src, index, 4);
        else
            words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), src, index, live, 4);
        // Each sample's bit to the top: shifted left by 31 - (x & 31).
        const __m256i bits =
            _mm256_sllv_epi32(words, _mm256_andnot_si256(x, _mm256_set1_epi32(31)));
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bits)));
    }

    PELMAP_INLINE std::uint32_t word(std::int64_t ua, std::int64_t va, unsigned n, std::uint64_t,
                                     std::uint64_t) const
    {
        const __m256i ia = _mm256_set1_epi32(static_cast<int>(ua >> Shift));
        const __m256i ib = _mm256_set1_epi32(static_cast<int>(va >> Shift));
        const __m256i fa = _mm256_set1_epi32(static_cast<int>(ua & low));
        const __m256i fb = _mm256_set1_epi32(static_cast<int>(va & low));
        const __m256i all = _mm256_set1_epi32(-1);
        if (n == 32)
            return group<true>(0, ia, fa, ib, fb, all) | group<true>(1, ia, fa, ib, fb, all) << 8 |
                   group<true>(2, ia, fa, ib, fb, all) << 16 |
                   group<true>(3, ia, fa, ib, fb, all) << 24;
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        std::uint32_t w = 0;
        for (unsigned g = 0; 8 * g < n; ++g) {
            const __m256i live =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n - 8 * g)), lanes);
            w |= group<false>(g, ia, fa, ib, fb, live) << (8 * g);
        }
        return w;
    }
};

// Where a word's samples lie within 32 columns and 8 * Regs rows (16 rows:
// rotations up to about 29 degrees from an axis; 24 rows: up to about 48;
// 32 rows: every rotation, and maps that do not shrink along a row), the
// rows are read straight:
// 8 * Regs rows from the word's leftmost column on, in Regs registers,
// funnelled from the two stripes they span, so that bit t of lane r is the
// pixel (x0 + t, ybase + r).  Each sample then picks its row among them
// (vpermd and blends on bits 3 and 4 of the row) and its bit as above.
//
// The rows loaded tell at once whether the rectangle of the word's samples
// (its reach from the leftmost column and the top row) is all clear or all
// set, so these words need no coarse map (clear_or_set).
template <unsigned Shift, unsigned Regs> struct window_samples {
    static_assert(Regs >= 2 && Regs <= 4, "16, 24 or 32 rows");
    static constexpr unsigned rows = 8 * Regs;
    static constexpr bool clear_or_set = true;
    static_assert(Shift <= 30, "fa + part must fit 31 bits");
    static constexpr std::int64_t low = (std::int64_t{1} << Shift) - 1;

    const std::uint32_t* src;
    std::size_t sh;     // rows of the source, the length of a stripe
    std::uint64_t top;  // the last row where a window may start
    std::uint64_t last; // the source's last stripe
    __m256i xwhole[4], xpart[4], ywhole[4], ypart[4];
    __m256i box[Regs]; // the rectangle of a word's samples, in a window at its top row
    std::int64_t back_x = 0, back_y = 0; // a word's reach left and up from its first sample
    __m256i ylane[4], xup[4];            // row - yo and 31 - (column - xo) before the carries

    // Whether every word of the plan fits a window: a mask of `rows` rows
    // at least, and its samples reaching 31 columns and rows - 1 rows at
    // most from the first.
    static bool fits(const pelmap_t* m, std::int64_t ux, std::int64_t vx)
    {
        constexpr std::int64_t one = std::int64_t{1} << Shift;
        constexpr std::int64_t down = (static_cast<std::int64_t>(rows - 1) * one) / 31;
        return m->h >= static_cast<int>(rows) && ux >= -one && ux <= one && vx >= -down &&
               vx <= down;
    }

    window_samples(const pelmap_t* m, std::int64_t ux, std::int64_t vx)
        : src(m->bits), sh(static_cast<std::size_t>(m->h)),
          top(static_cast<std::uint64_t>(m->h) - rows),
          last(static_cast<std::uint64_t>(stripes_of(m->w) - 1))
    {
        alignas(32) std::int32_t t[4][4][8];
        for (int g = 0; g < 4; ++g) {
            for (int l = 0; l < 8; ++l) {
                const std::int64_t k = 8 * g + l, du = k * ux, dv = k * vx;
                t[g][0][l] = static_cast<std::int32_t>(du >> Shift);
                // The carry out of fa + part is fa > 2^Shift - 1 - part.
                t[g][1][l] = static_cast<std::int32_t>(low - (du & low));
                t[g][2][l] = static_cast<std::int32_t>(dv >> Shift);
                t[g][3][l] = static_cast<std::int32_t>(low - (dv & low));
            }
            xwhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][0]));
            xpart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][1]));
            ywhole[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][2]));
            ypart[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[g][3]));
        }
        // Columns 0 .. ceil(31 |ux| / 2^Shift) and rows 0 .. ceil(31 |vx| /
        // 2^Shift) from the leftmost column and the top row.
        const auto reach_of = [](std::int64_t d) {
            const std::uint64_t a =
                d < 0 ? 0u - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
            return static_cast<unsigned>((31 * a + (std::uint64_t{1} << Shift) - 1) >> Shift);
        };
        const unsigned across = reach_of(ux), down = reach_of(vx);
        const std::uint32_t cm = across >= 31 ? 0xffffffffu : (2u << across) - 1u;
        alignas(32) std::uint32_t b[rows];
        for (unsigned k = 0; k < rows; ++k)
            b[k] = k <= down ? cm : 0u;
        for (unsigned k = 0; k < Regs; ++k)
            box[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b + 8 * k));
        back_x = ux < 0 ? across : 0;
        back_y = vx < 0 ? down : 0;
        for (int g = 0; g < 4; ++g) {
            ylane[g] = _mm256_add_epi32(ywhole[g], _mm256_set1_epi32(static_cast<int>(back_y)));
            xup[g] = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(31 - back_x)), xwhole[g]);
        }
    }

    // x0, y0: the leftmost column and the top row of the word's samples.
    PELMAP_INLINE std::uint32_t word(std::int64_t ua, std::int64_t va, unsigned n, std::uint64_t x0,
                                     std::uint64_t y0) const
    {
        const std::int64_t ia = ua >> Shift, ib = va >> Shift;
        // Mostly the window starts the full reach of a word back from its
        // first sample, the same for every word.
        const std::int64_t xo = ia - back_x, yo = ib - back_y;
        if (PELMAP_LIKELY(xo >= 0 && yo >= 0 && yo <= static_cast<std::int64_t>(top)))
            return read<true>(ua, va, n, ia, ib, static_cast<std::uint64_t>(xo),
                              static_cast<std::uint64_t>(yo), true);
        // Near the source's edges: at the samples' own leftmost column and
        // top row, moved up to fit.
        const std::uint64_t yb = y0 < top ? y0 : top;
        return read<false>(ua, va, n, ia, ib, x0, yb, yb == y0);
    }

    // The word's samples from the window whose top left pixel is (xw, yw);
    // `test`: the rectangle of the samples starts there.
    template <bool Fixed>
    PELMAP_INLINE std::uint32_t read(std::int64_t ua, std::int64_t va, unsigned n, std::int64_t ia,
                                     std::int64_t ib, std::uint64_t xw, std::uint64_t yw,
                                     bool test) const
    {
        const std::uint64_t s = xw >> 5;
        const __m128i right = _mm_cvtsi32_si128(static_cast<int>(xw & 31));
        const __m128i left = _mm_cvtsi32_si128(static_cast<int>(32 - (xw & 31)));
        const std::uint32_t* a = src + s * sh + yw;
        const std::uint32_t* b = s < last ? a + sh : a; // the next stripe, if any
        const auto funnel = [&](unsigned k) PELMAP_INLINE_LAMBDA {
            return _mm256_or_si256(
                _mm256_srl_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                 right),
                _mm256_sll_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)),
                                 left));
        };
        __m256i r[Regs];
        for (unsigned k = 0; k < Regs; ++k)
            r[k] = funnel(8 * k);
        if (test) {
            __m256i any = _mm256_and_si256(r[0], box[0]);
            __m256i gaps = _mm256_andnot_si256(r[0], box[0]);
            for (unsigned k = 1; k < Regs; ++k) {
                any = _mm256_or_si256(any, _mm256_and_si256(r[k], box[k]));
                gaps = _mm256_or_si256(gaps, _mm256_andnot_si256(r[k], box[k]));
            }
            if (_mm256_testz_si256(any, any))
                return 0;
            if (_mm256_testz_si256(gaps, gaps))
                return n == 32 ? 0xffffffffu : (1u << n) - 1u;
        }
        const __m256i fa = _mm256_set1_epi32(static_cast<int>(ua & low));
        const __m256i fb = _mm256_set1_epi32(static_cast<int>(va & low));
        // 31 - (column - xw) = (31 + xw - ia) - (column - ia); row - yw
        // likewise.  With the window at the full reach these are tables.
        const __m256i up0 =
            _mm256_set1_epi32(static_cast<int>(31 + static_cast<std::int64_t>(xw) - ia));
        const __m256i row0 =
            _mm256_set1_epi32(static_cast<int>(static_cast<std::int64_t>(yw) - ib));
        std::uint32_t w = 0;
        for (unsigned g = 0; g < 4 && 8 * g < n; ++g) {
            // Row - yw and 31 - (column - xw), the carries as masks of -1.
            const __m256i ybase = Fixed ? ylane[g] : _mm256_sub_epi32(ywhole[g], row0);
            const __m256i xbase = Fixed ? xup[g] : _mm256_sub_epi32(up0, xwhole[g]);
            const __m256i lane = _mm256_sub_epi32(ybase, _mm256_cmpgt_epi32(fb, ypart[g]));
            const __m256i up = _mm256_add_epi32(xbase, _mm256_cmpgt_epi32(fa, xpart[g]));
            // Rows 0-7 from r[0], 8-15 from r[1] and so on: bits 3 and 4 of
            // the row, moved to the top, choose.
            const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(lane, 28));
            const auto pick = [&](unsigned k) PELMAP_INLINE_LAMBDA {
                return _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(r[k], lane));
            };
            __m256 row = _mm256_blendv_ps(pick(0), pick(1), bit3);
            if constexpr (Regs > 2) {
                const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(lane, 27));
                const __m256 upper =
                    Regs == 4 ? _mm256_blendv_ps(pick(2), pick(Regs - 1), bit3) : pick(2);
                row = _mm256_blendv_ps(row, upper, bit4);
            }
            const __m256i bits = _mm256_sllv_epi32(_mm256_castps_si256(row), up);
            w |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bits)))
                 << (8 * g);
        }
        // Samples past n took any lane and any shift.
        return n == 32 ? w : w & ((1u << n) - 1u);
    }
};

#endif

// From the first sample of a word, how far back (lo) and on (hi) its last
// sample, k steps of d on, lies, modulo 2^64.
struct reach {
    std::uint64_t lo, hi;
    PELMAP_INLINE reach(unsigned k, std::uint64_t d)
    {
        const std::uint64_t e = k * d;
        lo = static_cast<std::int64_t>(d) < 0 ? e : 0;
        hi = static_cast<std::int64_t>(d) < 0 ? 0 : e;
    }
};

// The rows of the result.  Within the span of a row that maps into the
// source, each word of the result covers up to 32 samples on a straight
// line, so the rectangle between its first and last sample holds every
// pixel it reads: where the coarse map says that is all clear or all set
// (the outside and the inside of most sprites), so is the word.  Otherwise
// the samples are read by `samples` (which may answer uniform words itself).
template <unsigned Shift, class Samples>
void sample_rows(const pelmap_t* m, const sample_plan& p, pelmap_t* r, const Samples& samples)
{
    const std::int64_t ulimit = static_cast<std::int64_t>(m->w) << Shift;
    const std::int64_t vlimit = static_cast<std::int64_t>(m->h) << Shift;
    const std::ptrdiff_t rh = p.h;
    const auto ux = static_cast<std::uint64_t>(p.ux), vx = static_cast<std::uint64_t>(p.vx);
    const coarse_map coarse(m, !Samples::clear_or_set);
    const reach whole_u(31, ux), whole_v(31, vx);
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
        if (lo >= hi)
            continue;
        // Word by word from sample lo: a part of a word, whole words, a
        // part of a word.  Every word of the row is written once.
        std::uint64_t ua = static_cast<std::uint64_t>(urow + p.ux * lo);
        std::uint64_t va = static_cast<std::uint64_t>(vrow + p.vx * lo);
        std::uint32_t* out = r->bits + j + (lo >> 5) * rh;
        // The rectangle of a word's samples: from its first sample, the
        // last one lies (n - 1) steps on.
        const auto one_word = [&](unsigned first, unsigned n, const reach& du,
                                  const reach& dv) PELMAP_INLINE_LAMBDA {
            const std::uint64_t x0 = (ua + du.lo) >> Shift, y0 = (va + dv.lo) >> Shift;
            const int v = Samples::clear_or_set
                              ? 2
                              : coarse.value(x0, (ua + du.hi) >> Shift, y0, (va + dv.hi) >> Shift);
            std::uint32_t word;
            if (v != 2)
                word = v ? 0xffffffffu >> (32u - n) : 0u;
            else
                word = samples.word(static_cast<std::int64_t>(ua), static_cast<std::int64_t>(va), n,
                                    x0, y0);
            *out = word << first;
            out += rh;
            ua += n * ux;
            va += n * vx;
        };
        std::int64_t i = lo;
        if (const unsigned first = static_cast<unsigned>(lo) & 31u) {
            const unsigned n = hi - lo < 32 - first ? static_cast<unsigned>(hi - lo) : 32 - first;
            one_word(first, n, reach(n - 1, ux), reach(n - 1, vx));
            i += n;
        }
        for (; hi - i >= 32; i += 32)
            one_word(0, 32, whole_u, whole_v);
        if (i < hi) {
            const auto n = static_cast<unsigned>(hi - i);
            one_word(0, n, reach(n - 1, ux), reach(n - 1, vx));
        }
    }
}

template <unsigned Shift> void sample_rows(const pelmap_t* m, const sample_plan& p, pelmap_t* r)
{
#if defined(__AVX2__)
    if (window_samples<Shift, 2>::fits(m, p.ux, p.vx)) {
        sample_rows<Shift>(m, p, r, window_samples<Shift, 2>(m, p.ux, p.vx));
        return;
    }
    if (window_samples<Shift, 3>::fits(m, p.ux, p.vx)) {
        sample_rows<Shift>(m, p, r, window_samples<Shift, 3>(m, p.ux, p.vx));
        return;
    }
    if (window_samples<Shift, 4>::fits(m, p.ux, p.vx)) {
        sample_rows<Shift>(m, p, r, window_samples<Shift, 4>(m, p.ux, p.vx));
        return;
    }
    // The gathers' 32-bit lanes: steps below 2^57 keep k * step in 64 bits,
    // whose low 32 bits then give every column and row inside exactly.
    constexpr std::int64_t step_limit = std::int64_t{1} << 57;
    if (p.ux > -step_limit && p.ux < step_limit && p.vx > -step_limit && p.vx < step_limit &&
        word_count(m) <= static_cast<std::size_t>(INT_MAX)) {
        sample_rows<Shift>(m, p, r, gather_samples<Shift>(m, p.ux, p.vx));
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
