// What every binding source shares: the bound type, the one mapping of the
// library's failures to Python exceptions, the conversions of Python
// arguments to C, and the rule for releasing the GIL.
//
// The bindings are thin: each passes its arguments to the C function as
// they come (after converting them to C types) and lets the C function
// refuse what it refuses; the failure it returns, or leaves in
// pelmap_last_error(), becomes a Python exception here, in one place.
//
// Adding an operation: write its lambda in the source named after its
// library family (bind_<family> below), convert its arguments with the
// helpers here (positions and offsets by the one rule of position_value),
// pass every failure to raise_error (or checked, or adopt), give an answer
// with fields as a named result (hit_result, ...; vertices as
// vertex_array), and add its signature to src/pelmap/_pelmap.pyi.
#ifndef PELMAP_PYTHON_BINDING_H
#define PELMAP_PYTHON_BINDING_H

#include "pelmap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelmap::python {

namespace py = pybind11;

// ---- failures ----------------------------------------------------------------

// Sets the Python exception for a PELMAP_ERROR_* code: ValueError for
// PELMAP_ERROR_ARGUMENT and PELMAP_ERROR_FORMAT, MemoryError for
// PELMAP_ERROR_MEMORY, OverflowError for PELMAP_ERROR_RANGE, OSError for
// PELMAP_ERROR_IO (RuntimeError for any other value).  The message is
// "where: <pelmap_error_text(code)>", followed by " (detail)" when the
// binding knows more (which argument, the reader's reason).
inline void set_exception(int code, const std::string& where, const std::string& detail = {})
{
    PyObject* type;
    switch (code) {
    case PELMAP_ERROR_ARGUMENT:
    case PELMAP_ERROR_FORMAT:
        type = PyExc_ValueError;
        break;
    case PELMAP_ERROR_MEMORY:
        type = PyExc_MemoryError;
        break;
    case PELMAP_ERROR_RANGE:
        type = PyExc_OverflowError;
        break;
    case PELMAP_ERROR_IO:
        type = PyExc_OSError;
        break;
    default:
        type = PyExc_RuntimeError;
        break;
    }
    std::string message = where + ": " + pelmap_error_text(code);
    if (!detail.empty())
        message += " (" + detail + ")";
    PyErr_SetString(type, message.c_str());
}

// The same, thrown.
[[noreturn]] inline void raise_error(int code, const std::string& where,
                                     const std::string& detail = {})
{
    set_exception(code, where, detail);
    throw py::error_already_set();
}

// A C function's int or long long answer: r itself when it is not a
// failure, else the exception for its code.
template <class T> T checked(T r, const char* where, const std::string& detail = {})
{
    if (r < 0)
        raise_error(static_cast<int>(r), where, detail);
    return r;
}

// An object a C function made: p itself, or the exception for the reason
// it left in pelmap_last_error() when it is NULL.
template <class T> T* made(T* p, const char* where, const std::string& detail = {})
{
    if (!p)
        raise_error(pelmap_last_error(), where, detail);
    return p;
}

// ---- what the library allocates ------------------------------------------------

// An array an _alloc function made, released with pelmap_array_free.
struct array_deleter {
    void operator()(void* p) const noexcept { pelmap_array_free(p); }
};
template <class T> using c_array = std::unique_ptr<T[], array_deleter>;

// Vertices first .. last - 1 of xy (x0, y0, x1, y1, ...) as a new (n, 2)
// int32 NumPy array: the form of every polygon result.
inline py::array vertex_array(const int* xy, int first, int last)
{
    static_assert(sizeof(int) == sizeof(std::int32_t), "int is 32 bits");
    const auto n = static_cast<py::ssize_t>(last - first);
    py::array_t<std::int32_t> v({n, static_cast<py::ssize_t>(2)});
    if (n)
        std::memcpy(v.mutable_data(), xy + 2 * static_cast<std::ptrdiff_t>(first),
                    static_cast<std::size_t>(n) * 2 * sizeof(std::int32_t));
    return v;
}

// ---- the mask ------------------------------------------------------------------

struct mask_deleter {
    void operator()(pelmap_t* m) const noexcept { pelmap_free(m); }
};

// Python's Mask owns one pelmap_t for its whole life and never changes
// size, so the words stay where they are while an operation runs without
// the GIL.
//
// An instance made by Mask.__new__ without __init__ holds no mask: pybind11
// then makes its storage on first use with this class's operator new,
// zeroed, so the pointer is null, and every access below tells with a
// TypeError instead of following it.
class Mask {
public:
    explicit Mask(pelmap_t* m) noexcept : m_(m) {}

