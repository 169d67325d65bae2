// What the outline, simplification and convex-piece code share: the growing
// array of the memory header, the one-block polygon set, and exact integer
// predicates on pixel-corner points.
#ifndef PELMAP_INTERNAL_POLYGONS_H
#define PELMAP_INTERNAL_POLYGONS_H

#include "internal/arch.h"
#include "internal/memory.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pelmap::detail {

struct ipoint {
    int x, y;
};
PELMAP_INLINE bool operator==(ipoint a, ipoint b) { return a.x == b.x && a.y == b.y; }
PELMAP_INLINE bool operator!=(ipoint a, ipoint b) { return !(a == b); }

// Twice the signed area of triangle a, b, c: positive when c lies left of
// a -> b in the y-up sense.  Corner coordinates lie in 0 .. INT_MAX, so each
// difference fits 32 bits and the result 63.
PELMAP_INLINE long long cross(ipoint a, ipoint b, ipoint c)
{
    const long long bx = static_cast<long long>(b.x) - a.x, by = static_cast<long long>(b.y) - a.y;
    const long long cx = static_cast<long long>(c.x) - a.x, cy = static_cast<long long>(c.y) - a.y;
    return bx * cy - by * cx;
}
PELMAP_INLINE int sign(long long v) { return (v > 0) - (v < 0); }

// 1 when p lies on the closed segment a b (collinear and within its box).
PELMAP_INLINE bool on_segment(ipoint a, ipoint b, ipoint p)
{
    if (cross(a, b, p) != 0)
        return false;
    const int x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
    const int y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// How two segments a b and c d meet: 0 not at all; 1 only at an endpoint
// shared by both (same coordinates); 2 in any other way (crossing, touching
// an interior point, or overlapping collinearly).
PELMAP_INLINE int segments_meet(ipoint a, ipoint b, ipoint c, ipoint d)
{
    if ((a.x < c.x && a.x < d.x && b.x < c.x && b.x < d.x) ||
        (a.x > c.x && a.x > d.x && b.x > c.x && b.x > d.x) ||
        (a.y < c.y && a.y < d.y && b.y < c.y && b.y < d.y) ||
        (a.y > c.y && a.y > d.y && b.y > c.y && b.y > d.y))
        return 0;
    const int d1 = sign(cross(a, b, c)), d2 = sign(cross(a, b, d));
    const int d3 = sign(cross(c, d, a)), d4 = sign(cross(c, d, b));
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return 2;
    if (d1 == 0 && d2 == 0) {
        // Collinear: apart, one shared endpoint with the segments on either
        // side of it, or overlapping.
        const bool ab_c = on_segment(a, b, c), ab_d = on_segment(a, b, d);
        const bool cd_a = on_segment(c, d, a), cd_b = on_segment(c, d, b);
        if (!ab_c && !ab_d && !cd_a && !cd_b)
            return 0;
        const int shared = (a == c) + (a == d) + (b == c) + (b == d);
        if (shared == 1) {
            const ipoint s = (a == c || a == d) ? a : b;
            const ipoint o1 = s == a ? b : a, o2 = s == c ? d : c;
            // Opposite directions from the shared point: they only touch.
            const long long dot = (static_cast<long long>(o1.x) - s.x) * (o2.x - s.x) +
                                  (static_cast<long long>(o1.y) - s.y) * (o2.y - s.y);
            if (dot < 0)
                return 1;
        }
        return 2;
    }
    const bool touch = (d1 == 0 && on_segment(a, b, c)) || (d2 == 0 && on_segment(a, b, d)) ||
                       (d3 == 0 && on_segment(c, d, a)) || (d4 == 0 && on_segment(c, d, b));
    if (!touch)
        return 0;
    // Lines that are not parallel meet once: at a shared endpoint that is
    // the only common point.
    if (a == c || a == d || b == c || b == d)
        return 1;
    return 2;
}

// Twice the shoelace area of the n points p.
PELMAP_INLINE long long area2(const ipoint* p, std::size_t n)
{
    long long s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ipoint a = p[i], b = p[i + 1 == n ? 0 : i + 1];
        s += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
    }
    return s;
}

// An empty polygon set with room for `rings` rings and `verts` vertices in
// one block (the record, then its arrays), counts and the final ring_start
// entry set; the caller fills the rest.  NULL when the counts do not fit or
// memory runs out.
PELMAP_INLINE pelmap_polygons_t* alloc_polygons(std::size_t rings, std::size_t verts)
{
    if (rings > static_cast<std::size_t>(INT_MAX) - 1 ||
        verts > static_cast<std::size_t>(INT_MAX) / 2)
        return nullptr;
    // Counted in 64 bits: up to about 2^33 ints, past a 32-bit size_t.
    const std::uint64_t ints =
        (std::uint64_t{rings} + 1) + 2 * std::uint64_t{rings} + 2 * std::uint64_t{verts};
    const std::size_t head = (sizeof(pelmap_polygons_t) + sizeof(int) - 1) / sizeof(int);
    if (ints > SIZE_MAX / sizeof(int) - head - 1)
        return nullptr;
    void* block = std::malloc((head + static_cast<std::size_t>(ints) + 1) * sizeof(int));
    if (!block)
        return nullptr;
    pelmap_polygons_t* p = static_cast<pelmap_polygons_t*>(block);
    int* q = static_cast<int*>(block) + head;
    p->ring_count = static_cast<int>(rings);
    p->vertex_count = static_cast<int>(verts);
    p->ring_start = q;
    q += rings + 1;
    p->ring_kind = q;
    q += rings;
    p->ring_parent = q;
    q += rings;
    p->xy = q;
    p->ring_start[rings] = static_cast<int>(verts);
    return p;
}

} // namespace pelmap::detail

#endif
