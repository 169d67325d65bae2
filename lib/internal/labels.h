// One row of a mask as the labeling of components reads it: its runs, its
// transitions and, for the row below, the runs above that each run
// touches.  components.cpp owns the rows; the row reader of each processor
// path fills them (label_rows.h), every path with the same answers.
#ifndef PELMAP_INTERNAL_LABELS_H
#define PELMAP_INTERNAL_LABELS_H

#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

// Bit x of a row's transitions is set where pixel x differs from pixel
// x - 1 (pixel -1 clear), so run k spans the columns from transition 2k to
// transition 2k + 1.
struct run_row {
    std::uint32_t* edges;  // the transition bits, a word per stripe
    std::uint32_t* before; // transitions in the words before each one
    int* at;               // transition columns: run k is [at[2k], at[2k + 1])
    std::uint32_t* touch;  // runs touch[2k] .. touch[2k + 1] - 1 above touch run k
    std::size_t capacity;  // entries of at and of touch
    std::size_t runs;
};

} // namespace pelmap::detail

#endif
