// A deliberately wrong first-overlap query for the failed-check test: the
// program is built with its calls renamed to this function.
// The build renames the query for the program's sources; here it is the real one.
#undef pelmap_overlap_pos
#include "pelmap.h"

extern "C" int broken_overlap_pos(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset,
                                  int* x, int* y)
{
    int found = pelmap_overlap_pos(a, b, xoffset, yoffset, x, y);
    if (found)
        ++*x;
    return found;
}
