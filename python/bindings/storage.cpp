// Storage: making masks, their size, single pixels, whole-mask writes,
// copies, comparison, text and pickling.
#include "binding.h"

#include <algorithm>
#include <cstdint>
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
    // Each row takes w pixels plus the two characters "|\n", so the size is exact: a 3 x 2 mask
    // needs (3 + 2) * 2 = 10. A mask of height 0 gives an empty string.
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
    // Declared outside the block so that unlocked is destroyed before adopt runs; only the C copy
    // happens while it is in force.
    pelmap_t* r;
    {
        gil_release_if unlocked(words_of(m.native()));
        r = pelmap_copy(m.native());
    }
    return adopt(r, "Mask.copy");
}

// A copy of self of self's own class, without running its __init__, with
// a copy of its attributes (deep when memo is given, as copy.deepcopy
// asks).
py::object copy_instance(py::handle self, py::handle memo = py::handle())
{
    // The pixels go through copy_of, and the class is read from self, so a copy of a subclass'
    // instance is of that subclass too.
    py::object r = instance_of(py::type::handle_of(self), copy_of(self.cast<const Mask&>()));
    if (!py::hasattr(self, "__dict__"))
        return r;
    py::object attrs = self.attr("__dict__");
    if (memo) {
        // The entry goes in before the attributes are copied, under id(self), where copy.deepcopy
        // looks. An attribute that leads back to self then finds r; without the entry the copying
        // would start on self again and never end.
        memo[py::int_(reinterpret_cast<std::uintptr_t>(self.ptr()))] = r;
        attrs = py::module_::import("copy").attr("deepcopy")(attrs, memo);
    }
    // In the shallow case attrs is still self's own dict. Updating r's dict from it copies the
    // references, so attributes added to one mask later do not show up on the other.
    r.attr("__dict__").attr("update")(attrs);
    return r;
}

bool same(const Mask& a, const Mask& b)
{
    // This has to come before the memcmp: equal sizes mean equal word counts, which is what lets
    // the count taken from a serve for b as well.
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
    // Four bytes a word, lowest byte first whatever the host's byte order: a word of 0x00000105 is
    // written as 05 01 00 00. set_words reads the same layout back.
    std::string bytes(n * 4, '\0');
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<char>((p->bits[i] >> (8 * k)) & 0xffu);
    return py::bytes(bytes);
}

// Works in two passes, the first only checking and the second only writing, so that refused bytes
// leave the mask's pixels as they were. The mask must already have its final size, since the
// expected length and the tail bits are worked out from it.
void set_words(Mask& m, const py::bytes& words)
{
    pelmap_t* p = m.native();
    const std::string bytes = words;
    const std::size_t n = words_of(p);
    if (bytes.size() != n * 4)
        throw py::value_error("a pickled " + std::to_string(p->w) + " x " + std::to_string(p->h) +
                              " Mask has " + std::to_string(n * 4) + " bytes of words, not " +
                              std::to_string(bytes.size()));
    // The bits of a row's last word that lie beyond the width. For w = 40, 40 % 32 is 8 and the
    // used part is 0xff, so outside is 0xffffff00. A multiple of 32 needs its own branch: (1 << 0)
    // - 1 would be 0 and every pixel of the last word would count as outside.
    const std::uint32_t outside = ~(p->w % 32 ? (std::uint32_t{1} << (p->w % 32)) - 1 : ~0u);
    // Words are stored in columns of h, one word for each row, so the last h words hold the right
    // edge. With w = 40 and h = 3 there are 6 words, last is 3, and only words 3 to 5 can have
    // bits beyond the width.
    const std::size_t last = n - static_cast<std::size_t>(p->h);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        // The step through unsigned char matters where char is signed: a byte of 0x80 would
        // otherwise widen to 0xffffff80 and set bits that belong to the higher bytes.
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k]))
                 << (8 * k);
        // Equality and the truth test work on whole words and count on zero tail bits, so one
        // stray bit here would make equal-looking masks differ and an empty one true.
        if (i >= last && (v & outside))
            throw py::value_error("a pickled Mask has pixels set beyond its width");
    }
    // Reached only when every word has passed, and nothing below throws, so the mask gets all of
    // the words or none.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k]))
                 << (8 * k);
        p->bits[i] = v;
    }
}

