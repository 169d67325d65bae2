// 128-bit integers: uint128 and int128 (two's complement), for the sums and
// products that pass 64 bits.  Each is two 64-bit words, lo and hi, with
// the arithmetic written on the words; where the compiler has a 128-bit
// integer (GCC and Clang on 64-bit targets) the products, quotients and
// shifts use it instead.  Both paths are exact integer arithmetic, so their
// answers are the same bits; 32-bit x86 and MSVC take the portable one.
// PELMAP_PORTABLE_INT128 (or PELMAP_PORTABLE_ONLY) forces it everywhere.
//
// Arithmetic wraps modulo 2^128 like the built-in unsigned types; integers
// convert implicitly (a signed one sign-extended), the two 128-bit types
// into each other only by static_cast, keeping the bits.
#ifndef PELMAP_INTERNAL_INT128_H
#define PELMAP_INTERNAL_INT128_H

#include "internal/arch.h"
#include "internal/bits.h"

#include <cstdint>
#include <type_traits>

#if defined(__SIZEOF_INT128__)
#  define PELMAP_HAVE_INT128 1
#else
#  define PELMAP_HAVE_INT128 0
#endif
#if PELMAP_HAVE_INT128 && !defined(PELMAP_PORTABLE_INT128) && !defined(PELMAP_PORTABLE_ONLY)
#  define PELMAP_NATIVE_INT128 1
#else
#  define PELMAP_NATIVE_INT128 0
#endif

namespace pelmap::detail {

namespace wide128 {

#if PELMAP_HAVE_INT128
__extension__ typedef unsigned __int128 native_unsigned;
__extension__ typedef __int128 native_signed;
#endif

// The high 64 bits of the product a * b, the low ones in lo.
PELMAP_INLINE std::uint64_t mul_64(std::uint64_t a, std::uint64_t b, std::uint64_t& lo)
{
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (mid << 32) | (p00 & 0xffffffffu);
    return p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// Leading zero bits of a 64-bit word, 64 for zero.
PELMAP_INLINE unsigned leading_zeros(std::uint64_t v)
{
    const auto high = static_cast<std::uint32_t>(v >> 32), low = static_cast<std::uint32_t>(v);
    return high ? 31u - highest_bit(high) : low ? 63u - highest_bit(low) : 64u;
}

template <bool Native> struct signed_of;

// Unsigned; Native picks the compiler's type for the heavier operations.
template <bool Native> struct basic_uint128 {
    std::uint64_t lo = 0, hi = 0;

    constexpr basic_uint128() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr basic_uint128(T v) // NOLINT: converts like a built-in integer
        : lo(static_cast<std::uint64_t>(v)),
          hi(std::is_signed_v<T> && v < 0 ? ~std::uint64_t{0} : 0)
    {
    }
    static constexpr basic_uint128 of(std::uint64_t low, std::uint64_t high)
    {
        basic_uint128 r;
        r.lo = low;
        r.hi = high;
        return r;
    }
    explicit constexpr basic_uint128(typename signed_of<Native>::type v);

#if PELMAP_HAVE_INT128
    PELMAP_INLINE native_unsigned native() const
    {
        return static_cast<native_unsigned>(hi) << 64 | lo;
    }
    static PELMAP_INLINE basic_uint128 of(native_unsigned v)
    {
        return of(static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64));
    }
#endif

    friend PELMAP_INLINE basic_uint128 operator+(basic_uint128 a, basic_uint128 b)
    {
        const std::uint64_t lo = a.lo + b.lo;
        return of(lo, a.hi + b.hi + (lo < a.lo));
    }
    friend PELMAP_INLINE basic_uint128 operator-(basic_uint128 a, basic_uint128 b)
    {
        return of(a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo));
    }
    friend PELMAP_INLINE basic_uint128 operator-(basic_uint128 a) { return basic_uint128{} - a; }
    friend PELMAP_INLINE basic_uint128 operator*(basic_uint128 a, basic_uint128 b)
    {
#if PELMAP_HAVE_INT128
        if constexpr (Native)
            return of(a.native() * b.native());
#endif
        std::uint64_t lo;
        const std::uint64_t hi = mul_64(a.lo, b.lo, lo);
        return of(lo, hi + a.lo * b.hi + a.hi * b.lo);
    }
    // Quotient and remainder; d != 0.
    static PELMAP_INLINE void divide(basic_uint128 n, basic_uint128 d, basic_uint128& q,
                                     basic_uint128& r)
    {
#if PELMAP_HAVE_INT128
        if constexpr (Native) {
            q = of(n.native() / d.native());
            r = of(n.native() % d.native());
            return;
        }
#endif
        if (n.hi == 0 && d.hi == 0) {
            q = n.lo / d.lo;
            r = n.lo % d.lo;
            return;
        }
        q = 0;
        if (n < d) {
            r = n;
            return;
        }
        // Long division, one quotient bit per step from d's highest
        // alignment under n.
        const unsigned nz = n.hi ? leading_zeros(n.hi) : 64u + leading_zeros(n.lo);
        const unsigned dz = d.hi ? leading_zeros(d.hi) : 64u + leading_zeros(d.lo);
        unsigned shift = dz - nz;
        d = d << shift;
        for (;;) {
            q = q << 1;
            if (n >= d) {
                n = n - d;
                q.lo |= 1u;
            }
            if (shift-- == 0)
                break;
            d = d >> 1;
        }
        r = n;
    }
    friend PELMAP_INLINE basic_uint128 operator/(basic_uint128 a, basic_uint128 b)
    {
        basic_uint128 q, r;
        divide(a, b, q, r);
        return q;
    }
    friend PELMAP_INLINE basic_uint128 operator%(basic_uint128 a, basic_uint128 b)
    {
        basic_uint128 q, r;
        divide(a, b, q, r);
        return r;
    }
    // Shifts by 0 .. 127.
    friend PELMAP_INLINE basic_uint128 operator<<(basic_uint128 a, unsigned n)
    {
#if PELMAP_HAVE_INT128
        if constexpr (Native)
            return of(a.native() << n);
#endif
        if (n == 0)
            return a;
        if (n >= 64)
            return of(0, a.lo << (n - 64));
        return of(a.lo << n, a.hi << n | a.lo >> (64 - n));
    }
    friend PELMAP_INLINE basic_uint128 operator>>(basic_uint128 a, unsigned n)
    {
#if PELMAP_HAVE_INT128
        if constexpr (Native)
            return of(a.native() >> n);
#endif
        if (n == 0)
            return a;
        if (n >= 64)
            return of(a.hi >> (n - 64), 0);
        return of(a.lo >> n | a.hi << (64 - n), a.hi >> n);
    }
    friend PELMAP_INLINE basic_uint128 operator|(basic_uint128 a, basic_uint128 b)
    {
        return of(a.lo | b.lo, a.hi | b.hi);
    }

