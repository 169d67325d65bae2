// pelmap's own JSON (docs/shapes-json.md), written by the library's writer,
// the one pelmap_shapes_json uses: a document of every frame.
#include "formats.h"

#include "internal/shapes_json.h"

namespace pelmap_cli {

namespace {

using pelmap::detail::shapes_frame;
using pelmap::detail::text_sink;

void write_all(const document& doc, text_sink& sink)
{
    pelmap::detail::write_shapes_head(sink);
    for (size_t i = 0; i < doc.frames.size(); ++i) {
        const frame_shapes& f = doc.frames[i];
        shapes_frame s;
        s.name = f.name.c_str();
        s.frame_w = f.frame_w;
        s.frame_h = f.frame_h;
        s.offset_x = f.offset_x;
        s.offset_y = f.offset_y;
        s.origin = doc.options.origin;
        s.pixels_per_unit = doc.options.pixels_per_unit;
        s.pixels = f.pixels;
        s.outline = f.outline.get();
        s.polygons = f.polygons.get();
        s.pieces = f.pieces.get();
        if (i > 0)
            sink.put(",\n");
        pelmap::detail::write_shapes_frame(sink, s);
    }
    pelmap::detail::write_shapes_tail(sink);
}

void write_json(const document& doc, std::string& out)
{
    // Room for the usual numbers (up to 12 bytes and a comma each) so that
    // one pass writes it; a longer document is written again at its size.
    size_t guess = 256;
    for (const frame_shapes& f : doc.frames)
        guess += 256 + f.name.size() * 6 +
                 26 * static_cast<size_t>(f.outline->vertex_count + f.polygons->vertex_count +
                                          f.pieces->vertex_count) +
                 64 * static_cast<size_t>(f.outline->ring_count + f.polygons->ring_count +
                                          f.pieces->ring_count);
    for (out.assign(guess, '\0');;) {
        text_sink sink(out.data(), out.size() + 1);
        write_all(doc, sink);
        sink.finish();
        const bool fitted = sink.length() <= out.size();
        out.resize(static_cast<size_t>(sink.length()));
        if (fitted)
            return;
    }
}

} // namespace

extern const format json_format = {
    "json", ".json", "pelmap's JSON: outlines, polygons and convex pieces", write_json, nullptr};

} // namespace pelmap_cli
