// Push-out: the nearest free translation, and the least number of steps
// along a direction that frees b.
//
// The nearest free translation is found a row of candidates at a time: for
// one dy, the candidates dx of a row are 64 bits of a word, and one row of
// b tests all 64 at once.  A run of L set pixels at column u of b's row r
// hits candidate dx when a has a set pixel among columns xo + dx + u ..
// + L - 1 of row yo + dy + r: bit dx of D_L shifted by u, where D_L(c) is
// the OR of a row's L pixels from column c on.  D_L comes from the row's
// doublings D_1, D_2, D_4, ... (two overlapping powers of two), made once
// per row and kept for the call.  Rows of candidates go in order of |dy|,
// and only the candidates that could still beat the best free one so far
// are asked about; b's rows go longest first and stop as soon as every
// candidate of the word is hit, which for overlaps of any depth is after a
// row or two.  No answer lies farther than the nearest translation that
// moves b off a's rectangle, which is free.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/configuration.h"
#include "internal/runs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

using namespace pelmap::detail;

namespace {

long long absl(long long v) { return v < 0 ? -v : v; }

// The plain search, for when the windows cannot be allocated: every
// translation of the square, with the overlap test.
int push_out_plain(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo, long long r,
                   long long bound, int* dx, int* dy)
{
    bool found = false;
    long long best = 0, bx = 0, by = 0;
    for (long long j = -bound; j <= bound; ++j)
        for (long long i = -bound; i <= bound; ++i) {
            const long long d = i * i + j * j;
            if (d > r * r || (found && d >= best))
                continue;
            const long long x = xo + i, y = yo + j;
            if (!misses(a, b, x, y) &&
                pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y)))
                continue;
            found = true;
            best = d;
            bx = i;
            by = j;
        }
    if (!found)
        return 0;
    *dx = static_cast<int>(bx);
    *dy = static_cast<int>(by);
    return 1;
}

// Rows of a, doubled: level k of a row, bit c, is the OR of its pixels at
// columns base + c .. base + c + 2^k - 1 (zero outside a).  Made on demand,
// each in its slot (one per probe and row of candidates).
class row_doublings {
public:
    row_doublings(const pelmap_t* a, long long base, long long bits, int levels, long long rows)
        : a_(a), base_(base), words_(static_cast<std::size_t>((bits + 63) / 64 + 1)),
          levels_(levels)
    {
        const std::size_t n = words_ * static_cast<std::size_t>(levels) * rows;
        data_ = static_cast<std::uint64_t*>(std::malloc(n * sizeof(std::uint64_t)));
        made_ =
            static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(levels) * rows, 1));
    }
    ~row_doublings()
    {
        std::free(data_);
        std::free(made_);
    }
    bool ok() const { return data_ && made_; }

    // 64 bits of level k of a's row t, kept in `slot`, from bit c on.
    std::uint64_t bits(long long slot, int t, int k, long long c)
    {
        const std::uint64_t* w = level(slot, t, k);
        const std::size_t i = static_cast<std::size_t>(c >> 6);
        const unsigned s = static_cast<unsigned>(c & 63);
        return s == 0 ? w[i] : (w[i] >> s) | (w[i + 1] << (64 - s));
    }

private:
    const std::uint64_t* level(long long row_slot, int t, int k)
    {
        const std::size_t slot = static_cast<std::size_t>(row_slot) * levels_ + k;
        std::uint64_t* w = data_ + slot * words_;
        if (made_[slot])
            return w;
        made_[slot] = 1;
        if (k == 0) {
            // The row's stripe words from base_ on, two to a 64-bit word.
            const long long s0 = base_ >> stripe_shift;
            const unsigned sh = static_cast<unsigned>(base_ & stripe_low);
            const long long stripes = stripes_of(a_->w);
            auto word = [&](long long s) -> std::uint64_t {
                return s < 0 || s >= stripes ? 0u
                                             : a_->bits[static_cast<std::size_t>(s) * a_->h + t];
            };
            std::uint64_t prev = word(s0);
            for (std::size_t i = 0; i < words_; ++i) {
                const long long s = s0 + 2 * static_cast<long long>(i);
                const std::uint64_t next = word(s + 2);
                const std::uint64_t both = prev | word(s + 1) << 32;
                w[i] = sh == 0 ? both : (both >> sh) | (next << (64 - sh));
                prev = next;
            }
            return w;
        }
        const std::uint64_t* v = level(row_slot, t, k - 1);
        const unsigned s = 1u << (k - 1); // < 64 for the levels of a row below
        for (std::size_t i = 0; i < words_; ++i) {
            std::uint64_t moved = v[i] >> (s & 63);
            if (s >= 64)
                moved = i + s / 64 < words_ ? v[i + s / 64] : 0; // whole words (s a multiple)
            else if (i + 1 < words_)
                moved |= v[i + 1] << (64 - s);
            w[i] = v[i] | moved;
        }
        return w;
    }
    const pelmap_t* a_;
    long long base_;
    std::size_t words_;
    int levels_;
    std::uint64_t* data_ = nullptr;
    unsigned char* made_ = nullptr;
};

} // namespace

