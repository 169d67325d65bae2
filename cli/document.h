// The tool's in-memory document: every frame's shapes, computed once and
// written by each output format (formats.h).
#ifndef PELMAP_CLI_DOCUMENT_H
#define PELMAP_CLI_DOCUMENT_H

#include "pelmap.h"

#include <memory>
#include <string>
#include <vector>

namespace pelmap_cli {

struct polygons_free {
    void operator()(pelmap_polygons_t* p) const noexcept { pelmap_polygons_free(p); }
};
using polygons_ptr = std::unique_ptr<pelmap_polygons_t, polygons_free>;
struct mask_free {
    void operator()(pelmap_t* m) const noexcept { pelmap_free(m); }
};
using mask_ptr = std::unique_ptr<pelmap_t, mask_free>;

// How the shapes are made and placed (the options of `pelmap shapes`).
struct settings {
    int threshold = 127;  // a pixel is set when its channel is above this
    int channel = 3;      // of RGBA; PBM images have one
    int connectivity = 8; // 4 or 8
    double epsilon = 1.5; // simplification, pixels
    long long min_area = 0;
    int max_vertices = 8; // of a convex piece
    int origin = PELMAP_ORIGIN_TOP_LEFT;
    int pixels_per_unit = 1; // the scale
};

// One frame's shapes.  Vertices are in the mask's pixel corners; the mask
// lies at (offset_x, offset_y) of its frame_w x frame_h frame, which the
// sheet held at (sheet_x, sheet_y).
struct frame_shapes {
    std::string name;
    std::string source; // the input file it came from
    int sheet_x = 0, sheet_y = 0;
    int offset_x = 0, offset_y = 0;
    int frame_w = 0, frame_h = 0;
    long long pixels = 0;
    mask_ptr mask;
    polygons_ptr outline, polygons, pieces;
};

struct document {
    std::string name; // the output's stem, for formats that name their data
    settings options;
    std::vector<frame_shapes> frames;
};

} // namespace pelmap_cli

#endif
