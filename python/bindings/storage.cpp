// Storage: making masks, their size, single pixels, whole-mask writes,
// copies, comparison, text and pickling.
#include "binding.h"

#include <cstring>
#include <string>

namespace pelmap::python {

namespace {

// The picture pelmap_print writes: a line per row, "O" for a set pixel and
// a space for a clear one, ended by "|".
std::string picture(const Mask& m)
{
    const pelmap_t* p = m.native();
    std::string s;
    s.reserve((static_cast<std::size_t>(p->w) + 2) * static_cast<std::size_t>(p->h));
    for (int y = 0; y < p->h; ++y) {
        for (int x = 0; x < p->w; ++x)
            s += pelmap_getbit(p, x, y) ? 'O' : ' ';
        s += "|\n";
    }
    return s;
}

Mask copy_of(const Mask& m)
{
    pelmap_t* r;
    {
        gil_release_if unlocked(words_of(m.native()));
        r = pelmap_copy(m.native());
    }
    return adopt(r, "Mask.copy");
}

bool same(const Mask& a, const Mask& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    // The tail bits are zero in both, so the words tell.
    gil_release_if unlocked(words_of(a.native()));
    return std::memcmp(a.native()->bits, b.native()->bits,
                       words_of(a.native()) * sizeof(std::uint32_t)) == 0;
}

// Pickling: Mask(w, h) made anew, then its words set from little-endian
// bytes by __setstate__, which checks them (any protocol; a pickle can
// carry anything).
py::bytes words_of_mask(const Mask& m)
{
    const pelmap_t* p = m.native();
    const std::size_t n = words_of(p);
    std::string bytes(n * 4, '\0');
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<char>((p->bits[i] >> (8 * k)) & 0xffu);
    return py::bytes(bytes);
}

void set_words(Mask& m, const py::bytes& words)
{
    pelmap_t* p = m.native();
    const std::string bytes = words;
    const std::size_t n = words_of(p);
    if (bytes.size() != n * 4)
        throw py::value_error("a pickled " + std::to_string(p->w) + " x " + std::to_string(p->h) +
                              " Mask has " + std::to_string(n * 4) + " bytes of words, not " +
                              std::to_string(bytes.size()));
    const std::uint32_t outside = ~(p->w % 32 ? (std::uint32_t{1} << (p->w % 32)) - 1 : ~0u);
    const std::size_t last = n - static_cast<std::size_t>(p->h);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k]))
                 << (8 * k);
        if (i >= last && (v & outside))
            throw py::value_error("a pickled Mask has pixels set beyond its width");
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k]))
                 << (8 * k);
        p->bits[i] = v;
    }
}

PyObject* setstate(PyObject* self, PyObject* words)
{
    try {
        set_words(py::handle(self).cast<Mask&>(), py::reinterpret_borrow<py::bytes>(words));
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (py::cast_error&) {
        PyErr_SetString(PyExc_TypeError, "__setstate__ takes bytes, on a pelmap.Mask");
        return nullptr;
    } catch (py::builtin_exception& e) {
        e.set_error();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef setstate_def = {
    "__setstate__", fast_call<setstate>(), METH_O,
    "__setstate__($self, words, /)\n--\n\n"
    "Sets the pixels from pickled words; ValueError when they do not fit the mask."};

// Single pixels, often called in loops: fast calls (see binding.h).
PyObject* getbit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const char* const names[] = {"x", "y"};
    PyObject* given[2];
    pelmap_t* m;
    int x, y;
    if (!pixel_args(self, args, nargs, kwnames, "getbit", names, 2, m, x, y, given))
        return nullptr;
    return PyBool_FromLong(pelmap_getbit(m, x, y));
}

PyObject* setbit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const char* const names[] = {"x", "y", "value"};
    PyObject* given[3];
    pelmap_t* m;
    int x, y;
    if (!pixel_args(self, args, nargs, kwnames, "setbit", names, 3, m, x, y, given))
        return nullptr;
    const int value = given[2] ? PyObject_IsTrue(given[2]) : 1;
    if (value < 0)
        return nullptr;
    if (value)
        pelmap_setbit(m, x, y);
    else
        pelmap_clearbit(m, x, y);
    Py_RETURN_NONE;
}

PyObject* clearbit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const char* const names[] = {"x", "y"};
    PyObject* given[2];
    pelmap_t* m;
    int x, y;
    if (!pixel_args(self, args, nargs, kwnames, "clearbit", names, 2, m, x, y, given))
        return nullptr;
    pelmap_clearbit(m, x, y);
    Py_RETURN_NONE;
}

