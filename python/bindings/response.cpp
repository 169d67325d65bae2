// Collision response and motion: contact, push-out, casts, moving with
// steps and the placement map (definitions in include/pelmap.h).
#include "binding.h"

#include <climits>
#include <string>

namespace pelmap::python {

namespace {

// A value that must be a C int (endpoints, positions, steps): ValueError
// outside, as the path or the position would change with any clamping.
int exact_int(py::handle o, const char* what)
{
    const long long v = int_arg(o);
    if (v < INT_MIN || v > INT_MAX)
        throw py::value_error(std::string(what) + " " + std::to_string(v) +
                              " is outside the C int range");
    return static_cast<int>(v);
}

// A distance or step limit: beyond INT_MAX it means what INT_MAX means (no
// answer lies farther), below INT_MIN what any negative limit means.
int limit_arg(py::handle o) { return clamped_offset(int_arg(o)); }

std::size_t walk_words(const pelmap_t* a, const pelmap_t* b)
{
    return words_of(a) / 4 + words_of(b);
}

} // namespace

void bind_response(py::module_& m, py::class_<Mask>& cls)
{
    m.attr("TOUCH_LEFT") = PELMAP_TOUCH_LEFT;
    m.attr("TOUCH_RIGHT") = PELMAP_TOUCH_RIGHT;
    m.attr("TOUCH_TOP") = PELMAP_TOUCH_TOP;
    m.attr("TOUCH_BOTTOM") = PELMAP_TOUCH_BOTTOM;
    m.attr("STUCK") = PELMAP_STUCK;

    cls.def(
        "contact",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset) -> py::object {
            const int x = clamped_offset(int_arg(xoffset)), y = clamped_offset(int_arg(yoffset));
            pelmap_contact_t c{};
            int hit;
            {
                gil_release_if unlocked(overlap_words(a.native(), b.native(), x, y) * 5);
                hit = pelmap_contact(a.native(), b.native(), x, y, &c);
            }
            if (!hit)
                return py::none();
            return py::make_tuple(c.count, py::make_tuple(c.x, c.y), py::make_tuple(c.nx, c.ny));
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "(count, (x, y), (nx, ny)) where b at (xoffset, yoffset) touches this mask, or None: "
        "the common pixels, their centroid, and the unit normal, the way b should move to "
        "leave ((0.0, 0.0) when no direction can be told).");
    cls.def(
        "push_out",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset,
           py::object max_distance) -> py::object {
            const int x = clamped_offset(int_arg(xoffset)), y = clamped_offset(int_arg(yoffset));
            const int r = limit_arg(max_distance);
            int dx = 0, dy = 0, found;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                found = pelmap_push_out(a.native(), b.native(), x, y, r, &dx, &dy);
            }
            if (!found)
                return py::none();
            return py::make_tuple(dx, dy);
        },
        py::arg("b"), py::arg("xoffset"), py::arg("yoffset"), py::arg("max_distance"),
        "The translation (dx, dy) of least dx**2 + dy**2 <= max_distance**2 that leaves b "
        "clear of this mask (ties: least dy, then least dx), or None.");
    cls.def(
        "push_out_along",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset, py::object dx,
           py::object dy, py::object max_steps) {
            const int x = exact_int(xoffset, "xoffset"), y = exact_int(yoffset, "yoffset");
            const int ux = exact_int(dx, "dx"), uy = exact_int(dy, "dy");
            const int n = limit_arg(max_steps);
            gil_release_if unlocked(walk_words(a.native(), b.native()));
            return pelmap_push_out_along(a.native(), b.native(), x, y, ux, uy, n);
        },
        py::arg("b"), py::arg("xoffset"), py::arg("yoffset"), py::arg("dx"), py::arg("dy"),
        py::arg("max_steps"),
        "The least k in 0 .. max_steps with b at (xoffset + k*dx, yoffset + k*dy) clear of "
        "this mask, or -1.");
    cls.def(
        "cast",
        [](const Mask& a, const Mask& b, py::object x0, py::object y0, py::object x1,
           py::object y1) -> py::object {
            const int sx = exact_int(x0, "x0"), sy = exact_int(y0, "y0");
            const int ex = exact_int(x1, "x1"), ey = exact_int(y1, "y1");
            int x = 0, y = 0, fx = 0, fy = 0;
            long long k;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                k = pelmap_cast(a.native(), b.native(), sx, sy, ex, ey, &x, &y, &fx, &fy);
            }
            if (k < 0)
                return py::none();
            py::object free = k > 0 ? py::object(py::make_tuple(fx, fy)) : py::object(py::none());
            return py::make_tuple(k, py::make_tuple(x, y), free);
        },
        py::arg("b"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "The first point of b's straight path from (x0, y0) to (x1, y1) where it overlaps this "
        "mask, as (step, (x, y), free), free being the point before it (None at step 0); None "
        "when b passes.  The points round half away from zero.");
    cls.def(
        "move",
        [](const Mask& a, const Mask& b, py::object x, py::object y, py::object dx, py::object dy,
           py::object step_up) {
            int px = exact_int(x, "x"), py_ = exact_int(y, "y");
            const int ux = exact_int(dx, "dx"), uy = exact_int(dy, "dy");
            const int up = limit_arg(step_up);
            int sides;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                sides = pelmap_move(a.native(), b.native(), &px, &py_, ux, uy, up);
            }
            return py::make_tuple(px, py_, sides);
        },
        py::arg("b"), py::arg("x"), py::arg("y"), py::arg("dx"), py::arg("dy"),
        py::arg("step_up") = 0,
        "Moves b from (x, y) by (dx, dy), horizontally first with steps up to step_up pixels "
        "high, then vertically; returns (x, y, sides), sides the TOUCH_ bits and STUCK.");
    cls.def(
        "placement_map",
        [](const Mask& a, const Mask& b) {
            const long long w = static_cast<long long>(a.width()) + b.width() - 1;
            if (w > INT_MAX)
                throw py::value_error("a placement map " + std::to_string(w) +
                                      " pixels wide is above " + std::to_string(INT_MAX));
            pelmap_t* r;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()) * 8);
                r = pelmap_placement_map(a.native(), b.native());
            }
            return adopt(r, "the placement map");
        },
        py::arg("b"),
        "A new (width + b.width - 1) x (height + b.height - 1) mask whose pixel (x, y) is set "
        "when b at (x - b.width + 1, y - b.height + 1) overlaps this mask.");
}

} // namespace pelmap::python
