// New masks made from one: resampled and mirrored.
#include "binding.h"

namespace pelmap::python {

void bind_transform(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "scale",
        [](const Mask& m, py::object width, py::object height) {
            const int nw = c_int(width, "width"), nh = c_int(height, "height");
            // The C function answers a size below 1 with a 1 x 1 mask; from
            // Python a size that cannot be met is an error.
            if (nw < 1 || nh < 1)
                throw py::value_error("Mask.scale: the size must be at least 1 x 1, not " +
                                      std::to_string(nw) + " x " + std::to_string(nh));
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()) +
                                        static_cast<std::size_t>(nw / 32 + 1) * nh);
                r = pelmap_scale(m.native(), nw, nh);
            }
            return adopt(r, "Mask.scale");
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
            return adopt(r, "Mask.flip");
        },
        py::arg("horizontal") = true, py::arg("vertical") = false,
        "A new mask mirrored left to right when horizontal is true and top to bottom when "
        "vertical is true.");
}

} // namespace pelmap::python
