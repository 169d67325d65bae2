// The overlap queries and the overlap mask.  They share one placement (plan_query) and one
// stripe plan, compiled into each processor's table of word loops; the call
// here only picks the table.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"

using namespace pelmap::detail;

extern "C" {

int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return kernels().area(a, b, xoffset, yoffset);
}

int pelmap_overlap(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return kernels().overlap(a, b, xoffset, yoffset);
}

int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y)
{
    return kernels().overlap_pos(a, b, xoffset, yoffset, x, y);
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
