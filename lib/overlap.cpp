// The three overlap queries.  They share one placement (plan_query) and one
// stripe plan; the word loops are those of the processor's kernel table.
#include "pelmap.h"

#include "internal/dispatch.h"
#include "internal/placement.h"

using namespace pelmap::detail;

extern "C" {

int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    query_plan p;
    if (!plan_query(a, b, xoffset, yoffset, p))
        return 0;
    return kernels().area(p);
}

int pelmap_overlap(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    query_plan p;
    if (!plan_query(a, b, xoffset, yoffset, p))
        return 0;
    return kernels().overlap(p);
}

int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y)
{
    query_plan p;
    if (!plan_query(a, b, xoffset, yoffset, p))
        return 0;
    int px, py;
    if (!kernels().first_pixel(p, &px, &py))
        return 0;
    // After an exchange the pixel is in b's coordinates; (dx, dy) brings it
    // back to a's.
    *x = px + p.dx;
    *y = py + p.dy;
    return 1;
}

} // extern "C"