    basic_uint128& operator+=(basic_uint128 b) { return *this = *this + b; }
    basic_uint128& operator-=(basic_uint128 b) { return *this = *this - b; }
    basic_uint128& operator*=(basic_uint128 b) { return *this = *this * b; }

    friend PELMAP_INLINE bool operator==(basic_uint128 a, basic_uint128 b)
    {
        return a.lo == b.lo && a.hi == b.hi;
    }
    friend PELMAP_INLINE bool operator!=(basic_uint128 a, basic_uint128 b) { return !(a == b); }
    friend PELMAP_INLINE bool operator<(basic_uint128 a, basic_uint128 b)
    {
        return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
    }
    friend PELMAP_INLINE bool operator>(basic_uint128 a, basic_uint128 b) { return b < a; }
    friend PELMAP_INLINE bool operator<=(basic_uint128 a, basic_uint128 b) { return !(b < a); }
    friend PELMAP_INLINE bool operator>=(basic_uint128 a, basic_uint128 b) { return !(a < b); }
};

// Signed, two's complement over the same two words.
template <bool Native> struct basic_int128 {
    std::uint64_t lo = 0, hi = 0;
    using unsigned_type = basic_uint128<Native>;

    constexpr basic_int128() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr basic_int128(T v) // NOLINT: converts like a built-in integer
        : lo(static_cast<std::uint64_t>(v)),
          hi(std::is_signed_v<T> && v < 0 ? ~std::uint64_t{0} : 0)
    {
    }
    explicit constexpr basic_int128(unsigned_type v) : lo(v.lo), hi(v.hi) {}
    static PELMAP_INLINE basic_int128 of(unsigned_type v) { return basic_int128(v); }
    unsigned_type bits() const { return unsigned_type::of(lo, hi); }

    bool negative() const { return (hi >> 63) != 0; }
    // The low 64 bits read as signed: the value itself when it fits.
    std::int64_t low() const { return static_cast<std::int64_t>(lo); }

    friend PELMAP_INLINE basic_int128 operator+(basic_int128 a, basic_int128 b)
    {
        return of(a.bits() + b.bits());
    }
    friend PELMAP_INLINE basic_int128 operator-(basic_int128 a, basic_int128 b)
    {
        return of(a.bits() - b.bits());
    }
    friend PELMAP_INLINE basic_int128 operator-(basic_int128 a) { return of(-a.bits()); }
    // The product modulo 2^128 is the same bits signed or unsigned.
    friend PELMAP_INLINE basic_int128 operator*(basic_int128 a, basic_int128 b)
    {
        return of(a.bits() * b.bits());
    }
    friend PELMAP_INLINE basic_int128 operator<<(basic_int128 a, unsigned n)
    {
        return of(a.bits() << n);
    }
    // floor(a / 2^n) for n in 0 .. 127.
    friend PELMAP_INLINE basic_int128 operator>>(basic_int128 a, unsigned n)
    {
#if PELMAP_HAVE_INT128
        if constexpr (Native) {
            const auto v = static_cast<native_signed>(a.bits().native()) >> n;
            return of(unsigned_type::of(static_cast<native_unsigned>(v)));
        }
#endif
        if (n == 0)
            return a;
        const std::uint64_t fill = a.negative() ? ~std::uint64_t{0} : 0;
        if (n >= 64)
            return of(
                unsigned_type::of(n == 64 ? a.hi : a.hi >> (n - 64) | fill << (128 - n), fill));
        return of(unsigned_type::of(a.lo >> n | a.hi << (64 - n), a.hi >> n | fill << (64 - n)));
    }

    basic_int128& operator+=(basic_int128 b) { return *this = *this + b; }
    basic_int128& operator-=(basic_int128 b) { return *this = *this - b; }

    friend PELMAP_INLINE bool operator==(basic_int128 a, basic_int128 b)
    {
        return a.lo == b.lo && a.hi == b.hi;
    }
    friend PELMAP_INLINE bool operator!=(basic_int128 a, basic_int128 b) { return !(a == b); }
    friend PELMAP_INLINE bool operator<(basic_int128 a, basic_int128 b)
    {
        const auto ah = static_cast<std::int64_t>(a.hi), bh = static_cast<std::int64_t>(b.hi);
        return ah < bh || (ah == bh && a.lo < b.lo);
    }
    friend PELMAP_INLINE bool operator>(basic_int128 a, basic_int128 b) { return b < a; }
    friend PELMAP_INLINE bool operator<=(basic_int128 a, basic_int128 b) { return !(b < a); }
    friend PELMAP_INLINE bool operator>=(basic_int128 a, basic_int128 b) { return !(a < b); }
};

template <bool Native> struct signed_of {
    using type = basic_int128<Native>;
};
template <bool Native>
constexpr basic_uint128<Native>::basic_uint128(typename signed_of<Native>::type v)
    : lo(v.lo), hi(v.hi)
{
}

// The value as a double: hi * 2^64 + lo, each word rounded on its own (the
// same bits on every IEEE 754 machine).
template <bool Native> PELMAP_INLINE double to_double(basic_uint128<Native> v)
{
    return static_cast<double>(v.hi) * 18446744073709551616.0 + static_cast<double>(v.lo);
}
template <bool Native> PELMAP_INLINE double to_double(basic_int128<Native> v)
{
    const basic_uint128<Native> m = v.bits();
    return v.negative() ? -to_double(-m) : to_double(m);
}

} // namespace wide128

using uint128 = wide128::basic_uint128<PELMAP_NATIVE_INT128 != 0>;
using int128 = wide128::basic_int128<PELMAP_NATIVE_INT128 != 0>;
using wide128::to_double;

} // namespace pelmap::detail

#endif
