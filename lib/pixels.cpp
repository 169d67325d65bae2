// Masks from images: one channel of each pixel compared with a threshold.
#include "pelmap.h"

#include "internal/placement.h"

#include <cstddef>
#include <cstdint>

using pelmap::detail::stripes_of;

// Packs the image row by row into 32-pixel words, setting a bit when the chosen byte exceeds
// threshold, so 255 sets none and -1 sets all.
extern "C" pelmap_t* pelmap_from_pixels(const void* pixels, int w, int h, int pitch,
                                        int bytes_per_pixel, int channel, int threshold)
{
    // The 64-bit product cannot overflow, and being positive it also rules out a negative pitch.
    if (w < 1 || h < 0 || bytes_per_pixel < 1 || channel < 0 || channel >= bytes_per_pixel ||
        std::int64_t{pitch} < std::int64_t{w} * bytes_per_pixel || (!pixels && h > 0))
        return nullptr;
    pelmap_t* m = pelmap_create(w, h);
    if (!m)
        return nullptr;
    const auto* base = static_cast<const unsigned char*>(pixels);
    const std::ptrdiff_t step = bytes_per_pixel;
    const std::ptrdiff_t hh = h;
    for (std::ptrdiff_t y = 0; y < hh; ++y) {
        const unsigned char* p = base + y * static_cast<std::ptrdiff_t>(pitch) + channel;
        for (int s = 0, x = 0; s < stripes_of(w); ++s) {
            std::uint32_t word = 0;
            // x runs on across stripes, so w = 40 leaves stripe 1 eight pixels and its upper 24
            // bits zero.
            for (unsigned bit = 0; bit < 32 && x < w; ++bit, ++x, p += step)
                word |= static_cast<std::uint32_t>(static_cast<int>(*p) > threshold) << bit;
            // Stripes lie one after another, h words each: with h = 10, stripe 2 of row 3 is word
            // 23.
            m->bits[s * hh + y] = word;
        }
    }
    return m;
}
