// The helpers of lib/internal on their own: the 128-bit integers (the
// portable path, forced in this file, against the compiler's __int128 and
// against the fast path), the reader of a row's runs against the pixels,
// and the bit helpers.
#define PELMAP_PORTABLE_INT128 1
#include "internal/bits.h"
#include "internal/fixed.h"
#include "internal/int128.h"
#include "internal/memory.h"
#include "internal/runs.h"
#include "support.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

using pelmap::detail::int128;
using pelmap::detail::uint128;
using pelmap::detail::wide128::basic_int128;
using pelmap::detail::wide128::basic_uint128;
using native_u = pelmap::detail::wide128::native_unsigned;
using native_s = pelmap::detail::wide128::native_signed;

// The macro works only if it is defined before the first header that brings in int128.h. Should
// that order break, the tests would compare the fast path with itself and still pass, so the build
// stops here.
static_assert(std::is_same_v<uint128, basic_uint128<false>>, "this file tests the portable path");

// The high half is widened before the shift, because shifting a 64-bit value by 64 is undefined.
template <bool N> native_u as_native(basic_uint128<N> v)
{
    return static_cast<native_u>(v.hi) << 64 | v.lo;
}
template <bool N> native_s as_native(basic_int128<N> v)
{
    return static_cast<native_s>(as_native(v.bits()));
}
// The low half comes first in of(); the cast to 64 bits drops the upper half of the value.
uint128 portable_of(native_u v)
{
    return uint128::of(static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64));
}
basic_uint128<true> fast_of(native_u v) { return basic_uint128<true>::of(v); }

// 128-bit values of every magnitude: every pair of edges first, then
// random ones.
struct values {
    std::mt19937_64 rng{support::seed()};
    // Counts the calls made during the edge phase; its parity tells whether a call gives the first
    // or the second value of a pair.
    int k = 0;
    // Callers must draw two values at a time, a and then b, or the pairs fall out of step. The ten
    // edges give 100 pairs over the first 200 calls: calls 24 and 25 belong to pair 12 and return
    // edges[2] and edges[1].
    native_u next()
    {
        static const native_u edges[] = {0,
                                         1,
                                         2,
                                         ~std::uint64_t{0},
                                         static_cast<native_u>(1) << 64,
                                         (static_cast<native_u>(1) << 64) + 1,
                                         static_cast<native_u>(1) << 63,
                                         static_cast<native_u>(1) << 127,
                                         ~static_cast<native_u>(0),
                                         ~static_cast<native_u>(0) >> 1};
        constexpr int n = sizeof edges / sizeof edges[0];
        if (k < 2 * n * n) { // every pair of edges, as (a, b) from two calls
            const int pair = k / 2;
            const native_u v = k % 2 == 0 ? edges[pair % n] : edges[pair / n];
            ++k;
            return v;
        }
        const native_u v = static_cast<native_u>(rng()) << 64 | rng();
        // Without the shift nearly all values would have their top bits in use, and small
        // operands, with their large quotients, would hardly occur.
        return v >> (rng() % 128);
    }
};

TEST(Int128, UnsignedMatchesTheCompilersType)
{
    values gen;
    for (int i = 0; i < 100000; ++i) {
        const native_u a = gen.next(), b = gen.next();
        // The count stays below 128, as the native type leaves larger shifts undefined, and passes
        // through 63, 64 and 65, where bits cross from one half to the other.
        const unsigned n = static_cast<unsigned>(i % 128);
        const uint128 pa = portable_of(a), pb = portable_of(b);
        // The portable answer, the compiler's, and the fast path's, bit for bit.
        const std::pair<uint128, native_u> ops[] = {
            {pa + pb, a + b},  {pa - pb, a - b},  {-pa, -a},        {pa * pb, a * b},
            {pa << n, a << n}, {pa >> n, a >> n}, {pa | pb, a | b},
        };
        for (const auto& [got, want] : ops)
            ASSERT_TRUE(as_native(got) == want) << i;
        // The fast path runs the same operands, so both implementations are tied to one native
        // answer.
        ASSERT_TRUE(as_native(fast_of(a) * fast_of(b)) == a * b);
        ASSERT_TRUE(as_native(fast_of(a) << n) == a << n);
        // Zero is among the edges and has no quotient, so division is skipped for it.
        if (b != 0) {
            ASSERT_TRUE(as_native(pa / pb) == a / b) << i;
            ASSERT_TRUE(as_native(pa % pb) == a % b) << i;
            ASSERT_TRUE(as_native(fast_of(a) / fast_of(b)) == a / b);
        }
        ASSERT_EQ(pa < pb, a < b);
        ASSERT_EQ(pa <= pb, a <= b);
        ASSERT_EQ(pa == pb, a == b);
        ASSERT_EQ(pa >= pb, a >= b);
        const double d = pelmap::detail::to_double(pa);
        ASSERT_EQ(d, pelmap::detail::to_double(fast_of(a)));
        // A double holds every integer up to 2^53 exactly, so below that the conversion must be
        // exact. Above it only the agreement of both paths is checked, including how they round.
        if (a < static_cast<native_u>(1) << 53) {
            ASSERT_EQ(d, static_cast<double>(a));
        }
    }
}

