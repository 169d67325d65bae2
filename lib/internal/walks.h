// The word walks of the queries and of drawing and erasing, written once
// over a lane type L that handles L::block_rows consecutive rows of a stripe at a
// time (one word for the scalar paths, a vector for the others), on the
// stripe steps of the one placement plan (placement.h).
//
// A source that includes this defines PELMAP_KERNEL_NS first: each
// processor's instantiation lives in its own namespace, so code built with
// one set of instructions is never merged with another's by the linker.
//
// A lane type provides:
//   block_rows (rows per block), full (a tag for a whole block), first(n) (a partial block of the
//   first n < block_rows rows), load(p, m), store(p, v, m), shl(v, n), shr(v, n),
//   and_(x, y), or_(x, y), andnot(x, y) = x & ~y, zero(), count(acc, v),
//   total(acc), nonzero(v) (a bit per lane that is not zero).
// Partial loads read only the rows they cover and give zero elsewhere;
// partial stores write only those rows.

#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including walks.h"
#endif

#include "internal/arch.h"
#include "internal/dispatch.h"
#include "internal/label_rows.h"
#include "internal/morph_rows.h"
#include "internal/placement.h"
#include "internal/resample_rows.h"
#include "internal/simplify_scans.h"

#include <type_traits>

namespace pelmap::detail::PELMAP_KERNEL_NS {

// The blocks of a count of rows: the whole ones, then the rows left, if
// any, as a partial block, its mask made once for every stripe of a walk.
template <class L> struct row_blocks {
    std::ptrdiff_t rows, whole;
    decltype(L::first(0)) last;
    explicit PELMAP_INLINE row_blocks(std::ptrdiff_t n)
        : rows(n), whole(n & ~(L::block_rows - 1)), last(L::first(n & (L::block_rows - 1)))
    {
    }
};

// f(k, m) for every block of rows k .. k + block_rows - 1 (fewer in the last).  block_rows is
// a power of two.
template <class L, class F> PELMAP_INLINE void for_rows(const row_blocks<L>& b, F&& f)
{
    std::ptrdiff_t k = 0;
    for (; k < b.whole; k += L::block_rows)
        f(k, typename L::full{});
    if constexpr (L::block_rows > 1) {
        if (k < b.rows)
            f(k, b.last);
    }
}
template <class L, class F> PELMAP_INLINE void for_rows(std::ptrdiff_t rows, F&& f)
{
    for_rows<L>(row_blocks<L>(rows), f);
}

// The first row k (block start plus lane) where word(k, m) is not zero, or
// -1.  word gives the block's words; the caller recomputes the one word.
template <class L, class F> PELMAP_INLINE std::ptrdiff_t find_rows(std::ptrdiff_t rows, F&& word)
{
    const std::ptrdiff_t whole = rows & ~(L::block_rows - 1);
    std::ptrdiff_t k = 0;
    for (; k < whole; k += L::block_rows) {
        std::uint32_t nz = L::nonzero(word(k, typename L::full{}));
        if (PELMAP_UNLIKELY(nz))
            return k + lowest_bit(nz);
    }
    if constexpr (L::block_rows > 1) {
        if (k < rows) {
            std::uint32_t nz = L::nonzero(word(k, L::first(rows - k)));
            if (nz)
                return k + lowest_bit(nz);
        }
    }
    return -1;
}

// The word of src aligned to one stripe of dst, for the rows k .. k + block_rows - 1
// of a step: one of the four shapes a step's source takes (see
// placement.h).  get<L>(k, m) gives a block of them, at(k) one.
enum class part { whole, low, high, both };

template <part P> struct src_word {
    const std::uint32_t* lo; // src's stripe s - q (low part), or null
    const std::uint32_t* hi; // src's stripe s - q - 1 (high part), or null
    unsigned l, r;           // shift and stripe_bits - shift

    template <class L, class M> PELMAP_INLINE auto get(std::ptrdiff_t k, M m) const
    {
        if constexpr (P == part::whole)
            return L::load(lo + k, m);
        else if constexpr (P == part::low)
            return L::shl(L::load(lo + k, m), l);
        else if constexpr (P == part::high)
            return L::shr(L::load(hi + k, m), r);
        else
            return L::or_(L::shl(L::load(lo + k, m), l), L::shr(L::load(hi + k, m), r));
    }
    PELMAP_INLINE std::uint32_t at(std::ptrdiff_t k) const
    {
        if constexpr (P == part::whole)
            return lo[k];
        else if constexpr (P == part::low)
            return lo[k] << l;
        else if constexpr (P == part::high)
            return hi[k] >> r;
        else
            return (lo[k] << l) | (hi[k] >> r);
    }
};

// The one stripe loop: visit(s, D, word) for every step of the plan, left to
// right, D being dst's words of stripe s at the first common row and word a
// src_word of the step's shape; stops at the first visit that returns true,
// and then returns true.  With Split, a step with both parts is visited
// twice, its high part (dst's left columns) first, so that a search meets
// the column segments in order.
template <bool Split, class Visit>
PELMAP_INLINE bool walk_stripes(const stripe_plan& p, Visit&& visit)
{
    const int q = p.q;
    if (p.shift == 0) {
        for (int s = p.first; s <= p.last; ++s)
            if (visit(s, p.dst_stripe(s),
                      src_word<part::whole>{p.src_stripe(s - q), nullptr, 0, 0}))
                return true;
        return false;
    }
    const unsigned l = p.shift, r = static_cast<unsigned>(stripe_bits) - p.shift;
    int s = p.first;
    if (s == q) { // src's first stripe has no stripe before it: low part only
        if (visit(s, p.dst_stripe(s), src_word<part::low>{p.src_stripe(0), nullptr, l, r}))
            return true;
        ++s;
    }
    const int both_last = p.last < q + p.src_stripes - 1 ? p.last : q + p.src_stripes - 1;
    for (; s <= both_last; ++s) {
        const std::uint32_t* D = p.dst_stripe(s);
        const std::uint32_t* lo = p.src_stripe(s - q);
        const std::uint32_t* hi = p.src_stripe(s - q - 1);
        if constexpr (Split) {
            if (visit(s, D, src_word<part::high>{nullptr, hi, l, r}) ||
                visit(s, D, src_word<part::low>{lo, nullptr, l, r}))
                return true;
        } else {
            if (visit(s, D, src_word<part::both>{lo, hi, l, r}))
                return true;
        }
    }
    // Past src's last stripe: the high part of that stripe only.
    if (s <= p.last &&
        visit(s, p.dst_stripe(s), src_word<part::high>{nullptr, p.src_stripe(s - q - 1), l, r}))
        return true;
    return false;
}

// ---- the queries --------------------------------------------------------------

// The common pixels, exact in 64 bits.  The lanes count into words that
// hold the bits of at most count_chunk_words words, which is all a plan of
// that many words needs; a larger one moves the lanes' sums into a 64-bit
// total before that many rows have gone into them.
template <class L> PELMAP_INLINE long long area(const stripe_plan& p)
{
    auto acc = L::zero();
    const std::int64_t words = static_cast<std::int64_t>(p.rows) * (p.last - p.first + 1);
    if (PELMAP_LIKELY(words <= count_chunk_words)) {
        const row_blocks<L> blocks(p.rows);
        walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
            for_rows<L>(blocks, [&](std::ptrdiff_t k, auto m) {
                acc = L::count(acc, L::and_(L::load(D + k, m), w.template get<L>(k, m)));
            });
            return false;
        });
        return L::total(acc);
    }
    long long total = 0;
    std::ptrdiff_t pending = 0; // rows counted into acc since it was last emptied
    walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
        for (std::ptrdiff_t k0 = 0; k0 < p.rows; k0 += count_chunk_words) {
            const std::ptrdiff_t n =
                p.rows - k0 < count_chunk_words ? p.rows - k0 : count_chunk_words;
            if (pending + n > count_chunk_words) {
                total += L::total(acc);
                acc = L::zero();
                pending = 0;
            }
            for_rows<L>(n, [&](std::ptrdiff_t k, auto m) {
                acc = L::count(acc, L::and_(L::load(D + k0 + k, m), w.template get<L>(k0 + k, m)));
            });
            pending += n;
        }
        return false;
    });
    return total + L::total(acc);
}