extern "C" {

int pelmap_push_out(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                    int max_distance, int* dx, int* dy)
{
    if (max_distance < 0)
        return 0;
    if (!pelmap_overlap(a, b, xoffset, yoffset)) {
        *dx = 0;
        *dy = 0;
        return 1;
    }
    // Overlapping, so -b.w < xoffset < a.w and -b.h < yoffset < a.h: the
    // four moves off a's rectangle are at most max(a.w, b.w) and so on.
    const long long xo = xoffset, yo = yoffset, r = max_distance;
    long long bound = absl(a->w - xo);
    bound = absl(xo + b->w) < bound ? absl(xo + b->w) : bound;
    bound = absl(a->h - yo) < bound ? absl(a->h - yo) : bound;
    bound = absl(yo + b->h) < bound ? absl(yo + b->h) : bound;
    bound = r < bound ? r : bound;

    // The probe rows: the rows of b with the most set pixels, their first
    // runs (any of b's pixels that hit make a hit).
    constexpr int max_probes = 3, max_runs = 16;
    struct probe {
        int v = -1, count = 0, nruns = 0;
        pixel_run runs[max_runs];
    } probes[max_probes];
    const int stripes = stripes_of(b->w);
    for (int v = 0; v < b->h; ++v) {
        int count = 0;
        for (int s = 0; s < stripes; ++s)
            count += static_cast<int>(
                popcount_portable(b->bits[static_cast<std::size_t>(s) * b->h + v]));
        int at = max_probes;
        while (at > 0 && probes[at - 1].count < count) {
            if (at < max_probes) {
                probes[at].v = probes[at - 1].v;
                probes[at].count = probes[at - 1].count;
            }
            --at;
        }
        if (at < max_probes) {
            probes[at].v = v;
            probes[at].count = count;
        }
    }
    // A probe uses the part of its row's pixels that keeps the working
    // memory small: runs cut to 64 pixels within the first 4096 columns
    // (fewer pixels of b only hit fewer candidates, never a wrong one).  For
    // a search wider than 1024 pixels each way the probes are left out.
    constexpr long long probe_columns = 4096, probe_run = 64, probe_reach = 1024;
    for (probe& p : probes)
        if (p.v >= 0)
            for_each_run(b, p.v, [&](int u, int end) {
                const int len = end - u < probe_run ? end - u : static_cast<int>(probe_run);
                if (p.nruns < max_runs && u + static_cast<long long>(len) <= probe_columns)
                    p.runs[p.nruns++] = pixel_run{p.v, u, len};
            });
    int nprobes = 0, longest = 1, vmin = b->h, vmax = -1;
    long long span = 0;
    while (bound <= probe_reach && nprobes < max_probes && probes[nprobes].v >= 0) {
        const probe& p = probes[nprobes++];
        vmin = p.v < vmin ? p.v : vmin;
        vmax = p.v > vmax ? p.v : vmax;
        for (int q = 0; q < p.nruns; ++q) {
            longest = p.runs[q].len > longest ? p.runs[q].len : longest;
            span = p.runs[q].u + p.runs[q].len > span ? p.runs[q].u + p.runs[q].len : span;
        }
    }
    // The probes' rows of a, doubled: bit c is column xo - bound + c.  A
    // row of a is kept once for all rows of candidates that meet it (slot
    // t - t0) when the probes lie close together, else once per probe and
    // row of candidates (slot i * (2 bound + 1) + j + bound).
    const long long words = (2 * bound + 1) / 64 + 1;
    const bool by_row = vmax - vmin <= probe_columns;
    // Any row of b may serve as the anchor probe below.
    span = span > (b->w < probe_columns ? b->w : probe_columns)
               ? span
               : (b->w < probe_columns ? b->w : probe_columns);
    longest = nprobes > 0 ? static_cast<int>(probe_run) : longest;
    const long long t0 = yo - bound + vmin;
    const long long slots =
        by_row ? 2 * bound + 1 + (vmax - vmin) : static_cast<long long>(nprobes) * (2 * bound + 1);
    row_doublings d(a, xo - bound, 2 * bound + 1 + span + 64, floor_log2(longest) + 1,
                    nprobes > 0 ? slots : 0);
    std::uint64_t* hit = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
    if (!hit || (nprobes > 0 && !d.ok())) {
        std::free(hit);
        return push_out_plain(a, b, xo, yo, r, bound, dx, dy);
    }

    bool found = false;
    long long best = r * r, bx = 0, by = 0, m = bound;
    for (long long step = 0; step <= 2 * bound; ++step) {
        const long long j = step & 1 ? -(step + 1) / 2 : step / 2; // 0, -1, 1, -2, 2, ...
        if (j * j > best)
            continue;
        // |j| only grows and best only shrinks, so m only shrinks.
        while (m * m > best - j * j)
            --m;
        // Candidates -m .. m: bit i of hit[] is dx = i - m.  The probes mark
        // those they hit; the others are asked with the overlap test.
        bool all_hit = true;
        for (long long w = 0; w * 64 <= 2 * m; ++w) {
            const long long n = 2 * m + 1 - w * 64 < 64 ? 2 * m + 1 - w * 64 : 64;
            std::uint64_t h = n == 64 ? 0 : ~std::uint64_t{0} << n;
            // The anchor: the row of b that row j of candidates puts on the
            // first probe's row of a, which is then doubled once for all j.
            const long long anchor = probes[0].v - j;
            if (nprobes > 0 && by_row && anchor >= 0 && anchor < b->h && yo + probes[0].v >= 0 &&
                yo + probes[0].v < a->h) {
                const long long t = yo + probes[0].v;
                int seen = 0;
                for_each_run(b, static_cast<int>(anchor), [&](int u, int end) {
                    const int len = end - u < probe_run ? end - u : static_cast<int>(probe_run);
                    if (!~h || seen >= max_runs || u + static_cast<long long>(len) > probe_columns)
                        return;
                    ++seen;
                    const int k = floor_log2(len);
                    const long long c = w * 64 + bound - m + u;
                    h |= d.bits(t - t0, static_cast<int>(t), k, c);
                    if (len != 1 << k)
                        h |= d.bits(t - t0, static_cast<int>(t), k, c + len - (1LL << k));
                });
            }
            for (int i = 0; i < nprobes && ~h; ++i) {
                const long long t = yo + j + probes[i].v;
                if (t < 0 || t >= a->h)
                    continue;
                for (int q = 0; q < probes[i].nruns; ++q) {
                    const pixel_run& run = probes[i].runs[q];
                    const int k = floor_log2(run.len);
                    const long long c = w * 64 + bound - m + run.u;
                    const long long slot = by_row ? t - t0 : i * (2 * bound + 1) + j + bound;
                    h |= d.bits(slot, static_cast<int>(t), k, c);
                    if (run.len != 1 << k)
                        h |= d.bits(slot, static_cast<int>(t), k, c + run.len - (1LL << k));
                }
            }
            hit[w] = h;
            all_hit = all_hit && !~h;
        }
        if (all_hit)
            continue;
        // The row's candidates nearest first, left first.
        for (long long k = 0; k <= m; ++k) {
            const long long d2 = k * k + j * j;
            if (d2 > best || (found && d2 == best && j > by))
                break;
            bool free_here = false;
            long long i = 0;
            for (int side = 0; side < (k == 0 ? 1 : 2) && !free_here; ++side) {
                i = side == 0 ? -k : k;
                const long long bit = i + m;
                if ((hit[bit >> 6] >> (bit & 63)) & 1)
                    continue;
                const long long x = xo + i, y = yo + j;
                free_here = misses(a, b, x, y) ||
                            !pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y));
            }
            if (!free_here)
                continue;
            if (!found || d2 < best || j < by || (j == by && i < bx)) {
                found = true;
                best = d2;
                bx = i;
                by = j;
            }
            break;
        }
    }
    std::free(hit);
    if (!found)
        return 0;
    *dx = static_cast<int>(bx);
    *dy = static_cast<int>(by);
    return 1;
}

int pelmap_push_out_along(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int dx,
                          int dy, int max_steps)
{
    // Once b's rectangle has left a's it never comes back, so the loop ends
    // after at most about max(a.w + b.w, a.h + b.h) steps whatever max_steps.
    for (long long k = 0; k <= max_steps; ++k) {
        const long long x = xoffset + k * dx, y = yoffset + k * dy;
        if (misses(a, b, x, y) || !pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y)))
            return static_cast<int>(k);
        if (dx == 0 && dy == 0)
            return -1;
    }
    return -1;
}

} // extern "C"
