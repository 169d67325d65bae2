// The word walks of the queries and of drawing and erasing, written once
// over a lane type L that handles L::N consecutive rows of a stripe at a
// time (one word for the scalar paths, a vector for the others).
//
// A source that includes this defines PELMAP_KERNEL_NS first: each
// processor's instantiation lives in its own namespace, so code built with
// one set of instructions is never merged with another's by the linker.
//
// A lane type provides:
//   N, full (a tag for a whole block), first(n) (a partial block of the
//   first n < N rows), load(p, m), store(p, v, m), shl(v, n), shr(v, n),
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

namespace pelmap::detail::PELMAP_KERNEL_NS {

// f(k, m) for every block of rows k .. k + N - 1 (fewer in the last).  N is
// a power of two.
template <class L, class F> PELMAP_INLINE void for_rows(std::ptrdiff_t rows, F&& f)
{
    const std::ptrdiff_t whole = rows & ~(L::N - 1);
    std::ptrdiff_t k = 0;
    for (; k < whole; k += L::N)
        f(k, typename L::full{});
    if constexpr (L::N > 1) {
        if (k < rows)
            f(k, L::first(rows - k));
    }
}

// The first row k (block start plus lane) where word(k, m) is not zero, or
// -1.  word gives the block's words; the caller recomputes the one word.
template <class L, class F> PELMAP_INLINE std::ptrdiff_t find_rows(std::ptrdiff_t rows, F&& word)
{
    const std::ptrdiff_t whole = rows & ~(L::N - 1);
    std::ptrdiff_t k = 0;
    for (; k < whole; k += L::N) {
        std::uint32_t nz = L::nonzero(word(k, typename L::full{}));
        if (PELMAP_UNLIKELY(nz))
            return k + lowest_bit(nz);
    }
    if constexpr (L::N > 1) {
        if (k < rows) {
            std::uint32_t nz = L::nonzero(word(k, L::first(rows - k)));
            if (nz)
                return k + lowest_bit(nz);
        }
    }
    return -1;
}

template <class L> PELMAP_INLINE int area(const query_plan& p)
{
    auto acc = L::zero();
    const std::ptrdiff_t rows = p.rows;
    const unsigned r = p.shift, l = 32u - p.shift;
    auto aligned = [&](const std::uint32_t* A, const std::uint32_t* B) {
        for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
            acc = L::count(acc, L::and_(L::load(A + k, m), L::load(B + k, m)));
        });
    };
    auto two_word = [&](const std::uint32_t* A, const std::uint32_t* B) {
        const std::uint32_t* N = A + p.astride;
        for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
            auto w = L::or_(L::shr(L::load(A + k, m), r), L::shl(L::load(N + k, m), l));
            acc = L::count(acc, L::and_(w, L::load(B + k, m)));
        });
    };
    auto one_word = [&](const std::uint32_t* A, const std::uint32_t* B) {
        for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
            acc = L::count(acc, L::and_(L::shr(L::load(A + k, m), r), L::load(B + k, m)));
        });
    };
    if (p.pairs + p.tail == 1) {
        // One stripe, the usual case for sprites: no stripe loop at all.
        if (r == 0)
            aligned(p.a, p.b);
        else if (p.tail)
            one_word(p.a, p.b);
        else
            two_word(p.a, p.b);
        return L::total(acc);
    }
    const std::uint32_t* A = p.a;
    const std::uint32_t* B = p.b;
    for (int s = 0; s < p.pairs; ++s, A += p.astride, B += p.bstride)
        r == 0 ? aligned(A, B) : two_word(A, B);
    if (p.tail)
        one_word(A, B);
    return L::total(acc);
}

template <class L> PELMAP_INLINE int overlap(const query_plan& p)
{
    const std::uint32_t* A = p.a;
    const std::uint32_t* B = p.b;
    const std::ptrdiff_t rows = p.rows;
    if (p.shift == 0) {
        for (int s = 0; s < p.pairs; ++s) {
            if (find_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                    return L::and_(L::load(A + k, m), L::load(B + k, m));
                }) >= 0)
                return 1;
            A += p.astride;
            B += p.bstride;
        }
        return 0;
    }
    const unsigned r = p.shift, l = 32u - p.shift;
    for (int s = 0; s < p.pairs; ++s) {
        const std::uint32_t* N = A + p.astride;
        if (find_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                auto w = L::or_(L::shr(L::load(A + k, m), r), L::shl(L::load(N + k, m), l));
                return L::and_(w, L::load(B + k, m));
            }) >= 0)
            return 1;
        A = N;
        B += p.bstride;
    }
    if (p.tail && find_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
                      return L::and_(L::shr(L::load(A + k, m), r), L::load(B + k, m));
                  }) >= 0)
        return 1;
    return 0;
}