template <class L> PELMAP_INLINE int overlap(const stripe_plan& p)
{
    return walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
        return find_rows<L>(p.rows, [&](std::ptrdiff_t k, auto m) {
                   return L::and_(L::load(D + k, m), w.template get<L>(k, m));
               }) >= 0;
    });
}

// The first common pixel in the walk order (column segment, row, column),
// in dst's coordinates.
template <class L> PELMAP_INLINE int first_pixel(const stripe_plan& p, int* x, int* y)
{
    return walk_stripes<true>(p, [&](int s, const std::uint32_t* D, const auto& w) {
        const std::ptrdiff_t k = find_rows<L>(p.rows, [&](std::ptrdiff_t i, auto m) {
            return L::and_(L::load(D + i, m), w.template get<L>(i, m));
        });
        if (k < 0)
            return false;
        *x = s * stripe_bits + static_cast<int>(lowest_bit(D[k] & w.at(k)));
        *y = p.dst_row + static_cast<int>(k);
        return true;
    });
}

// ---- drawing and erasing ------------------------------------------------------

// Every step's src word combined into dst's words (OR to draw, AND-NOT to
// erase); each stripe of dst is read and written once.  `out` is the plan's
// dst, writable.
struct op_or {
    template <class L, class V> static PELMAP_INLINE V apply(V a, V b) { return L::or_(a, b); }
};
struct op_andnot {
    template <class L, class V> static PELMAP_INLINE V apply(V a, V b) { return L::andnot(a, b); }
};

