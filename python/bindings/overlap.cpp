// Overlap queries: b placed on this mask at (xoffset, yoffset).
#include "binding.h"

namespace pelmap::python {

namespace {

// The three queries, called once or more per sprite pair and frame: fast
// calls (see binding.h).  The area is the 64-bit count, exact for masks of
// any size.
PyObject* overlap_area(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    // placement_args fills p with both masks and the offset, or returns false; nullptr then goes
    // back to the interpreter, which takes it to mean that an exception is set.
    placement p;
    if (!placement_args(self, args, nargs, kwnames, "overlap_area", p))
        return nullptr;
    long long n;
    {
        gil_release_if unlocked(overlap_words(p.a, p.b, p.x, p.y));
        n = pelmap_overlap_area64(p.a, p.b, p.x, p.y);
    }
    return PyLong_FromLongLong(n);
}

PyObject* overlap(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    placement p;
    if (!placement_args(self, args, nargs, kwnames, "overlap", p))
        return nullptr;
    int hit;
    {
        gil_release_if unlocked(overlap_words(p.a, p.b, p.x, p.y));
        hit = pelmap_overlap(p.a, p.b, p.x, p.y);
    }
    // Any nonzero hit becomes True.
    return PyBool_FromLong(hit);
}

PyObject* overlap_pos(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    placement p;
    if (!placement_args(self, args, nargs, kwnames, "overlap_pos", p))
        return nullptr;
    // x and y count only when hit is nonzero; a miss is None because (0, 0) is itself a valid
    // pixel.
    int x = 0, y = 0, hit;
    {
        gil_release_if unlocked(overlap_words(p.a, p.b, p.x, p.y));
        hit = pelmap_overlap_pos(p.a, p.b, p.x, p.y, &x, &y);
    }
    if (!hit)
        Py_RETURN_NONE;
    return Py_BuildValue("(ii)", x, y);
}

PyObject* overlap_mask(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    placement p;
    if (!placement_args(self, args, nargs, kwnames, "overlap_mask", p))
        return nullptr;
    pelmap_t* r;
    {
        // Weighed by this mask's own words, not by the overlap as in the other queries: the result
        // has this mask's full size wherever b lies.
        gil_release_if unlocked(words_of(p.a));
        r = pelmap_overlap_mask(p.a, p.b, p.x, p.y);
    }
    return mask_result(r, "Mask.overlap_mask");
}

// Entries are handed out by address in bind_overlap, so the table has static storage and must not
// become a local. The text up to the -- line is the signature that CPython splits off for inspect
// and help(); changing that layout loses it.
PyMethodDef queries[] = {
    {"overlap_area", fast_call<overlap_area>(), METH_FASTCALL | METH_KEYWORDS,
     "overlap_area($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "The number of pixels set in both masks with b's (0, 0) on (xoffset, yoffset)."},
    {"overlap", fast_call<overlap>(), METH_FASTCALL | METH_KEYWORDS,
     "overlap($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "True when some pixel is set in both masks with b's (0, 0) on (xoffset, yoffset)."},
    {"overlap_pos", fast_call<overlap_pos>(), METH_FASTCALL | METH_KEYWORDS,
     "overlap_pos($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "The first pixel set in both masks, as (x, y) in this mask's coordinates, or None.  "
     "\"First\" orders pixels by column segment (the overlap's columns cut at every stripe "
     "boundary of both masks), then row, then column."},
    {"overlap_mask", fast_call<overlap_mask>(), METH_FASTCALL | METH_KEYWORDS,
     "overlap_mask($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "A new mask of this mask's size holding exactly the pixels set in both."},
};

// One mask against many offsets: the loop over them here, in C++, the GIL
// released when the work is large.  R is the answer's element type.
template <class R, class F>
py::array_t<R> many(const Mask& a, const Mask& b, py::handle xs, py::handle ys, F&& query)
{
    // Both inputs come back broadcast to one shape, so one index serves both: shapes (3, 1) and
    // (4,) give (3, 4) and n = 12. x and y point into at, which has to outlive the loop.
    const positions at = position_arrays({{xs, "xoffsets"}, {ys, "yoffsets"}});
    const int* x = at.values[0].data();
    const int* y = at.values[1].data();
    const std::size_t n = at.values[0].size();
    // Allocated before the GIL is released, since creating an array needs it; the loop then works
    // on raw pointers.
    py::array_t<R> out(at.shape);
    R* r = out.mutable_data();
    const pelmap_t* pa = a.native();
    const pelmap_t* pb = b.native();
    {
        // The 4 charges each offset a fixed cost besides b's words, so many offsets with a tiny b
        // still count as large work: 1000 offsets with a b of 12 words weigh 16000. No offsets
        // weigh 0 and give an empty array.
        gil_release_if unlocked(n * (words_of(pb) + 4));
        for (std::size_t i = 0; i < n; ++i)
            r[i] = static_cast<R>(query(pa, pb, x[i], y[i]));
    }
    return out;
}

} // namespace

void bind_overlap(py::module_&, py::class_<Mask>& cls)
{
    // By reference, because &def must be the address of the table entry and not of a loop copy.
    for (PyMethodDef& def : queries)
        add_fast_method(cls, &def);
    cls.def(
        "overlap_area_many",
        [](const Mask& a, const Mask& b, py::handle xoffsets, py::handle yoffsets) {
            return many<std::int64_t>(a, b, xoffsets, yoffsets, pelmap_overlap_area64);
        },
        py::arg("b"), py::arg("xoffsets"), py::arg("yoffsets"),
        "overlap_area of b at every offset: xoffsets and yoffsets are arrays (or anything "
        "numpy.asarray takes, broadcast together; floats floored as every offset is), the "
        "answer an int64 array of their shape.  One call for a whole volley of sprites.");
    cls.def(
        "overlap_many",
        [](const Mask& a, const Mask& b, py::handle xoffsets, py::handle yoffsets) {
            return many<bool>(a, b, xoffsets, yoffsets, pelmap_overlap);
        },
        py::arg("b"), py::arg("xoffsets"), py::arg("yoffsets"),
        "overlap of b at every offset, as overlap_area_many gives areas: a bool array of the "
        "offsets' shape.");
}

} // namespace pelmap::python
