// Moments of the set pixels.
#include "binding.h"

namespace pelmap::python {

// Collects the moments in a C struct without touching Python objects, then converts the struct to
// the named result.
void bind_moments(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "moments",
        [](const Mask& m) -> py::object {
            pelmap_moments_t mo{};
            int any;
            {
                gil_release_if unlocked(words_of(m.native()));
                any = pelmap_moments(m.native(), &mo);
            }
            // The return value has three outcomes: an error raises inside checked, 0 becomes None,
            // and any other value means mo was filled in.
            if (!checked(any, "Mask.moments"))
                return py::none();
            return moments_result(mo);
        },
        "Moments(count, cx, cy, mu20, mu02, mu11, angle, eccentricity): the count, centroid (cx, "
        "cy), second central moments (mu20, mu02, mu11), the "
        "long axis' angle in radians in (-pi/2, pi/2] (positive towards +y, clockwise on "
        "screen) and the eccentricity in [0, 1]; None when no pixel is set.");
}

} // namespace pelmap::python
