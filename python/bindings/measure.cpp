// Measures of one mask: its count and its bounding rectangle.
#include "binding.h"

namespace pelmap::python {

// Runs each measure under a guard that may release the GIL, and leaves the making of Python
// objects until the guard is gone.
void bind_measure(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "count",
        [](const Mask& m) {
            // Needs no inner block: the count is a plain number, converted to Python after the
            // lambda has returned.
            gil_release_if unlocked(words_of(m.native()));
            return m.count();
        },
        "The number of set pixels.");
    cls.def(
        "bounding_rect",
        [](const Mask& m) -> py::object {
            int x = 0, y = 0, w = 0, h = 0;
            int found;
            {
                gil_release_if unlocked(words_of(m.native()));
                found = pelmap_bounding_rect(m.native(), &x, &y, &w, &h);
            }
            // Zero means an empty mask here, not a failure.
            if (!found)
                return py::none();
            return rect_result(x, y, w, h);
        },
        "The smallest rectangle holding every set pixel, as Rect(x, y, w, h), or None "
        "when no pixel is set.");
}

} // namespace pelmap::python
