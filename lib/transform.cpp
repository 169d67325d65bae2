// Transforms of one mask into a new one: nearest-neighbour scaling and
// mirroring.
#include "pelmap.h"

#include "internal/bits.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

extern "C" {

// Nearest-neighbour resampling by integer stepping: destination pixel
// (nx, ny) takes source pixel (nx * m.w / w, ny * m.h / h), found by adding
// instead of dividing.  The accumulators are 64-bit, so the mapping stays
// exact for every pair of int sizes.
pelmap_t* pelmap_scale(const pelmap_t* m, int w, int h)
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

pelmap_t* pelmap_flip(const pelmap_t* m, int horizontal, int vertical)
{
    pelmap_t* r = pelmap_create(m->w, m->h);
    if (!r)
        return nullptr;
    const int stripes = stripes_of(m->w);
    const std::ptrdiff_t h = m->h;
    if (!horizontal) {
        for (int s = 0; s < stripes; ++s)
            for (std::ptrdiff_t y = 0; y < h; ++y)
                r->bits[s * h + y] = m->bits[s * h + (vertical ? h - 1 - y : y)];
        return r;
    }
    // Mirroring a row: reverse the order of its stripes and the bits of each
    // word, then move everything left by the padding that now comes first.
    const unsigned pad = (0u - static_cast<unsigned>(m->w)) & stripe_low;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const std::ptrdiff_t from = vertical ? h - 1 - y : y;
        // Each source word is reversed once: its bits that move into the
        // next target word are carried over.
        std::uint32_t here = reverse_bits(m->bits[(stripes - 1) * h + from]);
        for (int t = 0; t < stripes; ++t) {
            std::uint32_t v = here >> pad;
            if (t + 1 < stripes) {
                here = reverse_bits(m->bits[(stripes - 2 - t) * h + from]);
                if (pad)
                    v |= here << (32u - pad);
            }
            r->bits[t * h + y] = v;
        }
    }
    return r;
}

} // extern "C"
