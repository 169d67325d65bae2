// Masks from images: one channel of each pixel compared with a threshold.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"

#include <cstddef>
#include <cstdint>

using pelmap::detail::fail_null;
using pelmap::detail::stripes_of;

extern "C" {

const char* pelmap_from_pixels_error(const void* pixels, int w, int h, int pitch,
                                     int bytes_per_pixel, int channel)
{
    if (w < 1)
        return "width below 1";
    if (h < 0)
        return "negative height";
    if (bytes_per_pixel < 1)
        return "bytes per pixel below 1";
    if (channel < 0 || channel >= bytes_per_pixel)
        return "channel outside the pixel";
    // A negative pitch (rows going upward) must be as long as a row too;
    // in 64 bits, so neither INT_MIN nor w * bytes_per_pixel overflows.
    const std::int64_t row = std::int64_t{w} * bytes_per_pixel;
    if (std::int64_t{pitch} < row && -std::int64_t{pitch} < row)
        return "pitch shorter than a row";
    if (!pixels && h > 0)
        return "no pixels";
    return nullptr;
}

pelmap_t* pelmap_from_pixels(const void* pixels, int w, int h, int pitch, int bytes_per_pixel,
                             int channel, int threshold)
{
    if (pelmap_from_pixels_error(pixels, w, h, pitch, bytes_per_pixel, channel))
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    pelmap_t* m = pelmap_create(w, h); // records its own failure
    if (!m)
        return nullptr;
    const auto* base = static_cast<const unsigned char*>(pixels);
    const std::ptrdiff_t step = bytes_per_pixel;
    const std::ptrdiff_t hh = h;
    for (std::ptrdiff_t y = 0; y < hh; ++y) {
        // Indexed from the row, so no pointer steps past the last pixel.
        const unsigned char* row = base + y * static_cast<std::ptrdiff_t>(pitch) + channel;
        for (int s = 0, x = 0; s < stripes_of(w); ++s) {
            std::uint32_t word = 0;
            for (unsigned bit = 0; bit < 32 && x < w; ++bit, ++x)
                word |= static_cast<std::uint32_t>(static_cast<int>(row[x * step]) > threshold)
                        << bit;
            m->bits[s * hh + y] = word;
        }
    }
    return m;
}

} // extern "C"
