// Reading the tool's inputs: PNG (through libpng, when the build found it)
// and PBM images, decoded to 8-bit pixels.
#ifndef PELMAP_CLI_IMAGE_H
#define PELMAP_CLI_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelmap_cli {

// The most bytes a decoded image may take: 1 GiB, a 16384 x 16384 RGBA
// sheet.  A larger claimed size is refused before anything is decoded.
constexpr unsigned long long max_decoded_bytes = 1ULL << 30;

// An image as 8-bit channels, rows top down with no padding: RGBA (4 bytes
// a pixel) from PNG, one byte (255 set, 0 clear) from PBM.
struct image {
    int w = 0, h = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// Whether this build reads PNG.
bool png_supported();

// Reads the file at path (PNG or PBM, told by its first bytes) into out; on
// a failure returns false with error giving the reason (the caller names
// the file).
bool read_image(const std::string& path, image& out, std::string& error);

// The same from bytes in memory.
bool decode_image(const std::vector<uint8_t>& bytes, image& out, std::string& error);

// Reads a whole file; false with error on a failure.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error);

} // namespace pelmap_cli

#endif
