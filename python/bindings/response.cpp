// Collision response and motion: contact, push-out, casts, sweeps, moving with
// steps and the placement map (definitions in include/pelmap.h).
#include "binding.h"

namespace pelmap::python {

namespace {

// Answers how one mask meets, leaves or moves against another, each query as one library call. The
// arguments are turned into C values first, while the GIL is held, then the call runs in a scope
// that may release it, and the outcome becomes a Python object once the scope has closed. For the
// queries that may find nothing, a zero result turns into None or -1, while a failure raises
// through checked(). The function here gives the work estimate, in mask words, that decides on the
// release for all queries but contact.
std::size_t walk_words(const pelmap_t* a, const pelmap_t* b)
{
    return words_of(a) / 4 + words_of(b);
}

using walk_fn = int (*)(const pelmap_t*, const pelmap_t*, int, int, int, int, pelmap_hit_t*);

// A cast or a sweep (run), as a Hit or None.
py::object walk(walk_fn run, const char* where, const Mask& a, const Mask& b, py::object x0,
                py::object y0, py::object x1, py::object y1)
{
    // Converted before the scope below, because reading Python objects, which may run Python code
    // of their own, needs the GIL.
    const int sx = position_int(x0, "x0"), sy = position_int(y0, "y0");
    const int ex = position_int(x1, "x1"), ey = position_int(y1, "y1");
    pelmap_hit_t hit{};
    int found;
    {
        gil_release_if unlocked(walk_words(a.native(), b.native()));
        found = run(a.native(), b.native(), sx, sy, ex, ey, &hit);
    }
    // checked() comes before the test for zero, so an error raises and is not taken for a free
    // path.
    if (!checked(found, where))
        return py::none();
    return hit_result(hit);
}

} // namespace

void bind_response(py::module_& m, py::class_<Mask>& cls)
{
    // Callers test the sides of a Moved against these, so they come straight from the C constants
    // instead of being written out again.
    m.attr("TOUCH_LEFT") = PELMAP_TOUCH_LEFT;
    m.attr("TOUCH_RIGHT") = PELMAP_TOUCH_RIGHT;
    m.attr("TOUCH_TOP") = PELMAP_TOUCH_TOP;
    m.attr("TOUCH_BOTTOM") = PELMAP_TOUCH_BOTTOM;
    m.attr("TOUCH_STUCK") = PELMAP_TOUCH_STUCK;
    m.attr("STUCK") = PELMAP_TOUCH_STUCK; // its name before 1.0

    cls.def(
        "contact",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset) -> py::object {
            const int x = clamped_position(xoffset, "xoffset");
            const int y = clamped_position(yoffset, "yoffset");
            pelmap_contact_t c{};
            int hit;
            {
                // Weighted as five plain overlap queries.
                gil_release_if unlocked(overlap_words(a.native(), b.native(), x, y) * 5);
                hit = pelmap_contact(a.native(), b.native(), x, y, &c);
            }
            if (!checked(hit, "Mask.contact"))
                return py::none();
            return contact_result(c);
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "Contact(count, x, y, nx, ny) where b at (xoffset, yoffset) touches this mask, or None: "
        "the common pixels, their centroid, and the unit normal, the way b should move to "
        "leave ((0.0, 0.0) when no direction can be told).");
    cls.def(
        "push_out",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset,
           py::object max_distance) -> py::object {
            const int x = clamped_position(xoffset, "xoffset");
            const int y = clamped_position(yoffset, "yoffset"), r = clamped(max_distance);
            // A b that is already clear gives Translation(0, 0), which differs from None, the
            // answer when no shift within reach works. A max_distance of 5 admits (3, 4), as 9 +
            // 16 = 25.
            int dx = 0, dy = 0, found;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                found = pelmap_push_out(a.native(), b.native(), x, y, r, &dx, &dy);
            }
            if (!checked(found, "Mask.push_out"))
                return py::none();
            return translation_result(dx, dy);
        },
        py::arg("b"), py::arg("xoffset"), py::arg("yoffset"), py::arg("max_distance"),
        "The Translation(dx, dy) of least dx**2 + dy**2 <= max_distance**2 that leaves b "
        "clear of this mask (ties: least dy, then least dx), or None.  ValueError for a "
        "negative max_distance.");
    cls.def(
        "push_out_along",
        [](const Mask& a, const Mask& b, py::object xoffset, py::object yoffset, py::object dx,
           py::object dy, py::object max_steps) {
            const int x = position_int(xoffset, "xoffset"), y = position_int(yoffset, "yoffset");
            const int ux = position_int(dx, "dx"), uy = position_int(dy, "dy");
            const int n = clamped(max_steps);
            int steps = -1, found;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                found = pelmap_push_out_along(a.native(), b.native(), x, y, ux, uy, n, &steps);
            }
            // 0 is a real answer, b being clear where it stands, so a miss has to be -1. With
            // xoffset 10 and dx -3, an answer of 2 puts b at x = 4.
            return checked(found, "Mask.push_out_along") ? steps : -1;
        },
        py::arg("b"), py::arg("xoffset"), py::arg("yoffset"), py::arg("dx"), py::arg("dy"),
        py::arg("max_steps"),
        "The least k in 0 .. max_steps with b at (xoffset + k*dx, yoffset + k*dy) clear of "
        "this mask, or -1 when there is none.  ValueError for a negative max_steps.");
    // From (0, 0) to (4, 2), n is 4 and the points are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2): y
    // at k = 1 is 0.5, rounded away from zero to 1.
    cls.def(
        "cast",
        [](const Mask& a, const Mask& b, py::object x0, py::object y0, py::object x1,
           py::object y1) { return walk(pelmap_cast, "Mask.cast", a, b, x0, y0, x1, y1); },
        py::arg("b"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "The first point of b's straight path from (x0, y0) to (x1, y1) where it overlaps this "
        "mask, as Hit(body, step, x, y, has_free, free_x, free_y): body 0, the step k of the "
        "point (x, y) and the point before it (has_free False at step 0); None when b passes.  "
        "The points p_k = (x0 + round(k*dx/n), y0 + round(k*dy/n)), n = max(|dx|, |dy|), round "
        "half away from zero.");
    // On a path from (0, 0) to (4, 2) the sweep adds (1, 0) before (1, 1) and (3, 1) before (3,
    // 2), so the end is step 6 here and step 4 in a cast.
    cls.def(
        "sweep",
        [](const Mask& a, const Mask& b, py::object x0, py::object y0, py::object x1,
           py::object y1) { return walk(pelmap_sweep, "Mask.sweep", a, b, x0, y0, x1, y1); },
        py::arg("b"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "As cast, through positions one pixel apart in x or in y: the cast's points and, "
        "before each diagonal step, the corner nearer the exact segment (x first on a tie), "
        "so that b passes no wall its path touches.  step is |x - x0| + |y - y0|.");
    cls.def(
        "move",
        [](const Mask& a, const Mask& b, py::object x, py::object y, py::object dx, py::object dy,
           py::object step_up, py::object step_down) {
            // px and py_ go in as the start and come out as the final position, so they cannot be
            // const like the rest. The underscore keeps the name from hiding the py namespace.
            int px = position_int(x, "x"), py_ = position_int(y, "y");
            const int ux = position_int(dx, "dx"), uy = position_int(dy, "dy");
            const int up = clamped(step_up), down = clamped(step_down);
            int sides;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()));
                sides = pelmap_move(a.native(), b.native(), &px, &py_, ux, uy, up, down);
            }
            // sides can hold several TOUCH_ bits at once, so callers should test it with &, not
            // ==.
            return moved_result(px, py_, sides);
        },
        py::arg("b"), py::arg("x"), py::arg("y"), py::arg("dx"), py::arg("dy"),
        py::arg("step_up") = 0, py::arg("step_down") = 0,
        "Moves b from (x, y) by (dx, dy), horizontally first with steps up to step_up pixels "
        "high, then, when b started on the ground, down onto the ground by at most step_down "
        "pixels (reported as TOUCH_BOTTOM), then vertically; returns Moved(x, y, sides), sides "
        "the TOUCH_ bits (TOUCH_STUCK, with "
        "nothing moved, when b overlaps this mask at the start).");
    // For a 10 x 6 mask and a 4 x 3 b the map is 13 x 8, and its pixel (3, 2) stands for b at (0,
    // 0).
    cls.def(
        "placement_map",
        [](const Mask& a, const Mask& b) {
            pelmap_t* r;
            {
                gil_release_if unlocked(walk_words(a.native(), b.native()) * 8);
                r = pelmap_placement_map(a.native(), b.native());
            }
            return adopt(r, "Mask.placement_map");
        },
        py::arg("b"),
        "A new (width + b.width - 1) x (height + b.height - 1) mask whose pixel (x, y) is set "
        "when b at (x - b.width + 1, y - b.height + 1) overlaps this mask.  OverflowError when "
        "the width passes the int range.");
}

} // namespace pelmap::python
