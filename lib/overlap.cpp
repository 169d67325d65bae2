// The overlap queries and the overlap mask.  A placement that misses is
// answered here; any other goes whole (placement and walk) to the processor
// path in use.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/error.h"
#include "internal/placement.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

PELMAP_INLINE long long area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return misses(a, b, xoffset, yoffset) ? 0 : kernels().area(a, b, xoffset, yoffset);
}

} // namespace

extern "C" {

long long pelmap_overlap_area64(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return area(a, b, xoffset, yoffset);
}

// The caller keeps the count inside an int.
int pelmap_overlap_area(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return static_cast<int>(area(a, b, xoffset, yoffset));
}

int pelmap_overlap(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    return misses(a, b, xoffset, yoffset) ? 0 : kernels().overlap(a, b, xoffset, yoffset);
}

int pelmap_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int* x,
                       int* y)
{
    int px, py;
    if (misses(a, b, xoffset, yoffset) || !kernels().overlap_pos(a, b, xoffset, yoffset, &px, &py))
        return 0;
    if (x)
        *x = px;
    if (y)
        *y = py;
    return 1;
}

pelmap_t* pelmap_overlap_mask(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    if (!a || !b)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    // b drawn into an empty mask of a's size, then ANDed with a.
    pelmap_t* r = pelmap_create(a->w, a->h); // records its own failure
    if (!r)
        return nullptr;
    pelmap_draw(r, b, xoffset, yoffset);
    const std::size_t n = word_count(a);
    for (std::size_t i = 0; i < n; ++i)
        r->bits[i] &= a->bits[i];
    return r;
}

} // extern "C"
