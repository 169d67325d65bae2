/*
 * Holds the table of output formats, the searches in it and the helpers the writers share. Both
 * searches go through formats(), which copies the rows into one array on its first call, so they
 * see them in table order. Writers describe a frame through shapes_frame_of and send numbers and
 * strings through a text_sink, which keeps their text the same as in the shapes JSON.
 */
#include "formats.h"

#include <cctype>

namespace pelmap_cli {

// A const at namespace scope is local to its source file by default; extern here and at the
// definitions lets the table link to them.
extern const format json_format;
extern const format box2d_format;
extern const format box2d_c_format;
extern const format godot_format;
extern const format matter_format;
extern const format svg_format;

namespace {

const format* const table[] = {&json_format,  &box2d_format,  &box2d_c_format,
                               &godot_format, &matter_format, &svg_format};

// The span needs the rows side by side, while the table only has pointers to them. Copying on the
// first call to formats(), not at namespace scope, keeps it off the initialization order between
// source files.
struct format_list {
    format rows[sizeof table / sizeof table[0]];
    format_list()
    {
        for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
            rows[i] = *table[i];
    }
};

} // namespace

std::span<const format> formats()
{
    static const format_list list;
    return list.rows;
}

const format* find_format(std::string_view name)
{
    for (const format& f : formats())
        if (name == f.name || name == f.extension)
            return &f;
    return nullptr;
}

} // namespace pelmap_cli

namespace pelmap_cli {

const format* format_of_path(std::string_view path)
{
    const format* best = nullptr;
    for (const format& f : formats()) {
        const std::string_view ext = f.extension;
        // "a.matter.json" ends with both ".json" and ".matter.json", and the longer one wins. A
        // path that is nothing but an extension does not match.
        if (path.size() > ext.size() && path.substr(path.size() - ext.size()) == ext &&
            (best == nullptr || ext.size() > std::string_view(best->extension).size()))
            best = &f;
    }
    return best;
}

pelmap::detail::shapes_frame shapes_frame_of(const document& doc, const frame_shapes& f)
{
    pelmap::detail::shapes_frame s;
    s.name = f.name.c_str();
    s.frame_w = f.frame_w;
    s.frame_h = f.frame_h;
    s.offset_x = f.offset_x;
    s.offset_y = f.offset_y;
    s.origin = doc.options.origin;
    s.pixels_per_unit = doc.options.pixels_per_unit;
    s.pixels = f.pixels;
    // f keeps ownership of the polygons, so it must outlive the returned struct.
    s.outline = f.outline.get();
    s.polygons = f.polygons.get();
    s.pieces = f.pieces.get();
    return s;
}

void put_fixed(std::string& out, long long num, long long den)
{
    // The number and its terminator have to fit in these 32 bytes.
    char text[32];
    pelmap::detail::text_sink sink(text, sizeof text);
    sink.fixed(num, den);
    sink.finish();
    out.append(text, static_cast<size_t>(sink.length()));
}

void put_json_string(std::string& out, const std::string& s)
{
    // Measured, then written in place.
    pelmap::detail::text_sink measure(nullptr, 0);
    measure.string(s.c_str());
    const size_t at = out.size();
    // The extra byte is room for the terminator, which pop_back drops again.
    out.resize(at + static_cast<size_t>(measure.length()) + 1);
    pelmap::detail::text_sink sink(out.data() + at, out.size() - at);
    sink.string(s.c_str());
    sink.finish();
    out.pop_back();
}

std::string identifier(const std::string& name)
{
    std::string id;
    // Works byte by byte, so a letter of two UTF-8 bytes becomes "__". "walk-2" gives "walk_2",
    // "2nd" gives "shapes_2nd" and an empty name gives "shapes_".
    for (unsigned char c : name)
        id += std::isalnum(c) && c < 128 ? static_cast<char>(c) : '_';
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])))
        id = "shapes_" + id;
    return id;
}

} // namespace pelmap_cli
