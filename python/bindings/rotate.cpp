// New masks turned and transformed: quarter turns, transposition, rotation
// by any angle about the centre or a pivot, and affine maps.
#include "binding.h"

#include <vector>

namespace pelmap::python {

namespace {

// An angle in millidegrees of any size, reduced to one turn (the result
// depends only on the angle modulo 360000).
int angle_arg(py::handle o)
{
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!index)
        throw py::error_already_set();
    py::object r = index.attr("__mod__")(360000);
    return r.cast<int>();
}

// The result and where its (0, 0) lies in the source's coordinates.
py::tuple placed(pelmap_t* r, int x, int y, const char* where)
{
    return py::make_tuple(adopt(r, where), py::make_tuple(x, y));
}

// The six entries of a matrix, as Python objects.
std::vector<py::object> six(py::handle matrix)
{
    std::vector<py::object> v;
    for (py::handle e : py::iter(matrix))
        v.push_back(py::reinterpret_borrow<py::object>(e));
    if (v.size() != 6)
        throw py::value_error("matrix must have 6 entries (a, b, c, d, e, f), not " +
                              std::to_string(v.size()));
    return v;
}

} // namespace

void bind_rotate(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "rotate_quarter",
        [](const Mask& m, py::object turns) {
            py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(turns.ptr()));
            if (!index)
                throw py::error_already_set();
            const int q = index.attr("__mod__")(4).cast<int>();
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_rotate_quarter(m.native(), q);
            }
            return adopt(r, "Mask.rotate_quarter");
        },
        py::arg("turns") = 1,
        "A new mask turned by `turns` quarter turns (any int), each clockwise on the screen: "
        "one turn makes a height x width mask whose pixel (X, Y) is pixel (Y, height - 1 - X) "
        "of this one.  A mask of height 0 turns into a clear mask 1 pixel wide.");
    cls.def(
        "transpose",
        [](const Mask& m) {
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_transpose(m.native());
            }
            return adopt(r, "Mask.transpose");
        },
        "A new height x width mask whose pixel (X, Y) is pixel (Y, X) of this one.");
    cls.def(
        "rotate",
        [](const Mask& m, py::object millidegrees) {
            const int a = angle_arg(millidegrees);
            int x = 0, y = 0;
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_rotate(m.native(), a, &x, &y);
            }
            return placed(r, x, y, "Mask.rotate");
        },
        py::arg("millidegrees"),
        "(mask, (x, y)): this mask rotated about its centre by an angle in millidegrees "
        "(360000 a turn, any int; positive is clockwise on the screen), by nearest neighbour "
        "computed in integers, the same bits on every platform; (x, y) is where the result's "
        "(0, 0) lies in this mask's coordinates.  See pelmap_rotate for the size rule.");
    cls.def(
        "rotate_about",
        [](const Mask& m, py::object millidegrees, py::object px2, py::object py2) {
            const int a = angle_arg(millidegrees);
            const int px = c_int(px2, "pivot_x2"), pv = c_int(py2, "pivot_y2");
            int x = 0, y = 0;
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_rotate_about(m.native(), a, px, pv, &x, &y);
            }
            return placed(r, x, y, "Mask.rotate_about");
        },
        py::arg("millidegrees"), py::arg("pivot_x2"), py::arg("pivot_y2"),
        "(mask, (x, y)): rotated about the point (pivot_x2 / 2, pivot_y2 / 2), in half pixels "
        "((2x + 1, 2y + 1) is the centre of pixel (x, y)).  ValueError for a pivot outside the "
        "int range; OverflowError when the result's size or offset would pass it.");
    cls.def(
        "affine",
        [](const Mask& m, py::object matrix) {
            double d[6];
            int k = 0;
            for (const py::object& e : six(matrix))
                d[k++] = py::float_(e).cast<double>();
            int x = 0, y = 0;
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_affine(m.native(), d, &x, &y);
            }
            return placed(r, x, y, "Mask.affine");
        },
        py::arg("matrix"),
        "(mask, (x, y)) through the affine map (a, b, c, d, e, f): source point (x, y) goes to "
        "(a*x + b*y + c, d*x + e*y + f).  The entries are rounded to multiples of 2^-16 and the "
        "map is inverted in integers (see pelmap_affine_fixed).  ValueError for an entry that "
        "is not finite or beyond +-32768 and for a singular matrix; OverflowError when the "
        "result's size or offset would pass the int range; MemoryError when it cannot be "
        "allocated.");
    cls.def(
        "affine_fixed",
        [](const Mask& m, py::object matrix) {
            std::int32_t f[6];
            int k = 0;
            for (const py::object& e : six(matrix))
                f[k++] = c_int(e, "matrix entry");
            int x = 0, y = 0;
            pelmap_t* r;
            {
                gil_release_if unlocked(words_of(m.native()));
                r = pelmap_affine_fixed(m.native(), f, &x, &y);
            }
            return placed(r, x, y, "Mask.affine_fixed");
        },
        py::arg("matrix"),
        "The same as affine with the six entries given as ints in 16.16 fixed point (65536 is "
        "1.0), each in the int32 range.");
}

} // namespace pelmap::python
