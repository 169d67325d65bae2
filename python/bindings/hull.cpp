// The convex hull of the set pixels' squares.
#include "binding.h"

namespace pelmap::python {

void bind_hull(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "convex_hull",
        [](const Mask& m) {
            int* xy = nullptr;
            long long n;
            {
                gil_release_if unlocked(words_of(m.native()));
                n = pelmap_convex_hull_alloc(m.native(), &xy);
            }
            const c_array<int> vertices(xy);
            checked(n, "Mask.convex_hull");
            py::list out;
            for (long long i = 0; i < n; ++i)
                out.append(py::make_tuple(vertices[2 * i], vertices[2 * i + 1]));
            return out;
        },
        "The convex hull of the set pixels' unit squares as a list of (x, y) pixel corners: "
        "from the topmost, then leftmost, counter-clockwise as seen on screen (y down), no "
        "vertex repeated or collinear; [] for an empty mask.");
}

} // namespace pelmap::python
