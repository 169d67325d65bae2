// The three overlap queries.  They share one placement (plan_query) and one
// stripe plan, compiled into each processor's table of word loops; the call
// here only picks the table.
#include "pelmap.h"

#include "internal/dispatch.h"

using pelmap::detail::kernels;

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

} // extern "C"
