// Cutting a sheet into frames: the whole image, a grid, or an atlas in the
// JSON-hash (or JSON-array) layout that texture packers write.
#ifndef PELMAP_CLI_SLICING_H
#define PELMAP_CLI_SLICING_H

#include <string>
#include <vector>

namespace pelmap_cli {

// One frame: the rectangle x, y, w, h of the sheet holds its pixels, which
// lie at offset_x, offset_y in a frame of source_w x source_h (a trimmed
// sprite; untrimmed, the offset is 0 and the source size the rectangle's).
struct frame_rect {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
    int offset_x = 0, offset_y = 0;
    int source_w = 0, source_h = 0;
};

struct grid {
    int frame_w = 0, frame_h = 0; // 0: no grid
    int margin = 0;               // around the frames, in pixels
    int spacing = 0;              // between neighbouring frames
};

// The frames of a w x h sheet cut by g, row by row, named stem_0, stem_1,
// ...; false with error when not one frame fits or a value is negative.
bool slice_grid(int w, int h, const grid& g, const std::string& stem, std::vector<frame_rect>& out,
                std::string& error);

// The frames an atlas document lists, in its order, and the image its
// meta.image names (empty when it names none); false with error for a
// document that is not an atlas or a frame outside a w x h sheet (checked
// by check_frames).
bool read_atlas(const std::string& text, std::vector<frame_rect>& out, std::string& image,
                std::string& error);

// False with error naming the first frame that does not lie inside a w x h
// sheet or whose offset puts it outside its source size.
bool check_frames(int w, int h, const std::vector<frame_rect>& frames, std::string& error);

} // namespace pelmap_cli

#endif
