// The plan of a dilation by a radius below the word width, a stripe at a
// time: the element's rectangles and the working columns.  morphology.cpp
// makes it; the stripe loops of each processor path carry it out
// (morph_rows.h), every path with the same bits.
#ifndef PELMAP_INTERNAL_MORPH_H
#define PELMAP_INTERNAL_MORPH_H

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

// The element is the union of the rectangles [-k, k] x [-d, d].
struct near_rect {
    unsigned k; // half width, <= 31
    int d;      // half height
};

struct near_plan {
    const std::uint32_t* src;
    std::uint32_t* dst;
    int stripes;
    std::ptrdiff_t h, p; // p: room above and below the columns
    std::uint32_t fill;
    const near_rect* rects; // by growing d; a square is one
    int count;
    const std::uint32_t* edge;  // h zero words, the stripes beyond the mask
    std::uint32_t *a, *b, *row; // two columns of h + 2p words, one of h
    std::uint32_t* direct;      // count columns of h + 2p words, or null
    std::uint32_t* spare;       // h + 33 words more
};

} // namespace pelmap::detail

#endif
