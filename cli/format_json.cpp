// pelmap's own JSON (docs/shapes-json.md), written by the library's writer,
// the one pelmap_shapes_json uses: a document of every frame.
#include "formats.h"

#include "internal/shapes_json.h"

namespace pelmap_cli {

namespace {

using pelmap::detail::text_sink;

void write_all(const document& doc, text_sink& sink)
{
    pelmap::detail::write_shapes_head(sink);
    for (size_t i = 0; i < doc.frames.size(); ++i) {
        if (i > 0)
            sink.put(",\n");
        pelmap::detail::write_shapes_frame(sink, shapes_frame_of(doc, doc.frames[i]));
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

extern const format json_format = {"json", ".json", "outlines, polygons, pieces", write_json,
                                   nullptr};

} // namespace pelmap_cli