TEST(Int128, SignedMatchesTheCompilersType)
{
    values gen;
    for (int i = 0; i < 100000; ++i) {
        // Read as signed, the edge 2^127 becomes the most negative value and the all-ones edge
        // becomes -1.
        const auto a = static_cast<native_s>(gen.next()), b = static_cast<native_s>(gen.next());
        const unsigned n = static_cast<unsigned>(i % 128);
        const auto pa = static_cast<int128>(portable_of(static_cast<native_u>(a)));
        const auto pb = static_cast<int128>(portable_of(static_cast<native_u>(b)));
        const std::pair<int128, native_s> ops[] = {
            {pa + pb, a + b},
            {pa - pb, a - b},
            {-pa, static_cast<native_s>(-static_cast<native_u>(a))},
            {pa * pb, static_cast<native_s>(static_cast<native_u>(a) * static_cast<native_u>(b))},
            {pa >> n, a >> n}, // floor(a / 2^n)
        };
        for (const auto& [got, want] : ops)
            ASSERT_TRUE(as_native(got) == want) << i;
        const basic_int128<true> fa(fast_of(static_cast<native_u>(a)));
        const basic_int128<true> fb(fast_of(static_cast<native_u>(b)));
        ASSERT_TRUE(as_native(fa >> n) == as_native(pa >> n));
        ASSERT_TRUE(as_native(fa * fb) == as_native(pa * pb));
        ASSERT_EQ(pa < pb, a < b);
        ASSERT_EQ(pa <= pb, a <= b);
        ASSERT_EQ(pa > pb, a > b);
        ASSERT_EQ(pa != pb, a != b);
        ASSERT_EQ(pa.negative(), a < 0);
        ASSERT_EQ(pelmap::detail::to_double(pa), pelmap::detail::to_double(fa));
        // The range is open at both ends and symmetric, since a double represents negative
        // integers of that size just as exactly.
        if (a > -(static_cast<native_s>(1) << 53) && a < static_cast<native_s>(1) << 53) {
            ASSERT_EQ(pelmap::detail::to_double(pa), static_cast<double>(a));
        }
    }
}

// The sums that place a rotated sample: exact products of 64-bit factors,
// their sums, floor shifts and the range test.
TEST(Int128, ProductsOf64BitFactorsAndTheirRange)
{
    std::mt19937_64 rng(support::seed());
    const std::int64_t edges[] = {0, 1, -1, INT64_MAX, INT64_MIN, 1LL << 61, -(1LL << 61)};
    for (int k = 0; k < 20000; ++k) {
        // The first 49 rounds take every pair of the seven edges: k = 10 gives INT64_MAX and 1.
        // Later rounds shift a random value right by 0 to 63, which keeps its sign and varies its
        // size.
        const std::int64_t a =
            k < 49 ? edges[k % 7] : static_cast<std::int64_t>(rng()) >> (rng() % 64);
        const std::int64_t b =
            k < 49 ? edges[k / 7] : static_cast<std::int64_t>(rng()) >> (rng() % 64);
        const int128 p = int128(a) * b;
        ASSERT_TRUE(as_native(p) == static_cast<model::i128>(a) * b) << a << " * " << b;
        // Nothing overflows here: the largest product, INT64_MIN squared, is 2^126, and adding a
        // 64-bit value still fits a signed 128-bit integer.
        const int128 s = p + a;
        ASSERT_TRUE(as_native(s) == static_cast<model::i128>(a) * b + a);
        const unsigned n = 1 + static_cast<unsigned>(rng() % 63);
        ASSERT_TRUE(as_native(s >> n) == model::floor_shift(as_native(s), static_cast<int>(n)));
        const std::int64_t lim = 1LL << 61;
        // Both limits are inclusive, and the edges land on them: with a = 2^61 or -2^61 and b = 0
        // the sum is exactly the limit.
        ASSERT_EQ(pelmap::detail::within(s, lim), as_native(s) >= -lim && as_native(s) <= lim);
        if (pelmap::detail::within(s, lim)) {
            // A sum within 2^61 of zero fits 64 bits, so its low half alone must be the full
            // value, sign included.
            ASSERT_TRUE(s.low() == as_native(s));
        }
    }
}

