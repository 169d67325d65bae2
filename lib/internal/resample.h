// The plan of a nearest-neighbour resampling: which source pixel every pixel
// of the result takes, in integers.  Rotation and the affine maps make one
// (lib/rotate.cpp); the word loops of each processor path carry it out
// (resample_rows.h), every path with exactly the same bits.
#ifndef PELMAP_INTERNAL_RESAMPLE_H
#define PELMAP_INTERNAL_RESAMPLE_H

#include <cstdint>

namespace pelmap::detail {

// Result pixel (i, j) takes source pixel (floor(U / 2^shift), floor(V /
// 2^shift)) with U = u0 + ux*i + uy*j and V likewise, when that lies inside
// the source.  The plan is checked before it is used: U and V at the corners
// of the result, and the steps, lie within +-2^61, so every value met along
// the way, one step past the end of a row included, fits in 64 bits.
struct sample_plan {
    int w, h;       // of the result
    int x, y;       // the result's (0, 0) in the source's coordinates
    unsigned shift; // fraction bits of U and V: rotation_shift or affine_shift
    std::int64_t u0, ux, uy, v0, vx, vy;
};

constexpr std::int64_t coord_limit = std::int64_t{1} << 61;
constexpr unsigned rotation_shift = 29; // half pixels times 2^28
constexpr unsigned affine_shift = 17;   // half pixels times 2^16

} // namespace pelmap::detail

#endif
