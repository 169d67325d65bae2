// PBM files: binary ("P4") written, binary and plain ("P1") read.  A set
// pixel is 1 (black in a viewer).  Rows are packed into whole bytes, most
// significant bit first.
//
// The reader takes the raster into a buffer that grows as the bytes arrive
// and makes the mask only once the image is complete, so the memory it holds
// follows what it has read, whatever size the header claims and whether or
// not the stream can seek.
#include "pelmap.h"

#include "internal/bits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using pelmap::detail::reverse_bits;
using pelmap::detail::stripes_of;
using pelmap::detail::tail_mask;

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

// Whitespace as the header counts it.
bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The raster as it arrives: rows of (w + 7) / 8 bytes, as in a binary file.
// It grows with what has been read, never far past it, up to the size the
// header gives.
struct raster {
    unsigned char* bytes = nullptr;
    std::uint64_t size = 0, room = 0;
    raster() = default;
    raster(const raster&) = delete;
    raster& operator=(const raster&) = delete;
    ~raster() { std::free(bytes); }

    // Room for at least one more byte, doubling up to need in all; false
    // when it cannot be had.
    bool grow(std::uint64_t need)
    {
        std::uint64_t more = room ? 2 * room : std::uint64_t{1} << 16;
        if (more > need)
            more = need;
        const auto n = static_cast<std::size_t>(more);
        if (n != more)
            return false; // beyond this machine's sizes
        void* p = std::realloc(bytes, n);
        if (!p)
            return false;
        bytes = static_cast<unsigned char*>(p);
        room = more;
        return true;
    }
};

// The header and the raster, read a character or a block at a time so that
// nothing past the image is consumed.  `why` holds the first reason to fail.
struct pbm_reader {
    FILE* f;
    const char* why = nullptr;

    bool failed(const char* reason)
    {
        if (!why)
            why = reason;
        return false;
    }
    // The reason a stream that gave EOF stopped.
    const char* ended() const { return std::ferror(f) ? "read error" : "truncated image"; }

    // The next character; at the end of the stream EOF, the reason set.
    int get()
    {
        const int c = std::getc(f);
        if (c == EOF)
            failed(ended());
        return c;
    }

    // The first character from c on that is neither whitespace nor part of a
    // comment ("#" to the end of the line).
    int skip_space(int c)
    {
        for (;;) {
            if (c == '#') {
                while (c != '\n' && c != '\r' && c != EOF)
                    c = get();
            } else if (is_space(c)) {
                c = get();
            } else {
                return c;
            }
        }
    }

    // A decimal number after whitespace and comments, starting from c;
    // afterwards c is the character that ended it, which must be whitespace
    // or a comment.  `bad` names what the number was to be.
    bool number(int& c, const char* bad, int& value)
    {
        c = skip_space(c);
        if (c == EOF)
            return false;
        if (c < '0' || c > '9')
            return failed(bad);
        long long v = 0;
        for (; c >= '0' && c <= '9'; c = get()) {
            v = v * 10 + (c - '0');
            if (v > 0x7fffffff)
                return failed("image too large");
        }
        if (c == EOF)
            return false;
        if (!is_space(c) && c != '#')
            return failed(bad);
        value = static_cast<int>(v);
        return true;
    }

    // The binary raster: need bytes, taken as they come.
    bool read_raw(raster& r, std::uint64_t need)
    {
        while (r.size < need) {
            if (r.size == r.room && !r.grow(need))
                return failed("image too large");
            const auto want = static_cast<std::size_t>(r.room - r.size);
            const std::size_t got = std::fread(r.bytes + r.size, 1, want, f);
            r.size += got;
            if (got < want)
                return failed(ended());
        }
        return true;
    }

    // The plain raster: w x h characters 0 and 1, whitespace and comments
    // between them, packed into rows as in a binary file.
    bool read_plain(raster& r, std::uint64_t need, int w, int h)
    {
        for (int y = 0; y < h; ++y) {
            unsigned byte = 0;
            for (int x = 0; x < w; ++x) {
                const int c = skip_space(get());
                if (c == EOF)
                    return false;
                if (c != '0' && c != '1')
                    return failed("bad pixel in plain PBM");
                byte = byte << 1 | static_cast<unsigned>(c - '0');
                const int in_byte = x & 7;
                if (in_byte == 7 || x == w - 1) {
                    if (r.size == r.room && !r.grow(need))
                        return failed("image too large");
                    r.bytes[r.size++] = static_cast<unsigned char>(byte << (7 - in_byte));
                    byte = 0;
                }
            }
        }
        return true;
    }
};

// The mask of a complete raster; NULL when it cannot be allocated.
pelmap_t* mask_of(const raster& r, int w, int h)
{
    pelmap_t* m = pelmap_create(w, h);
    if (!m)
        return nullptr;
    const std::size_t row = (static_cast<std::size_t>(w) + 7) / 8;
    const std::ptrdiff_t stripes = stripes_of(w), rows = h;
    const std::uint32_t tail = tail_mask(w);
    for (std::ptrdiff_t y = 0; y < rows; ++y) {
        const unsigned char* p = r.bytes + static_cast<std::size_t>(y) * row;
        std::size_t left = row;
        for (std::ptrdiff_t s = 0; s < stripes; ++s) {
            std::uint32_t v = 0;
            for (unsigned k = 0; k < 4 && left > 0; ++k, --left)
                v |= static_cast<std::uint32_t>(*p++) << (8 * k);
            m->bits[s * rows + y] = reverse_each_byte(v);
        }
        // The padding bits of a row's last byte are not pixels.
        m->bits[(stripes - 1) * rows + y] &= tail;
    }
    return m;
}

pelmap_t* fail(const char** error, const char* why)
{
    if (error)
        *error = why;
    return nullptr;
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
    pbm_reader in{f};
    // Images may follow one another with whitespace between them.
    int c = std::getc(f);
    while (is_space(c))
        c = std::getc(f);
    if (c != 'P')
        return fail(error, std::ferror(f) ? "read error" : "not a PBM file");
    const int kind = in.get();
    if (kind != '1' && kind != '4')
        return fail(error, kind == EOF && std::ferror(f) ? "read error" : "not a PBM file");
    c = in.get();
    if (c != EOF && !is_space(c) && c != '#')
        return fail(error, "not a PBM file");
    int w = 0, h = 0;
    if (!in.number(c, "bad width", w))
        return fail(error, in.why);
    if (w == 0)
        return fail(error, "width must be at least 1");
    if (!in.number(c, "bad height", h))
        return fail(error, in.why);
    // One whitespace character ends the header; a comment may come before
    // it, and the line end after the comment is that character.
    if (c == '#')
        while (c != '\n' && c != '\r' && c != EOF)
            c = in.get();
    if (c == EOF)
        return fail(error, in.why);

    const std::uint64_t need =
        (static_cast<std::uint64_t>(w) + 7) / 8 * static_cast<std::uint64_t>(h);
    raster r;
    if (!(kind == '4' ? in.read_raw(r, need) : in.read_plain(r, need, w, h)))
        return fail(error, in.why);
    pelmap_t* m = mask_of(r, w, h);
    return m ? m : fail(error, "image too large");
}

} // extern "C"
