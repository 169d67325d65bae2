// Overlap queries: b placed on this mask at (xoffset, yoffset).
#include "binding.h"

namespace pelmap::python {

namespace {

// The three queries, called once or more per sprite pair and frame: fast
// calls (see binding.h).  The area is the 64-bit count, exact for masks of
// any size.
PyObject* overlap_area(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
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
    return PyBool_FromLong(hit);
}

PyObject* overlap_pos(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    placement p;
    if (!placement_args(self, args, nargs, kwnames, "overlap_pos", p))
        return nullptr;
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
        gil_release_if unlocked(words_of(p.a));
        r = pelmap_overlap_mask(p.a, p.b, p.x, p.y);
    }
    return mask_result(r, "Mask.overlap_mask");
}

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

} // namespace

void bind_overlap(py::module_&, py::class_<Mask>& cls)
{
    for (PyMethodDef& def : queries)
        add_fast_method(cls, &def);
}

} // namespace pelmap::python
