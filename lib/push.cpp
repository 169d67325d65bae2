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
#include "internal/error.h"
#include "internal/runs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace pelmap::detail;

namespace {

long long absl(long long v) { return v < 0 ? -v : v; }

// The answer (bx, by) to the outputs that were given.
int give(long long bx, long long by, int* dx, int* dy)
{
    if (dx)
        *dx = static_cast<int>(bx);
    if (dy)
        *dy = static_cast<int>(by);
    return 1;
}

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
    return found ? give(bx, by, dx, dy) : 0;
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

// The probes: the rows of b with the most set pixels and their first runs
// (any of b's pixels that hit make a hit).  A probe uses the part of its
// row's pixels that keeps the working memory small: runs cut to 64 pixels
// within the first 4096 columns (fewer pixels of b only hit fewer
// candidates, never a wrong one).  For a search wider than 1024 pixels each
// way the probes are left out.
constexpr int max_probes = 3, max_runs = 16;
constexpr long long probe_columns = 4096, probe_run = 64, probe_reach = 1024;

struct probe {
    int v = -1, count = 0, nruns = 0;
    pixel_run runs[max_runs];
};

// Calls f(u, len) for the runs of row v of b that a probe uses, cut to
// probe_run, while f returns true.  Runs come left to right, so once one
// ends past probe_columns every later one does too.
template <class F> void for_each_probe_run(const pelmap_t* b, int v, F&& f)
{
    int seen = 0;
    for_each_run(b, v, [&](int u, int end) {
        const int len = end - u < probe_run ? end - u : static_cast<int>(probe_run);
        if (seen >= max_runs || u + static_cast<long long>(len) > probe_columns)
            return false;
        ++seen;
        return static_cast<bool>(f(u, len));
    });
}

// The rows of b with the most set pixels, most first, and their runs.
void pick_probes(const pelmap_t* b, probe (&probes)[max_probes])
{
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
    for (probe& p : probes)
        if (p.v >= 0)
            for_each_probe_run(b, p.v, [&](int u, int len) {
                p.runs[p.nruns++] = pixel_run{p.v, u, len};
                return true;
            });
}

// The farthest any answer can lie for b overlapping a at (xo, yo): the
// nearest of the four moves off a's rectangle (each free), or r.
// Overlapping, so -b.w < xo < a.w and -b.h < yo < a.h: each move is at most
// max(a.w, b.w) and so on.
long long search_bound(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo,
                       long long r)
{
    long long bound = absl(a->w - xo);
    bound = absl(xo + b->w) < bound ? absl(xo + b->w) : bound;
    bound = absl(a->h - yo) < bound ? absl(a->h - yo) : bound;
    bound = absl(yo + b->h) < bound ? absl(yo + b->h) : bound;
    return r < bound ? r : bound;
}

// The search for the nearest free translation within `bound`, a row of
// candidates at a time.
class push_search {
public:
    push_search(const pelmap_t* a, const pelmap_t* b, long long xo, long long yo, long long r,
                long long bound)
        : a_(a), b_(b), xo_(xo), yo_(yo), r_(r), bound_(bound)
    {
        pick_probes(b, probes_);
        int longest = 1, vmin = b->h, vmax = -1;
        long long span = 0;
        while (bound <= probe_reach && nprobes_ < max_probes && probes_[nprobes_].v >= 0) {
            const probe& p = probes_[nprobes_++];
            vmin = p.v < vmin ? p.v : vmin;
            vmax = p.v > vmax ? p.v : vmax;
            for (int q = 0; q < p.nruns; ++q) {
                longest = p.runs[q].len > longest ? p.runs[q].len : longest;
                span = p.runs[q].u + p.runs[q].len > span ? p.runs[q].u + p.runs[q].len : span;
            }
        }
        // The probes' rows of a, doubled: bit c is column xo - bound + c.  A
        // row of a is kept once for all rows of candidates that meet it
        // (slot t - t0) when the probes lie close together, else once per
        // probe and row of candidates (slot i * (2 bound + 1) + j + bound).
        by_row_ = vmax - vmin <= probe_columns;
        // Any row of b may serve as the anchor probe below.
        const long long row_part = b->w < probe_columns ? b->w : probe_columns;
        span = span > row_part ? span : row_part;
        longest = nprobes_ > 0 ? static_cast<int>(probe_run) : longest;
        t0_ = yo - bound + vmin;
        const long long slots = by_row_ ? 2 * bound + 1 + (vmax - vmin)
                                        : static_cast<long long>(nprobes_) * (2 * bound + 1);
        d_.emplace(a, xo - bound, 2 * bound + 1 + span + 64, floor_log2(longest) + 1,
                   nprobes_ > 0 ? slots : 0);
        const long long words = (2 * bound + 1) / 64 + 1;
        hit_ = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
    }
    ~push_search() { std::free(hit_); }
    push_search(const push_search&) = delete;
    push_search& operator=(const push_search&) = delete;

    // False when the working memory could not be had.
    bool ready() const { return hit_ && (nprobes_ == 0 || d_->ok()); }

