// Dilation and erosion by a square or a disc.
#include "binding.h"

namespace pelmap::python {

namespace {

// A radius from Python: negative is refused; beyond INT_MAX it reaches
// across any mask that can exist, exactly as INT_MAX does.
int checked_radius(long long r)
{
    if (r < 0)
        throw py::value_error("radius must not be negative, not " + std::to_string(r));
    return static_cast<int>(std::min<long long>(r, INT_MAX));
}

int checked_element(long long e)
{
    if (e != PELMAP_SQUARE && e != PELMAP_DISC)
        throw py::value_error("element must be pelmap.SQUARE or pelmap.DISC, not " +
                              std::to_string(e));
    return static_cast<int>(e);
}

template <pelmap_t* (*F)(const pelmap_t*, int, int)>
Mask morph(const Mask& m, py::object radius, py::object element)
{
    const int r = checked_radius(int_arg(radius));
    const int e = checked_element(int_arg(element));
    pelmap_t* out;
    {
        gil_release_if unlocked(words_of(m.native()));
        out = F(m.native(), r, e);
    }
    return adopt(out);
}

} // namespace

void bind_morphology(py::module_& mod, py::class_<Mask>& cls)
{
    mod.attr("SQUARE") = PELMAP_SQUARE;
    mod.attr("DISC") = PELMAP_DISC;
    cls.def("dilate", &morph<pelmap_dilate>, py::arg("radius"), py::arg("element") = PELMAP_SQUARE,
            "A new mask of this size, set where the element (pelmap.SQUARE: |dx|, |dy| <= radius; "
            "pelmap.DISC: dx*dx + dy*dy <= radius*radius) reaches a set pixel.  Radius 0 copies; "
            "ValueError for a negative radius or another element.");
    cls.def("erode", &morph<pelmap_erode>, py::arg("radius"), py::arg("element") = PELMAP_SQUARE,
            "A new mask of this size, set where the whole element lands on set pixels; pixels "
            "outside the mask count as clear.");
}

} // namespace pelmap::python
