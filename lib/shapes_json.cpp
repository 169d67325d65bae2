// pelmap's JSON document of a mask's shapes.  The writer never allocates:
// it counts every byte and keeps those that fit, so the caller's buffer is
// the only memory the text takes.
#include "pelmap.h"

#include "internal/error.h"
#include "internal/shapes_json.h"

#include <cmath>
#include <cstring>

namespace pelmap::detail {

// length_ grows by the full n even when nothing is stored, so it ends as the size the whole text
// needs. With capacity 8 and length 5, a put of 6 bytes stores 2, keeps the last byte for the
// terminator and moves the length to 11.
void text_sink::put(const char* s, size_t n) noexcept
{
    // Tested before the subtraction below, which would wrap once the text has outgrown the buffer.
    if (capacity_ > 0 && length_ + 1 < capacity_) {
        const unsigned long long room = capacity_ - 1 - length_;
        std::memcpy(out_ + length_, s, n < room ? n : static_cast<size_t>(room));
    }
    length_ += n;
}

void text_sink::put(const char* s) noexcept { put(s, std::strlen(s)); }

void text_sink::integer(long long v) noexcept
{
    char digits[24];
    int n = 0;
    // Negated as unsigned, because the most negative value has no positive counterpart in long
    // long.
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The body runs at least once, so 0 still gives a digit. Digits come out lowest first and are
    // put in reverse.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        put('-');
    while (n > 0)
        put(digits[--n]);
}

// Writes num / den, den above 0, rounded to 6 decimals with halves away from zero and trailing
// zeros dropped: -7 / 2 gives -3.5, 5 / 3 gives 1.666667 and 4 / 2 gives 2.
void text_sink::fixed(long long num, long long den) noexcept
{
    constexpr unsigned long long places = 1000000; // 6 decimals
    const bool negative = num < 0;
    const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(num)
                                          : static_cast<unsigned long long>(num);
    const unsigned long long d = static_cast<unsigned long long>(den);
    unsigned long long whole = a / d;
    // The remainder is below den, at most 2^33 here, so 2e6 times it fits.
    unsigned long long frac = (a % d * places * 2 + d) / (2 * d);
    // Rounding can fill the fraction up: 3999999 / 4000000 rounds to 1000000 millionths, which
    // must become 1 and no fraction.
    if (frac == places) {
        ++whole;
        frac = 0;
    }
    // The sign waits until after rounding, so a tiny negative value is written as 0, not -0.
    if (negative && (whole != 0 || frac != 0))
        put('-');
    integer(static_cast<long long>(whole));
    if (frac == 0)
        return;
    char digits[7];
    int n = 6;
    // All six places are filled, since leading zeros count: a fraction of 50000 becomes 050000 and
    // is then cut to 05. It is not 0 here, so the trimming stops at a digit.
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    while (digits[n - 1] == '0')
        --n;
    put('.');
    put(digits, static_cast<size_t>(n));
}

void text_sink::string(const char* s) noexcept
{
    static const char hex[] = "0123456789abcdef";
    put('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            put('\\');
            put(static_cast<char>(*p));
        } else if (*p < 0x20) {
            const char esc[6] = {'\\', 'u', '0', '0', hex[*p >> 4], hex[*p & 15]};
            put(esc, 6);
        } else {
            put(static_cast<char>(*p));
        }
    }
    put('"');
}

// Must follow the last put. The terminator goes after the text, or into the last byte when the
// text was cut, and is not part of length_.
void text_sink::finish() noexcept
{
    if (capacity_ > 0)
        out_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
}

// Everything is doubled because the centre of an odd frame lies on a half pixel. A centred frame 5
// wide with offset 1 gives 2 - 5 = -3, that is -1.5 pixels, with no rounding.
shapes_units::shapes_units(const shapes_frame& f) noexcept
    : shift_x2(2LL * f.offset_x - (f.origin == PELMAP_ORIGIN_CENTRE ? f.frame_w : 0)),
      shift_y2(2LL * f.offset_y - (f.origin == PELMAP_ORIGIN_CENTRE ? f.frame_h : 0)),
      den(2LL * f.pixels_per_unit)
{
}

namespace {

void ring_points(text_sink& out, const shapes_units& u, const pelmap_polygons_t* p, int i)
{
    out.put("\"points\":[");
    for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
        if (k != p->ring_start[i])
            out.put(',');
        u.x(out, p->xy[2 * k]);
        out.put(',');
        u.y(out, p->xy[2 * k + 1]);
    }
    out.put(']');
}

// key is written without escaping, so it must be plain text. Parents are ring indices, so the
// rings have to stay in their stored order.
void rings(text_sink& out, const shapes_units& u, const char* key, const pelmap_polygons_t* p)
{
    out.put(",\n\"");
    out.put(key);
    out.put("\":[");
    for (int i = 0; i < p->ring_count; ++i) {
        out.put(i == 0 ? "\n{\"hole\":" : ",\n{\"hole\":");
        out.put(p->ring_kind[i] == PELMAP_RING_HOLE ? "true" : "false");
        out.put(",\"parent\":");
        out.integer(p->ring_parent[i]);
        out.put(',');
        ring_points(out, u, p, i);
        out.put('}');
    }
    out.put(']');
}

void pieces(text_sink& out, const shapes_units& u, const pelmap_polygons_t* p)
{
    out.put(",\n\"pieces\":[");
    for (int i = 0; i < p->ring_count; ++i) {
        out.put(i == 0 ? "\n{\"parent\":" : ",\n{\"parent\":");
        out.integer(p->ring_parent[i]);
        out.put(',');
        ring_points(out, u, p, i);
        out.put('}');
    }
    out.put(']');
}

} // namespace

