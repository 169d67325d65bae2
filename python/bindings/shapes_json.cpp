// A mask's shapes as pelmap's JSON document, the text the command-line tool
// writes for a frame.
#include "binding.h"

#include <string>

namespace pelmap::python {

namespace {

// Renders a mask's shapes as JSON text through a library call that fills a caller's buffer. The
// keyword arguments go into an options struct, the origin's name being turned into its constant or
// refused with a ValueError before the library is called. The call is then repeated with a larger
// buffer until the text fits.
int origin_of(const std::string& origin)
{
    if (origin == "top-left")
        return PELMAP_ORIGIN_TOP_LEFT;
    if (origin == "centre" || origin == "center")
        return PELMAP_ORIGIN_CENTRE;
    throw py::value_error("Mask.shapes_json: origin must be 'top-left' or 'centre', not '" +
                          origin + "'");
}

} // namespace

void bind_shapes_json(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "shapes_json",
        [](const Mask& m, const std::string& name, double epsilon, int max_vertices,
           long long min_area, int connectivity, const std::string& origin, int pixels_per_unit,
           std::pair<int, int> offset, std::pair<int, int> frame_size, bool frame_only) {
            const char* where = "Mask.shapes_json";
            pelmap_shapes_options_t opt = {};
            // Borrows the argument's characters; name outlives the loop that reads them.
            opt.name = name.c_str();
            opt.epsilon = epsilon;
            opt.max_vertices = max_vertices;
            opt.min_area = min_area;
            opt.connectivity = connectivity;
            opt.origin = origin_of(origin);
            opt.pixels_per_unit = pixels_per_unit;
            opt.offset_x = offset.first;
            opt.offset_y = offset.second;
            opt.frame_w = frame_size.first;
            opt.frame_h = frame_size.second;
            opt.frame_only = frame_only ? 1 : 0;
            std::string out(4096, '\0');
            for (;;) {
                long long n;
                {
                    gil_release_if unlocked(words_of(m.native()));
                    // std::string has room for a terminating zero past size(), hence the + 1: a
                    // text of exactly 4096 characters fits the first time.
                    n = pelmap_shapes_json(m.native(), &opt, out.data(), out.size() + 1);
                }
                checked(n, where);
                // n is the full length even when the buffer was too short. A text of 10000 resizes
                // out to 10000 and goes round again, and the second call fits; a shorter one is
                // trimmed to n and returned. The test has to come before resize changes size().
                const bool fitted = static_cast<unsigned long long>(n) <= out.size();
                out.resize(static_cast<size_t>(n));
                if (fitted)
                    return out;
            }
        },
        py::arg("name") = "", py::arg("epsilon") = 1.5, py::arg("max_vertices") = 8,
        py::arg("min_area") = 0, py::arg("connectivity") = 8, py::arg("origin") = "top-left",
        py::arg("pixels_per_unit") = 1, py::arg("offset") = std::pair<int, int>(0, 0),
        py::arg("frame_size") = std::pair<int, int>(0, 0), py::arg("frame_only") = false,
        "The outline, polygons() and convex_pieces() of this mask as pelmap's JSON document "
        "(the format the pelmap tool writes; docs/shapes-json.md), a str.  origin 'top-left' "
        "or 'centre' of the frame, whose size frame_size is (0, 0) for offset plus the mask's; "
        "offset places the mask in its frame (a trimmed sprite); vertices are divided by "
        "pixels_per_unit.  frame_only gives the frame's object alone.  ValueError for a value "
        "outside its range.");
}

} // namespace pelmap::python