// The state of a pickle: the attributes of a subclass' instance (a dict),
// or the words of an older pickle (bytes), which made the mask with
// Mask(w, h) first.
PyObject* setstate(PyObject* self, PyObject* state)
{
    // CPython calls this as a plain C function, through which no C++ exception may pass, so
    // everything that can throw runs inside guarded.
    return guarded([&]() -> PyObject* {
        bool not_mask;
        // Asked before the mask is used, since an instance can exist without one, for example when
        // it was made by __new__ alone.
        if (!mask_in(self, not_mask))
            throw py::type_error("__setstate__: this Mask was never initialised");
        if (PyDict_Check(state)) {
            if (!py::hasattr(self, "__dict__"))
                throw py::type_error("a pelmap.Mask has no attributes to set");
            // A merge, not a replacement: attributes already on the instance and not named in
            // state stay.
            py::handle(self).attr("__dict__").attr("update")(py::handle(state));
        } else if (PyBytes_Check(state)) {
            set_words(py::handle(self).cast<Mask&>(), py::reinterpret_borrow<py::bytes>(state));
        } else {
            throw py::type_error("__setstate__ takes a dict (or the bytes of an older pickle)");
        }
        Py_RETURN_NONE;
    });
}

PyMethodDef setstate_def = {
    "__setstate__", fast_call<setstate>(), METH_O,
    "__setstate__($self, state, /)\n--\n\n"
    "Sets the attributes of an unpickled instance (a dict); the bytes of an older pickle set "
    "the pixels, ValueError when they do not fit the mask."};

// Making a mask: once per instance.
PyObject* init(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const char* const names[] = {"width", "height"};
    PyObject* given[2];
    if (!sort_args("Mask.__init__", names, 2, 2, args, nargs, kwnames, given))
        return nullptr;
    return guarded([&]() -> PyObject* {
        const int width = c_int(given[0], "width"), height = c_int(given[1], "height");
        // new_mask runs before emplace is entered, so a refused size or a failed allocation leaves
        // self as it was.
        emplace(self, new_mask(width, height));
        Py_RETURN_NONE;
    });
}

// CPython reads the first line of the text, up to "--", as the signature that inspect and help
// show; the rest is the docstring. The other method tables here follow the same form.
PyMethodDef init_def = {
    "__init__", fast_call<init>(), METH_FASTCALL | METH_KEYWORDS,
    "__init__($self, width, height)\n--\n\n"
    "A width x height mask with every pixel clear.  ValueError when width < 1 or height < 0 "
    "(or either is outside the int range), MemoryError when it cannot be allocated.  A mask is "
    "made once: __init__ on a mask already made is a TypeError (its size is fixed for life)."};

// Pickles: the class, the size and the words, rebuilt by pelmap._restore
// (a Python function, so that pickle can name it; it calls this) without
// the class' __init__ (a subclass' may take other arguments), then the
// instance's attributes, if it has any, through __setstate__.
py::object restore(py::handle cls, py::handle w, py::handle h, const py::bytes& words)
{
    // cls comes out of the pickle and can be any object. PyType_Check has to be first, because the
    // cast to PyTypeObject* is valid only for a type.
    if (!PyType_Check(cls.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()), mask_type()))
        throw py::type_error("_restore makes a pelmap.Mask or a subclass of it");
    py::object r = instance_of(cls, new_mask(c_int(w, "width"), c_int(h, "height")));
    // The size and the words come separately from the pickle, so they may disagree; set_words then
    // throws, r is dropped and the caller gets no half-filled mask.
    set_words(r.cast<Mask&>(), words);
    return r;
}

py::tuple reduce(py::handle self)
{
    const Mask& m = self.cast<const Mask&>();
    // With None as the state pickle does not call __setstate__ at all. That is the case for a
    // plain Mask, which has no __dict__, and for a subclass' instance whose dict is empty.
    py::object state = py::none();
    if (py::hasattr(self, "__dict__") && py::len(self.attr("__dict__")))
        state = self.attr("__dict__");
    return py::make_tuple(
        py::module_::import("pelmap").attr("_restore"),
        py::make_tuple(py::type::handle_of(self), m.width(), m.height(), words_of_mask(m)), state);
}