    // The nearest free translation, rows of candidates in order of |dy|;
    // false when none lies within the distance.
    bool run(long long& bx, long long& by)
    {
        long long m = bound_;
        for (long long step = 0; step <= 2 * bound_; ++step) {
            const long long j = step & 1 ? -(step + 1) / 2 : step / 2; // 0, -1, 1, -2, 2, ...
            if (j * j > best_)
                continue;
            // |j| only grows and best only shrinks, so m only shrinks.
            while (m * m > best_ - j * j)
                --m;
            if (!mark(j, m))
                take(j, m);
        }
        bx = bx_;
        by = by_;
        return found_;
    }

private:
    // Candidates -m .. m of row j: bit i of hit_ is dx = i - m.  The probes
    // mark those they hit; true when they hit every one.
    bool mark(long long j, long long m)
    {
        bool all_hit = true;
        for (long long w = 0; w * 64 <= 2 * m; ++w) {
            const long long n = 2 * m + 1 - w * 64 < 64 ? 2 * m + 1 - w * 64 : 64;
            std::uint64_t h = n == 64 ? 0 : ~std::uint64_t{0} << n;
            const long long c0 = w * 64 + bound_ - m;
            // The anchor: the row of b that row j of candidates puts on the
            // first probe's row of a, which is then doubled once for all j.
            const long long anchor = probes_[0].v - j, t = yo_ + probes_[0].v;
            if (nprobes_ > 0 && by_row_ && anchor >= 0 && anchor < b_->h && t >= 0 && t < a_->h)
                for_each_probe_run(b_, static_cast<int>(anchor), [&](int u, int len) {
                    h |= run_bits(t - t0_, t, c0 + u, len);
                    return static_cast<bool>(~h);
                });
            for (int i = 0; i < nprobes_ && ~h; ++i) {
                const long long ti = yo_ + j + probes_[i].v;
                if (ti < 0 || ti >= a_->h)
                    continue;
                const long long slot = by_row_ ? ti - t0_ : i * (2 * bound_ + 1) + j + bound_;
                for (int q = 0; q < probes_[i].nruns; ++q)
                    h |= run_bits(slot, ti, c0 + probes_[i].runs[q].u, probes_[i].runs[q].len);
            }
            hit_[w] = h;
            all_hit = all_hit && !~h;
        }
        return all_hit;
    }

    // 64 candidates from bit c on hit by a run of len pixels over a's row t
    // (kept in slot): D_len as two overlapping powers of two.
    std::uint64_t run_bits(long long slot, long long t, long long c, int len)
    {
        const int k = floor_log2(len);
        std::uint64_t h = d_->bits(slot, static_cast<int>(t), k, c);
        if (len != 1 << k)
            h |= d_->bits(slot, static_cast<int>(t), k, c + len - (1LL << k));
        return h;
    }

    // The candidates of row j the probes left, nearest first, left first,
    // asked with the overlap test; the first free one that beats the best.
    void take(long long j, long long m)
    {
        for (long long k = 0; k <= m; ++k) {
            const long long d2 = k * k + j * j;
            if (d2 > best_ || (found_ && d2 == best_ && j > by_))
                break;
            bool free_here = false;
            long long i = 0;
            for (int side = 0; side < (k == 0 ? 1 : 2) && !free_here; ++side) {
                i = side == 0 ? -k : k;
                const long long bit = i + m;
                if ((hit_[bit >> 6] >> (bit & 63)) & 1)
                    continue;
                const long long x = xo_ + i, y = yo_ + j;
                free_here = misses(a_, b_, x, y) ||
                            !pelmap_overlap(a_, b_, static_cast<int>(x), static_cast<int>(y));
            }
            if (!free_here)
                continue;
            if (!found_ || d2 < best_ || j < by_ || (j == by_ && i < bx_)) {
                found_ = true;
                best_ = d2;
                bx_ = i;
                by_ = j;
            }
            return;
        }
    }

    const pelmap_t* a_;
    const pelmap_t* b_;
    const long long xo_, yo_, r_, bound_;
    probe probes_[max_probes];
    int nprobes_ = 0;
    bool by_row_ = false;
    long long t0_ = 0;
    std::optional<row_doublings> d_;
    std::uint64_t* hit_ = nullptr;
    bool found_ = false;
    long long best_ = r_ * r_, bx_ = 0, by_ = 0;
};

} // namespace

extern "C" {

int pelmap_push_out(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                    int max_distance, int* dx, int* dy)
{
    if (!a || !b || max_distance < 0)
        return fail(PELMAP_ERROR_ARGUMENT);
    if (!pelmap_overlap(a, b, xoffset, yoffset))
        return give(0, 0, dx, dy);
    const long long xo = xoffset, yo = yoffset, r = max_distance;
    const long long bound = search_bound(a, b, xo, yo, r);
    push_search search(a, b, xo, yo, r, bound);
    if (!search.ready())
        return push_out_plain(a, b, xo, yo, r, bound, dx, dy);
    long long bx = 0, by = 0;
    return search.run(bx, by) ? give(bx, by, dx, dy) : 0;
}

int pelmap_push_out_along(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int dx,
                          int dy, int max_steps, int* steps)
{
    if (!a || !b || max_steps < 0)
        return fail(PELMAP_ERROR_ARGUMENT);
    // Once b's rectangle has left a's it never comes back, so the loop ends
    // after at most about max(a.w + b.w, a.h + b.h) steps whatever max_steps.
    for (long long k = 0; k <= max_steps; ++k) {
        const long long x = xoffset + k * dx, y = yoffset + k * dy;
        if (misses(a, b, x, y) || !pelmap_overlap(a, b, static_cast<int>(x), static_cast<int>(y))) {
            if (steps)
                *steps = static_cast<int>(k);
            return 1;
        }
        if (dx == 0 && dy == 0)
            return 0;
    }
    return 0;
}

} // extern "C"
