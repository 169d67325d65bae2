// What every binding source shares: the bound type, the checks the C
// functions leave to their callers, and the rule for releasing the GIL.
//
// Adding an operation: write its lambda in the source named after its
// library family (bind_<family> below), check its arguments with the
// helpers here, and add its signature to src/pelmap/_pelmap.pyi.
#ifndef PELMAP_PYTHON_BINDING_H
#define PELMAP_PYTHON_BINDING_H

#include "pelmap.h"
#include "pelmap.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace pelmap::python {

namespace py = pybind11;

// Python's Mask is the C++ wrapper: it owns one pelmap_t for its whole life
// and never changes size, so the words stay where they are while an
// operation runs without the GIL.
//
// An instance made by Mask.__new__ without __init__ holds no mask: pybind11
// then makes its storage on first use with this class's operator new,
// zeroed, so the pointer is null, and every access below tells with a
// TypeError instead of following it.
class Mask : public pelmap::mask {
public:
    explicit Mask(pelmap_t* m) : pelmap::mask(m) {}

    pelmap_t* native() { return live(pelmap::mask::native()); }
    const pelmap_t* native() const { return live(pelmap::mask::native()); }
    // NULL for an instance without a mask; for the fast calls, which set
    // their own errors.
    const pelmap_t* native_or_null() const { return pelmap::mask::native(); }

    int width() const { return native()->w; }
    int height() const { return native()->h; }
    long long count() const { return pelmap_count(native()); }
    bool check() const { return pelmap_check(native()) != 0; }
    void clear() { pelmap_clear(native()); }
    void fill() { pelmap_fill(native()); }
    void invert() { pelmap_invert(native()); }

    static void* operator new(std::size_t n)
    {
        void* p = ::operator new(n);
        std::memset(p, 0, n);
        return p;
    }
    static void operator delete(void* p) { ::operator delete(p); }

private:
    static pelmap_t* live(const pelmap_t* m)
    {
        if (!m)
            throw py::type_error("this Mask was never initialised (Mask.__init__ not called)");
        return const_cast<pelmap_t*>(m);
    }
};

// pybind11 gives the methods of an instance made by T.__new__ without
// __init__ storage that holds no T.  A class whose caster is this one
// (PELMAP_PYTHON_INITIALISED_ONLY(T), ahead of its class_) refuses such an
// instance with TypeError before a method sees it.  (Mask does the same
// its own way, so that its fast calls can tell without an exception.)
template <class T> class initialised_caster : public py::detail::type_caster_base<T> {
public:
    bool load(py::handle src, bool convert)
    {
        if (!py::detail::type_caster_base<T>::load(src, convert))
            return false;
        if (py::isinstance<T>(src)) {
            auto* inst = reinterpret_cast<py::detail::instance*>(src.ptr());
            if (!inst->get_value_and_holder(py::detail::get_type_info(typeid(T)))
                     .holder_constructed())
                throw py::type_error(std::string("this ") + Py_TYPE(src.ptr())->tp_name +
                                     " was never initialised (__init__ not called)");
        }
        return true;
    }
};

// The number of words of m.
inline std::size_t words_of(const pelmap_t* m)
{
    return static_cast<std::size_t>((m->w - 1) / PELMAP_STRIPE_BITS + 1) *
           static_cast<std::size_t>(m->h);
}

// Operations that touch at least this many words run without the GIL; below
// it, releasing and taking it back would cost more than the work.
constexpr std::size_t gil_release_words = 4096;

// Releases the GIL for the rest of the scope when the work is large enough.
class gil_release_if {
public:
    explicit gil_release_if(std::size_t words)
    {
        if (words >= gil_release_words)
            release_.emplace();
    }

private:
    std::optional<py::gil_scoped_release> release_;
};

// A Python int (or object with __index__) of any size, clamped to the long
// long range, so that the checks below see sizes and pixels far outside as
// such and do not fail on conversion.
inline long long int_arg(py::handle o)
{
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow)
        return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

// A size given from Python, checked against what a mask accepts: a width
// from 1 and a height from 0, both in the int range.
inline int checked_width(long long w, const char* what = "width")
{
    if (w < 1)
        throw py::value_error(std::string(what) + " must be at least 1, not " + std::to_string(w));
    if (w > INT_MAX)
        throw py::value_error(std::string(what) + " " + std::to_string(w) + " is above " +
                              std::to_string(INT_MAX));
    return static_cast<int>(w);
}

