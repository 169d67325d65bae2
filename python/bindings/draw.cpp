// Compositing: b drawn into or erased out of this mask, in place.
#include "binding.h"

namespace pelmap::python {

namespace {

// The C functions take distinct masks; drawing a mask into itself goes
// through a copy of it.
template <void (*Op)(pelmap_t*, const pelmap_t*, int, int)>
void composite(Mask& a, const Mask& b, long long xo, long long yo)
{
    const int x = clamped_offset(xo), y = clamped_offset(yo);
    if (&a == &b) {
        Mask copy = adopt(pelmap_copy(a.native()), "a copy");
        gil_release_if unlocked(words_of(a.native()));
        Op(a.native(), copy.native(), x, y);
        return;
    }
    gil_release_if unlocked(overlap_words(a.native(), b.native(), x, y));
    Op(a.native(), b.native(), x, y);
}

} // namespace

void bind_draw(py::module_&, py::class_<Mask>& cls)
{
    cls.def("draw", &composite<pelmap_draw>, py::arg("b"), py::arg("xoffset") = 0,
            py::arg("yoffset") = 0,
            "Sets every pixel under a set pixel of b placed at (xoffset, yoffset); pixels of b "
            "outside this mask are dropped.");
    cls.def("erase", &composite<pelmap_erase>, py::arg("b"), py::arg("xoffset") = 0,
            py::arg("yoffset") = 0,
            "Clears every pixel under a set pixel of b placed at (xoffset, yoffset).");
}

} // namespace pelmap::python
