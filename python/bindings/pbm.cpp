// PBM files: written and read through a C stream over memory, so that paths,
// Python file objects and bytes all take the same road.
#include "binding.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmap::python {

namespace {

// A stream reading the bytes of data.  fmemopen where the C library has it
// (it refuses an empty buffer on some), a temporary file otherwise.
FILE* reading_stream(const std::string& data)
{
#if defined(__unix__) || defined(__APPLE__)
    if (!data.empty())
        if (FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb"))
            return f;
#endif
    FILE* f = std::tmpfile();
    if (!f)
        return nullptr;
    if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

// The PBM bytes of m, written to a stream in memory where the C library
// has one, to a temporary file otherwise.
bool write_pbm_bytes(const pelmap_t* m, std::string& out)
{
#if defined(__unix__) || defined(__APPLE__)
    char* buf = nullptr;
    std::size_t len = 0;
    if (FILE* f = open_memstream(&buf, &len)) {
        const int ok = pelmap_write_pbm(m, f);
        const int closed = std::fclose(f);
        if (ok && closed == 0)
            out.assign(buf, len);
        std::free(buf);
        return ok && closed == 0;
    }
#endif
    FILE* f = std::tmpfile();
    if (!f)
        return false;
    bool ok = pelmap_write_pbm(m, f) != 0;
    const long end = ok ? std::ftell(f) : -1;
    if (end >= 0) {
        out.resize(static_cast<std::size_t>(end));
        std::rewind(f);
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    } else {
        ok = false;
    }
    std::fclose(f);
    return ok;
}

py::bytes to_pbm(const Mask& m)
{
    std::string out;
    bool ok;
    {
        gil_release_if unlocked(words_of(m.native()));
        ok = write_pbm_bytes(m.native(), out);
    }
    if (!ok)
        no_memory("the PBM image");
    return py::bytes(out);
}

// True when the header at the start of data gives a width or a height past
// the int range, which the reader calls "image too large" as it does a mask
// it could not allocate: from Python the first is a bad size (ValueError),
// the second a MemoryError.
bool header_size_past_int(const std::string& data)
{
    std::size_t i = 0;
    auto space = [&](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < data.size() && space(data[i]))
        ++i;
    i += 2; // "P1" or "P4", which the reader has accepted
    for (int n = 0; n < 2; ++n) {
        while (i < data.size() && (space(data[i]) || data[i] == '#')) {
            if (data[i] == '#')
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
            else
                ++i;
        }
        long long v = 0;
        for (; i < data.size() && data[i] >= '0' && data[i] <= '9'; ++i)
            if ((v = v * 10 + (data[i] - '0')) > INT_MAX)
                return true;
    }
    return false;
}

// (mask, bytes used) from the start of data; ValueError with the reader's
// reason for a malformed image.
std::pair<Mask, std::size_t> parse_pbm(const std::string& data)
{
    FILE* f = reading_stream(data);
    if (!f)
        throw std::runtime_error("no stream for reading the image");
    const char* why = nullptr;
    pelmap_t* r;
    long used;
    {
        gil_release_if unlocked(data.size() / 4);
        r = pelmap_read_pbm(f, &why);
        used = std::ftell(f);
        std::fclose(f);
    }
    if (!r) {
        if (why && std::string(why) == "image too large" && !header_size_past_int(data))
            no_memory("the image");
        throw py::value_error(std::string("not a PBM image: ") + (why ? why : "unreadable"));
    }
    return {Mask(r), used < 0 ? data.size() : static_cast<std::size_t>(used)};
}

bool is_path(const py::handle& h)
{
    return py::isinstance<py::str>(h) || py::hasattr(h, "__fspath__");
}

Mask read_pbm(py::object source)
{
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
        py::isinstance<py::memoryview>(source)) {
        auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(source.ptr()));
        if (!bytes)
            throw py::error_already_set();
        return parse_pbm(bytes.cast<std::string>()).first;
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
        return parse_pbm(data.cast<std::string>()).first;
    }
    if (!py::hasattr(source, "read"))
        throw py::type_error("read_pbm takes a path, a binary file object or bytes");
    py::object data = source.attr("read")();
    if (!py::isinstance<py::bytes>(data))
        throw py::type_error("read_pbm needs a file opened in binary mode");
    const std::string bytes = data.cast<std::string>();
    auto [m, used] = parse_pbm(bytes);
    // Leave a seekable file just past the image, as the C reader does.
    if (used < bytes.size() && py::hasattr(source, "seek") &&
        source.attr("seekable")().cast<bool>())
        source.attr("seek")(static_cast<long long>(used) - static_cast<long long>(bytes.size()), 1);
    return std::move(m);
}

void write_pbm(const Mask& m, py::object target)
{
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
                   "ValueError for a malformed or truncated image.");
}

} // namespace pelmap::python
