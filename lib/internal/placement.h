// Where two masks meet: the one placement and stripe plan that every
// two-mask operation shares.  All of it is settled once per call, before
// any word is read, so the word loops that follow test nothing but their
// row counter.  Everything here is forced inline: the sources built for
// particular instructions include it too, and no out-of-line copy of theirs
// may be shared with the portable code.
//
// The plan places a mask `src` on a mask `dst` with src's (0, 0) on dst's
// pixel (x, y).  Write x = 32 q + shift with 0 <= shift < 32 (q rounds
// down).  Bit t of src's stripe j then lands on dst's stripe j + q at bit
// t + shift when that is below 32, and on stripe j + q + 1 at bit
// t + shift - 32 otherwise.  So the word of src aligned to dst's stripe s is
//
//     (src[s - q] << shift) | (src[s - q - 1] >> (32 - shift))
//
// the "low part" from src's stripe s - q (dst's columns shift .. 31 of the
// stripe) and the "high part" from src's stripe s - q - 1 (columns
// 0 .. shift - 1), each present when that stripe of src exists.  A step of
// the plan is one stripe s of dst with those parts; the steps run from the
// first stripe of dst that src reaches to the last, and every pixel of src
// inside dst lies in exactly one part of one step.
#ifndef PELMAP_INTERNAL_PLACEMENT_H
#define PELMAP_INTERNAL_PLACEMENT_H

#include "internal/arch.h"
#include "internal/bits.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

struct stripe_plan {
    const std::uint32_t* dst;  // dst's stripe 0 at its first common row
    const std::uint32_t* src;  // src's stripe 0 at its first common row
    std::ptrdiff_t dst_stride; // dst.h: from one stripe of dst to the next
    std::ptrdiff_t src_stride; // src.h
    std::ptrdiff_t rows;       // common rows, > 0
    int dst_row;               // first common row of dst
    int first, last;           // the steps: dst's stripes first .. last
    int q;                     // src's stripe j meets dst's stripes j + q and j + q + 1
    int src_stripes;
    unsigned shift; // 0 .. 31
    // What to add to a position in dst's coordinates for the caller's a:
    // (0, 0) when dst is a, the offsets when dst is b (see plan_query).
    int dx, dy;

    const std::uint32_t* dst_stripe(int s) const { return dst + s * dst_stride; }
    const std::uint32_t* src_stripe(int j) const { return src + j * src_stride; }
};

// True when src placed on dst at (x, y) shares no pixel position with it:
// their rectangles do not meet, so src there cannot touch dst.  Offsets are
// taken as long long, so callers whose offsets may leave the int range (a
// sweep, a search window) ask the same question.
PELMAP_INLINE bool misses(const pelmap_t* dst, const pelmap_t* src, long long x, long long y)
{
    return x >= dst->w || y >= dst->h || x <= -static_cast<long long>(src->w) ||
           y <= -static_cast<long long>(src->h);
}

// The plan of src placed on dst at (x, y), a placement that misses() has
// let through; false (the plan left unset) only when a mask has no rows.
// Every difference below stays inside an int: -src.w < x < dst.w and
// -src.h < y < dst.h.
PELMAP_INLINE bool plan_hit(const pelmap_t* dst, const pelmap_t* src, int x, int y, stripe_plan& p)
{
    int dst_row, src_row, rows;
    if (y >= 0) {
        dst_row = y;
        src_row = 0;
        rows = dst->h - y < src->h ? dst->h - y : src->h;
    } else {
        dst_row = 0;
        src_row = -y;
        rows = src->h + y < dst->h ? src->h + y : dst->h;
    }
    if (rows <= 0)
        return false;
    // src's last column lies at x + src.w - 1, in 0 .. 2^32 - 3: unsigned.
    const int right = static_cast<int>(
        (static_cast<unsigned>(x) + static_cast<unsigned>(src->w) - 1u) >> stripe_shift);
    const int dst_last = stripes_of(dst->w) - 1;
    p.q = x >> stripe_shift; // rounds down
    p.shift = static_cast<unsigned>(x) & stripe_low;
    p.first = p.q > 0 ? p.q : 0;
    p.last = right < dst_last ? right : dst_last;
    p.src_stripes = stripes_of(src->w);
    p.dst_stride = dst->h;
    p.src_stride = src->h;
    p.rows = rows;
    p.dst_row = dst_row;
    p.dst = dst->bits + dst_row;
    p.src = src->bits + src_row;
    p.dx = 0;
    p.dy = 0;
    return true;
}

// The plan of a query of b placed on a at (xoffset, yoffset), a placement
// that misses() has let through.  The stripes walked are those of the mask
// whose left edge lies further right, b when xoffset >= 0, so that a sprite
// on a large mask costs its own stripes; the plan's (dx, dy) bring a
// position in that mask's coordinates back to a's.  a at (-xoffset,
// -yoffset) on b is let through exactly when b at (xoffset, yoffset) on a
// is, and neither negation overflows then.
PELMAP_INLINE bool plan_query_hit(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                                  stripe_plan& p)
{
    if (xoffset < 0)
        return plan_hit(a, b, xoffset, yoffset, p);
    if (!plan_hit(b, a, -xoffset, -yoffset, p))
        return false;
    p.dx = xoffset;
    p.dy = yoffset;
    return true;
}

// The same for any placement; false when the masks share no pixel.
PELMAP_INLINE bool plan_query(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                              stripe_plan& p)
{
    return !misses(a, b, xoffset, yoffset) && plan_query_hit(a, b, xoffset, yoffset, p);
}

} // namespace pelmap::detail

#endif
