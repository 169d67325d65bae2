// Compositing: b drawn into or erased out of this mask, in place.
#include "binding.h"

namespace pelmap::python {

namespace {

// Drawing and erasing, often once per sprite and frame: fast calls (see
// binding.h).  The C functions take distinct masks; drawing a mask into
// itself goes through a copy of it.
template <void (*Op)(pelmap_t*, const pelmap_t*, int, int)>
PyObject* composite(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    const char* fn)
{
    placement p;
    if (!placement_args(self, args, nargs, kwnames, fn, p))
        return nullptr;
    auto* a = const_cast<pelmap_t*>(p.a);
    pelmap_t* copy = nullptr;
    if (p.a == p.b) {
        copy = pelmap_copy(p.b);
        if (!copy) {
            set_exception(pelmap_last_error(), std::string("Mask.") + fn);
            return nullptr;
        }
        p.b = copy;
    }
    {
        gil_release_if unlocked(overlap_words(a, p.b, p.x, p.y));
        Op(a, p.b, p.x, p.y);
    }
    pelmap_free(copy);
    Py_RETURN_NONE;
}

PyObject* draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return composite<pelmap_draw>(self, args, nargs, kwnames, "draw");
}

PyObject* erase(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    return composite<pelmap_erase>(self, args, nargs, kwnames, "erase");
}

PyMethodDef writes[] = {
    {"draw", fast_call<draw>(), METH_FASTCALL | METH_KEYWORDS,
     "draw($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "Sets every pixel under a set pixel of b placed at (xoffset, yoffset); pixels of b "
     "outside this mask are dropped."},
    {"erase", fast_call<erase>(), METH_FASTCALL | METH_KEYWORDS,
     "erase($self, b, xoffset=0, yoffset=0)\n--\n\n"
     "Clears every pixel under a set pixel of b placed at (xoffset, yoffset)."},
};

} // namespace

void bind_draw(py::module_&, py::class_<Mask>& cls)
{
    for (PyMethodDef& def : writes)
        add_fast_method(cls, &def);
}

} // namespace pelmap::python
