// New masks turned and transformed: quarter turns, transposition, rotation
// by any angle about the centre or a pivot, and affine maps.
#include "binding.h"

#include <algorithm>
#include <vector>

namespace pelmap::python {

namespace {

// An angle in millidegrees of any size, reduced to one turn (the result
// depends only on the angle modulo 360000).
int angle_arg(py::handle o)
{
    // PyNumber_Index takes ints and objects with __index__ and raises for a float, so 90.5 is
    // refused, not truncated.
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!index)
        throw py::error_already_set();
    // Reduced in Python before the cast, so an int of any length fits. Python's % takes the sign
    // of the divisor, so the result lies in 0 .. 359999: -90000 becomes 270000.
    py::object r = index.attr("__mod__")(360000);
    return r.cast<int>();
}

// The result and where its (0, 0) lies in the source's coordinates.
py::tuple placed(pelmap_t* r, int x, int y, const char* where)
{
    return py::make_tuple(adopt(r, where), py::make_tuple(x, y));
}

// The six entries (a, b, c, d, e, f) of a matrix, as Python objects: six
// numbers, the 2 x 3 rows ((a, b, c), (d, e, f)) as OpenCV writes them, or
// the 3 x 3 rows with a last row (0, 0, one); NumPy arrays of those shapes
// alike.
std::vector<py::object> six(py::handle matrix, int one)
{
    std::vector<py::object> rows;
    // Any iterable will do; its items are gathered first because a one-pass iterator could not be
    // read again once the shape is known.
    for (py::handle e : py::iter(matrix))
        rows.push_back(py::reinterpret_borrow<py::object>(e));
    // Nested only if every item is itself iterable and no string. An empty matrix counts as flat
    // and fails the size test with 0 entries. Six items that mix numbers and rows count as flat
    // too and pass here; they fail when the caller converts the entries.
    const bool nested =
        !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const py::object& r) {
            return PyObject_HasAttrString(r.ptr(), "__iter__") && !PyUnicode_Check(r.ptr());
        });
    if (!nested) {
        if (rows.size() != 6)
            throw py::value_error("matrix must have 6 entries (a, b, c, d, e, f), or be 2 x 3 or "
                                  "3 x 3, not " +
                                  std::to_string(rows.size()) + " entries");
        return rows;
    }
    std::vector<std::vector<py::object>> m;
    for (const py::object& r : rows) {
        m.emplace_back();
        for (py::handle e : py::iter(r))
            m.back().push_back(py::reinterpret_borrow<py::object>(e));
        if (m.back().size() != 3)
            throw py::value_error("a matrix row must have 3 entries, not " +
                                  std::to_string(m.back().size()));
    }
    if (m.size() != 2 && m.size() != 3)
        throw py::value_error("matrix must be 2 x 3 or 3 x 3, not " + std::to_string(m.size()) +
                              " x 3");
    // Compared with Python's ==, so 1.0 passes where 1 is asked for. The argument one is 1 for
    // affine and 65536 for affine_fixed, which is 1.0 in the scale of each.
    if (m.size() == 3 &&
        !(m[2][0].equal(py::int_(0)) && m[2][1].equal(py::int_(0)) && m[2][2].equal(py::int_(one))))
        throw py::value_error("a 3 x 3 affine matrix must end with the row (0, 0, " +
                              std::to_string(one) + ")");
    // Only the first two rows go on, 3 + 3 entries, so either form gives the callers exactly six,
    // which is what their fixed arrays hold.
    std::vector<py::object> v(m[0]);
    v.insert(v.end(), m[1].begin(), m[1].end());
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
            // Any int lands in 0 .. 3: -1 becomes 3, the same as a single turn anticlockwise, and
            // 5 becomes 1.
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
    // This mirrors where a quarter turn does not: in a 3 x 2 mask, pixel (2, 0) moves to (0, 2)
    // here, while one quarter turn takes it to (1, 2).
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
    // A 5 x 2 mask turned by 90000 needs W >= 2 and odd, so 3, and H >= 5 and even, so 6. Its
    // centre (2.5, 1) must meet the result's (1.5, 3), which puts (x, y) at (1, -2); without the
    // parity rule the offset could fall on half pixels.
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
        "(0, 0) lies in this mask's coordinates.  The result is W x H, W the least integer >= "
        "|cos|*width + |sin|*height of width's parity, H the least >= |sin|*width + "
        "|cos|*height of height's parity (W at least 1), so that the centres coincide.");
    cls.def(
        "rotate_about",
        [](const Mask& m, py::object millidegrees, py::object px2, py::object py2) {
            const int a = angle_arg(millidegrees);
            // Doubled coordinates let a pivot sit on a pixel's centre or corner as an int:
            // pivot_x2 = 7 is x = 3.5, the middle of column 3. Unlike the angle, a pivot cannot be
            // reduced, so it has to fit an int. The second is called pv because py is the
            // namespace.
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
            // k needs no bound check, as six() returns six entries or throws. The conversion to
            // double happens here, before the GIL may be released, and one that fails raises.
            for (const py::object& e : six(matrix, 1))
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
        "(a*x + b*y + c, d*x + e*y + f).  matrix is the six numbers, or the 2 x 3 rows ((a, b, "
        "c), (d, e, f)) as OpenCV's warpAffine takes them, or 3 x 3 rows ending (0, 0, 1); a "
        "NumPy array of either shape too.  The entries are rounded to multiples of 2^-16 and "
        "the map is inverted in integers (as affine_fixed).  ValueError for an entry that "
        "is not finite or beyond +-32768 and for a singular matrix; OverflowError when the "
        "result's size or offset would pass the int range; MemoryError when it cannot be "
        "allocated.");
    cls.def(
        "affine_fixed",
        [](const Mask& m, py::object matrix) {
            std::int32_t f[6];
            int k = 0;
            // In 16.16 fixed point 1.5 is passed as 98304 and -0.5 as -32768. A 3 x 3 matrix must
            // end in 65536 here, so one written for affine, ending in 1, is refused.
            for (const py::object& e : six(matrix, 65536))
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
        "1.0), each in the int32 range; 2 x 3 or 3 x 3 (last row (0, 0, 65536)) as for affine.");
}

} // namespace pelmap::python
