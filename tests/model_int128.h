// 128-bit integers for the pixel model (model.h): the compiler's own where
// it has them; on targets without (32-bit x86 and Arm) the library's
// portable words, which test_internal.cpp checks against the compiler's on
// the 64-bit builds, with the few operations the model uses beyond theirs
// (division, remainder and conversions, as the built-in types do them).
#ifndef PELMAP_TESTS_MODEL_INT128_H
#define PELMAP_TESTS_MODEL_INT128_H

#if defined(__SIZEOF_INT128__)

namespace model {
__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;
} // namespace model

#else

#  include "internal/int128.h"

#  include <type_traits>

namespace model {

class int128 {
    using words = pelmap::detail::int128;
    words v_;

public:
    constexpr int128() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr int128(T v) : v_(v) // NOLINT: converts like a built-in integer
    {
    }
    int128(words v) : v_(v) {} // NOLINT
    words value() const { return v_; }
    // The low bits, as a cast of a built-in integer keeps them.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> explicit operator T() const
    {
        return static_cast<T>(v_.lo);
    }

    // The value, rounded as the built-in conversion does for the values the
    // model converts (below 2^127 in magnitude).
    explicit operator long double() const
    {
        const bool negative = v_ < words{};
        const words m = negative ? -v_ : v_;
        const long double r = static_cast<long double>(m.hi) * 18446744073709551616.0L +
                              static_cast<long double>(m.lo);
        return negative ? -r : r;
    }

    friend int128 operator+(int128 a, int128 b) { return a.v_ + b.v_; }
    friend int128 operator-(int128 a, int128 b) { return a.v_ - b.v_; }
    friend int128 operator-(int128 a) { return -a.v_; }
    friend int128 operator*(int128 a, int128 b) { return a.v_ * b.v_; }
    friend int128 operator<<(int128 a, int n) { return a.v_ << static_cast<unsigned>(n); }
    friend int128 operator>>(int128 a, int n) { return a.v_ >> static_cast<unsigned>(n); }
    // Rounded towards zero, the remainder taking the dividend's sign.
    friend int128 operator/(int128 a, int128 b)
    {
        const bool na = a < 0, nb = b < 0;
        const int128 q = words::of((na ? -a : a).v_.bits() / (nb ? -b : b).v_.bits());
        return na != nb ? -q : q;
    }
    friend int128 operator%(int128 a, int128 b) { return a - a / b * b; }
    int128& operator+=(int128 b) { return *this = *this + b; }
    int128& operator-=(int128 b) { return *this = *this - b; }
    int128& operator*=(int128 b) { return *this = *this * b; }
    int128& operator++() { return *this += 1; }

    friend bool operator==(int128 a, int128 b) { return a.v_ == b.v_; }
    friend bool operator!=(int128 a, int128 b) { return a.v_ != b.v_; }
    friend bool operator<(int128 a, int128 b) { return a.v_ < b.v_; }
    friend bool operator>(int128 a, int128 b) { return a.v_ > b.v_; }
    friend bool operator<=(int128 a, int128 b) { return a.v_ <= b.v_; }
    friend bool operator>=(int128 a, int128 b) { return a.v_ >= b.v_; }
};

class uint128 {
    pelmap::detail::uint128 v_;

public:
    constexpr uint128() = default;
    uint128(pelmap::detail::uint128 v) : v_(v) {} // NOLINT
    explicit uint128(int128 v) : v_(v.value()) {}
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> explicit operator T() const
    {
        return static_cast<T>(v_.lo);
    }
    friend uint128 operator>>(uint128 a, int n) { return a.v_ >> static_cast<unsigned>(n); }
};

} // namespace model

#endif

#endif