template <class L, class Op> PELMAP_INLINE void blit(const stripe_plan& p, std::uint32_t* out)
{
    walk_stripes<false>(p, [&](int s, const std::uint32_t*, const auto& w) {
        std::uint32_t* D = out + s * p.dst_stride;
        for_rows<L>(p.rows, [&](std::ptrdiff_t k, auto m) {
            L::store(D + k, Op::template apply<L>(L::load(D + k, m), w.template get<L>(k, m)), m);
        });
        return false;
    });
}

// ---- collision response ------------------------------------------------------

// Calls f(word, column, row) for every word of pixels common to both masks
// of the plan, one row of one step at a time: `column` is the first column
// of dst's stripe (the word's bit 0), `row` the row, both in dst's
// coordinates.  Word by word, for the measures that weigh pixels by their
// position (contact's centroid), which no lane type holds.
template <class F> PELMAP_INLINE void for_each_common_word(const stripe_plan& p, F&& f)
{
    walk_stripes<false>(p, [&](int s, const std::uint32_t* D, const auto& w) {
        const long long column = static_cast<long long>(s) * stripe_bits;
        for (std::ptrdiff_t k = 0; k < p.rows; ++k)
            f(D[k] & w.at(k), column, p.dst_row + static_cast<long long>(k));
        return false;
    });
}

// ---- moving with steps -------------------------------------------------------

// Whether the plan's masks share a pixel, each stripe's rows tested from
// the last block up: a body walking meets the ground with its feet, so a
// blocked step is told by its first block.
template <class L> PELMAP_INLINE bool overlap_from_bottom(const stripe_plan& p)
{
    return walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
        std::ptrdiff_t k = p.rows & ~(L::block_rows - 1);
        if constexpr (L::block_rows > 1) {
            if (k < p.rows) {
                const auto m = L::first(p.rows - k);
                if (L::nonzero(L::and_(L::load(D + k, m), w.template get<L>(k, m))))
                    return true;
            }
        }
        while (k > 0) {
            k -= L::block_rows;
            const typename L::full m{};
            if (PELMAP_UNLIKELY(L::nonzero(L::and_(L::load(D + k, m), w.template get<L>(k, m)))))
                return true;
        }
        return false;
    });
}

// The same source word from the rows d above.
template <part P> PELMAP_INLINE src_word<P> rows_up(src_word<P> w, std::ptrdiff_t d)
{
    if constexpr (P != part::high)
        w.lo -= d;
    if constexpr (P == part::high || P == part::both)
        w.hi -= d;
    return w;
}

