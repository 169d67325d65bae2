// Where two masks meet: the placement and stripe plans that every two-mask
// operation shares.  All of it is settled once per call, before any word is
// read, so the word loops that follow test nothing but their row counter.
// Everything here is forced inline: the sources built for particular
// instructions include it too, and no out-of-line copy of theirs may be
// shared with the portable code.
#ifndef PELMAP_INTERNAL_PLACEMENT_H
#define PELMAP_INTERNAL_PLACEMENT_H

#include "internal/arch.h"
#include "internal/bits.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

// The common rows of b placed on a at yoffset.
struct row_window {
    int ya;              // first common row of a
    int yb;              // first common row of b
    std::ptrdiff_t rows; // how many; <= 0 when none
};

// Callers have rejected yoffset >= a.h and yoffset <= -b.h, so neither the
// negation nor the differences can overflow.
PELMAP_INLINE row_window rows_of(const pelmap_t* a, const pelmap_t* b, int yoffset)
{
    if (yoffset >= 0) {
        int r = a->h - yoffset;
        return {yoffset, 0, b->h < r ? b->h : r};
    }
    int r = b->h + yoffset;
    return {0, -yoffset, a->h < r ? a->h : r};
}

// The plan of a query.  After the exchange of masks that makes xoffset
// non-negative, b's stripe i lies on a's stripe s0 + i at bit `shift`:
//   shift == 0: `pairs` stripes, word of a AND word of b;
//   shift != 0: `pairs` two-word stripes, where b's stripe i meets a's
//     stripes s0 + i and s0 + i + 1, then, when `tail`, one one-word stripe
//     where b's stripe `pairs` meets a's last stripe only.
// a and b are the masks after the exchange; `swapped` says it happened, and
// (dx, dy) maps a position in the exchanged a back to the caller's a.
struct query_plan {
    const std::uint32_t* a; // word of a's stripe s0 at row ya
    const std::uint32_t* b; // word of b's stripe 0 at row yb
    std::ptrdiff_t astride; // a.h: from one stripe of a to the next
    std::ptrdiff_t bstride; // b.h
    std::ptrdiff_t rows;
    int pairs;
    bool tail;
    unsigned shift;
    int s0;
    int ya;
    int dx, dy;
};

// False when the masks cannot share a pixel at this placement (the plan is
// then left unset).  Safe for every int offset: the rejections leave only
// xoffset > -b.w and yoffset > -b.h, so the negations cannot overflow.
PELMAP_INLINE bool plan_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                              query_plan& p)
{
    // Sizes are not negative, so -b->h and -b->w cannot overflow either.
    if (xoffset >= a->w || yoffset >= a->h || yoffset <= -b->h || xoffset <= -b->w)
        return false;
    p.dx = 0;
    p.dy = 0;
    if (xoffset < 0) {
        const pelmap_t* t = a;
        a = b;
        b = t;
        p.dx = xoffset;
        p.dy = yoffset;
        xoffset = -xoffset;
        yoffset = -yoffset;
    }
    row_window r = rows_of(a, b, yoffset);
    if (r.rows <= 0)
        return false;
    p.s0 = xoffset >> 5;
    p.shift = static_cast<unsigned>(xoffset) & 31u;
    p.ya = r.ya;
    p.rows = r.rows;
    p.astride = a->h;
    p.bstride = b->h;
    p.a = a->bits + static_cast<std::ptrdiff_t>(p.s0) * a->h + r.ya;
    p.b = b->bits + r.yb;
    if (p.shift == 0) {
        int c = a->w - xoffset;
        if (b->w < c)
            c = b->w;
        p.pairs = stripes_of(c);
        p.tail = false;
    } else {
        int further = ((a->w - 1) >> 5) - p.s0;
        int nb = stripes_of(b->w);
        p.tail = further < nb;
        p.pairs = p.tail ? further : nb;
    }
    return true;
}

// One step of a draw or erase: rows of b's stripe `bs`, shifted, combined
// into the same rows of a's stripe `as`.
enum class shift_dir { none, left, right };

struct blit_plan {
    std::uint32_t* a;       // a's stripe 0 at its first common row
    const std::uint32_t* b; // b's stripe 0 at its first common row
    std::ptrdiff_t astride;
    std::ptrdiff_t bstride;
    std::ptrdiff_t rows;
    int ya; // first common row of a
};

// Calls step(a_stripe, b_stripe, dir, amount) for every stripe step of b
// placed on a, left to right, and returns false (calling nothing) when b
// cannot reach a.  Shared by drawing and erasing and anything else that
// combines b's words into a.
template <class Step>
PELMAP_INLINE bool plan_blit(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, blit_plan& p,
                             Step&& step)
{
    if (xoffset >= a->w || yoffset >= a->h || yoffset <= -b->h || xoffset <= -b->w)
        return false;
    row_window r = rows_of(a, b, yoffset);
    if (r.rows <= 0)
        return false;
    p.a = a->bits + r.ya;
    p.b = b->bits + r.yb;
    p.astride = a->h;
    p.bstride = b->h;
    p.rows = r.rows;
    p.ya = r.ya;
    if (xoffset >= 0) {
        int sa = xoffset >> 5;
        unsigned sh = static_cast<unsigned>(xoffset) & 31u;
        if (sh == 0) {
            int c = a->w - xoffset;
            int n = stripes_of(b->w < c ? b->w : c);
            for (int j = 0; j < n; ++j)
                step(sa + j, j, shift_dir::none, 0u);
        } else {
            int k = ((a->w - 1) >> 5) - sa;
            int nb = stripes_of(b->w);
            int full = k < nb ? k : nb;
            for (int j = 0; j < full; ++j) {
                step(sa + j, j, shift_dir::left, sh);
                step(sa + j + 1, j, shift_dir::right, 32u - sh);
            }
            if (k < nb)
                step(sa + k, k, shift_dir::left, sh);
        }
    } else {
        int x = -xoffset; // xoffset > -b->w here
        int sb = x >> 5;
        unsigned sh = static_cast<unsigned>(x) & 31u;
        if (sh == 0) {
            int c = b->w - x;
            int n = stripes_of(a->w < c ? a->w : c);
            for (int i = 0; i < n; ++i)
                step(i, sb + i, shift_dir::none, 0u);
        } else {
            int na = stripes_of(a->w);
            int k = ((b->w - 1) >> 5) - sb;
            int full = k < na ? k : na;
            for (int i = 0; i < full; ++i) {
                step(i, sb + i, shift_dir::right, sh);
                step(i, sb + i + 1, shift_dir::left, 32u - sh);
            }
            if (k < na)
                step(k, sb + k, shift_dir::right, sh);
        }
    }
    return true;
}

} // namespace pelmap::detail

#endif
