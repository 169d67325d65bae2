// Drawing and erasing: b's words combined into a's along the one stripe
// plan, with OR or AND-NOT, each stripe of a read and written once.
#include "pelmap.h"

#include "internal/dispatch.h"
#include "internal/placement.h"

using namespace pelmap::detail;

extern "C" {

void pelmap_draw(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    if (!misses(a, b, xoffset, yoffset))
        kernels().draw(a, b, xoffset, yoffset);
}

void pelmap_erase(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    if (!misses(a, b, xoffset, yoffset))
        kernels().erase(a, b, xoffset, yoffset);
}

} // extern "C"