// The first overlapping pixel in the walk order: segment by segment, each
// through all its rows.  With a shift, b's stripe i makes two segments: its
// part on a's stripe s0 + i (b shifted left), then its part on the next one
// (b shifted right).  Writes the position in the exchanged a's coordinates.
template <class L> PELMAP_INLINE int first_pixel(const query_plan& p, int* x, int* y)
{
    const std::ptrdiff_t rows = p.rows;
    // One segment starting at `column` of a: block(i, m) gives the words of a
    // block of rows, one(i) the word of row i.  Reports its first pixel.
    auto found = [&](int column, auto&& block, auto&& one) {
        const std::ptrdiff_t k = find_rows<L>(rows, block);
        if (k < 0)
            return false;
        *x = column + static_cast<int>(lowest_bit(one(k)));
        *y = p.ya + static_cast<int>(k);
        return true;
    };
    const std::uint32_t* A = p.a;
    const std::uint32_t* B = p.b;
    if (p.shift == 0) {
        for (int s = 0; s < p.pairs; ++s, A += p.astride, B += p.bstride)
            if (found(
                    32 * (p.s0 + s),
                    [&](std::ptrdiff_t i, auto m) {
                        return L::and_(L::load(A + i, m), L::load(B + i, m));
                    },
                    [&](std::ptrdiff_t i) { return A[i] & B[i]; }))
                return 1;
        return 0;
    }
    const unsigned l = p.shift, r = 32u - p.shift;
    // b's stripe shifted left onto a's stripe A, and shifted right onto N.
    auto first_part = [&](int column, const std::uint32_t* A0, const std::uint32_t* B0) {
        return found(
            column,
            [&](std::ptrdiff_t i, auto m) {
                return L::and_(L::load(A0 + i, m), L::shl(L::load(B0 + i, m), l));
            },
            [&](std::ptrdiff_t i) { return A0[i] & (B0[i] << l); });
    };
    auto second_part = [&](int column, const std::uint32_t* N0, const std::uint32_t* B0) {
        return found(
            column,
            [&](std::ptrdiff_t i, auto m) {
                return L::and_(L::load(N0 + i, m), L::shr(L::load(B0 + i, m), r));
            },
            [&](std::ptrdiff_t i) { return N0[i] & (B0[i] >> r); });
    };
    for (int s = 0; s < p.pairs; ++s, A += p.astride, B += p.bstride)
        if (first_part(32 * (p.s0 + s), A, B) || second_part(32 * (p.s0 + s + 1), A + p.astride, B))
            return 1;
    return p.tail && first_part(32 * (p.s0 + p.pairs), A, B);
}

// One stripe step of a draw (Or) or erase (AndNot): rows words of b,
// shifted by Dir, combined into the same rows of a.
struct op_or {
    template <class L, class V> static PELMAP_INLINE V apply(V a, V b) { return L::or_(a, b); }
};
struct op_andnot {
    template <class L, class V> static PELMAP_INLINE V apply(V a, V b) { return L::andnot(a, b); }
};

template <class L, class Op, shift_dir Dir>
void blit_step(std::uint32_t* A, const std::uint32_t* B, std::ptrdiff_t rows, unsigned n)
{
    for_rows<L>(rows, [&](std::ptrdiff_t k, auto m) {
        auto b = L::load(B + k, m);
        if constexpr (Dir == shift_dir::left)
            b = L::shl(b, n);
        else if constexpr (Dir == shift_dir::right)
            b = L::shr(b, n);
        L::store(A + k, Op::template apply<L>(L::load(A + k, m), b), m);
    });
}

// The public queries: placement, then the walk.
template <class L> int area_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    query_plan p;
    return plan_query(a, b, xoffset, yoffset, p) ? area<L>(p) : 0;
}

template <class L> int overlap_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    query_plan p;
    return plan_query(a, b, xoffset, yoffset, p) ? overlap<L>(p) : 0;
}

template <class L>
int overlap_pos_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                      int* y)
{
    query_plan p;
    int px, py;
    if (!plan_query(a, b, xoffset, yoffset, p) || !first_pixel<L>(p, &px, &py))
        return 0;
    // After an exchange the pixel is in b's coordinates; (dx, dy) brings it
    // back to a's.
    *x = px + p.dx;
    *y = py + p.dy;
    return 1;
}

template <class L> int count_words(const std::uint32_t* words, std::ptrdiff_t n)
{
    auto acc = L::zero();
    for_rows<L>(n, [&](std::ptrdiff_t k, auto m) { acc = L::count(acc, L::load(words + k, m)); });
    return L::total(acc);
}

template <class L> constexpr kernel_table make_table(const char* name)
{
    return kernel_table{
        name,
        &area_query<L>,
        &overlap_query<L>,
        &overlap_pos_query<L>,
        {{&blit_step<L, op_or, shift_dir::none>, &blit_step<L, op_or, shift_dir::left>,
          &blit_step<L, op_or, shift_dir::right>},
         {&blit_step<L, op_andnot, shift_dir::none>, &blit_step<L, op_andnot, shift_dir::left>,
          &blit_step<L, op_andnot, shift_dir::right>}},
        &count_words<L>,
    };
}

} // namespace pelmap::detail::PELMAP_KERNEL_NS
