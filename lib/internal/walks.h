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
#include "internal/placement.h"
#include "internal/resample_rows.h"

#include <type_traits>

namespace pelmap::detail::PELMAP_KERNEL_NS {

// f(k, m) for every block of rows k .. k + block_rows - 1 (fewer in the last).  block_rows is
// a power of two.
template <class L, class F> PELMAP_INLINE void for_rows(std::ptrdiff_t rows, F&& f)
{
    const std::ptrdiff_t whole = rows & ~(L::block_rows - 1);
    std::ptrdiff_t k = 0;
    for (; k < whole; k += L::block_rows)
        f(k, typename L::full{});
    if constexpr (L::block_rows > 1) {
        if (k < rows)
            f(k, L::first(rows - k));
    }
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

template <class L> PELMAP_INLINE int area(const stripe_plan& p)
{
    auto acc = L::zero();
    walk_stripes<false>(p, [&](int, const std::uint32_t* D, const auto& w) {
        for_rows<L>(p.rows, [&](std::ptrdiff_t k, auto m) {
            acc = L::count(acc, L::and_(L::load(D + k, m), w.template get<L>(k, m)));
        });
        return false;
    });
    return L::total(acc);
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

// ---- the entries of the table: placement, then the walk ----------------------
// Called only for placements that misses() has let through.

template <class L> int area_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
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
        .resample = &resample_rows,
    };
}

} // namespace pelmap::detail::PELMAP_KERNEL_NS
