// The convex hull of the set pixels' squares.
#include "binding.h"

namespace pelmap::python {

// Has the C library allocate the hull's vertices, then turns them into a NumPy array once the GIL
// is held again.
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
            // Owns the buffer before checked can throw.
            const c_array<int> vertices(xy);
            checked(n, "Mask.convex_hull");
            // n counts vertices, not ints: a single set pixel gives 4 rows, read from 8 ints.
            return vertex_array(vertices.get(), 0, static_cast<int>(n));
        },
        "The convex hull of the set pixels' unit squares as an (n, 2) int32 array of (x, y) pixel "
        "corners: "
        "from the topmost, then leftmost, counter-clockwise as seen on screen (y down), no "
        "vertex repeated or collinear; 0 rows for an empty mask.");
}

} // namespace pelmap::python