// Bit j set when the plan with a's rows moved up by d + j, j = 0 .. N - 1,
// has a common pixel: N placements a row apart in one pass, without a
// branch per block.  a is the plan's source when a_is_src, else its dst;
// the rows moved to must lie inside a.
template <class L, int N>
PELMAP_INLINE unsigned raised_hits(const stripe_plan& p, bool a_is_src, std::ptrdiff_t d)
{
    unsigned hit = 0;
    walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
        // zero() is an acc, the same type as vec on every path.
        typename L::vec acc[N];
        for (int j = 0; j < N; ++j)
            acc[j] = L::zero();
        for_rows<L>(p.rows, [&](std::ptrdiff_t k, auto m) {
            if (a_is_src) {
                const auto dst = L::load(D + k, m);
                for (int j = 0; j < N; ++j)
                    acc[j] = L::or_(acc[j], L::and_(dst, rows_up(w, d + j).template get<L>(k, m)));
            } else {
                const auto src = w.template get<L>(k, m);
                for (int j = 0; j < N; ++j)
                    acc[j] = L::or_(acc[j], L::and_(L::load(D - (d + j) + k, m), src));
            }
        });
        for (int j = 0; j < N; ++j)
            hit |= L::nonzero(acc[j]) ? 1u << j : 0u;
        return hit == (1u << N) - 1u; // every placement hit: no need to look further
    });
    return hit;
}

// The least k in 0 .. kmax for which b at (xoffset, yoffset - k) shares no
// pixel with a, or -1: a column of step-up candidates in one call.  The
// caller keeps yoffset - kmax inside an int.  Candidates whose rows lie
// wholly inside a's share one plan, a's rows moved up by k, and go two at a
// time; the others get their own plan.
template <class L>
int raise_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int kmax)
{
    int k = 0;
    if (yoffset >= 0 && yoffset <= a->h - b->h && !misses(a, b, xoffset, yoffset)) {
        stripe_plan p;
        if (!plan_query_hit(a, b, xoffset, yoffset, p))
            return 0;
        // The plan walks b's stripes (a is its source) when xoffset >= 0.
        const bool a_is_src = xoffset >= 0;
        const int last = kmax < yoffset ? kmax : yoffset;
        for (; k < last; k += 2) {
            const unsigned free = ~raised_hits<L, 2>(p, a_is_src, k) & 3u;
            if (free)
                return k + static_cast<int>(lowest_bit(free));
        }
        if (k == last && !(raised_hits<L, 1>(p, a_is_src, k) & 1u))
            return k;
        if (last == kmax)
            return -1;
        k = last + 1;
    }
    for (;; ++k) {
        stripe_plan p;
        if (!plan_query(a, b, xoffset, yoffset - k, p) || !overlap_from_bottom<L>(p))
            return k;
        if (k == kmax)
            return -1;
    }
}

// The common words of b and a at one step of a walk, ORed into acc0, and
// those of b one row higher into acc1 (zero when they do not meet).  The
// step is a plan of b on a: b's stripe s (at b_rows + s * b_stride) shifted
// left by `shift` meets a's stripe q + s (at a_rows + s * a_stride, from the
// step's first row) with its low part and stripe q + s + 1 with its high
// part, which must exist when shift > 0 and `high` says that some high
// part holds a pixel (when none does, as for a narrow body shifted by
// little, only the low parts are read).  b's parts are made once for both
// placements, and no block of rows takes a branch.
template <class L, class V>
PELMAP_INLINE void step_raises(std::ptrdiff_t rows, const std::uint32_t* b_rows,
                               std::ptrdiff_t b_stride, int stripes_b, const std::uint32_t* a_rows,
                               std::ptrdiff_t a_stride, unsigned shift, bool high, V& acc0, V& acc1)
{
    acc0 = L::zero();
    acc1 = L::zero();
    const unsigned l = shift, r = static_cast<unsigned>(stripe_bits) - shift;
    for (int s = 0; s < stripes_b; ++s) {
        const std::uint32_t* B = b_rows + s * b_stride;
        const std::uint32_t* A = a_rows + s * a_stride;
        if (shift == 0) {
            for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                const auto w = L::load(B + k, m);
                acc0 = L::or_(acc0, L::and_(w, L::load(A + k, m)));
                acc1 = L::or_(acc1, L::and_(w, L::load(A - 1 + k, m)));
            });
        } else if (!high) {
            for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                const auto low = L::shl(L::load(B + k, m), l);
                acc0 = L::or_(acc0, L::and_(low, L::load(A + k, m)));
                acc1 = L::or_(acc1, L::and_(low, L::load(A - 1 + k, m)));
            });
        } else {
            const std::uint32_t* A1 = A + a_stride;
            for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                const auto w = L::load(B + k, m);
                const auto low = L::shl(w, l), high = L::shr(w, r);
                acc0 = L::or_(acc0, L::or_(L::and_(low, L::load(A + k, m)),
                                           L::and_(high, L::load(A1 + k, m))));
                acc1 = L::or_(acc1, L::or_(L::and_(low, L::load(A - 1 + k, m)),
                                           L::and_(high, L::load(A1 - 1 + k, m))));
            });
        }
    }
}

