// Connected components: their statistics, the label image as a NumPy
// array, the component at a pixel, the largest, and removal of small ones.
#include "binding.h"

#include <pybind11/numpy.h>

namespace pelmap::python {

namespace {

// Each method here narrows its Python arguments to C values first, makes one C call inside an
// inner block whose guard may release the GIL, and builds its result or raises once that block has
// closed. The order matters, because Python objects may be touched only while the GIL is held. The
// queries take the mask as const and return a list, a tuple or a new Mask; the removal changes the
// mask in place and returns a count.
py::list stats_list(const pelmap_component_t* s, long long n)
{
    // The slots start out null, so the loop must fill every one before the list is returned. The
    // cast would turn a negative n into a huge size, so the caller passes n through checked first.
    py::list out(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = component_result(s[i]);
    return out;
}

} // namespace

// A connectivity is any int: the C functions refuse all but 4 and 8, and a
// value past the int range is refused as INT_MAX is.
void bind_components(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "components",
        [](const Mask& m, py::object connectivity) {
            const int c = clamped(connectivity);
            // Starts null so that the wrapper below never receives an indeterminate pointer if the
            // call leaves it unwritten.
            pelmap_component_t* s = nullptr;
            long long n;
            {
                gil_release_if unlocked(words_of(m.native()));
                n = pelmap_components_alloc(m.native(), c, &s, nullptr);
            }
            // Takes over the buffer before checked and the list building, since either of them can
            // throw.
            const c_array<pelmap_component_t> stats(s);
            return stats_list(stats.get(), checked(n, "Mask.components"));
        },
        py::arg("connectivity") = 8,
        "The connected components (connectivity 4 or 8), numbered 1 .. n in the row-major "
        "order of their first pixels, as a list whose entry k - 1 is Component(count, x, y, w, "
        "h, cx, cy) of component k: its pixel count, bounding rectangle and centroid.");
    cls.def(
        "label",
        [](const Mask& m, py::object connectivity) {
            const int c = clamped(connectivity);
            const pelmap_t* p = m.native();
            // Rows come first, so a mask 5 wide and 3 high gives shape (3, 5), indexed [y, x]. The
            // array is created before the guard because allocating it needs the GIL.
            py::array_t<std::uint32_t> labels(
                {static_cast<py::ssize_t>(p->h), static_cast<py::ssize_t>(p->w)});
            long long n;
            {
                gil_release_if unlocked(words_of(p));
                // The null pointer and 0 ask for no statistics; the last argument is the label
                // capacity in elements, w * h.
                n = pelmap_components(p, c, nullptr, 0, labels.mutable_data(),
                                      static_cast<std::size_t>(labels.size()));
            }
            checked(n, "Mask.label");
            return py::make_tuple(n, labels);
        },
        py::arg("connectivity") = 8,
        "(n, labels): the number of components and an H x W uint32 array holding each pixel's "
        "component, 1 .. n in the row-major order of first pixels, 0 for clear pixels.");
    cls.def(
        "component_at",
        [](const Mask& m, py::object x, py::object y, py::object connectivity) {
            const int c = clamped(connectivity);
            const int px = clamped_position(x, "x"), py_ = clamped_position(y, "y");
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_component_at(m.native(), c, px, py_);
            }
            return adopt(r, "Mask.component_at");
        },
        py::arg("x"), py::arg("y"), py::arg("connectivity") = 8,
        "A new mask of this size holding the component that contains pixel (x, y); all clear "
        "when that pixel is clear or outside the mask.");
    cls.def(
        "component_largest",
        [](const Mask& m, py::object connectivity) {
            const int c = clamped(connectivity);
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_component_largest(m.native(), c);
            }
            return adopt(r, "Mask.component_largest");
        },
        py::arg("connectivity") = 8,
        "A new mask of this size holding the component with the most pixels (the first of "
        "equals in label order); all clear for an empty mask.");
    auto remove_small = [](Mask& m, py::object min_pixels, py::object connectivity) {
        const int c = clamped(connectivity);
        // Kept as a long long rather than clamped to int like the connectivity. With 3, components
        // of 1 and 2 pixels go and one of 3 stays.
        const long long least = int_arg(min_pixels);
        long long n;
        {
            gil_release_if unlocked(words_of(m.native()));
            n = pelmap_components_remove_small(m.native(), c, least);
        }
        return checked(n, "Mask.components_remove_small");
    };
    const char* remove_small_doc =
        "Clears, in place, every component of fewer than min_pixels pixels; returns how many it "
        "cleared.";
    cls.def("components_remove_small", remove_small, py::arg("min_pixels"),
            py::arg("connectivity") = 8, remove_small_doc);
    // Its name before 1.0.
    cls.def("remove_small_components", remove_small, py::arg("min_pixels"),
            py::arg("connectivity") = 8, remove_small_doc);
}

} // namespace pelmap::python
