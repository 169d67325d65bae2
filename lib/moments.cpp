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
// right to double precision.  The angle comes from an arctangent of our own
// built from + - * / and sqrt alone (and this file is compiled without
// contracted multiply-adds), so every compiler, processor and C library
// gives the same bits.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"
#include "internal/int128.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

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

// ---- an arctangent from basic operations ----------------------------------

constexpr double pi = 3.141592653589793116;
constexpr double half_pi = 1.570796326794896558;
constexpr double quarter_pi = 0.7853981633974482790;

// atan(t) for 0 <= t <= 1.
double atan_unit(double t)
{
    double base = 0;
    if (t > 0.41421356237309503) { // tan(pi / 8)
        t = (t - 1) / (t + 1);
        base = quarter_pi;
    }
    // Halve the angle: |t| <= 0.2 after this.
    t = t / (1 + std::sqrt(1 + t * t));
    const double t2 = t * t;
    double sum = 0;
    for (int k = 27; k >= 3; k -= 2)
        sum = (k % 4 == 1 ? 1.0 : -1.0) / k + t2 * sum;
    // sum holds -1/3 + t2/5 - ...; atan t = t + t^3 * sum.
    return base + 2 * (t + t * t2 * sum);
}

// atan2 in (-pi, pi]; 0 for (0, 0).
double atan2_exact(double y, double x)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0 && ay == 0)
        return 0;
    double a = ay <= ax ? atan_unit(ay / ax) : half_pi - atan_unit(ax / ay);
    if (x < 0)
        a = pi - a;
    return y < 0 ? -a : a;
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
    out->angle = 0.5 * atan2_exact(2 * mu11, mu20 - mu02);
    // The axes of the equivalent ellipse: l1 >= l2 >= 0.
    const double mean = (mu20 + mu02) / 2, half = (mu20 - mu02) / 2;
    const double root = std::sqrt(half * half + mu11 * mu11);
    const double l1 = mean + root;
    double l2 = mean - root;
    if (l2 < 0)
        l2 = 0;
    out->eccentricity = l1 > 0 ? std::sqrt(1 - l2 / l1) : 0;
    return 1;
}