// The least raise 2 .. up of a walk's step (at (nx, py), placed as in
// step_raises) that leaves b free of a, or -1: raises d and d + 1 while both
// lie inside a's rows (d < py <= a.h - b.h, so d + 2 stays inside an int),
// then the rest in general.  Out of line: walking, it is seldom needed.
template <class L>
[[gnu::noinline]] int
raise_past_one(const pelmap_t* a, const pelmap_t* b, int nx, int py, int up, std::ptrdiff_t rows,
               const std::uint32_t* b_rows, std::ptrdiff_t b_stride, int stripes_b,
               const std::uint32_t* a_rows, std::ptrdiff_t a_stride, unsigned shift, bool high)
{
    int d = 2;
    for (; d <= up && d < py; d += 2) {
        typename L::vec at, above;
        step_raises<L>(rows, b_rows, b_stride, stripes_b, a_rows - d, a_stride, shift, high, at,
                       above);
        if (!L::nonzero(at))
            return d;
        if (d + 1 <= up && !L::nonzero(above))
            return d + 1;
    }
    if (d > up)
        return -1;
    // py - d - (up - d) = py - up stays inside an int.
    const int k = raise_query<L>(a, b, nx, py - d, up - d);
    return k < 0 ? -1 : k + d;
}

// The horizontal part of a move: up to n steps of sx (1 or -1) from (*x,
// *y), each taken at the least raise 0 .. up that leaves b free of a.  It
// goes on while b at the step and raised by 1 lies inside a's rows, and
// the step lies between a's column 0 and the last column from which a has
// a stripe to the right of every stripe of b: there one plan of b on a
// serves every step, the step changing only q, the shift and the row a's
// words start at.  *level counts the level steps in a row (raise 0): the
// walk stops once it reaches level_stop with at least run_min of the n
// steps left, so that the caller can pass over a run of them at once.  Writes the position reached,
// returns the steps taken, and sets *blocked when it stopped at a step that no raise frees. n >= 0,
// up >= 0, and *x + n * sx stays inside an int.
template <class L, bool OneStripe>
PELMAP_INLINE int walk_steps(const pelmap_t* a, const pelmap_t* b, int* x, int* y, int n, int sx,
                             int up, int* level, int level_stop, int run_min, int* blocked)
{
    int px = *x, py = *y, done = 0, streak = *level;
    // The last step after which a run could still be passed over.
    const int last_stop = n - run_min;
    const int top = a->h - b->h, stripes_b = OneStripe ? 1 : stripes_of(b->w);
    const long long right = static_cast<long long>(stripe_bits) * (stripes_of(a->w) - stripes_b);
    // The steps whose columns stay where the plan serves: raises only go
    // up, so after the first step only row 0 is left to watch for.
    const long long room = sx > 0 ? right - 1 - px : px;
    if (room < n)
        n = static_cast<int>(room < 0 ? 0 : room);
    stripe_plan p;
    if (n <= 0 || py < 1 || py > top || px + sx < 0 || px + sx >= right ||
        !plan_hit(a, b, px + sx, py, p))
        return 0;
    const std::ptrdiff_t rows = p.rows, a_stride = p.dst_stride, b_stride = p.src_stride;
    const std::uint32_t* const b_rows = p.src;
    // The columns of its stripes where b has pixels: a shift that moves none
    // of them past the stripe's end leaves every high part empty.
    std::uint32_t b_columns = 0;
    for (int s = 0; s < stripes_b; ++s)
        for (std::ptrdiff_t k = 0; k < rows; ++k)
            b_columns |= b_rows[s * b_stride + k];
    for (; done < n && py >= 1; ++done) {
        const int nx = px + sx;
        const int q = nx >> stripe_shift;
        const unsigned shift = static_cast<unsigned>(nx) & stripe_low;
        const bool high = shift != 0 && (b_columns >> (stripe_bits - shift)) != 0;
        const std::uint32_t* const a_rows = a->bits + py + q * a_stride;
        // Branches rather than a computed raise: walking a slope they are
        // foreseen, and the next step's loads need not wait for this one.
        typename L::vec at, above;
        step_raises<L>(rows, b_rows, b_stride, stripes_b, a_rows, a_stride, shift, high, at, above);
        int k = -1;
        if (!L::nonzero(at)) {
            k = 0;
        } else if (up >= 1 && !L::nonzero(above)) {
            k = 1;
        } else {
            k = up < 2 ? -1
                       : raise_past_one<L>(a, b, nx, py, up, rows, b_rows, b_stride, stripes_b,
                                           a_rows, a_stride, shift, high);
            if (k < 0) {
                *blocked = 1;
                break;
            }
        }
        px = nx;
        py -= k;
        if (k != 0) {
            streak = 0;
        } else if (++streak >= level_stop && done < last_stop) {
            ++done;
            break;
        }
    }
    *x = px;
    *y = py;
    *level = streak;
    return done;
}

