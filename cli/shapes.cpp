/*
 * Copies a frame's placement, then runs a chain from pixels to mask, outline, polygons and convex
 * pieces, each stage fed by the one before and kept in out.
 */
#include "shapes.h"

namespace pelmap_cli {

bool make_shapes(const image& sheet, const frame_rect& f, const settings& s, frame_shapes& out,
                 std::string& error)
{
    out.name = f.name;
    out.sheet_x = f.x;
    out.sheet_y = f.y;
    out.offset_x = f.offset_x;
    out.offset_y = f.offset_y;
    out.frame_w = f.source_w;
    out.frame_h = f.source_h;
    const size_t pitch = static_cast<size_t>(sheet.w) * static_cast<size_t>(sheet.channels);
    // The frame is read in place: top is its first pixel and pitch stays the whole sheet's row
    // length. Nothing here checks bounds, so the frame must already lie inside the sheet, as
    // check_frames tests.
    const uint8_t* top = sheet.pixels.data() + static_cast<size_t>(f.y) * pitch +
                         static_cast<size_t>(f.x) * static_cast<size_t>(sheet.channels);
    const int channel = sheet.channels == 1 ? 0 : s.channel;
    out.mask.reset(pelmap_from_pixels(top, f.w, f.h, static_cast<int>(pitch), sheet.channels,
                                      channel, s.threshold));
    if (out.mask)
        out.outline.reset(pelmap_outline(out.mask.get(), s.connectivity));
    if (out.outline)
        out.polygons.reset(pelmap_simplify(out.outline.get(), s.epsilon, s.min_area));
    if (out.polygons)
        out.pieces.reset(pelmap_convex_pieces(out.polygons.get(), s.max_vertices));
    // A failed stage skips those after it, so missing pieces stand for a failure anywhere in the
    // chain.
    if (!out.pieces) {
        error = pelmap_error_text(pelmap_last_error());
        return false;
    }
    out.pixels = pelmap_count(out.mask.get());
    return true;
}

} // namespace pelmap_cli
