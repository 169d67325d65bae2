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
    return adopt(r, "a copy");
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

// Pickled state: (w, h, words as little-endian bytes).
py::tuple state_of(const Mask& m)
{
    const pelmap_t* p = m.native();
    const std::size_t n = words_of(p);
    std::string bytes(n * 4, '\0');
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<char>((p->bits[i] >> (8 * k)) & 0xffu);
    return py::make_tuple(p->w, p->h, py::bytes(bytes));
}

Mask from_state(const py::tuple& t)
{
    if (t.size() != 3)
        throw py::value_error("a pickled Mask holds (width, height, words)");
    const int w = checked_width(t[0].cast<long long>());
    const int h = checked_height(t[1].cast<long long>());
    const std::string bytes = t[2].cast<std::string>();
    Mask m = new_mask(w, h);
    pelmap_t* p = m.native();
    const std::size_t n = words_of(p);
    if (bytes.size() != n * 4)
        throw py::value_error("a pickled " + std::to_string(w) + " x " + std::to_string(h) +
                              " Mask has " + std::to_string(n * 4) + " bytes of words, not " +
                              std::to_string(bytes.size()));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + k]))
                 << (8 * k);
        p->bits[i] = v;
    }
    if (!pelmap_check(p))
        throw py::value_error("a pickled Mask has pixels set beyond its width");
    return m;
}

} // namespace

void bind_storage(py::module_&, py::class_<Mask>& cls)
{
    cls.def(py::init([](long long w, long long h) {
                return new_mask(checked_width(w), checked_height(h));
            }),
            py::arg("width"), py::arg("height"),
            "A width x height mask with every pixel clear.  ValueError when width < 1 or "
            "height < 0, MemoryError when it cannot be allocated.");

    cls.def_property_readonly("width", &Mask::width, "Width in pixels, at least 1.");
    cls.def_property_readonly("height", &Mask::height, "Height in pixels, at least 0.");
    cls.def_property_readonly(
        "size", [](const Mask& m) { return py::make_tuple(m.width(), m.height()); },
        "(width, height).");

    cls.def(
        "getbit",
        [](const Mask& m, long long x, long long y) {
            check_pixel(m, x, y);
            return m.getbit(static_cast<int>(x), static_cast<int>(y));
        },
        py::arg("x"), py::arg("y"),
        "True if pixel (x, y) is set.  IndexError when it lies outside the mask.");
    cls.def(
        "setbit",
        [](Mask& m, long long x, long long y, bool value) {
            check_pixel(m, x, y);
            if (value)
                m.setbit(static_cast<int>(x), static_cast<int>(y));
            else
                m.clearbit(static_cast<int>(x), static_cast<int>(y));
        },
        py::arg("x"), py::arg("y"), py::arg("value") = true,
        "Sets pixel (x, y), or clears it when value is false.  IndexError when it lies outside "
        "the mask.");
    cls.def(
        "clearbit",
        [](Mask& m, long long x, long long y) {
            check_pixel(m, x, y);
            m.clearbit(static_cast<int>(x), static_cast<int>(y));
        },
        py::arg("x"), py::arg("y"),
        "Clears pixel (x, y).  IndexError when it lies outside the mask.");

    cls.def(
        "clear",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            m.clear();
        },
        "Clears every pixel.");
    cls.def(
        "fill",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            m.fill();
        },
        "Sets every pixel.");
    cls.def(
        "invert",
        [](Mask& m) {
            gil_release_if unlocked(words_of(m.native()));
            m.invert();
        },
        "Flips every pixel in place.");
    cls.def(
        "check", [](const Mask& m) { return m.check(); },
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
    cls.def(py::pickle(&state_of, &from_state));
}

} // namespace pelmap::python