PyMethodDef pixels[] = {
    {"getbit", fast_call<getbit>(), METH_FASTCALL | METH_KEYWORDS,
     "getbit($self, x, y)\n--\n\n"
     "True if pixel (x, y) is set.  IndexError when it lies outside the mask."},
    {"setbit", fast_call<setbit>(), METH_FASTCALL | METH_KEYWORDS,
     "setbit($self, x, y, value=True)\n--\n\n"
     "Sets pixel (x, y), or clears it when value is false.  IndexError when it lies outside "
     "the mask."},
    {"clearbit", fast_call<clearbit>(), METH_FASTCALL | METH_KEYWORDS,
     "clearbit($self, x, y)\n--\n\n"
     "Clears pixel (x, y).  IndexError when it lies outside the mask."},
};

} // namespace

void bind_storage(py::module_&, py::class_<Mask>& cls)
{
    cls.def(py::init([](py::object w, py::object h) {
                const int width = c_int(w, "width"), height = c_int(h, "height");
                return new_mask(width, height);
            }),
            py::arg("width"), py::arg("height"),
            "A width x height mask with every pixel clear.  ValueError when width < 1 or "
            "height < 0 (or either is outside the int range), MemoryError when it cannot be "
            "allocated.");

    cls.def_property_readonly("width", &Mask::width, "Width in pixels, at least 1.");
    cls.def_property_readonly("height", &Mask::height, "Height in pixels, at least 0.");
    cls.def_property_readonly(
        "size", [](const Mask& m) { return py::make_tuple(m.width(), m.height()); },
        "(width, height).");

    for (PyMethodDef& def : pixels)
        add_fast_method(cls, &def);

    cls.def(
        "clear",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            pelmap_clear(m.native());
        },
        "Clears every pixel.");
    cls.def(
        "fill",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            pelmap_fill(m.native());
        },
        "Sets every pixel.");
    cls.def(
        "invert",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            pelmap_invert(m.native());
        },
        "Flips every pixel in place.");
    cls.def(
        "check", [](const Mask& m) { return pelmap_check(m.native()) != 0; },
        "True when no bit is set beyond the width (always, for masks made from Python).");

    cls.def(
        "print",
        [](const Mask& m, py::object file) {
            py::print(picture(m), py::arg("end") = "", py::arg("file") = file);
        },
        py::arg("file") = py::none(),
        "Writes a picture of the mask to file (sys.stdout by default): a line per row, \"O\" "
        "for a set pixel and a space for a clear one, ended by \"|\".");
    cls.def("__str__", &picture, "The picture print() writes.");
    cls.def("__repr__", [](const Mask& m) {
        return "<pelmap.Mask " + std::to_string(m.width()) + " x " + std::to_string(m.height()) +
               ", " + std::to_string(m.count()) + " pixels set>";
    });

    cls.def("copy", &copy_of, "A new mask with the same size and pixels.");
    cls.def("__copy__", &copy_of);
    cls.def(
        "__deepcopy__", [](const Mask& m, py::object) { return copy_of(m); }, py::arg("memo"));
    cls.def("__eq__", &same, py::is_operator(),
            "Masks are equal when they have the same size and the same pixels set.");
    cls.def(
        "__ne__", [](const Mask& a, const Mask& b) { return !same(a, b); }, py::is_operator());
    cls.attr("__hash__") = py::none();
    cls.def("__reduce__", [](py::object self) {
        const Mask& m = self.cast<const Mask&>();
        return py::make_tuple(self.get_type(), py::make_tuple(m.width(), m.height()),
                              words_of_mask(m));
    });
    // pybind11 takes a method of this name for a constructor; a plain one
    // goes in directly.
    add_fast_method(cls, &setstate_def);
}

} // namespace pelmap::python
