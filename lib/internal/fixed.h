// Fixed-point helpers for the transforms: sine and cosine of an angle in
// millidegrees, the range test of the 128-bit sums that place a sample,
// and the exact conversion of a double to 16.16.  Integers only, so the answers
// are the same on every compiler, processor and C library.
#ifndef PELMAP_INTERNAL_FIXED_H
#define PELMAP_INTERNAL_FIXED_H

#include "internal/arch.h"
#include "internal/int128.h"

#include <cstdint>

namespace pelmap::detail {

// True when -limit <= v <= limit, limit > 0; then v.low() is v.
PELMAP_INLINE bool within(int128 v, std::int64_t limit) { return v >= -limit && v <= limit; }

// ---- sine and cosine ------------------------------------------------------

// cos and sin of an angle, multiples of 2^-28.
struct sin_cos {
    std::int32_t c, s;
};
constexpr unsigned trig_bits = 28;

namespace trig {
constexpr std::uint64_t one = std::uint64_t{1} << 62;
// pi / 180000 (radians per millidegree) times 2^78, rounded.
constexpr std::uint64_t radians_per_millidegree = 0x4934548464d1cf32u;

// a * b / 2^62 for a, b below 2^63, rounded down.
PELMAP_INLINE std::uint64_t mul62(std::uint64_t a, std::uint64_t b)
{
    return (uint128(a) * b >> 62).lo;
}

// The Taylor series of sin (first = x) or cos (first = 1) at x = r
// millidegrees, 0 <= r <= 45000, in units of 2^-62.  The terms shrink below
// one unit before the twentieth power; the sum is within 5 units of the
// true value.
PELMAP_INLINE std::uint64_t series(std::uint64_t x, bool sine)
{
    const std::uint64_t x2 = mul62(x, x);
    std::uint64_t term = sine ? x : one, sum = term;
    bool subtract = true;
    for (std::uint64_t k = sine ? 2 : 1;; k += 2, subtract = !subtract) {
        term = mul62(term, x2) / (k * (k + 1));
        if (!term)
            return sum;
        sum = subtract ? sum - term : sum + term;
    }
}
} // namespace trig

// cos and sin of `millidegrees` (any int; 360000 is a whole turn), each the
// nearest multiple of 2^-28 to the true value.  The first octant comes from
// the series, the rest by exact symmetry, so multiples of 90 degrees give
// exactly 0 and +-1, and sin(-a) = -sin(a), cos(90 - a) = sin(a) hold.
PELMAP_INLINE sin_cos sin_cos_of(int millidegrees)
{
    std::int64_t t = static_cast<std::int64_t>(millidegrees) % 360000;
    if (t < 0)
        t += 360000;
    const int quadrant = static_cast<int>(t / 90000);
    std::int64_t r = t % 90000;
    const bool swap = r > 45000;
    if (swap)
        r = 90000 - r;
    // r in radians, units 2^-62
    const std::uint64_t x =
        (uint128(static_cast<std::uint64_t>(r)) * trig::radians_per_millidegree >> 16).lo;
    const std::uint64_t round = std::uint64_t{1} << (61 - trig_bits);
    auto s0 = static_cast<std::int32_t>((trig::series(x, true) + round) >> (62 - trig_bits));
    auto c0 = static_cast<std::int32_t>((trig::series(x, false) + round) >> (62 - trig_bits));
    if (swap) {
        const std::int32_t t0 = s0;
        s0 = c0;
        c0 = t0;
    }
    switch (quadrant) {
    case 0:
        return {c0, s0};
    case 1:
        return {-s0, c0};
    case 2:
        return {-c0, -s0};
    default:
        return {s0, -c0};
    }
}

// ---- doubles ------------------------------------------------------------

// v in units of 2^-16, rounded to nearest with ties away from zero, in
// *out; false (and *out untouched) for NaN, infinities and values whose
// rounding leaves the int32 range.  Exact on every IEEE 754 machine: the
// scaling by a power of two is exact and the conversion truncates.
PELMAP_INLINE bool fixed16_of(double v, std::int32_t& out)
{
    if (!(v > -32768.5 && v < 32768.5))
        return false;
    const auto twice = static_cast<std::int64_t>(v * 131072.0); // trunc(2^17 v)
    const std::int64_t r = (twice + (twice > 0) - (twice < 0)) / 2;
    if (r < INT32_MIN || r > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

} // namespace pelmap::detail

#endif