    pelmap_t* native() { return live(m_.get()); }
    const pelmap_t* native() const { return live(m_.get()); }
    // NULL for an instance without a mask; for the fast calls, which set
    // their own errors.
    const pelmap_t* native_or_null() const noexcept { return m_.get(); }

    int width() const { return native()->w; }
    int height() const { return native()->h; }
    long long count() const { return pelmap_count(native()); }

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

    std::unique_ptr<pelmap_t, mask_deleter> m_;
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

// Takes ownership of a mask a C function made; the exception for its
// failure when it is NULL.
inline Mask adopt(pelmap_t* m, const char* where, const std::string& detail = {})
{
    return Mask(made(m, where, detail));
}

// A new clear w x h mask.
inline Mask new_mask(int w, int h, const char* where = "Mask")
{
    pelmap_t* m = pelmap_create(w, h);
    if (!m)
        raise_error(pelmap_last_error(), where,
                    "width " + std::to_string(w) + ", height " + std::to_string(h));
    return Mask(m);
}

// ---- arguments -------------------------------------------------------------------

// A Python int (or object with __index__) of any size, clamped to the long
// long range, for arguments where any value beyond means what the end of
// the range means.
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

// The ranges of the C types c_value converts to, for its refusals.
template <class T> constexpr const char* c_range()
{
    if constexpr (std::is_same_v<T, int>)
        return "the int range";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "the uint32 range 0 .. 2**32 - 1";
    else {
        static_assert(std::is_same_v<T, std::uint64_t>, "a C type the bindings take");
        return "the uint64 range 0 .. 2**64 - 1";
    }
}

// A Python int (or object with __index__) that must be a value of the C
// integer type T: sizes, positions, endpoints, pivots as int; bit sets as
// uint32; handles and user values as uint64.  TypeError for an object that
// is not an integer, ValueError naming the argument for one outside T's
// range (of any size).  Every argument of one of these types is converted
// here.
template <class T> T c_value(py::handle o, const char* name)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(long long), "an integer type");
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (!overflow && v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if constexpr (std::is_signed_v<T>) {
        if (!overflow && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
    } else {
        if (!overflow && v >= 0 &&
            static_cast<unsigned long long>(v) <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(index.ptr());
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) &&
                u <= std::numeric_limits<T>::max())
                return static_cast<T>(u);
            PyErr_Clear();
        }
    }
    throw py::value_error(std::string(name) + " " + py::str(index).cast<std::string>() +
                          " is outside " + c_range<T>());
}

// A C int argument (see c_value).
inline int c_int(py::handle o, const char* name) { return c_value<int>(o, name); }

// ---- positions and offsets ---------------------------------------------------------
//
// The one rule for every position, offset and displacement a Mask or World
// method takes (xoffset, yoffset, x, y, x0 .. y1, dx, dy): an int (or an
// object with __index__) as it is, a float (Python's, NumPy's, anything with
// __float__) floored to the integer at or below it, as the pixel holding a
// sprite's float position.  NaN is a ValueError naming the argument; an
// infinity is the end of the range it points to.  Everything else is a
// TypeError.

// o's value as a long long, clamped to its range; false with the exception
// set.
inline bool position_value(PyObject* o, long long& v, const char* name)
{
    double d;
    if (PyLong_Check(o) || (!PyFloat_Check(o) && PyIndex_Check(o))) {
        PyObject* index = PyLong_Check(o) ? (Py_INCREF(o), o) : PyNumber_Index(o);
        if (!index)
            return false;
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow)
            v = overflow > 0 ? LLONG_MAX : LLONG_MIN;
        else if (v == -1 && PyErr_Occurred())
            return false;
        return true;
    }
    if (PyFloat_Check(o))
        d = PyFloat_AS_DOUBLE(o);
    else if (Py_TYPE(o)->tp_as_number && Py_TYPE(o)->tp_as_number->nb_float) {
        d = PyFloat_AsDouble(o);
        if (d == -1.0 && PyErr_Occurred())
            return false;
    } else {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.100s", name,
                     Py_TYPE(o)->tp_name);
        return false;
    }
    if (std::isnan(d)) {
        PyErr_Format(PyExc_ValueError, "%s is NaN", name);
        return false;
    }
    // 2**63 and beyond (and the infinities) are the ends of the range.
    d = std::floor(d);
    v = d >= 9223372036854775808.0   ? LLONG_MAX
        : d < -9223372036854775808.0 ? LLONG_MIN
                                     : static_cast<long long>(d);
    return true;
}

