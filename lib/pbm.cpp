// PBM files: binary ("P4") written, binary and plain ("P1") read.  A set
// pixel is 1 (black in a viewer).  Rows are packed into whole bytes, most
// significant bit first.
//
// The reader takes the raster into a buffer that grows as the bytes arrive
// and makes the mask only once the image is complete, so the memory it holds
// follows what it has read, whatever size the header claims and whether or
// not the stream can seek.  One reader and one writer serve files and
// memory buffers alike, through a source or a sink of bytes.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using pelmap::detail::fail;
using pelmap::detail::fail_null;
using pelmap::detail::reverse_bits;
using pelmap::detail::set_error;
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

// ---- sources and sinks of bytes ---------------------------------------------

// A source gives the next byte or EOF (get), up to n bytes (read), and
// tells whether it stopped on an error rather than at its end.
struct file_source {
    FILE* f;
    int get() { return std::getc(f); }
    std::size_t read(unsigned char* to, std::size_t n) { return std::fread(to, 1, n, f); }
    bool error() const { return std::ferror(f) != 0; }
};

struct memory_source {
    const unsigned char* data;
    std::size_t size, at = 0;
    int get() { return at < size ? data[at++] : EOF; }
    std::size_t read(unsigned char* to, std::size_t n)
    {
        if (n > size - at)
            n = size - at;
        if (n > 0)
            std::memcpy(to, data + at, n);
        at += n;
        return n;
    }
    bool error() const { return false; }
};

// A sink takes n bytes and answers whether it took them all.
struct file_sink {
    FILE* f;
    bool put(const unsigned char* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }
};

// Keeps the first `capacity` bytes and says no once it has them, so that
// the writer stops there.
struct memory_sink {
    unsigned char* to;
    std::size_t capacity, at = 0;
    bool put(const unsigned char* p, std::size_t n)
    {
        const std::size_t k = n < capacity - at ? n : capacity - at;
        std::memcpy(to + at, p, k);
        at += k;
        return at < capacity;
    }
};

// ---- reading ------------------------------------------------------------------

// The header and the raster, read a character or a block at a time so that
// nothing past the image is consumed.  `why` holds the first reason to fail
// and `code` its PELMAP_ERROR_* code.
template <class Source> struct pbm_reader {
    Source& in;
    const char* why = nullptr;
    int code = 0;

    bool failed(const char* reason, int error = PELMAP_ERROR_FORMAT)
    {
        if (!why) {
            why = reason;
            code = error;
        }
        return false;
    }
    // Records why a source that gave EOF stopped.
    void ended() { in.error() ? failed("read error", PELMAP_ERROR_IO) : failed("truncated image"); }

    // The next character; at the end of the source EOF, the reason set.
    int get()
    {
        const int c = in.get();
        if (c == EOF)
            ended();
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
                return failed("image too large", PELMAP_ERROR_MEMORY);
            const auto want = static_cast<std::size_t>(r.room - r.size);
            const std::size_t got = in.read(r.bytes + r.size, want);
            r.size += got;
            if (got < want) {
                ended();
                return false;
            }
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
                        return failed("image too large", PELMAP_ERROR_MEMORY);
                    r.bytes[r.size++] = static_cast<unsigned char>(byte << (7 - in_byte));
                    byte = 0;
                }
            }
        }
        return true;
    }

    // The image as a new mask, or NULL with the reason recorded.
    pelmap_t* image();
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

template <class Source> pelmap_t* pbm_reader<Source>::image()
{
    // Images may follow one another with whitespace between them.
    int c = in.get();
    while (is_space(c))
        c = in.get();
    if (c != 'P') {
        in.error() ? failed("read error", PELMAP_ERROR_IO) : failed("not a PBM file");
        return nullptr;
    }
    const int kind = get();
    if (kind != '1' && kind != '4') {
        if (kind != EOF || !in.error()) { // a read error is already the reason
            why = nullptr;
            failed("not a PBM file");
        }
        return nullptr;
    }
    c = get();
    if (c != EOF && !is_space(c) && c != '#') {
        failed("not a PBM file");
        return nullptr;
    }
    int w = 0, h = 0;
    if (!number(c, "bad width", w))
        return nullptr;
    if (w == 0) {
        failed("width must be at least 1");
        return nullptr;
    }
    if (!number(c, "bad height", h))
        return nullptr;
    // One whitespace character ends the header; a comment may come before
    // it, and the line end after the comment is that character.
    if (c == '#')
        while (c != '\n' && c != '\r' && c != EOF)
            c = get();
    if (c == EOF)
        return nullptr;

    const std::uint64_t need =
        (static_cast<std::uint64_t>(w) + 7) / 8 * static_cast<std::uint64_t>(h);
    raster r;
    if (!(kind == '4' ? read_raw(r, need) : read_plain(r, need, w, h)))
        return nullptr;
    pelmap_t* m = mask_of(r, w, h);
    if (!m)
        failed("image too large", PELMAP_ERROR_MEMORY);
    return m;
}

// One image from a source: the mask, or NULL with the reason recorded for
// pelmap_last_error() and given in *error.
template <class Source> pelmap_t* read_from(Source& in, const char** error)
{
    pbm_reader<Source> reader{in};
    pelmap_t* m = reader.image();
    if (!m) {
        set_error(reader.code);
        if (error)
            *error = reader.why;
    }
    return m;
}

// ---- writing ------------------------------------------------------------------

// The header line, its length returned.
int header_of(const pelmap_t* m, char (&line)[32])
{
    return std::snprintf(line, sizeof line, "P4\n%d %d\n", m->w, m->h);
}

// The header, then the rows; false as soon as the sink takes less than it
// is given.
template <class Sink> bool write_to(const pelmap_t* m, Sink& out)
{
    char line[32];
    const int n_line = header_of(m, line);
    if (n_line < 0 ||
        !out.put(reinterpret_cast<const unsigned char*>(line), static_cast<std::size_t>(n_line)))
        return false;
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
                if (!out.put(buf, n))
                    return false;
                n = 0;
            }
        }
    }
    return n == 0 || out.put(buf, n);
}

} // namespace

extern "C" {

int pelmap_write_pbm(const pelmap_t* m, FILE* f)
{
    if (!m || !f)
        return fail(PELMAP_ERROR_ARGUMENT);
    file_sink out{f};
    if (!write_to(m, out) || std::fflush(f) != 0 || std::ferror(f))
        return fail(PELMAP_ERROR_IO);
    return 1;
}

long long pelmap_write_pbm_memory(const pelmap_t* m, void* buffer, size_t capacity)
{
    if (!m || (!buffer && capacity > 0))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    // At most 2^28 bytes a row and 2^31 rows: far inside a long long.
    char line[32];
    const long long size =
        header_of(m, line) + (static_cast<long long>(m->w) + 7) / 8 * static_cast<long long>(m->h);
    if (capacity > 0) {
        memory_sink out{static_cast<unsigned char*>(buffer), capacity};
        write_to(m, out); // stops once the buffer is full
    }
    return size;
}

pelmap_t* pelmap_read_pbm(FILE* f, const char** error)
{
    if (!f) {
        if (error)
            *error = "no file";
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    }
    file_source in{f};
    return read_from(in, error);
}

pelmap_t* pelmap_read_pbm_memory(const void* data, size_t size, size_t* used, const char** error)
{
    if (!data && size > 0) {
        if (error)
            *error = "no data";
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    }
    memory_source in{static_cast<const unsigned char*>(data), size};
    pelmap_t* m = read_from(in, error);
    if (m && used)
        *used = in.at;
    return m;
}

} // extern "C"
