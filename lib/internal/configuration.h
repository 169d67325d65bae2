// Configuration space: for a window of placements of b on a, which of them
// overlap, computed for a whole window at once by dilating a with b's rows
// of set pixels.  Shared by the placement map, push-out and casts.
#ifndef PELMAP_INTERNAL_CONFIGURATION_H
#define PELMAP_INTERNAL_CONFIGURATION_H

#include "internal/bits.h"
#include "internal/memory.h"
#include "internal/placement.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace pelmap::detail {

// A horizontal run of set pixels of b: columns u .. u + len - 1 of row v.
struct pixel_run {
    int v, u, len;
};

// Every run of a mask, row by row, left to right.
struct run_list {
    array<pixel_run> runs;
    int longest = 0;
};

// False when the list cannot be allocated.
bool runs_of(const pelmap_t* b, run_list& out);

// Sets pixel (i, j) of `out` for every placement (x0 + i, y0 + j) of b that
// overlaps a (bits already set stay set; every bit set is such a
// placement).  `runs` are b's.  False, with `out` partly written, when the
// working masks cannot be made.
bool overlap_window(const pelmap_t* a, const pelmap_t* b, const run_list& runs, long long x0,
                    long long y0, pelmap_t* out);

// A new full w x h mask (where b's set pixels can be over a run of
// placements); null when a size passes INT_MAX or it cannot be allocated.
inline pelmap_t* full_box(long long w, long long h)
{
    if (w > INT_MAX || h > INT_MAX)
        return nullptr;
    pelmap_t* m = pelmap_create(static_cast<int>(w), static_cast<int>(h));
    if (m)
        pelmap_fill(m);
    return m;
}

} // namespace pelmap::detail

#endif
