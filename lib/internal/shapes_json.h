// pelmap's JSON document of a frame's shapes, written once for
// pelmap_shapes_json and for the command-line tool: the frame's numbers in
// the one fixed decimal form, its rings as flat point lists.
#ifndef PELMAP_INTERNAL_SHAPES_JSON_H
#define PELMAP_INTERNAL_SHAPES_JSON_H

#include "pelmap.h"

#include <cstddef>

namespace pelmap::detail {

// Text written as snprintf writes it: at most capacity bytes kept, the
// last one a NUL (finish() puts it), the full length counted.
class text_sink {
public:
    text_sink(char* out, size_t capacity) noexcept : out_(out), capacity_(capacity) {}
    void put(const char* s, size_t n) noexcept;
    void put(const char* s) noexcept;
    void put(char c) noexcept { put(&c, 1); }
    void integer(long long v) noexcept;
    // num / den (den >= 1) as an integer or a decimal of at most 6 places,
    // rounded half away from zero, trailing zeros dropped, never "-0".
    void fixed(long long num, long long den) noexcept;
    // s as a JSON string, quotes included.
    void string(const char* s) noexcept;
    void finish() noexcept;
    unsigned long long length() const noexcept { return length_; }

private:
    char* out_;
    size_t capacity_;
    unsigned long long length_ = 0;
};

// Where a frame's shapes go: vertex (x, y) of the mask is written as
// ((x + offset_x) * 2 - origin_x2) / (2 * pixels_per_unit), and likewise y,
// origin_x2 being 0 or frame_w by the origin.
struct shapes_frame {
    const char* name = "";
    int frame_w = 0, frame_h = 0;
    int offset_x = 0, offset_y = 0;
    int origin = PELMAP_ORIGIN_TOP_LEFT;
    int pixels_per_unit = 1;
    long long pixels = 0;
    const pelmap_polygons_t* outline = nullptr; // each may be NULL: not written
    const pelmap_polygons_t* polygons = nullptr;
    const pelmap_polygons_t* pieces = nullptr;
};

// A frame's coordinate, x (horizontal) or y, in the document's units.
struct shapes_units {
    long long shift_x2, shift_y2, den;
    explicit shapes_units(const shapes_frame& f) noexcept;
    void x(text_sink& out, int x) const noexcept { out.fixed(2LL * x + shift_x2, den); }
    void y(text_sink& out, int y) const noexcept { out.fixed(2LL * y + shift_y2, den); }
};

// The document's opening, up to its list of frames.
void write_shapes_head(text_sink& out) noexcept;
// One frame's object.
void write_shapes_frame(text_sink& out, const shapes_frame& f) noexcept;
// The document's close, after its frames.
void write_shapes_tail(text_sink& out) noexcept;

} // namespace pelmap::detail

#endif
