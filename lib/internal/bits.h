// The small facts about words and stripes that every source needs: the
// stripe width, how many stripes a width takes, the bits of the last stripe
// that lie inside a mask, and a few bit tricks.  Forced inline, like the
// rest of the internal headers, so the sources built for particular
// instructions share no out-of-line copy with the portable code.
#ifndef PELMAP_INTERNAL_BITS_H
#define PELMAP_INTERNAL_BITS_H

#include "internal/arch.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

// Columns per stripe, the shift that divides by it and the mask that takes
// the column within a stripe.
constexpr int stripe_bits = PELMAP_STRIPE_BITS;
constexpr unsigned stripe_shift = 5;
constexpr unsigned stripe_low = stripe_bits - 1;
static_assert(1 << stripe_shift == stripe_bits, "a stripe is one 32-bit word wide");

// Stripes of a mask w pixels wide, w >= 1.  No overflow for w = INT_MAX.
PELMAP_INLINE int stripes_of(int w) { return ((w - 1) >> stripe_shift) + 1; }

// The words of a mask, tail stripe included.
PELMAP_INLINE std::size_t word_count(const pelmap_t* m)
{
    return static_cast<std::size_t>(stripes_of(m->w)) * static_cast<std::size_t>(m->h);
}

// The bits of the last stripe that lie inside a mask w pixels wide (all 32
// when w is a multiple of the stripe width).
PELMAP_INLINE std::uint32_t tail_mask(int w)
{
    const unsigned rest = static_cast<unsigned>(w) & stripe_low;
    return rest ? 0xffffffffu >> (32u - rest) : 0xffffffffu;
}

// The words of m's last stripe.
PELMAP_INLINE std::uint32_t* last_stripe(pelmap_t* m)
{
    return m->bits +
           static_cast<std::size_t>(stripes_of(m->w) - 1) * static_cast<std::size_t>(m->h);
}
PELMAP_INLINE const std::uint32_t* last_stripe(const pelmap_t* m)
{
    return last_stripe(const_cast<pelmap_t*>(m));
}

// Bit count of a word by shifts, masks and additions only (HAKMEM 169, the
// final modulo replaced by additions).  Always compiled; the portable path.
PELMAP_INLINE std::uint32_t popcount_portable(std::uint32_t v)
{
    std::uint32_t t = v - ((v >> 1) & 0xdb6db6dbu) - ((v >> 2) & 0x49249249u);
    std::uint32_t u = (t + (t >> 3)) & 0xc71c71c7u;
    std::uint32_t x = u + (u >> 6);
    return (x + (x >> 12) + (x >> 24)) & 63u;
}

// Index of the lowest set bit of a non-zero word.
PELMAP_INLINE unsigned lowest_bit(std::uint32_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(v));
#else
    unsigned n = 0;
    while (!(v & 1u)) {
        v >>= 1;
        ++n;
    }
    return n;
#endif
}

// Index of the highest set bit of a non-zero word.
PELMAP_INLINE unsigned highest_bit(std::uint32_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    return 31u - static_cast<unsigned>(__builtin_clz(v));
#else
    unsigned n = 31;
    while (!(v >> n))
        --n;
    return n;
#endif
}

// The exponent of the largest power of two <= n, n >= 1.
PELMAP_INLINE int floor_log2(long long n)
{
    const auto v = static_cast<std::uint64_t>(n);
    const auto high = static_cast<std::uint32_t>(v >> 32);
    return static_cast<int>(high ? 32u + highest_bit(high)
                                 : highest_bit(static_cast<std::uint32_t>(v)));
}

// The word with its bit order reversed.
PELMAP_INLINE std::uint32_t reverse_bits(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    return (v >> 16) | (v << 16);
}

} // namespace pelmap::detail

#endif
