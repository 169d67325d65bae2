// Simplification over packed vertices: x in the low 16 bits of a word and y
// in the high, when no coordinate of the set passes packed_limit, so that
// every product of two differences and every sum of two such products fits
// 32 bits.  The scans over them are compiled per processor path
// (simplify_scans.h); a path without them has none, and simplify.cpp then
// takes the vertices as they are.
#ifndef PELMAP_INTERNAL_SIMPLIFY_H
#define PELMAP_INTERNAL_SIMPLIFY_H

#include "internal/arch.h"
#include "internal/polygons.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

constexpr int packed_limit = 32767;

PELMAP_INLINE std::uint32_t pack(int lo, int hi)
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16;
}

// The scans of one path.  Every answer is the one the plain loops give.
struct packed_scans {
    // The largest of n ints, taken as unsigned.
    unsigned (*max_unsigned)(const int* p, std::size_t n);
    // Packs n vertices given as x, y pairs of ints below 2^15.
    void (*pack_all)(const int* xy, std::size_t n, std::uint32_t* out);
    // The box of p[lo .. hi), hi > lo, packed, in mn and mx.
    void (*box)(const std::uint32_t* p, int lo, int hi, std::uint32_t& mn, std::uint32_t& mx);
    // The largest |cross| of p[lo .. hi) against chord a b, and the first
    // vertex that has it.
    int (*max_cross)(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b);
    int (*first_cross)(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b, int best);
    // The first vertex of p[lo .. hi) farthest from point a.
    int (*farthest_from)(const std::uint32_t* p, int lo, int hi, ipoint a);
    // Whether every vertex of p[lo .. hi) projects onto chord a b, ends
    // included; then their box in mn and mx.
    bool (*onto_chord)(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b,
                       std::uint32_t& mn, std::uint32_t& mx);
    // The sum over k in lo .. hi - 1 of |d[k] - d[k - 1]| (|c[k]| + |c[k - 1]|),
    // d and c the dot and cross products of p[k] - a with b - a and
    // d[lo - 1] = c[lo - 1] = 0 (p[lo - 1] is a): hi32 2^32 + lo32, exact
    // for any stretch of a ring.
    void (*area_terms)(const std::uint32_t* p, int lo, int hi, ipoint a, ipoint b,
                       std::uint64_t& lo32, std::uint64_t& hi32);
};

} // namespace pelmap::detail

#endif
