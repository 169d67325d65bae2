// What the library is measured against: a naive byte-per-pixel mask, OpenCV
// 8-bit masks, and the bound kernel.
#ifndef PELMAP_BENCH_BASELINES_H
#define PELMAP_BENCH_BASELINES_H

#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace baseline {

// One byte per pixel, 0 or 1, row-major.
struct byte_mask {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    static byte_mask from(const pelmap_t* m);
};
long long naive_area(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset);
long long naive_sweep(const byte_mask& a, const byte_mask& b);
// The nearest free translation of b at (xoffset, yoffset) on a, within
// max_distance, in the library's order (distance, then dy, then dx): every
// translation in that order tested with a byte overlap test that stops at
// the first common pixel, until one is free.  False when none is.
bool naive_push_out(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset,
                    int max_distance, int& dx, int& dy);
// 1 when the masks share a pixel, stopping at the first.
int naive_overlap(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset);

// b on a at (xoffset, yoffset).
struct placement {
    const pelmap_t *a, *b;
    int xoffset, yoffset;
};

// The word pairs of the sweep, or of a list of queries: for each query that
// reads words, its row count and number of stripes (at most 128 rows and 4
// stripes).  The kernel ANDs and counts that many pairs from buffers that
// stay in L1, with no placement logic.
struct bound_plan {
    struct query {
        int rows, stripes;
    };
    std::vector<query> queries;
    long long pairs = 0;
    static bound_plan of_sweep(const pelmap_t* a, const pelmap_t* b);
    static bound_plan of_queries(const placement* q, std::size_t n);
};
long long bound_kernel(const bound_plan& plan);   // built for the best instructions
const char* bound_kernel_isa();                   // which ones it was given
long long bound_expected(const bound_plan& plan); // the same, plainly

// Nearest-neighbour scaling that walks every source column of each
// destination row (what pelmap_scale did before), for comparison when a
// mask shrinks.  The same pixels as pelmap_scale; NULL when it cannot
// allocate.
pelmap_t* scale_by_source_walk(const pelmap_t* m, int w, int h);

#if PELMAP_BENCH_OPENCV
struct cv_masks {
    cv_masks(const pelmap_t* a, const pelmap_t* b);
    ~cv_masks();
    struct impl;
    impl* p;
};
long long opencv_sweep(cv_masks& m);
#endif

} // namespace baseline

#endif