// A position that must be a C int (as c_int, after the rule above):
// ValueError naming it outside the int range.
inline int position_int(py::handle o, const char* name)
{
    long long v;
    if (!position_value(o.ptr(), v, name))
        throw py::error_already_set();
    if (v < INT_MIN || v > INT_MAX)
        throw py::value_error(std::string(name) + " " + py::str(o).cast<std::string>() +
                              " is outside the int range");
    return static_cast<int>(v);
}

// An offset, distance or limit from Python.  Masks are at most INT_MAX
// pixels in each direction, so any offset beyond the int range places b
// wholly outside a, exactly as the nearest int offset does, and any
// distance beyond reaches as far as INT_MAX does: clamping keeps every
// answer.
inline int clamped_offset(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

inline int clamped(py::handle o) { return clamped_offset(int_arg(o)); }

// An offset by the position rule, clamped to the int range (see
// clamped_offset).
inline int clamped_position(py::handle o, const char* name)
{
    long long v;
    if (!position_value(o.ptr(), v, name))
        throw py::error_already_set();
    return clamped_offset(v);
}

// Arrays of positions from Python (any array-likes NumPy takes, broadcast
// against each other): one shape and, for each argument, its values by the
// position rule (integers as they are, floats floored; NaN a ValueError
// naming the argument), clamped to the int range, which keeps every answer
// of an offset (see clamped_offset).  Integer and float arrays are read
// in C++; only a broadcast beyond a scalar goes through NumPy.
struct positions {
    std::vector<py::ssize_t> shape;
    std::vector<std::vector<int>> values; // each of the shape's size
};

inline positions position_arrays(std::initializer_list<std::pair<py::handle, const char*>> given)
{
    std::vector<py::array> in;
    for (const auto& arg : given) {
        py::array a = py::array::ensure(arg.first);
        if (!a)
            throw py::error_already_set();
        const char kind = a.dtype().kind();
        if (kind != 'i' && kind != 'u' && kind != 'b' && kind != 'f')
            throw py::type_error(std::string(arg.second) + " must hold ints or floats, not " +
                                 py::str(py::object(a.dtype())).cast<std::string>());
        in.push_back(std::move(a));
    }
    // The common shape: equal shapes, or scalars (size 1) beside them.
    positions out;
    const py::array* widest = &in[0];
    for (const py::array& a : in)
        if (a.size() != 1)
            widest = &a;
    out.shape.assign(widest->shape(), widest->shape() + widest->ndim());
    bool plain = true;
    for (const py::array& a : in)
        plain =
            plain && (a.size() == 1 || (a.ndim() == widest->ndim() &&
                                        std::equal(out.shape.begin(), out.shape.end(), a.shape())));
    if (!plain) {
        py::tuple args(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            args[i] = in[i];
        py::list shaped = py::module_::import("numpy").attr("broadcast_arrays")(*args);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = shaped[i].cast<py::array>();
        out.shape.assign(in[0].shape(), in[0].shape() + in[0].ndim());
    }
    std::size_t n = 1;
    for (py::ssize_t d : out.shape)
        n *= static_cast<std::size_t>(d);
    auto names = given.begin();
    for (const py::array& a : in) {
        const char* name = (names++)->second;
        std::vector<int> v(n);
        const std::size_t step = a.size() == 1 ? 0 : 1;
        if (a.dtype().kind() == 'f') {
            auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!d)
                throw py::error_already_set();
            const double* p = d.data();
            for (std::size_t i = 0; i < n; ++i) {
                const double x = p[i * step];
                if (std::isnan(x))
                    throw py::value_error(std::string(name) + " holds NaN");
                const double f = std::floor(x);
                v[i] = f >= 2147483647.0    ? INT_MAX
                       : f <= -2147483648.0 ? INT_MIN
                                            : static_cast<int>(f);
            }
        } else if (a.dtype().kind() == 'u') {
            auto d =
                py::array_t<unsigned long long, py::array::c_style | py::array::forcecast>::ensure(
                    a);
            if (!d)
                throw py::error_already_set();
            const unsigned long long* p = d.data();
            for (std::size_t i = 0; i < n; ++i)
                v[i] = static_cast<int>(std::min<unsigned long long>(p[i * step], INT_MAX));
        } else {
            auto d = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(a);
            if (!d)
                throw py::error_already_set();
            const long long* p = d.data();
            for (std::size_t i = 0; i < n; ++i)
                v[i] = clamped_offset(p[i * step]);
        }
        out.values.push_back(std::move(v));
    }
    return out;
}

// ---- the GIL -------------------------------------------------------------------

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

// Words a two-mask operation walks at most: the overlap's rows times the
// stripes it covers in a, plus one for the straddle; 0 when they do not
// meet.  Computed without overflow for any offsets.
inline std::size_t overlap_words(const pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    const long long x0 = std::max<long long>(0, xoffset);
    const long long x1 = std::min<long long>(a->w, static_cast<long long>(xoffset) + b->w);
    const long long y0 = std::max<long long>(0, yoffset);
    const long long y1 = std::min<long long>(a->h, static_cast<long long>(yoffset) + b->h);
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return static_cast<std::size_t>((x1 - x0) / PELMAP_STRIPE_BITS + 2) *
           static_cast<std::size_t>(y1 - y0);
}

// ---- calls that skip pybind11's dispatcher ---------------------------------
//
// A query on two sprites is a few dozen nanoseconds of work, and pybind11's
// generic dispatcher (argument vectors on the heap, the overload loop)
// costs several times that.  The per-frame queries therefore take their
// arguments through CPython's fast-call convention directly; everything
// else is bound the ordinary way.

// The Python type of Mask, set once the class exists (module.cpp).
inline PyTypeObject*& mask_type()
{
    static PyTypeObject* type = nullptr;
    return type;
}

// The Mask inside o when o is a Mask or an instance of a subclass (NULL
// for an instance without one), read straight from pybind11's instance:
// the per-frame queries call this twice a call.  not_mask tells the other
// objects.
inline const Mask* mask_in(PyObject* o, bool& not_mask)
{
    PyTypeObject* type = mask_type();
    not_mask = Py_TYPE(o) != type && !PyType_IsSubtype(Py_TYPE(o), type);
    if (not_mask)
        return nullptr;
    auto* inst = reinterpret_cast<py::detail::instance*>(o);
    void* value =
        inst->simple_layout ? inst->simple_value_holder[0] : inst->nonsimple.values_and_holders[0];
    const auto* m = static_cast<const Mask*>(value);
    return m && m->native_or_null() ? m : nullptr;
}

// The mask held by o, or NULL with TypeError set.
inline const Mask* mask_arg(PyObject* o, const char* fn)
{
    bool not_mask;
    if (const Mask* m = mask_in(o, not_mask))
        return m;
    if (not_mask)
        PyErr_Format(PyExc_TypeError, "%s() takes a pelmap.Mask, not %.100s", fn,
                     Py_TYPE(o)->tp_name);
    else
        PyErr_Format(PyExc_TypeError, "%s(): this Mask was never initialised", fn);
    return nullptr;
}

// Gives self, a Mask (or subclass) instance made by __new__ alone, the
// mask m; TypeError when it holds one already (a Mask is made once: its
// size never changes while it lives).
inline void emplace(py::handle self, Mask&& m)
{
    auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
    auto v_h = inst->get_value_and_holder(py::detail::get_type_info(typeid(Mask)));
    if (v_h.holder_constructed())
        throw py::type_error("this Mask is already initialised: a Mask is made once, with its "
                             "size for life (make a new one instead)");
    // A caster may have given the instance zeroed storage already.
    if (v_h.value_ptr())
        ::new (v_h.value_ptr()) Mask(std::move(m));
    else
        v_h.value_ptr() = new Mask(std::move(m));
    v_h.type->init_instance(inst, nullptr);
}

// A new instance of type (Mask or a subclass; its __init__ not run)
// holding m.
inline py::object instance_of(py::handle type, Mask&& m)
{
    auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
    py::tuple none;
    py::object obj = py::reinterpret_steal<py::object>(t->tp_new(t, none.ptr(), nullptr));
    if (!obj)
        throw py::error_already_set();
    emplace(obj, std::move(m));
    return obj;
}

// ---- named results --------------------------------------------------------------
//
// Results with fields are the named tuples of src/pelmap/_results.py (the
// C structs' field names), made here: result_type("Hit") is the class,
// named(cls, tuple) an instance (tuple.__new__, without the Python-level
// __new__ of a named tuple).  The builders below make the ones the C
// structs give; a new function returning one of those structs uses them.

inline py::handle& results_module()
{
    static py::handle module; // pelmap._results, held for the process' life
    return module;
}

inline py::handle result_type(const char* name)
{
    return py::object(results_module().attr(name)).release(); // held for good
}

inline py::object named(py::handle cls, const py::tuple& values)
{
    py::tuple args = py::make_tuple(values);
    auto* t = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::object r = py::reinterpret_steal<py::object>(PyTuple_Type.tp_new(t, args.ptr(), nullptr));
    if (!r)
        throw py::error_already_set();
    return r;
}

// A pelmap_hit_t as Hit(body, step, x, y, has_free, free_x, free_y).
inline py::object hit_result(const pelmap_hit_t& h)
{
    static py::handle cls = result_type("Hit");
    return named(cls, py::make_tuple(py::int_(h.body), h.step, h.x, h.y, h.has_free != 0, h.free_x,
                                     h.free_y));
}

// A pelmap_contact_t as Contact(count, x, y, nx, ny).
inline py::object contact_result(const pelmap_contact_t& c)
{
    static py::handle cls = result_type("Contact");
    return named(cls, py::make_tuple(c.count, c.x, c.y, c.nx, c.ny));
}

// A pelmap_component_t as Component(count, x, y, w, h, cx, cy).
inline py::object component_result(const pelmap_component_t& c)
{
    static py::handle cls = result_type("Component");
    return named(cls, py::make_tuple(c.count, c.x, c.y, c.w, c.h, c.cx, c.cy));
}

// A pelmap_moments_t as Moments(count, cx, cy, mu20, mu02, mu11, angle,
// eccentricity).
inline py::object moments_result(const pelmap_moments_t& m)
{
    static py::handle cls = result_type("Moments");
    return named(
        cls, py::make_tuple(m.count, m.cx, m.cy, m.mu20, m.mu02, m.mu11, m.angle, m.eccentricity));
}

// A rectangle as Rect(x, y, w, h).
inline py::object rect_result(int x, int y, int w, int h)
{
    static py::handle cls = result_type("Rect");
    return named(cls, py::make_tuple(x, y, w, h));
}

// pelmap_move's answer as Moved(x, y, sides).
inline py::object moved_result(int x, int y, int sides)
{
    static py::handle cls = result_type("Moved");
    return named(cls, py::make_tuple(x, y, sides));
}

// A translation as Translation(dx, dy).
inline py::object translation_result(int dx, int dy)
{
    static py::handle cls = result_type("Translation");
    return named(cls, py::make_tuple(dx, dy));
}

// An offset by the position rule, clamped to the int range (see
// clamped_offset); false with the exception set.
inline bool offset_arg(PyObject* o, int& v, const char* name)
{
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(o, &overflow);
        if (!overflow) {
            v = clamped_offset(value);
            return true;
        }
    }
    long long value;
    if (!position_value(o, value, name))
        return false;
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
    return (!given[1] || offset_arg(given[1], p.x, "xoffset")) &&
           (!given[2] || offset_arg(given[2], p.y, "yoffset"));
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
    for (int i = 0; i < 2; ++i)
        if (!position_value(given[i], c[i], names[i]))
            return false;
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

// f()'s answer, or NULL with the Python exception for what it threw: the
// body of a fast call that converts with the throwing helpers.
template <class F> PyObject* guarded(F&& f) noexcept
{
    try {
        return f();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// A C++ function as the entry of a PyMethodDef.
template <auto F> constexpr PyCFunction fast_call()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// A new Python Mask owning r, for a fast call to return; NULL with the
// exception for the C function's failure when r is NULL (or with the error
// of a failed conversion).
inline PyObject* mask_result(pelmap_t* r, const char* where)
{
    if (!r) {
        set_exception(pelmap_last_error(), where);
        return nullptr;
    }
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
void bind_shapes_json(py::module_& m, py::class_<Mask>& cls);

} // namespace pelmap::python

// Binds T's caster to initialised_caster; at namespace scope, after T and
// before its class_.
#define PELMAP_PYTHON_INITIALISED_ONLY(T)                                                          \
  namespace pybind11::detail {                                                                     \
  template <> class type_caster<T> : public pelmap::python::initialised_caster<T> {                \
  };                                                                                               \
  }

#endif
