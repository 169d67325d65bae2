// Word loops on 8 rows at a time with NEON (Advanced SIMD, part of every
// AArch64 processor): a pair of 128-bit registers holds eight rows of a
// stripe (half the loop's counting and branching per row of one register
// of four), and bits are counted with the byte count instruction (cnt) and
// pairwise widening adds.  NEON has no masked loads or stores, so the last
// rows of a stripe are read and written a lane at a time: no word outside a
// mask is touched.  Built everywhere, empty but where PELMAP_NEON says so.
#include "internal/arch.h"

#if PELMAP_NEON
#  define PELMAP_KERNEL_NS neon
#  include <arm_neon.h>

#  include "internal/walks.h"

namespace pelmap::detail {
namespace neon {
struct lanes {
    static constexpr std::ptrdiff_t block_rows = 8;
    struct full {};
    struct mask {
        std::ptrdiff_t n; // the first n rows, 1 .. 7
    };
    using vec = uint32x4x2_t;
    using acc = uint32x4x2_t; // the sums in the first register, four lanes

    static PELMAP_INLINE mask first(std::ptrdiff_t n) { return mask{n}; }
    static PELMAP_INLINE vec load(const std::uint32_t* p, full) { return vld1q_u32_x2(p); }
    // The first n rows of one register, n < 4.
    static PELMAP_INLINE uint32x4_t load4(const std::uint32_t* p, std::ptrdiff_t n)
    {
        uint32x4_t v = vdupq_n_u32(0);
        if (n > 0)
            v = vld1q_lane_u32(p, v, 0);
        if (n > 1)
            v = vld1q_lane_u32(p + 1, v, 1);
        if (n > 2)
            v = vld1q_lane_u32(p + 2, v, 2);
        return v;
    }
    static PELMAP_INLINE vec load(const std::uint32_t* p, mask m)
    {
        if (m.n >= 4)
            return vec{{vld1q_u32(p), load4(p + 4, m.n - 4)}};
        return vec{{load4(p, m.n), vdupq_n_u32(0)}};
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, full) { vst1q_u32_x2(p, v); }
    static PELMAP_INLINE void store4(std::uint32_t* p, uint32x4_t v, std::ptrdiff_t n)
    {
        if (n > 0)
            vst1q_lane_u32(p, v, 0);
        if (n > 1)
            vst1q_lane_u32(p + 1, v, 1);
        if (n > 2)
            vst1q_lane_u32(p + 2, v, 2);
    }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, mask m)
    {
        if (m.n >= 4) {
            vst1q_u32(p, v.val[0]);
            store4(p + 4, v.val[1], m.n - 4);
        } else {
            store4(p, v.val[0], m.n);
        }
    }
    // Shifts by a register: ushl shifts right by a negative count.  n is
    // the same for a whole loop, so the count is made once.
    static PELMAP_INLINE vec shl(vec v, unsigned n)
    {
        const int32x4_t c = vdupq_n_s32(static_cast<int>(n));
        return vec{{vshlq_u32(v.val[0], c), vshlq_u32(v.val[1], c)}};
    }
    static PELMAP_INLINE vec shr(vec v, unsigned n)
    {
        const int32x4_t c = vdupq_n_s32(-static_cast<int>(n));
        return vec{{vshlq_u32(v.val[0], c), vshlq_u32(v.val[1], c)}};
    }
    static PELMAP_INLINE vec and_(vec x, vec y)
    {
        return vec{{vandq_u32(x.val[0], y.val[0]), vandq_u32(x.val[1], y.val[1])}};
    }
    static PELMAP_INLINE vec or_(vec x, vec y)
    {
        return vec{{vorrq_u32(x.val[0], y.val[0]), vorrq_u32(x.val[1], y.val[1])}};
    }
    static PELMAP_INLINE vec andnot(vec x, vec y)
    {
        return vec{{vbicq_u32(x.val[0], y.val[0]), vbicq_u32(x.val[1], y.val[1])}};
    }
    static PELMAP_INLINE acc zero() { return vec{{vdupq_n_u32(0), vdupq_n_u32(0)}}; }
    // The two registers' byte counts added (at most 16 a byte), then summed
    // pairwise into 16 and into 32 bits: a lane gains at most 64 a call,
    // far from its limit within count_chunk_words words.
    static PELMAP_INLINE acc count(acc a, vec v)
    {
        const uint8x16_t bytes = vaddq_u8(vcntq_u8(vreinterpretq_u8_u32(v.val[0])),
                                          vcntq_u8(vreinterpretq_u8_u32(v.val[1])));
        return acc{{vpadalq_u16(a.val[0], vpaddlq_u8(bytes)), a.val[1]}};
    }
    static PELMAP_INLINE int total(acc a) { return static_cast<int>(vaddvq_u32(a.val[0])); }
    // The lanes' tests narrowed to 16 bits, in row order, a bit each.
    static PELMAP_INLINE std::uint32_t nonzero(vec v)
    {
        const uint16x8_t lane_bits = {1, 2, 4, 8, 16, 32, 64, 128};
        const uint16x8_t set = vuzp1q_u16(vreinterpretq_u16_u32(vtstq_u32(v.val[0], v.val[0])),
                                          vreinterpretq_u16_u32(vtstq_u32(v.val[1], v.val[1])));
        return vaddvq_u16(vandq_u16(set, lane_bits));
    }
};
} // namespace neon

const kernel_table neon_kernels = neon::make_table<neon::lanes>(kernel_path::neon);
} // namespace pelmap::detail

#endif
