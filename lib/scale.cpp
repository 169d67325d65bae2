// Nearest-neighbour resampling by integer stepping: destination pixel
// (nx, ny) takes source pixel (nx * m.w / w, ny * m.h / h), found by adding
// instead of dividing.  The accumulators are 64-bit, so the mapping stays
// exact for every pair of int sizes.
#include "pelmap.h"

#include <cstdint>

extern "C" pelmap_t* pelmap_scale(const pelmap_t* m, int w, int h)
{
    if (w <= 0 || h <= 0)
        return pelmap_create(1, 1);
    pelmap_t* r = pelmap_create(w, h);
    if (!r || m->h <= 0)
        return r;

    // Destination row ny comes from source row y while y*h <= ny*m.h < (y+1)*h.
    std::int64_t d = 0;     // ny * m.h
    std::int64_t limit = h; // (y + 1) * h
    int y = 0;
    for (int ny = 0; ny < h; ++ny, d += m->h) {
        while (limit <= d) {
            limit += h;
            ++y;
        }
        std::int64_t a = 0;    // nx * m.w
        std::int64_t cols = w; // (x + 1) * w
        int nx = 0;
        for (int x = 0; x < m->w && nx < w; ++x, cols += w) {
            const int set = pelmap_getbit(m, x, y);
            for (; a < cols; a += m->w, ++nx)
                if (set)
                    pelmap_setbit(r, nx, ny);
        }
    }
    return r;
}
