// A frame's shapes from its pixels.
#ifndef PELMAP_CLI_SHAPES_H
#define PELMAP_CLI_SHAPES_H

#include "document.h"
#include "image.h"
#include "slicing.h"

#include <string>

namespace pelmap_cli {

// Fills out (its name, placement and shapes) for the frame f of sheet; false
// with error when the library fails (memory).
bool make_shapes(const image& sheet, const frame_rect& f, const settings& s, frame_shapes& out,
                 std::string& error);

} // namespace pelmap_cli

#endif
