// PBM files: binary ("P4") written, binary and plain ("P1") read.  A set
// pixel is 1 (black in a viewer).  Rows are packed into whole bytes, most
// significant bit first.
#include "pelmap.h"

#include "internal/bits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using pelmap::detail::reverse_bits;
using pelmap::detail::stripes_of;

namespace {

// A row of the file holds 8 pixels a byte, leftmost in the top bit; a word
// of a stripe holds 32, leftmost in bit 0.  Four bytes of a row, the first
// in the low byte, become the word by reversing the bits of each byte, and
// the same turns the word back into the bytes.
std::uint32_t reverse_each_byte(std::uint32_t v)
{
    v = reverse_bits(v); // the bytes reversed, and in reverse order
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The header's tokens: whitespace and comments ("#" to the end of the line)
// between them, read a character at a time so nothing past the header is
// consumed.
struct header_reader {
    FILE* f;

    int skip_space()
    {
        int c = std::getc(f);
        for (;;) {
            if (c == '#') {
                while (c != '\n' && c != '\r' && c != EOF)
                    c = std::getc(f);
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                c = std::getc(f);
            } else {
                return c;
            }
        }
    }

    // A decimal number; its first character is c.  -1 when there is none or
    // it does not fit an int.  The character after it is consumed and given
    // back in *next.
    long long number(int c, int* next)
    {
        if (c < '0' || c > '9')
            return -1;
        long long v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > 0x7fffffff)
                return -1;
            c = std::getc(f);
        }
        *next = c;
        return v;
    }
};

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// What is left to read of a stream that can seek; the most there is when
// its size cannot be known (a pipe, a terminal).
std::uint64_t bytes_left(FILE* f)
{
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return UINT64_MAX;
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0 || end < here)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(end - here);
}

pelmap_t* fail(const char** error, const char* why, pelmap_t* m = nullptr)
{
    pelmap_free(m);
    if (error)
        *error = why;
    return nullptr;
}

pelmap_t* read_raw(FILE* f, pelmap_t* m, const char** error)
{
    const std::size_t bytes = (static_cast<std::size_t>(m->w) + 7) / 8;
    auto* row = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!row)
        return fail(error, "image too large", m);
    const int stripes = stripes_of(m->w);
    for (std::ptrdiff_t y = 0; y < m->h; ++y) {
        if (std::fread(row, 1, bytes, f) != bytes) {
            std::free(row);
            return fail(error, std::ferror(f) ? "read error" : "truncated image", m);
        }
        for (int s = 0; s < stripes; ++s) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t j = static_cast<std::size_t>(s) * 4 + static_cast<std::size_t>(k);
                if (j >= bytes)
                    break;
                unsigned v = row[j]; // leftmost pixel in the top bit
                v = ((v & 0xf0u) >> 4) | ((v & 0x0fu) << 4);
                v = ((v & 0xccu) >> 2) | ((v & 0x33u) << 2);
                v = ((v & 0xaau) >> 1) | ((v & 0x55u) << 1);
                word |= static_cast<std::uint32_t>(v) << (8 * k);
            }
            m->bits[static_cast<std::ptrdiff_t>(s) * m->h + y] = word;
        }
        // The padding bits of the last byte are not pixels.
        const unsigned rest = static_cast<unsigned>(m->w) & 31u;
        if (rest)
            m->bits[static_cast<std::ptrdiff_t>(stripes - 1) * m->h + y] &=
                0xffffffffu >> (32u - rest);
    }
    std::free(row);
    return m;
}

pelmap_t* read_plain(header_reader& in, pelmap_t* m, const char** error)
{
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x) {
            const int c = in.skip_space();
            if (c == '1')
                pelmap_setbit(m, x, y);
            else if (c == EOF)
                return fail(error, std::ferror(in.f) ? "read error" : "truncated image", m);
            else if (c != '0')
                return fail(error, "bad pixel in plain PBM", m);
        }
    return m;
}

} // namespace

extern "C" {

int pelmap_write_pbm(const pelmap_t* m, FILE* f)
{
    if (std::fprintf(f, "P4\n%d %d\n", m->w, m->h) < 0)
        return 0;
    // A row is (w + 7) / 8 bytes, up to 2^28: four from each stripe, the
    // rest from the last one.
    const std::size_t row = (static_cast<std::size_t>(m->w) + 7) / 8;
    const std::ptrdiff_t stripes = stripes_of(m->w);
    const std::ptrdiff_t h = m->h;
    unsigned char buf[4096];
    std::size_t n = 0;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        std::size_t left = row;
        for (std::ptrdiff_t s = 0; s < stripes; ++s) {
            const std::uint32_t v = reverse_each_byte(m->bits[s * h + y]);
            for (unsigned k = 0; k < 4 && left > 0; ++k, --left)
                buf[n++] = static_cast<unsigned char>(v >> (8 * k));
            if (n > sizeof buf - 4) {
                if (std::fwrite(buf, 1, n, f) != n)
                    return 0;
                n = 0;
            }
        }
    }
    if (n > 0 && std::fwrite(buf, 1, n, f) != n)
        return 0;
    return std::fflush(f) == 0 && !std::ferror(f);
}

pelmap_t* pelmap_read_pbm(FILE* f, const char** error)
{
    header_reader in{f};
    // Images may follow one another with whitespace between them.
    int c = std::getc(f);
    while (is_space(c))
        c = std::getc(f);
    if (c != 'P')
        return fail(error, "not a PBM file");
    const int kind = std::getc(f);
    if (kind != '1' && kind != '4')
        return fail(error, "not a PBM file");
    const int after = std::getc(f);
    if (!is_space(after) && after != '#')
        return fail(error, "not a PBM file");
    std::ungetc(after, f);
    int next = 0;
    const long long w = in.number(in.skip_space(), &next);
    if (w < 1 || (!is_space(next) && next != '#'))
        return fail(error, w == 0 ? "width must be at least 1" : "bad width");
    if (next == '#')
        std::ungetc(next, f);
    const long long h = in.number(in.skip_space(), &next);
    // After the height comes exactly one whitespace character, then the
    // raster.
    if (h < 0 || !is_space(next))
        return fail(error, next == EOF && h >= 0 ? "truncated image" : "bad height");
    // Where the stream's size is known, an image that cannot fit in what is
    // left of it is truncated: say so before allocating anything for it, so
    // a short file cannot claim a huge mask.
    const std::uint64_t need =
        kind == '4' ? static_cast<std::uint64_t>(h) * ((static_cast<std::uint64_t>(w) + 7) / 8)
                    : static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (need > bytes_left(f))
        return fail(error, "truncated image");
    pelmap_t* m = pelmap_create(static_cast<int>(w), static_cast<int>(h));
    if (!m)
        return fail(error, "image too large");
    return kind == '4' ? read_raw(f, m, error) : read_plain(in, m, error);
}

} // extern "C"
