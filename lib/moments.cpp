// Moments of the set pixels: count, centroid, second central moments,
// principal axis and eccentricity.
//
// The six raw sums (n, Sx, Sy, Sxx, Syy, Sxy) are exact integers, gathered
// stripe by stripe in chunks of 63 rows.  One table look-up per byte gives a
// word's count, sum of columns and sum of squared columns packed in one
// 64-bit value (fields of 16, 20 and 28 bits); a running sum of those, and a
// running sum of the running sums, give the chunk's plain and row-weighted
// totals with two additions per word, without a field ever carrying into
// the next.  The row-squared weight of the count takes one multiply.  Cost:
// O(words), a few operations each, whatever the pixels.
//
// The central moments come from the exact sums: when they fit 63 bits, as
// n * Sxx - Sx^2 and so on computed exactly in 128 bits and divided by n
// once; beyond that, about a whole-pixel origin next to the centroid, which
// keeps the cancellation to a bit or so, so 2^31 pixels and more are still
// right to double precision.
//
// The angle and the eccentricity come from the exact integers n mu20 and
// so on, in 256 bits, carried on in double-double arithmetic of our own
// (an arctangent and square roots from + - * / and sqrt alone, this file
// compiled without contracted multiply-adds) so that only the last rounding
// reaches them: every compiler, processor and C library gives the same
// bits, within one ulp of the exact values.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"
#include "internal/int128.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

// Error-free sums and products need each operation rounded once, as a
// double: on 32-bit x86 that is the SSE2 unit (-msse2 -mfpmath=sse), not
// the x87 one; and no multiply-add may be contracted in (lib/CMakeLists.txt
// gives GCC and Clang -ffp-contract=off for this file; Clang is told here too).
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#  error "moments.cpp needs double arithmetic without excess precision (on x86, -mfpmath=sse)"
#endif
#if defined(__clang__)
#  pragma clang fp contract(off)
#endif

namespace {

// The sums are unsigned 128-bit; a difference of them read as signed is
// int128 of its bits.
double to_double_signed(uint128 a) { return to_double(static_cast<int128>(a)); }
bool below_2_63(uint128 a) { return a < uint128(1) << 63; }

// ---- the sums -------------------------------------------------------------

// Packed per byte at byte position k: count | sum of columns << 16 | sum of
// squared columns << 36, columns 8k .. 8k + 7 of the word.
struct byte_tables {
    std::uint64_t t[4][256];
};
constexpr byte_tables make_tables()
{
    byte_tables r{};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 256; ++b) {
            std::uint64_t c = 0, s1 = 0, s2 = 0;
            for (int i = 0; i < 8; ++i)
                if (b >> i & 1) {
                    const std::uint64_t x = static_cast<std::uint64_t>(8 * k + i);
                    ++c;
                    s1 += x;
                    s2 += x * x;
                }
            r.t[k][b] = c | s1 << 16 | s2 << 36;
        }
    return r;
}
constexpr byte_tables tables = make_tables();

constexpr std::ptrdiff_t chunk_rows = 63;

struct sums {
    uint128 n, sx, sy, sxx, syy, sxy;
};

