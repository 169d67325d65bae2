// PBM images: written and read in memory by the library, so that paths,
// Python file objects and bytes all take the same road.
#include "binding.h"

#include <string>
#include <utility>

namespace pelmap::python {

namespace {

// Moves PBM images between masks and Python bytes, with the library parsing and formatting in
// memory and Python doing the file access. Writing renders the whole image to bytes first and then
// hands them to a path or file object. Reading gathers bytes from whichever source it is given,
// parses one image from their start and, for a seekable file object, steps back over what followed
// it. Parsing and rendering may run without the GIL, as they work on buffers kept alive by a held
// reference.
py::bytes to_pbm(const Mask& m)
{
    const pelmap_t* p = m.native();
    const long long size = checked(pelmap_write_pbm_memory(p, nullptr, 0), "Mask.to_pbm");
    // The first call, with no buffer, only gives the size. The bytes object is created
    // uninitialised and the library fills it in place, which is allowed while no other code has
    // seen it.
    py::bytes out = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!out)
        throw py::error_already_set();
    {
        gil_release_if unlocked(words_of(p));
        checked(pelmap_write_pbm_memory(p, PyBytes_AS_STRING(out.ptr()),
                                        static_cast<std::size_t>(size)),
                "Mask.to_pbm");
    }
    return out;
}

// (mask, bytes used) from the start of data; ValueError with the reader's
// reason for a malformed image, MemoryError for one it cannot allocate.
std::pair<Mask, std::size_t> parse_pbm(const py::bytes& data)
{
    char* bytes = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &length) != 0)
        throw py::error_already_set();
    const char* why = nullptr;
    std::size_t used = 0;
    pelmap_t* r;
    {
        gil_release_if unlocked(static_cast<std::size_t>(length) / 4);
        r = pelmap_read_pbm_memory(bytes, static_cast<std::size_t>(length), &used, &why);
    }
    return {adopt(r, "Mask.read_pbm", why ? why : ""), used};
}

bool is_path(const py::handle& h)
{
    return py::isinstance<py::str>(h) || py::hasattr(h, "__fspath__");
}

Mask read_pbm(py::object source)
{
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
        py::isinstance<py::memoryview>(source)) {
        // A bytearray or memoryview is copied into an immutable bytes object here, so its owner
        // cannot change or resize the buffer while parse_pbm runs without the GIL.
        auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(source.ptr()));
        if (!bytes)
            throw py::error_already_set();
        return parse_pbm(bytes).first;
    }
    if (is_path(source)) {
        py::object f = py::module_::import("builtins").attr("open")(source, "rb");
        py::object data;
        try {
            data = f.attr("read")();
        } catch (...) {
            f.attr("close")();
            throw;
        }
        f.attr("close")();
        return parse_pbm(data).first;
    }
    if (!py::hasattr(source, "read"))
        throw py::type_error("read_pbm takes a path, a binary file object or bytes");
    py::object data = source.attr("read")();
    if (!py::isinstance<py::bytes>(data))
        throw py::type_error("read_pbm needs a file opened in binary mode");
    // With 100 bytes read and an image of 40, the seek below moves by 40 - 100 = -60 from the
    // current position.
    const auto length = static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()));
    auto [m, used] = parse_pbm(data);
    // Leave a seekable file just past the image, as the C reader does.
    if (used < length && py::hasattr(source, "seek") && source.attr("seekable")().cast<bool>())
        source.attr("seek")(static_cast<long long>(used) - static_cast<long long>(length), 1);
    // m names a member of a hidden pair, so a plain return would not move it.
    return std::move(m);
}

void write_pbm(const Mask& m, py::object target)
{
    // Rendered before the file is opened: mode "wb" truncates, so a failure here leaves an
    // existing file as it was.
    py::bytes data = to_pbm(m);
    if (is_path(target)) {
        py::object f = py::module_::import("builtins").attr("open")(target, "wb");
        try {
            f.attr("write")(data);
        } catch (...) {
            f.attr("close")();
            throw;
        }
        f.attr("close")();
        return;
    }
    if (!py::hasattr(target, "write"))
        throw py::type_error("write_pbm takes a path or a binary file object");
    target.attr("write")(data);
}

} // namespace

void bind_pbm(py::module_&, py::class_<Mask>& cls)
{
    cls.def("to_pbm", &to_pbm, "The mask as binary PBM (\"P4\") bytes, a set pixel as 1.");
    cls.def("write_pbm", &write_pbm, py::arg("file"),
            "Writes the mask as binary PBM (\"P4\") to a path or a binary file object.");
    cls.def_static("read_pbm", &read_pbm, py::arg("file"),
                   "One binary (\"P4\") or plain (\"P1\") PBM image from a path, a binary file "
                   "object (left just past the image when it is seekable) or bytes.  "
                   "ValueError for a malformed or truncated image, MemoryError for one that "
                   "cannot be allocated.");
}

} // namespace pelmap::python