inline int checked_height(long long h, const char* what = "height")
{
    if (h < 0)
        throw py::value_error(std::string(what) + " must not be negative, not " +
                              std::to_string(h));
    if (h > INT_MAX)
        throw py::value_error(std::string(what) + " " + std::to_string(h) + " is above " +
                              std::to_string(INT_MAX));
    return static_cast<int>(h);
}

// An offset from Python.  Masks are at most INT_MAX pixels in each
// direction, so any offset beyond the int range places b wholly outside a,
// exactly as the nearest int offset does: clamping keeps every answer.
inline int clamped_offset(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The overlap rectangle of b placed on a, in pixels (0 when they do not
// meet), computed without overflow for any offsets.
inline long long overlap_pixels(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    const long long x0 = std::max<long long>(0, xoffset);
    const long long x1 = std::min<long long>(a->w, static_cast<long long>(xoffset) + b->w);
    const long long y0 = std::max<long long>(0, yoffset);
    const long long y1 = std::min<long long>(a->h, static_cast<long long>(yoffset) + b->h);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (x1 - x0) * (y1 - y0);
}

// Words a two-mask operation walks at most: the overlap's rows times the
// stripes it covers in a, plus one for the straddle.
inline std::size_t overlap_words(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    const long long px = overlap_pixels(a, b, xoffset, yoffset);
    if (px == 0)
        return 0;
    const long long y0 = std::max<long long>(0, yoffset);
    const long long y1 = std::min<long long>(a->h, static_cast<long long>(yoffset) + b->h);
    const long long rows = y1 - y0;
    return static_cast<std::size_t>((px / rows) / PELMAP_STRIPE_BITS + 2) *
           static_cast<std::size_t>(rows);
}

// MemoryError, saying what could not be made.
[[noreturn]] inline void no_memory(const std::string& what)
{
    PyErr_SetString(PyExc_MemoryError, ("cannot allocate " + what).c_str());
    throw py::error_already_set();
}

// Takes ownership of a mask a C function made; MemoryError when it is NULL
// (every argument having been checked before, NULL means no memory).
inline Mask adopt(pelmap_t* m, const char* what = "the new mask")
{
    if (!m)
        no_memory(what);
    return Mask(m);
}

// A new clear w x h mask of checked sizes; MemoryError when it cannot be
// allocated.
inline Mask new_mask(int w, int h)
{
    pelmap_t* m = pelmap_create(w, h);
    if (!m)
        no_memory("a " + std::to_string(w) + " x " + std::to_string(h) + " mask");
    return Mask(m);
}

// ---- calls that skip pybind11's dispatcher ---------------------------------
//
// A query on two sprites is a few dozen nanoseconds of work, and pybind11's
// generic dispatcher (argument vectors on the heap, the overload loop)
// costs several times that.  The per-frame queries therefore take their
// arguments through CPython's fast-call convention directly; everything
// else is bound the ordinary way.

// The mask held by o, or NULL with TypeError set.
inline const Mask* mask_arg(PyObject* o, const char* fn)
{
    py::detail::make_caster<Mask> caster;
    if (caster.load(o, false) && caster.value) {
        const auto* m = static_cast<const Mask*>(caster.value);
        if (m->native_or_null())
            return m;
        PyErr_Format(PyExc_TypeError, "%s(): this Mask was never initialised", fn);
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "%s() takes a pelmap.Mask, not %.100s", fn, Py_TYPE(o)->tp_name);
    return nullptr;
}

// An offset from any Python int (or object with __index__), clamped to the
// int range (see clamped_offset); false with TypeError set.
inline bool offset_arg(PyObject* o, int& v)
{
    PyObject* index = PyLong_Check(o) ? (Py_INCREF(o), o) : PyNumber_Index(o);
    if (!index)
        return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow)
        v = overflow > 0 ? INT_MAX : INT_MIN;
    else if (value == -1 && PyErr_Occurred())
        return false;
    else
        v = clamped_offset(value);
    return true;
}

// Sorts fast-call arguments into given[0 .. count-1] by position and by
// keyword (names); false with TypeError set for too many, unknown, repeated
// or missing (the first `required`) arguments.
inline bool sort_args(const char* fn, const char* const* names, int count, int required,
                      PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** given)
{
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %d arguments (%zd given)", fn, count,
                     nargs);
        return false;
    }
    for (int i = 0; i < count; ++i)
        given[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        int slot = -1;
        for (int i = 0; i < count && slot < 0; ++i)
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0)
                slot = i;
        if (slot < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fn, key);
            return false;
        }
        if (given[slot]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fn,
                         names[slot]);
            return false;
        }
        given[slot] = args[nargs + k];
    }
    for (int i = 0; i < required; ++i)
        if (!given[i]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", fn, names[i]);
            return false;
        }
    return true;
}

