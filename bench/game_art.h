// Real game art from Debian's game-data packages (pingus-data,
// teeworlds-data, frozen-bubble-data) as masks: a pixel is set where its
// alpha is at least half.  Read with libpng; images without an alpha
// channel, and folders that are not installed, give nothing.
#ifndef PELMAP_BENCH_GAME_ART_H
#define PELMAP_BENCH_GAME_ART_H

#include "bench_support.h"
#include "pelmap.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// The image at path as a mask, or null when it cannot be read or has no
// alpha channel.
inline mask_ptr load_png(const std::string& path)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return nullptr;
    if (!(img.format & PNG_FORMAT_FLAG_ALPHA) || img.width == 0 || img.height == 0 ||
        img.width > 4096 || img.height > 4096) {
        png_image_free(&img);
        return nullptr;
    }
    img.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    mask_ptr m(pelmap_create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[4 * (static_cast<std::size_t>(y) * w + x) + 3] >= 128)
                pelmap_setbit(m.get(), x, y);
    return m;
}

// Every PNG under the game-data folders, sorted by path.
inline std::vector<std::string> game_art_paths()
{
    std::vector<std::string> out;
    for (const char* root : {"/usr/share/games/pingus", "/usr/share/games/teeworlds",
                             "/usr/share/games/frozen-bubble"}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec))
            continue;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() == ".png")
                out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The sprite at path drawn at w x h by nearest sampling, or null when it
// cannot be read.
inline mask_ptr game_sprite(const char* path, int w, int h)
{
    mask_ptr m = load_png(path);
    return m ? mask_ptr(pelmap_scale(m.get(), w, h)) : nullptr;
}

} // namespace bench

#endif