// Growth keeps what was there; a reservation that cannot be met fails and
// changes nothing; records aligned to a cache line stay on one.
TEST(Array, GrowthKeepsTheContents)
{
    pelmap::detail::array<int> a;
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(a.push(i));
    // SIZE_MAX ints exceed any address space, and their size in bytes does not fit a size_t. The
    // loop after this shows that the failure left the elements alone.
    EXPECT_FALSE(a.reserve(SIZE_MAX));
    ASSERT_EQ(a.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(a[static_cast<std::size_t>(i)], i);
    ASSERT_TRUE(a.resize(7000));
    a.pop();
    EXPECT_EQ(a.size(), 6999u);
    // The first three elements held 0, 1 and 2 before, so a sum of zero shows that old contents
    // were cleared and not just kept.
    ASSERT_TRUE(a.assign_zero(3));
    EXPECT_EQ(a[0] + a[1] + a[2], 0);
    // The block handed over keeps the contents and leaves the array empty,
    // ready to grow again.
    a[1] = 41;
    // Ownership passes to the caller, who ends it with std::free, so the array's storage has to
    // come from the malloc family.
    int* block = a.release();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[1], 41);
    std::free(block);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);
    ASSERT_TRUE(a.push(7));
    EXPECT_EQ(a[0], 7);

    // An alignment of 64 is more than malloc commonly promises. The address is checked after each
    // push, so every block the array moves to while growing is covered.
    struct alignas(64) record {
        int v;
    };
    pelmap::detail::array<record> r;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(r.push(record{i}));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(r.data()) % 64, 0u);
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(r[static_cast<std::size_t>(i)].v, i);
    // The cast is what std::move does, written out; the moved-from array must report itself empty.
    pelmap::detail::array<record> moved(static_cast<pelmap::detail::array<record>&&>(r));
    EXPECT_EQ(moved.size(), 300u);
    EXPECT_TRUE(r.empty());
}

TEST(Bits, FloorLog2)
{
    // The cases sit on and beside powers of two, where rounding goes wrong first: 31 gives 4 and
    // 32 gives 5. INT64_MAX is 2^63 - 1 and gives 62.
    const std::pair<long long, int> cases[] = {
        {1, 0},
        {2, 1},
        {3, 1},
        {4, 2},
        {31, 4},
        {32, 5},
        {33, 5},
        {INT32_MAX, 30},
        {1LL << 31, 31},
        {1LL << 32, 32},
        {(1LL << 32) + 1, 32},
        {INT64_MAX, 62},
    };
    for (const auto& [n, want] : cases)
        EXPECT_EQ(pelmap::detail::floor_log2(n), want) << n;
}

// Every row's runs against its pixels, for widths around the stripe
// boundaries, and bits past the width (set here on purpose) ignored.
TEST(Runs, EveryRunOfARowMatchesItsPixels)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {1, 2, 31, 32, 33, 63, 64, 65, 95, 96, 97, 130}) {
        for (support::fill f : {support::fill::empty, support::fill::full, support::fill::random,
                                support::fill::sparse}) {
            const model::grid g = support::make_grid(w, 6, f, rng);
            const support::mask_ptr m = support::make(g);
            *pelmap::detail::last_stripe(m.get()) |= ~pelmap::detail::tail_mask(w);
            for (int y = 0; y < g.h; ++y) {
                // Runs are half-open pairs. A set pixel that touches the end of the last run
                // extends it, otherwise it starts a new one: pixels 3, 4 and 6 give (3, 5) and (6,
                // 7).
                std::vector<std::pair<int, int>> want, got;
                for (int x = 0; x < w; ++x) {
                    if (!g.get(x, y))
                        continue;
                    if (!want.empty() && want.back().second == x)
                        ++want.back().second;
                    else
                        want.push_back({x, x + 1});
                }
                // This callback returns nothing, which means go on to the end; the result is then
                // true.
                EXPECT_TRUE(pelmap::detail::for_each_run(m.get(), y, [&](int x0, int x1) {
                    got.push_back({x0, x1});
                }));
                EXPECT_EQ(got, want) << "w " << w << " row " << y;
                // Stopping after the first run.
                std::vector<std::pair<int, int>> first;
                // A callback returning false ends the walk after that run, and the call reports
                // false. Only an empty row, where the callback is not reached, still gives true.
                const bool all = pelmap::detail::for_each_run(m.get(), y, [&](int x0, int x1) {
                    first.push_back({x0, x1});
                    return false;
                });
                EXPECT_EQ(all, want.empty());
                EXPECT_EQ(first.size(), want.empty() ? 0u : 1u);
            }
        }
    }
}

} // namespace