// Leaves the frames array open; write_shapes_tail closes it.
void write_shapes_head(text_sink& out) noexcept
{
    out.put("{\"format\":\"pelmap-shapes\",\"version\":1,\"generator\":\"pelmap ");
    out.put(PELMAP_VERSION_STRING);
    out.put("\",\"frames\":[\n");
}

void write_shapes_frame(text_sink& out, const shapes_frame& f) noexcept
{
    const shapes_units u(f);
    out.put("{\"name\":");
    out.string(f.name != nullptr ? f.name : "");
    out.put(",\"width\":");
    out.integer(f.frame_w);
    out.put(",\"height\":");
    out.integer(f.frame_h);
    const bool centre = f.origin == PELMAP_ORIGIN_CENTRE;
    out.put(",\"origin\":[");
    // Half the frame's size, so a width of 5 is written as 2.5.
    out.fixed(centre ? f.frame_w : 0, 2);
    out.put(',');
    out.fixed(centre ? f.frame_h : 0, 2);
    out.put("],\"pixels_per_unit\":");
    out.integer(f.pixels_per_unit);
    out.put(",\"pixels\":");
    out.integer(f.pixels);
    // A set that is null leaves its key out altogether.
    if (f.outline != nullptr)
        rings(out, u, "outline", f.outline);
    if (f.polygons != nullptr)
        rings(out, u, "polygons", f.polygons);
    if (f.pieces != nullptr)
        pieces(out, u, f.pieces);
    out.put('}');
}

void write_shapes_tail(text_sink& out) noexcept { out.put("\n]}\n"); }

} // namespace pelmap::detail

using namespace pelmap::detail;

namespace {

// Frees its set on every way out of pelmap_shapes_json, early failures included. A copy would free
// the same set twice.
struct owned_polygons {
    pelmap_polygons_t* p = nullptr;
    ~owned_polygons() { pelmap_polygons_free(p); }
};

// opt's value, or its default for 0; -1 for a value outside the range.
int or_default(int v, int fallback, int least) { return v == 0 ? fallback : v < least ? -1 : v; }

} // namespace

// Returns the length of the whole text without its terminator, even when the buffer was too small.
// A call with a null out and capacity 0 therefore measures, and a buffer of that length plus one
// holds everything.
extern "C" long long pelmap_shapes_json(const pelmap_t* m, const pelmap_shapes_options_t* opt,
                                        char* out, size_t capacity)
{
    const pelmap_shapes_options_t none = {};
    const pelmap_shapes_options_t& o = opt != nullptr ? *opt : none;
    if (m == nullptr || (out == nullptr && capacity > 0))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    const int connectivity = o.connectivity == 0 ? 8 : o.connectivity;
    const int max_vertices = or_default(o.max_vertices, 8, 3);
    const int per_unit = or_default(o.pixels_per_unit, 1, 1);
    // Added in 64 bits, since an offset plus the width can pass the int range; the check below
    // bounds the frame before it is narrowed to int.
    const long long right = static_cast<long long>(o.offset_x) + m->w;
    const long long bottom = static_cast<long long>(o.offset_y) + m->h;
    const long long frame_w = o.frame_w == 0 ? right : o.frame_w;
    const long long frame_h = o.frame_h == 0 ? bottom : o.frame_h;
    // Written as a negated comparison so that a NaN epsilon fails too. A frame smaller than the
    // offset mask is refused, as are the -1 results of or_default.
    if ((connectivity != 4 && connectivity != 8) || max_vertices < 0 || per_unit < 0 ||
        !(o.epsilon >= 0) || std::isinf(o.epsilon) ||
        (o.origin != PELMAP_ORIGIN_TOP_LEFT && o.origin != PELMAP_ORIGIN_CENTRE) ||
        o.offset_x < 0 || o.offset_y < 0 || frame_w < right || frame_h < bottom ||
        frame_w > 0x7fffffff || frame_h > 0x7fffffff)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);

    // Each step runs only when the one before gave a set, so testing pieces alone covers a failure
    // in any of the three.
    owned_polygons outline, polygons, pieces;
    outline.p = pelmap_outline(m, connectivity);
    if (outline.p != nullptr)
        polygons.p = pelmap_simplify(outline.p, o.epsilon, o.min_area);
    if (polygons.p != nullptr)
        pieces.p = pelmap_convex_pieces(polygons.p, max_vertices);
    if (pieces.p == nullptr)
        return fail<long long>(PELMAP_ERROR_MEMORY);

    shapes_frame f;
    f.name = o.name;
    f.frame_w = static_cast<int>(frame_w);
    f.frame_h = static_cast<int>(frame_h);
    f.offset_x = o.offset_x;
    f.offset_y = o.offset_y;
    f.origin = o.origin;
    f.pixels_per_unit = per_unit;
    // Counted from the mask itself, so neither epsilon nor min_area changes it.
    f.pixels = pelmap_count(m);
    f.outline = outline.p;
    f.polygons = polygons.p;
    f.pieces = pieces.p;
    text_sink sink(out, capacity);
    // With frame_only set, just the frame object is written, with no separator, so a caller
    // joining several must add the head, commas and tail.
    if (o.frame_only == 0)
        write_shapes_head(sink);
    write_shapes_frame(sink, f);
    if (o.frame_only == 0)
        write_shapes_tail(sink);
    sink.finish();
    // A longer length would turn negative in the signed result and could pass for an error.
    if (sink.length() > 0x7fffffffffffffffULL)
        return fail<long long>(PELMAP_ERROR_RANGE);
    return static_cast<long long>(sink.length());
}