void gather(const pelmap_t* m, sums& s)
{
    const int stripes = stripes_of(m->w);
    const std::ptrdiff_t h = m->h;
    for (int st = 0; st < stripes; ++st) {
        const std::uint32_t* col = m->bits + static_cast<std::ptrdiff_t>(st) * h;
        const auto X = static_cast<std::uint64_t>(st) * 32;
        for (std::ptrdiff_t y0 = 0; y0 < h; y0 += chunk_rows) {
            const std::ptrdiff_t len = h - y0 < chunk_rows ? h - y0 : chunk_rows;
            std::uint64_t run = 0, runs = 0, j2c = 0;
            for (std::ptrdiff_t j = 0; j < len; ++j) {
                const std::uint32_t v = col[y0 + j];
                const std::uint64_t e = tables.t[0][v & 0xff] + tables.t[1][v >> 8 & 0xff] +
                                        tables.t[2][v >> 16 & 0xff] + tables.t[3][v >> 24];
                run += e;
                runs += run;
                j2c += static_cast<std::uint64_t>(j * j) * (e & 0xffff);
            }
            if (run == 0)
                continue;
            // runs = sum of e_j * (len - j), so sum of j * e_j = len * run - runs.
            const std::uint64_t L = static_cast<std::uint64_t>(len);
            const std::uint64_t C = run & 0xffff, S1 = run >> 16 & 0xfffff, S2 = run >> 36;
            const std::uint64_t JC = L * C - (runs & 0xffff);
            const std::uint64_t JS1 = L * S1 - (runs >> 16 & 0xfffff);
            const auto Y = static_cast<std::uint64_t>(y0);
            s.n += C;
            s.sx += uint128(X) * C + S1;
            s.sxx += uint128(X * X) * C + uint128(2 * X) * S1 + S2;
            s.sy += uint128(Y) * C + JC;
            s.syy += uint128(Y * Y) * C + uint128(2 * Y) * JC + j2c;
            // sum over the chunk of (Y + j) * (X * c_j + s1_j)
            s.sxy += uint128(Y) * (X * C + S1) + uint128(X) * JC + JS1;
        }
    }
}

// ---- the shape's exact integers ------------------------------------------

