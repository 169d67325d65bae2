// The extension module pelmap._pelmap: the Mask class and the module-level
// facts, with each family of operations added from its own source.
#include "binding.h"

#include <cstdlib>
#include <cstring>

namespace py = pybind11;
using namespace pelmap::python;

PYBIND11_MODULE(_pelmap, m)
{
    m.doc() = "Two-dimensional bit masks for pixel-exact collision detection.";
    m.attr("STRIPE_BITS") = PELMAP_STRIPE_BITS;
    m.attr("__version__") = pelmap_version();
    m.def("implementation", &pelmap_implementation,
          "The name of the code path the hot loops use on this processor: \"avx512\", "
          "\"avx2\", \"popcnt\", \"neon\" or \"portable\".");

    // The named results (pure Python), made by the bindings.
    results_module() = py::module_::import("pelmap._results").release();

    py::class_<Mask> cls(
        m, "Mask",
        "A w x h mask of pixels, one bit each, for pixel-exact collision tests.\n\n"
        "x grows to the right and y downward; (0, 0) is the top left pixel.  "
        "Operations on two masks take (b, xoffset, yoffset): pixel (x, y) of b "
        "lies on pixel (x + xoffset, y + yoffset) of this mask, and positions "
        "they report are in this mask's coordinates.\n\n"
        "Threads: any number of methods that only read may run at once on masks "
        "no thread is changing (large ones release the GIL); a method that "
        "changes a mask must be the only one using it while it runs (two threads "
        "drawing into one mask lose pixels, as with a NumPy array).");

    // Users meet it as pelmap.Mask (and pickles name it so); set before the
    // methods, whose signatures name it.
    cls.attr("__module__") = "pelmap";
    mask_type() = reinterpret_cast<PyTypeObject*>(cls.ptr());
    mask_type()->tp_name = "pelmap.Mask"; // the name CPython's own messages use

    bind_storage(m, cls);
    bind_overlap(m, cls);
    bind_draw(m, cls);
    bind_measure(m, cls);
    bind_transform(m, cls);
    bind_image(m, cls);
    bind_pbm(m, cls);
    bind_response(m, cls);
    bind_rotate(m, cls);
    bind_world(m);
    // Shape analysis.
    bind_components(m, cls);
    bind_morphology(m, cls);
    bind_moments(m, cls);
    bind_hull(m, cls);
    bind_outline(m, cls);
    bind_shapes_json(m, cls);

    m.attr("World").attr("__module__") = "pelmap";
    reinterpret_cast<PyTypeObject*>(m.attr("World").ptr())->tp_name = "pelmap.World";

    // Replaces the docstring of a function or method of the module: the
    // package gives each its text signature and Python types (see
    // src/pelmap/_signatures.py).
    m.def(
        "_set_doc",
        [](py::handle f, const std::string& doc) {
            PyObject* o = f.ptr();
            if (PyInstanceMethod_Check(o))
                o = PyInstanceMethod_GET_FUNCTION(o);
            else if (py::isinstance(f, py::module_::import("builtins").attr("staticmethod")))
                o = f.attr("__func__").ptr();
            PyMethodDef* def = nullptr;
            if (PyCFunction_Check(o))
                def = reinterpret_cast<PyCFunctionObject*>(o)->m_ml;
            else if (PyObject_TypeCheck(o, &PyMethodDescr_Type))
                def = reinterpret_cast<PyMethodDescrObject*>(o)->d_method;
            if (!def)
                throw py::type_error("_set_doc takes a function or method of pelmap");
            // Allocated as pybind11 allocates its own (it frees them with
            // free at exit); the replaced text is left, as a static one may be.
            char* text = static_cast<char*>(std::malloc(doc.size() + 1));
            if (!text)
                throw std::bad_alloc();
            std::memcpy(text, doc.c_str(), doc.size() + 1);
            def->ml_doc = text;
        },
        py::arg("function"), py::arg("doc"));

    // The yardstick for the cost of a call: the arguments of overlap_area,
    // converted the same way, and no work.  Used by the benchmark.
    cls.def(
        "_empty", [](const Mask&, const Mask&, long long, long long) { return 0; }, py::arg("b"),
        py::arg("xoffset") = 0, py::arg("yoffset") = 0);

    // A class without pickling of its own would otherwise go through
    // copyreg, whose protocols 0 and 1 make a bare pybind11 object, and
    // pybind11 ends the interpreter there.  Such classes refuse plainly.
    for (auto item : m.attr("__dict__").cast<py::dict>()) {
        py::handle value = item.second;
        if (!PyType_Check(value.ptr()) || value.attr("__dict__").contains("__reduce__"))
            continue;
        const std::string name = "pelmap." + py::str(value.attr("__name__")).cast<std::string>();
        auto refuse = [name](py::args) -> py::object {
            throw py::type_error("cannot pickle a " + name);
        };
        for (const char* method : {"__reduce__", "__reduce_ex__"})
            value.attr(method) = py::cpp_function(refuse, py::is_method(value), py::name(method));
    }
}
