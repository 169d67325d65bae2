// Real game art for the benchmarks: a sprite from Debian's game-data
// packages (pingus-data, teeworlds-data, frozen-bubble-data) read with
// libpng, a pixel set where its alpha is at least half, drawn at a given
// size by nearest sampling.  Null when the file is not installed.
#ifndef PELMAP_BENCH_GAME_ART_H
#define PELMAP_BENCH_GAME_ART_H

#include "bench_support.h"
#include "pelmap.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline mask_ptr game_sprite(const char* path, int w, int h)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path))
        return nullptr;
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) || !img.width || !img.height)
        return nullptr;
    const long long sw = img.width, sh = img.height;
    return make(w, h, [&](int x, int y) {
        const long long sx = x * sw / w, sy = y * sh / h;
        return px[static_cast<std::size_t>((sy * sw + sx) * 4 + 3)] >= 128;
    });
}

} // namespace bench

#endif
