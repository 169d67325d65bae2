// The pair search of a world with its pixel tests left out, for the
// benchmarks that time the grid on its own.
#ifndef PELMAP_INTERNAL_WORLD_H
#define PELMAP_INTERNAL_WORLD_H

#include "pelmap.h"

namespace pelmap::detail {

// The number of pairs whose boxes (and, for large masks, occupied blocks)
// meet and whose filters accept each other, before any pixel is read;
// PELMAP_ERROR_MEMORY when working memory cannot be allocated.
long long world_box_pairs(const pelmap_world_t* w, int threads);

} // namespace pelmap::detail

#endif
