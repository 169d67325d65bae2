/*
 * Loads an image file into memory and decodes it to 8-bit pixels. read_image reads all the bytes,
 * then decode_image picks the decoder by the first bytes, not by the file name. PBM goes through
 * the pelmap library and is widened from bits to bytes; PNG goes through libpng, whose errors come
 * back by longjmp to one cleanup block in decode_png. Failures return false with a reason in
 * error.
 */
#include "image.h"

#include "pelmap.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef PELMAP_CLI_PNG
#  include <png.h>
#endif

namespace pelmap_cli {

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open: a failed open leaves out as it was, while a failed read
    // leaves the bytes read so far.
    out.clear();
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        // On Linux a folder can be opened for reading, and only the read then fails with EISDIR.
        error = saved == EISDIR ? "is a folder" : std::strerror(saved);
        return false;
    }
    return true;
}

namespace {

bool decode_pbm(const std::vector<uint8_t>& bytes, image& out, std::string& error)
{
    const char* why = nullptr;
    pelmap_t* m = pelmap_read_pbm_memory(bytes.data(), bytes.size(), nullptr, &why);
    if (m == nullptr) {
        error = std::string("not a valid PBM image: ") +
                (why != nullptr ? why : pelmap_error_text(pelmap_last_error()));
        return false;
    }
    // Frees the mask on each way out, also when the assign below throws.
    std::unique_ptr<pelmap_t, void (*)(pelmap_t*)> own(m, pelmap_free);
    // The mask is packed in bits, but the output takes a byte a pixel, so the limit is checked
    // against w * h.
    if (static_cast<unsigned long long>(m->w) * static_cast<unsigned long long>(m->h) >
        max_decoded_bytes) {
        error = "the image is larger than the tool's limit of 1 GiB decoded";
        return false;
    }
    out.w = m->w;
    out.h = m->h;
    out.channels = 1;
    out.pixels.assign(static_cast<size_t>(m->w) * static_cast<size_t>(m->h), 0);
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            if (pelmap_getbit(m, x, y))
                out.pixels[static_cast<size_t>(y) * static_cast<size_t>(m->w) +
                           static_cast<size_t>(x)] = 255;
    return true;
}

#ifdef PELMAP_CLI_PNG

// What the libpng callbacks share with decode_png: the input with the read position, and the text
// of the error. at never passes size, so size - at cannot wrap.
struct png_source {
    const uint8_t* data;
    size_t size;
    size_t at;
    char message[256];
};

void png_read_bytes(png_structp png, png_bytep to, png_size_t n)
{
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes from this callback. png_error does not return, so the copy
    // below runs only when they are there.
    if (src->size - src->at < n)
        png_error(png, "the file ends early (truncated)");
    std::memcpy(to, src->data + src->at, n);
    src->at += n;
}

// libpng requires that an error handler does not return. The message is copied into src first,
// where decode_png finds it after the jump; a long one is cut to 255 characters.
void png_failed(png_structp png, png_const_charp message)
{
    auto* src = static_cast<png_source*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", message);
    png_longjmp(png, 1);
}

// Without a handler of its own libpng would print warnings on standard error.
void png_warned(png_structp, png_const_charp) {}

// Decodes into out.  No C++ object with a destructor lives in this frame
// between setjmp and a longjmp from libpng: out's vector is the caller's,
// and the row pointers are a plain array freed after the jump too.
bool decode_png(const std::vector<uint8_t>& bytes, image& out, std::string& error)
{
    // On the heap: what libpng writes into it after setjmp stays defined.
    const auto src = std::make_unique<png_source>(png_source{bytes.data(), bytes.size(), 0, {}});
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, src.get(), png_failed, png_warned);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // rows and stage change after setjmp and are read after the jump; without volatile their
    // values would then be indeterminate.
    png_bytep* volatile rows = nullptr;
    volatile int stage = 0; // 1: too large, 2: out of memory
    // setjmp returns 0 at first and the code goes on below; a later png_error comes back here with
    // a nonzero value. rows is null until it is allocated, and free accepts null.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        error = stage == 1 ? "the image is larger than the tool's limit of 1 GiB decoded"
                : stage == 2 || info == nullptr
                    ? "out of memory"
                    : std::string("not a valid PNG image: ") + src->message;
        std::free(rows);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, src.get(), png_read_bytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Checked before any pixel is decoded: the size the header claims.
    if (static_cast<unsigned long long>(w) * h * 4 > max_decoded_bytes || w > 0x7fffffff ||
        h > 0x7fffffff) {
        // The stage picks the message after the jump, so the text given to png_error here is not
        // shown.
        stage = 1;
        png_error(png, "too large");
    }
    // Every kind of PNG becomes 8-bit RGBA: palettes (with tRNS as alpha),
    // low bit depths, grey, 16 bits (their high byte) and interlacing.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Only images still without alpha get this opaque byte, so each pixel ends up with four.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // The transformations must be set before this call, which works out the row size they lead to.
    png_read_update_info(png, info);
    // The row pointers below are w * 4 bytes apart; longer rows would be written over their
    // neighbours.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected pixel layout");
    try {
        out.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    } catch (...) {
        // Only noted here: the png_error comes after the handler has ended, because a longjmp out
        // of it would skip the exception's cleanup.
        stage = 2;
    }
    if (stage == 2)
        png_error(png, "out of memory");
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (h > 0 ? h : 1)));
    if (rows == nullptr) {
        stage = 2;
        png_error(png, "out of memory");
    }
    // The rows point into out.pixels, so libpng decodes straight into the result.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out.pixels.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows);
    // Reads on to the end of the PNG, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    // Set only on success; after a failure pixels may have been resized while w and h are still
    // the old ones.
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.channels = 4;
    return true;
}

#endif

} // namespace

bool png_supported()
{
#ifdef PELMAP_CLI_PNG
    return true;
#else
    return false;
#endif
}

bool decode_image(const std::vector<uint8_t>& bytes, image& out, std::string& error)
{
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature is tested in builds without libpng too, so a PNG gets its own message there.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png_signature, 8) == 0) {
#ifdef PELMAP_CLI_PNG
        return decode_png(bytes, out, error);
#else
        error = "this pelmap was built without PNG support (libpng)";
        return false;
#endif
    }
    // P1 is the plain text form of PBM, P4 the packed binary one.
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '1' || bytes[1] == '4'))
        return decode_pbm(bytes, out, error);
    error = bytes.empty() ? "the file is empty" : "not a PNG or PBM image";
    return false;
}

bool read_image(const std::string& path, image& out, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes, error))
        return false;
    return decode_image(bytes, out, error);
}

} // namespace pelmap_cli