// A 256-bit two's complement integer in four 64-bit limbs, least
// significant first: enough for n * Sxx and Sx^2, below 2^186 for any mask
// (n < 2^62 pixels, columns and rows < 2^31).  The limbs' products and
// carries are 128-bit sums.
struct wide {
    std::uint64_t limb[4] = {};
};
wide wide_of(uint128 v) { return {{v.lo, v.hi, 0, 0}}; }
// a * b modulo 2^256.
wide operator*(const wide& a, const wide& b)
{
    wide r;
    for (int i = 0; i < 4; ++i) {
        if (a.limb[i] == 0)
            continue;
        std::uint64_t carry = 0;
        for (int j = 0; i + j < 4; ++j) {
            const uint128 t = uint128(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
            r.limb[i + j] = t.lo;
            carry = t.hi;
        }
    }
    return r;
}
// a + b, or a - b when subtract, modulo 2^256.
wide add(const wide& a, const wide& b, bool subtract = false)
{
    wide r;
    std::uint64_t carry = subtract;
    for (int i = 0; i < 4; ++i) {
        const uint128 t = uint128(a.limb[i]) + (subtract ? ~b.limb[i] : b.limb[i]) + carry;
        r.limb[i] = t.lo;
        carry = t.hi;
    }
    return r;
}
wide operator+(const wide& a, const wide& b) { return add(a, b); }
wide operator-(const wide& a, const wide& b) { return add(a, b, true); }

// ---- double-double arithmetic ---------------------------------------------
//
// A value hi + lo with |lo| <= ulp(hi) / 2, about 106 bits, from error-free
// sums and products of doubles (Dekker's product: no fused multiply-add
// needed, and none may be contracted in).  Only + - * / and sqrt of IEEE
// doubles, so every compiler, processor and C library gives the same bits.

struct dd {
    double hi = 0, lo = 0;
};

dd two_sum(double a, double b)
{
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
dd quick_two_sum(double a, double b) // |a| >= |b| or a == 0
{
    const double s = a + b;
    return {s, b - (s - a)};
}
dd two_prod(double a, double b)
{
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double ta = splitter * a, tb = splitter * b;
    const double ah = ta - (ta - a), al = a - ah, bh = tb - (tb - b), bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
dd operator+(dd a, dd b)
{
    dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    s = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(s.hi, s.lo + t.lo);
}
dd operator-(dd a) { return {-a.hi, -a.lo}; }
dd operator-(dd a, dd b) { return a + -b; }
dd operator*(dd a, dd b)
{
    const dd p = two_prod(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
// a * 2^k, exact.
dd scale(dd a, double power_of_two) { return {a.hi * power_of_two, a.lo * power_of_two}; }
dd operator/(dd a, dd b)
{
    // Three quotient digits, each from the remainder of the ones before.
    const double q1 = a.hi / b.hi;
    dd r = a - b * dd{q1, 0};
    const double q2 = r.hi / b.hi;
    r = r - b * dd{q2, 0};
    const double q3 = r.hi / b.hi;
    return quick_two_sum(q1, q2) + dd{q3, 0};
}
dd root(dd a) // a >= 0
{
    if (a.hi <= 0)
        return {};
    // One Newton step from the double root, its residual exact.
    const double s = std::sqrt(a.hi);
    const dd r = a - two_prod(s, s);
    return quick_two_sum(s, r.hi / (2 * s));
}
bool operator<(dd a, dd b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
dd magnitude(dd a) { return a.hi < 0 ? -a : a; }

// The value of a 256-bit integer, to 2^-104 of itself: its 32-bit halves
// of limbs, each exact as a double, from the top one that is not zero, five
// of them (129 bits or more; the rest weigh under 2^-128).
dd to_dd(const wide& v)
{
    const bool negative = v.limb[3] >> 63;
    const wide m = negative ? wide{} - v : v;
    const auto half = [&](int i) {
        return static_cast<double>(m.limb[i / 2] >> (i % 2 * 32) & 0xffffffffu);
    };
    int top = 7;
    while (top > 0 && half(top) == 0)
        --top;
    dd r;
    for (int i = top; i >= 0 && i > top - 5; --i)
        r = scale(r, 4294967296.0) + dd{half(i), 0};
    for (int i = top - 5; i >= 0; --i)
        r = scale(r, 4294967296.0);
    return negative ? -r : r;
}

// ---- the principal axis and the eccentricity -------------------------------

constexpr dd pi = {3.141592653589793116, 1.2246467991473531772e-16};
constexpr dd half_pi = {1.570796326794896558, 6.123233995736765886e-17};

// (-1)^k / (2k + 1) for k = 1 .. 11, the arctangent's series.
constexpr dd series[11] = {
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56}, {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57}, {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59},  {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60}, {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {-0x1.af286bca1af28p-5, -0x1.af286bca1af28p-59}, {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {-0x1.642c8590b2164p-5, -0x1.642c8590b2164p-60},
};

// atan(j / 16) for j = 0 .. 16.
constexpr dd atan_sixteenths[17] = {
    {0, 0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// atan(t) for 0 <= t <= 1 as atan(c) + atan(u), c = j / 16 the nearest
// sixteenth and u = (t - c) / (1 + t c), |u| <= 1/32; atan(u) from its
// series to u^23 (the next term below 2^-124 of the sum), the terms past
// u^11 in plain doubles (they weigh under 2^-60).  For t < 1/32, c is 0
// and the error stays relative to t however small.
dd atan_unit(dd t)
{
    const int j = static_cast<int>(t.hi * 16 + 0.5);
    const dd c = {j / 16.0, 0};
    const dd u = j ? (t - c) / (dd{1, 0} + t * c) : t;
    const dd u2 = u * u;
    double tail = 0;
    for (int k = 11; k >= 6; --k)
        tail = series[k - 1].hi + u2.hi * tail;
    dd sum = {tail, 0};
    for (int k = 5; k >= 1; --k)
        sum = series[k - 1] + u2 * sum;
    return atan_sixteenths[j] + (u + u * u2 * sum);
}

// atan2(y, x) in (-pi, pi], 0 for (0, 0).
dd atan2_dd(dd y, dd x)
{
    const dd ax = magnitude(x), ay = magnitude(y);
    if (ay.hi == 0 && ax.hi == 0)
        return {};
    dd a = ax < ay ? half_pi - atan_unit(ax / ay) : atan_unit(ay / ax);
    if (x.hi < 0)
        a = pi - a;
    return y.hi < 0 ? -a : a;
}

// With A = n mu20, C = n mu02 and B = n mu11, exact integers from the sums
// (n Sxx - Sx^2 and so on), the eigenvalues are (A + C +- D) / 2n with
// D = sqrt((A - C)^2 + 4 B^2), so the angle is atan2(2B, A - C) / 2 and
// eccentricity^2 = 1 - l2 / l1 = 2D / (A + C + D).  A - C is exact, nothing
// else subtracts, and the double-double steps keep the error near 2^-100:
// what reaches the answer is its one final rounding.
struct axis {
    double angle, eccentricity;
};
axis principal_axis(const sums& s)
{
    const wide n = wide_of(s.n), sx = wide_of(s.sx), sy = wide_of(s.sy);
    const wide a = n * wide_of(s.sxx) - sx * sx;
    const wide c = n * wide_of(s.syy) - sy * sy;
    const wide b = n * wide_of(s.sxy) - sx * sy;
    const dd x = to_dd(a - c), y = to_dd(b + b), sum = to_dd(a + c);
    axis r{};
    // Halved: (-pi/2, pi/2]; a rounding down to -pi/2 is the same axis as +pi/2.
    r.angle = 0.5 * atan2_dd(y, x).hi;
    if (r.angle <= -0.5 * pi.hi)
        r.angle = 0.5 * pi.hi;
    const dd d = root(x * x + y * y);
    if (d.hi > 0) {
        const double e = root(scale(d, 2) / (sum + d)).hi;
        r.eccentricity = e < 1 ? e : 1;
    }
    return r;
}

} // namespace

extern "C" int pelmap_moments(const pelmap_t* m, pelmap_moments_t* out)
{
    if (!m)
        return fail(PELMAP_ERROR_ARGUMENT);
    sums s;
    gather(m, s);
    if (s.n.lo == 0 && s.n.hi == 0)
        return 0;
    if (!out)
        return 1;
    const std::uint64_t n = s.n.lo; // < 2^62: one bit per pixel of memory
    const double dn = static_cast<double>(n);
    double mu20, mu02, mu11, cx, cy;
    if (below_2_63(s.sxx) && below_2_63(s.syy) && below_2_63(s.sxy)) {
        // Exact numerators: n * Sxx - Sx^2 < 2^126 and so on.
        const uint128 n20 = uint128(n) * s.sxx.lo - uint128(s.sx.lo) * s.sx.lo;
        const uint128 n02 = uint128(n) * s.syy.lo - uint128(s.sy.lo) * s.sy.lo;
        const uint128 n11 = uint128(n) * s.sxy.lo - uint128(s.sx.lo) * s.sy.lo;
        mu20 = to_double(n20) / dn;
        mu02 = to_double(n02) / dn;
        mu11 = to_double_signed(n11) / dn;
        cx = static_cast<double>(s.sx.lo) / dn;
        cy = static_cast<double>(s.sy.lo) / dn;
    } else {
        // About a whole-pixel origin (x0, y0) next to the centroid: the sums
        // T = sum (x - x0)^2 etc. are exact modulo 2^128 and truly fit, and
        // r = Sx - n x0 is at most about n, so T - r^2 / n loses little.
        const auto x0 = static_cast<std::uint64_t>(std::floor(to_double(s.sx) / dn + 0.5));
        const auto y0 = static_cast<std::uint64_t>(std::floor(to_double(s.sy) / dn + 0.5));
        const uint128 rx = s.sx - uint128(n) * x0, ry = s.sy - uint128(n) * y0;
        // sum (x - x0)^2 = Sxx - 2 x0 Sx + n x0^2
        const uint128 Txx = s.sxx - s.sx * (2 * x0) + uint128(x0) * x0 * n;
        const uint128 Tyy = s.syy - s.sy * (2 * y0) + uint128(y0) * y0 * n;
        // sum (x - x0)(y - y0) = Sxy - x0 Sy - y0 Sx + n x0 y0
        const uint128 Txy = s.sxy - s.sy * x0 - s.sx * y0 + uint128(x0) * y0 * n;
        const double drx = to_double_signed(rx), dry = to_double_signed(ry);
        mu20 = to_double(Txx) - drx * (drx / dn);
        mu02 = to_double(Tyy) - dry * (dry / dn);
        mu11 = to_double_signed(Txy) - drx * (dry / dn);
        cx = static_cast<double>(x0) + drx / dn;
        cy = static_cast<double>(y0) + dry / dn;
    }
    out->count = static_cast<long long>(n);
    out->cx = cx;
    out->cy = cy;
    out->mu20 = mu20;
    out->mu02 = mu02;
    out->mu11 = mu11;
    const axis ax = principal_axis(s);
    out->angle = ax.angle;
    out->eccentricity = ax.eccentricity;
    return 1;
}
