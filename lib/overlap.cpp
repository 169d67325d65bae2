// The overlap queries and the overlap mask.  A placement that misses is
// answered here; any other goes whole (placement and walk) to the processor
// path in use.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/placement.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

extern "C" {

int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return misses(a, b, xoffset, yoffset) ? 0 : kernels().area(a, b, xoffset, yoffset);
}

int pelmap_overlap(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return misses(a, b, xoffset, yoffset) ? 0 : kernels().overlap(a, b, xoffset, yoffset);
}

int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y)
{
    return misses(a, b, xoffset, yoffset) ? 0 : kernels().overlap_pos(a, b, xoffset, yoffset, x, y);
}

pelmap_t* pelmap_overlap_mask(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    // b drawn into an empty mask of a's size, then ANDed with a.
    pelmap_t* r = pelmap_create(a->w, a->h);
    if (!r)
        return nullptr;
    pelmap_draw(r, b, xoffset, yoffset);
    const std::size_t n = word_count(a);
    for (std::size_t i = 0; i < n; ++i)
        r->bits[i] &= a->bits[i];
    return r;
}

} // extern "C"
