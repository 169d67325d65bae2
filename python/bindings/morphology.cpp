// Dilation and erosion by a square or a disc.
#include "binding.h"

namespace pelmap::python {

namespace {

// Dilation and erosion share one path: morph converts the radius and element, runs the C function
// given as its template argument under a guard that may release the GIL, and wraps the new mask.
// The source mask is not modified.
template <pelmap_t* (*F)(const pelmap_t*, int, int)>
Mask morph(const Mask& m, py::object radius, py::object element, const char* where)
{
    // A radius beyond INT_MAX reaches across any mask that can exist,
    // exactly as INT_MAX does.
    const int r = clamped(radius), e = c_int(element, "element");
    pelmap_t* out;
    {
        // Both arguments are plain ints by now, so nothing inside this block needs the GIL.
        gil_release_if unlocked(words_of(m.native()));
        out = F(m.native(), r, e);
    }
    // Runs after the block because a failure is raised as a Python exception, with where naming
    // the method.
    return adopt(out, where);
}

} // namespace

void bind_morphology(py::module_& mod, py::class_<Mask>& cls)
{
    mod.attr("ELEMENT_SQUARE") = PELMAP_ELEMENT_SQUARE;
    mod.attr("ELEMENT_DISC") = PELMAP_ELEMENT_DISC;
    // Their names before 1.0.
    mod.attr("SQUARE") = PELMAP_ELEMENT_SQUARE;
    // Same value as ELEMENT_DISC, so callers may use either name.
    mod.attr("DISC") = PELMAP_ELEMENT_DISC;
    cls.def(
        "dilate",
        [](const Mask& m, py::object radius, py::object element) {
            return morph<pelmap_dilate>(m, radius, element, "Mask.dilate");
        },
        py::arg("radius"), py::arg("element") = PELMAP_ELEMENT_SQUARE,
        "A new mask of this size, set where the element (pelmap.ELEMENT_SQUARE: |dx|, |dy| <= "
        "radius; pelmap.ELEMENT_DISC: dx*dx + dy*dy <= radius*radius) reaches a set pixel.  "
        "Radius 0 copies; ValueError for a negative radius or another element.");
    cls.def(
        "erode",
        [](const Mask& m, py::object radius, py::object element) {
            return morph<pelmap_erode>(m, radius, element, "Mask.erode");
        },
        py::arg("radius"), py::arg("element") = PELMAP_ELEMENT_SQUARE,
        "A new mask of this size, set where the whole element lands on set pixels; pixels "
        "outside the mask count as clear.");
}

} // namespace pelmap::python
