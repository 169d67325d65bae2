// New masks made from one: resampled and mirrored.
#include "binding.h"

namespace pelmap::python {

void bind_transform(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "scale",
        [](const Mask& m, py::object width, py::object height) {
            const long long w = int_arg(width), h = int_arg(height);
            const int nw = checked_width(w);
            // The C function answers a height of 0 with a 1 x 1 mask; from
            // Python a size that cannot be met is an error.
            if (h < 1)
                throw py::value_error("height must be at least 1, not " + std::to_string(h));
            const int nh = checked_height(h);
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()) +
                                        static_cast<std::size_t>(nw / 32 + 1) * nh);
                r = pelmap_scale(m.native(), nw, nh);
            }
            return adopt(r);
        },
        py::arg("width"), py::arg("height"),
        "A new width x height mask resampled by nearest neighbour: pixel (nx, ny) takes pixel "
        "(nx * self.width // width, ny * self.height // height).  ValueError for a size below "
        "1.");
    cls.def(
        "flip",
        [](const Mask& m, bool horizontal, bool vertical) {
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_flip(m.native(), horizontal, vertical);
            }
            return adopt(r);
        },
        py::arg("horizontal") = true, py::arg("vertical") = false,
        "A new mask mirrored left to right when horizontal is true and top to bottom when "
        "vertical is true.");
}

} // namespace pelmap::python
