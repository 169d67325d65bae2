// Connected components: their statistics, the label image as a NumPy
// array, the component at a pixel, the largest, and removal of small ones.
#include "binding.h"

#include <pybind11/numpy.h>

namespace pelmap::python {

namespace {

int checked_connectivity(long long c)
{
    if (c != 4 && c != 8)
        throw py::value_error("connectivity must be 4 or 8, not " + std::to_string(c));
    return static_cast<int>(c);
}

// A C analysis answer that is not a count, as the Python exception.
long long checked_answer(long long r, const char* what)
{
    if (r == PELMAP_ERROR_MEMORY)
        no_memory(what);
    if (r == PELMAP_ERROR_CAPACITY)
        throw py::value_error(std::string(what) + ": more components than 32-bit labels hold");
    if (r < 0)
        throw py::value_error(std::string(what) + ": argument refused");
    return r;
}

py::list stats_list(const pelmap_component_t* s, long long n)
{
    py::list out;
    for (long long i = 0; i < n; ++i)
        out.append(py::make_tuple(s[i].count, s[i].x, s[i].y, s[i].w, s[i].h, s[i].cx, s[i].cy));
    return out;
}

} // namespace

void bind_components(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "components",
        [](const Mask& m, py::object connectivity) {
            const int c = checked_connectivity(int_arg(connectivity));
            pelmap_component_t* s = nullptr;
            long long n;
            {
                gil_release_if unlocked(words_of(m.native()));
                n = pelmap_components_alloc(m.native(), c, &s, nullptr);
            }
            checked_answer(n, "the component statistics");
            py::list out = stats_list(s, n);
            pelmap_free_array(s);
            return out;
        },
        py::arg("connectivity") = 8,
        "The connected components (connectivity 4 or 8), numbered 1 .. n in the row-major "
        "order of their first pixels, as a list whose entry k - 1 is (count, x, y, width, "
        "height, cx, cy) of component k: its pixel count, bounding rectangle and centroid.");
    cls.def(
        "label",
        [](const Mask& m, py::object connectivity) {
            const int c = checked_connectivity(int_arg(connectivity));
            const pelmap_t* p = m.native();
            py::array_t<std::uint32_t> labels(
                {static_cast<py::ssize_t>(p->h), static_cast<py::ssize_t>(p->w)});
            long long n;
            {
                gil_release_if unlocked(words_of(p));
                n = pelmap_components(p, c, nullptr, 0, labels.mutable_data(),
                                      static_cast<std::size_t>(labels.size()));
            }
            checked_answer(n, "the label image");
            return py::make_tuple(n, labels);
        },
        py::arg("connectivity") = 8,
        "(n, labels): the number of components and an H x W uint32 array holding each pixel's "
        "component, 1 .. n in the row-major order of first pixels, 0 for clear pixels.");
    cls.def(
        "component_at",
        [](const Mask& m, py::object x, py::object y, py::object connectivity) {
            const int c = checked_connectivity(int_arg(connectivity));
            const int px = clamped_offset(int_arg(x)), py_ = clamped_offset(int_arg(y));
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_component_at(m.native(), c, px, py_);
            }
            return adopt(r);
        },
        py::arg("x"), py::arg("y"), py::arg("connectivity") = 8,
        "A new mask of this size holding the component that contains pixel (x, y); all clear "
        "when that pixel is clear or outside the mask.");
    cls.def(
        "component_largest",
        [](const Mask& m, py::object connectivity) {
            const int c = checked_connectivity(int_arg(connectivity));
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_component_largest(m.native(), c);
            }
            return adopt(r);
        },
        py::arg("connectivity") = 8,
        "A new mask of this size holding the component with the most pixels (the first of "
        "equals in label order); all clear for an empty mask.");
    cls.def(
        "remove_small_components",
        [](Mask& m, py::object min_pixels, py::object connectivity) {
            const int c = checked_connectivity(int_arg(connectivity));
            const long long least = int_arg(min_pixels);
            long long n;
            {
                gil_release_if unlocked(words_of(m.native()));
                n = pelmap_remove_small_components(m.native(), c, least);
            }
            return checked_answer(n, "the component counts");
        },
        py::arg("min_pixels"), py::arg("connectivity") = 8,
        "Clears, in place, every component of fewer than min_pixels pixels; returns how many "
        "it cleared.");
}

} // namespace pelmap::python
