// Outlines, simplified polygons and convex pieces, as lists of rings: each
// ring a Ring(hole, parent, vertices), vertices an (n, 2) int32 NumPy array
// of (x, y) pixel corners.
#include "binding.h"

#include <pybind11/numpy.h>

#include <memory>

namespace pelmap::python {

namespace {

// Exposes the library's tracing of a mask's boundary to Python in stages, each fed by the one
// before: the exact outline, its simplification, and a split into convex pieces. Each stage yields
// a polygon set held by a unique_ptr whose deleter hands it back to the library, so a throw at a
// later stage leaks nothing. The results are turned into Python lists while the polygon set is
// still alive.
struct polygons_deleter {
    void operator()(pelmap_polygons_t* p) const { pelmap_polygons_free(p); }
};
using polygons_ptr = std::unique_ptr<pelmap_polygons_t, polygons_deleter>;

// Borrows p; the caller keeps ownership and must hold it until this returns.
py::list rings(const pelmap_polygons_t* p)
{
    py::handle ring = result_type("Ring");
    py::list out(static_cast<std::size_t>(p->ring_count));
    for (int i = 0; i < p->ring_count; ++i) {
        // Ring i owns the vertices from ring_start[i] up to, not including, ring_start[i + 1], so
        // ring_start needs ring_count + 1 entries: starts 0, 4, 10 give a ring of four vertices
        // and one of six.
        py::array v = vertex_array(p->xy, p->ring_start[i], p->ring_start[i + 1]);
        out[static_cast<std::size_t>(i)] =
            named(ring, py::make_tuple(p->ring_kind[i] == PELMAP_RING_HOLE, p->ring_parent[i], v));
    }
    return out;
}

polygons_ptr outline_of(const Mask& m, int connectivity, const char* where)
{
    polygons_ptr p;
    {
        // Only the C call sits in this scope. The check after it can raise a Python exception,
        // which needs the GIL held again.
        gil_release_if unlocked(words_of(m.native()));
        p.reset(pelmap_outline(m.native(), connectivity));
    }
    made(p.get(), where);
    return p;
}

polygons_ptr simplified(const Mask& m, double epsilon, long long min_area, int connectivity,
                        const char* where)
{
    polygons_ptr e = outline_of(m, connectivity, where);
    // Builds a second polygon set beside e; e is freed on return, after the simplification has
    // read it.
    polygons_ptr s(pelmap_simplify(e.get(), epsilon, min_area));
    made(s.get(), where);
    return s;
}

} // namespace

void bind_outline(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "outline",
        [](const Mask& m, int connectivity) {
            // The temporary pointer lives to the end of the full expression, so rings() has read
            // the outline before it is freed.
            return rings(outline_of(m, connectivity, "Mask.outline").get());
        },
        py::arg("connectivity") = 8,
        "The exact outline of every component (connectivity 4 or 8), as a list of "
        "Ring(hole, parent, vertices), vertices an (n, 2) int32 array of (x, y): each component's "
        "outer ring (positive area, parent "
        "the hole it lies in or -1) followed by its holes (negative area, parent the outer "
        "ring's index); vertices are pixel corners where the outline turns.");
    // The yardstick of the outline's conversion: the C call alone, its
    // answer released unread (the vertex count returned).  Used by the
    // benchmark.
    cls.def(
        "_outline_unconverted",
        [](const Mask& m, int connectivity) {
            return outline_of(m, connectivity, "Mask.outline")->vertex_count;
        },
        py::arg("connectivity") = 8);
    cls.def(
        "polygons",
        [](const Mask& m, double epsilon, long long min_area, int connectivity) {
            return rings(simplified(m, epsilon, min_area, connectivity, "Mask.polygons").get());
        },
        py::arg("epsilon") = 1.5, py::arg("min_area") = 0, py::arg("connectivity") = 8,
        "The outline simplified within epsilon pixels, rings still simple, apart and nested "
        "as before; rings enclosing fewer than min_area pixels dropped with what lies in "
        "them.  Same ring format as outline().  ValueError for a negative or NaN epsilon.");
    cls.def(
        "convex_pieces",
        [](const Mask& m, double epsilon, int max_vertices, long long min_area,
           int connectivity) -> py::object {
            const char* where = "Mask.convex_pieces";
            polygons_ptr s = simplified(m, epsilon, min_area, connectivity, where);
            // made() hands back the pointer it checked, so a failed call raises before c takes
            // ownership.
            polygons_ptr c(made(pelmap_convex_pieces(s.get(), max_vertices), where));
            py::list out(static_cast<std::size_t>(c->ring_count));
            for (int i = 0; i < c->ring_count; ++i)
                out[static_cast<std::size_t>(i)] =
                    vertex_array(c->xy, c->ring_start[i], c->ring_start[i + 1]);
            return out;
        },
        py::arg("epsilon") = 1.5, py::arg("max_vertices") = 8, py::arg("min_area") = 0,
        py::arg("connectivity") = 8,
        "Strictly convex pieces (positive area, at most max_vertices each) tiling the "
        "polygons() of this mask exactly, as a list of (n, 2) int32 vertex arrays (rings touching "
        "at "
        "corners included).  ValueError for max_vertices below 3; MemoryError when memory runs "
        "out.");
}

} // namespace pelmap::python