// Two masks and an offset: self, then (b, xoffset=0, yoffset=0) given by
// position or by keyword.
struct placement {
    const pelmap_t* a;
    const pelmap_t* b;
    int x = 0;
    int y = 0;
};

inline bool placement_args(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, const char* fn, placement& p)
{
    static const char* const names[3] = {"b", "xoffset", "yoffset"};
    PyObject* given[3];
    if (!sort_args(fn, names, 3, 1, args, nargs, kwnames, given))
        return false;
    const Mask* a = mask_arg(self, fn);
    const Mask* b = a ? mask_arg(given[0], fn) : nullptr;
    if (!b)
        return false;
    p.a = a->native();
    p.b = b->native();
    return (!given[1] || offset_arg(given[1], p.x)) && (!given[2] || offset_arg(given[2], p.y));
}

// A pixel: self, then (x, y) and `extra` more optional arguments (in
// given), the pixel inside the mask; false with TypeError or IndexError set.
inline bool pixel_args(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       const char* fn, const char* const* names, int count, pelmap_t*& m, int& x,
                       int& y, PyObject** given)
{
    const Mask* mask =
        sort_args(fn, names, count, 2, args, nargs, kwnames, given) ? mask_arg(self, fn) : nullptr;
    if (!mask)
        return false;
    long long c[2];
    for (int i = 0; i < 2; ++i) {
        int overflow = 0;
        PyObject* index = PyNumber_Index(given[i]);
        if (!index)
            return false;
        c[i] = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow)
            c[i] = overflow > 0 ? LLONG_MAX : LLONG_MIN;
        else if (c[i] == -1 && PyErr_Occurred())
            return false;
    }
    m = const_cast<pelmap_t*>(mask->native());
    if (c[0] < 0 || c[1] < 0 || c[0] >= m->w || c[1] >= m->h) {
        PyErr_Format(PyExc_IndexError, "pixel (%S, %S) is outside the %d x %d mask", given[0],
                     given[1], m->w, m->h);
        return false;
    }
    x = static_cast<int>(c[0]);
    y = static_cast<int>(c[1]);
    return true;
}

// A C++ function as the entry of a PyMethodDef.
template <auto F> constexpr PyCFunction fast_call()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// A new Python Mask owning r, for a fast call to return; NULL with
// MemoryError set when r is NULL (or with the error of a failed conversion).
inline PyObject* mask_result(pelmap_t* r)
{
    if (!r)
        return PyErr_NoMemory();
    try {
        return py::cast(Mask(r), py::return_value_policy::move).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// Installs a fast-call method on the class.  def must outlive the module
// (a static).
inline void add_fast_method(py::class_<Mask>& cls, PyMethodDef* def)
{
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::object method = py::reinterpret_steal<py::object>(PyDescr_NewMethod(type, def));
    if (!method)
        throw py::error_already_set();
    cls.attr(def->ml_name) = method;
}

// The families, one source each (named as in lib/).
void bind_storage(py::module_& m, py::class_<Mask>& cls);
void bind_overlap(py::module_& m, py::class_<Mask>& cls);
void bind_draw(py::module_& m, py::class_<Mask>& cls);
void bind_measure(py::module_& m, py::class_<Mask>& cls);
void bind_transform(py::module_& m, py::class_<Mask>& cls);
void bind_image(py::module_& m, py::class_<Mask>& cls);
void bind_pbm(py::module_& m, py::class_<Mask>& cls);
void bind_response(py::module_& m, py::class_<Mask>& cls);
void bind_rotate(py::module_& m, py::class_<Mask>& cls);
void bind_world(py::module_& m);
// Shape analysis.
void bind_components(py::module_& m, py::class_<Mask>& cls);
void bind_morphology(py::module_& m, py::class_<Mask>& cls);
void bind_moments(py::module_& m, py::class_<Mask>& cls);
void bind_hull(py::module_& m, py::class_<Mask>& cls);
void bind_outline(py::module_& m, py::class_<Mask>& cls);

} // namespace pelmap::python

// Binds T's caster to initialised_caster; at namespace scope, after T and
// before its class_.
#define PELMAP_PYTHON_INITIALISED_ONLY(T)                                                          \
  namespace pybind11::detail {                                                                     \
  template <> class type_caster<T> : public pelmap::python::initialised_caster<T> {                \
  };                                                                                               \
  }

#endif