template <class L>
int walk_query(const pelmap_t* a, const pelmap_t* b, int* x, int* y, int n, int sx, int up,
               int* level, int level_stop, int run_min, int* blocked)
{
    *blocked = 0;
    return b->w <= stripe_bits
               ? walk_steps<L, true>(a, b, x, y, n, sx, up, level, level_stop, run_min, blocked)
               : walk_steps<L, false>(a, b, x, y, n, sx, up, level, level_stop, run_min, blocked);
}

// ---- the entries of the table: placement, then the walk ----------------------
// Called only for placements that misses() has let through.

template <class L>
long long area_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    stripe_plan p;
    return plan_query_hit(a, b, xoffset, yoffset, p) ? area<L>(p) : 0;
}

template <class L> int overlap_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    stripe_plan p;
    return plan_query_hit(a, b, xoffset, yoffset, p) ? overlap<L>(p) : 0;
}

template <class L>
int overlap_pos_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                      int* y)
{
    stripe_plan p;
    int px, py;
    if (!plan_query_hit(a, b, xoffset, yoffset, p) || !first_pixel<L>(p, &px, &py))
        return 0;
    *x = px + p.dx;
    *y = py + p.dy;
    return 1;
}

template <class L, class Op>
void blit_into(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    stripe_plan p;
    if (!plan_hit(a, b, xoffset, yoffset, p))
        return;
    std::uint32_t* out = a->bits + p.dst_row;
    blit<L, Op>(p, out);
    // Drawn words shifted past a's right edge may have set bits beyond a.w
    // in the rows drawn; clear them again.
    if constexpr (std::is_same_v<Op, op_or>) {
        const std::uint32_t keep = tail_mask(a->w);
        if (keep != 0xffffffffu && std::int64_t{xoffset} + b->w > a->w) {
            std::uint32_t* last =
                out + static_cast<std::ptrdiff_t>(stripes_of(a->w) - 1) * p.dst_stride;
            for (std::ptrdiff_t i = 0; i < p.rows; ++i)
                last[i] &= keep;
        }
    }
}

template <class L> int count_words(const std::uint32_t* words, std::ptrdiff_t n)
{
    auto acc = L::zero();
    for_rows<L>(n, [&](std::ptrdiff_t k, auto m) { acc = L::count(acc, L::load(words + k, m)); });
    return L::total(acc);
}

template <class L> constexpr kernel_table make_table(kernel_path path)
{
    return kernel_table{
        .path = path,
        .name = path_name(path),
        .area = &area_query<L>,
        .overlap = &overlap_query<L>,
        .overlap_pos = &overlap_pos_query<L>,
        .draw = &blit_into<L, op_or>,
        .erase = &blit_into<L, op_andnot>,
        .count = &count_words<L>,
        .raise = &raise_query<L>,
        .walk = &walk_query<L>,
        .resample = &resample_rows,
        .morph_stripes = &morph_stripes,
        .label_row = &label_row,
        .packed = packed_scans_of_path(),
    };
}

} // namespace pelmap::detail::PELMAP_KERNEL_NS