// Single pixels, often called in loops: fast calls (see binding.h).
PyObject* getbit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
{
    static const char* const names[] = {"x", "y"};
    PyObject* given[2];
    pelmap_t* m;
    int x, y;
    // On false the Python error is already set, as returning nullptr requires. An outside pixel
    // ends here and does not reach the C call.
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
    // given[2] is null when value was left out, which means set. PyObject_IsTrue runs the object's
    // own __bool__ and answers -1 when that raises, hence the test for a negative value before any
    // pixel is touched.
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

void bind_storage(py::module_& m, py::class_<Mask>& cls)
{
    add_fast_method(cls, &init_def);

    cls.def_property_readonly("width", &Mask::width, "Width in pixels, at least 1.");
    cls.def_property_readonly("height", &Mask::height, "Height in pixels, at least 0.");
    // The order is the reverse of the constructor's: Mask(40, 3).shape is (3, 40).
    cls.def_property_readonly(
        "shape", [](const Mask& m) { return py::make_tuple(m.height(), m.width()); },
        "(height, width), as NumPy gives the shape of the mask's array.");
    cls.def(
        "__bool__",
        [](const Mask& m) {
            const pelmap_t* p = m.native();
            const std::size_t n = words_of(p);
            // The scan reads only the C words and touches no Python object, so it can run without
            // the GIL. It stops at the first word that is not zero, and with no words, at height
            // 0, the answer is False.
            gil_release_if unlocked(n);
            // The tail bits are zero, so any word tells.
            return std::any_of(p->bits, p->bits + n, [](std::uint32_t w) { return w != 0; });
        },
        "True when some pixel is set: `if a.overlap_mask(b):` asks whether they overlap.");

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
            // end is empty because the picture already ends each row with a newline. A file of
            // None makes Python's print use sys.stdout.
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

    // Takes the handle, not a const Mask&, because copy_instance needs the Python object's class
    // and attributes, which the C++ Mask does not have.
    cls.def(
        "copy", [](py::handle self) { return copy_instance(self); },
        "A new mask with the same size and pixels, of this mask's class, with a shallow copy of "
        "its attributes (__init__ is not run).");
    cls.def(
        "__copy__", [](py::handle self) { return copy_instance(self); }, "The same as copy().");
    cls.def(
        "__deepcopy__", [](py::handle self, py::dict memo) { return copy_instance(self, memo); },
        py::arg("memo"), "A copy as copy() makes, with the attributes deep-copied.");
    // With is_operator pybind11 answers NotImplemented for an operand that is not a Mask, so
    // comparing a mask with 3 gives False where it would otherwise raise TypeError.
    cls.def("__eq__", &same, py::is_operator(),
            "Masks are equal when they have the same size and the same pixels set.");
    cls.def(
        "__ne__", [](const Mask& a, const Mask& b) { return !same(a, b); }, py::is_operator());
    // Equality goes by pixels, which can change, so a hash could not stay in step with it. None
    // makes masks unhashable: they cannot be set members or dict keys.
    cls.attr("__hash__") = py::none();
    // The protocol is ignored; every one gets the same tuple from reduce.
    cls.def(
        "__reduce_ex__", [](py::handle self, py::handle) { return reduce(self); },
        py::arg("protocol"),
        "For pickle and copy: the class, size and pixels, and the attributes of a subclass' "
        "instance; unpickling keeps the class and does not run its __init__.");
    cls.def(
        "__reduce__", [](py::handle self) { return reduce(self); }, "As __reduce_ex__.");
    m.def("_restore", &restore, py::arg("cls"), py::arg("width"), py::arg("height"),
          py::arg("words"), "Rebuilds a pickled Mask (see Mask.__reduce_ex__).");
    // pybind11 takes a method of this name for a constructor; a plain one
    // goes in directly.
    add_fast_method(cls, &setstate_def);
}

} // namespace pelmap::python
