// NumPy arrays and image buffers in and out: a mask from a 2-D array (set
// where non-zero) or from one channel of an H x W x C array against a
// threshold, read in place through the array's strides; a mask out as a
// 2-D bool array.
#include "binding.h"

#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace pelmap::python {

namespace {

// Which pixels are set: values other than zero, or values above a threshold.
struct nonzero {
    template <class T> bool operator()(T v) const { return v != T(0); }
};

// A threshold from -2**63 to 2**64 - 1; values of any integer type compared
// with it exactly.
struct above {
    bool negative;           // the threshold is below 0, and is `low`
    long long low;           // when negative
    unsigned long long high; // when not negative
    template <class T> bool operator()(T v) const
    {
        if constexpr (std::is_signed_v<T> && !std::is_same_v<T, bool>) {
            if (negative)
                return static_cast<long long>(v) > low;
            return v > 0 && static_cast<unsigned long long>(v) > high;
        } else {
            return negative || static_cast<unsigned long long>(v) > high;
        }
    }
};

// The threshold t as a comparison, or (in `all`) the answer for every value
// when t lies beyond every integer a dtype holds.
std::optional<above> threshold_of(py::handle t, bool& all)
{
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(t.ptr()));
    if (!value)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow < 0) {
        all = true;
        return std::nullopt;
    }
    if (overflow == 0)
        return above{v < 0, v, static_cast<unsigned long long>(v)};
    const unsigned long long u = PyLong_AsUnsignedLongLong(value.ptr());
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        all = false;
        return std::nullopt;
    }
    return above{false, 0, u};
}

// The value at p.  A bool is read as NumPy reads it: any byte other than 0
// is True (a 0/255 array viewed as bool holds 255), so it is 0 or 1 when
// compared.
template <class T> T value_at(const char* p)
{
    if constexpr (std::is_same_v<T, bool>) {
        unsigned char byte;
        std::memcpy(&byte, p, 1);
        return byte != 0;
    } else {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

// Fills m's words from h rows of w values: the value of pixel (x, y) is at
// base + y * row + x * step bytes.  Any strides, negative ones included.
template <class T, class Set>
void read_values(pelmap_t* m, const char* base, std::ptrdiff_t row, std::ptrdiff_t step, Set set)
{
    const std::ptrdiff_t h = m->h;
    const int w = m->w;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const char* p = base + y * row;
        for (int s = 0, x = 0; x < w; ++s) {
            std::uint32_t word = 0;
            for (unsigned bit = 0; bit < 32 && x < w; ++bit, ++x, p += step)
                word |= static_cast<std::uint32_t>(set(value_at<T>(p))) << bit;
            m->bits[s * h + y] = word;
        }
    }
}

template <class Set>
void read_any(pelmap_t* m, char kind, std::size_t size, const char* base, std::ptrdiff_t row,
              std::ptrdiff_t step, Set set)
{
    if (kind == 'b')
        return read_values<bool>(m, base, row, step, set);
    const bool is_signed = kind == 'i';
    switch (size) {
    case 1:
        return is_signed ? read_values<std::int8_t>(m, base, row, step, set)
                         : read_values<std::uint8_t>(m, base, row, step, set);
    case 2:
        return is_signed ? read_values<std::int16_t>(m, base, row, step, set)
                         : read_values<std::uint16_t>(m, base, row, step, set);
    case 4:
        return is_signed ? read_values<std::int32_t>(m, base, row, step, set)
                         : read_values<std::uint32_t>(m, base, row, step, set);
    default:
        return is_signed ? read_values<std::int64_t>(m, base, row, step, set)
                         : read_values<std::uint64_t>(m, base, row, step, set);
    }
}

bool fits_int(std::ptrdiff_t v) { return v >= 0 && v <= std::numeric_limits<int>::max(); }

// An array dimension as a C int; ValueError outside the int range.
int dimension(std::ptrdiff_t v, const char* name)
{
    if (!fits_int(v))
        throw py::value_error(std::string(name) + " " + std::to_string(v) +
                              " is outside the int range");
    return static_cast<int>(v);
}

// pelmap_from_pixels, its refusal naming the argument it rejects.
Mask pixels_mask(const void* pixels, int w, int h, int pitch, int bytes_per_pixel, int channel,
                 int threshold, std::size_t bytes, const char* where)
{
    pelmap_t* r;
    {
        gil_release_if unlocked(bytes / 8);
        r = pelmap_from_pixels(pixels, w, h, pitch, bytes_per_pixel, channel, threshold);
    }
    if (!r) {
        const int code = pelmap_last_error();
        const char* why =
            code == PELMAP_ERROR_ARGUMENT
                ? pelmap_from_pixels_error(pixels, w, h, pitch, bytes_per_pixel, channel)
                : nullptr;
        raise_error(code, where, why ? why : "");
    }
    return Mask(r);
}

Mask from_array(py::object obj, py::object channel_arg, py::object threshold_arg)
{
    py::module_ np = py::module_::import("numpy");
    py::array a = py::isinstance<py::array>(obj) ? obj.cast<py::array>()
                                                 : np.attr("asarray")(obj).cast<py::array>();
    const py::dtype dt = a.dtype();
    const char kind = dt.kind();
    const std::size_t size = static_cast<std::size_t>(dt.itemsize());
    if ((kind != 'b' && kind != 'i' && kind != 'u') ||
        (size != 1 && size != 2 && size != 4 && size != 8))
        throw py::type_error("from_array takes an array of integers or booleans, not " +
                             py::str(py::object(dt)).cast<std::string>());
    const py::ssize_t nd = a.ndim();
    if (nd != 2 && nd != 3)
        throw py::value_error("from_array takes an H x W or H x W x C array, not " +
                              std::to_string(nd) + "-dimensional");
    if (nd == 2 && !channel_arg.is_none())
        throw py::value_error("a channel is given only for an H x W x C array");
    const int h = dimension(a.shape(0), "height");
    const int w = dimension(a.shape(1), "width");

    const char* base = static_cast<const char*>(a.data());
    if (nd == 3) {
        if (channel_arg.is_none())
            throw py::value_error("an H x W x C array needs a channel");
        const long long channels = a.shape(2);
        long long c = int_arg(channel_arg);
        if (c < -channels || c >= channels)
            throw py::value_error("channel " + std::to_string(c) + " is outside the " +
                                  std::to_string(channels) + " channels");
        if (c < 0)
            c += channels;
        if (a.shape(0) > 0)
            base += static_cast<std::ptrdiff_t>(c) * a.strides(2);
    }
    const bool threshold_given = !threshold_arg.is_none();
    bool all = false;
    const std::optional<above> threshold =
        threshold_given ? threshold_of(threshold_arg, all) : std::nullopt;
    // Comparing values needs them in the machine's byte order; only then is
    // the array copied.
    if (threshold_given && size > 1 && !dt.attr("isnative").cast<bool>()) {
        py::array native = a.attr("astype")(dt.attr("newbyteorder")("="));
        return from_array(native, channel_arg, threshold_arg);
    }

    const std::ptrdiff_t row = a.strides(0), step = a.strides(1);
    // Bytes read as unsigned, on rows in order: the library's own reader.
    const std::ptrdiff_t span = step * w;
    if (size == 1 && (kind != 'i' || !threshold_given) && step >= 1 && fits_int(step) &&
        fits_int(span) && fits_int(row) && (h < 2 || row >= span)) {
        // Bytes above t: t in -1 .. 255 says it for every threshold.  A bool
        // is 0 or 1 whatever its byte, so a threshold from 1 up is above
        // every bool, as 255 is above every byte.
        const unsigned long long most = kind == 'b' ? 0 : 255;
        int t = 0;
        if (threshold)
            t = threshold->negative      ? -1
                : threshold->high > most ? 255
                                         : static_cast<int>(threshold->high);
        else if (threshold_given)
            t = all ? -1 : 255;
        return pixels_mask(base, w, h, static_cast<int>(h < 2 ? span : row), static_cast<int>(step),
                           0, t, static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                           "Mask.from_array");
    }
    Mask m = new_mask(w, h, "Mask.from_array");
    pelmap_t* p = m.native();
    gil_release_if unlocked(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) / 8);
    if (!threshold_given)
        read_any(p, kind, size, base, row, step, nonzero{});
    else if (threshold)
        read_any(p, kind, size, base, row, step, *threshold);
    else if (all)
        pelmap_fill(p);
    return m;
}

// Byte unpacking: entry v holds the bytes 0 or 1 of the 8 bits of v, lowest
// bit first.
struct byte_table {
    unsigned char spread[256][8];
    constexpr byte_table() : spread()
    {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned b = 0; b < 8; ++b)
                spread[v][b] = static_cast<unsigned char>((v >> b) & 1u);
    }
};

py::array to_array(const Mask& m)
{
    const pelmap_t* p = m.native();
    py::array_t<bool> out({static_cast<py::ssize_t>(p->h), static_cast<py::ssize_t>(p->w)});
    auto* dst = reinterpret_cast<unsigned char*>(out.mutable_data());
    static constexpr byte_table table;
    static_assert(sizeof(bool) == 1, "NumPy's bool is one byte");
    {
        gil_release_if unlocked(words_of(p));
        const std::ptrdiff_t h = p->h;
        const int w = p->w;
        for (std::ptrdiff_t y = 0; y < h; ++y) {
            unsigned char* row = dst + y * w;
            for (int x = 0; x < w; x += 32) {
                const std::uint32_t word = p->bits[(x / 32) * h + y];
                unsigned char bytes[32];
                for (int k = 0; k < 4; ++k)
                    std::memcpy(bytes + 8 * k, table.spread[(word >> (8 * k)) & 0xffu], 8);
                const int n = w - x < 32 ? w - x : 32;
                std::memcpy(row + x, bytes, static_cast<std::size_t>(n));
            }
        }
    }
    return out;
}

Mask from_pixels(py::buffer buffer, py::object width, py::object height, py::object pitch_arg,
                 py::object bpp_arg, py::object channel_arg, py::object threshold_arg)
{
    const int w = c_int(width, "width"), h = c_int(height, "height");
    const int pitch = c_int(pitch_arg, "pitch");
    const int bytes_per_pixel = c_int(bpp_arg, "bytes_per_pixel");
    const int channel = c_int(channel_arg, "channel");
    const long long threshold = int_arg(threshold_arg);
    // The bytes as one contiguous block (BufferError for a strided view).
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
    struct releaser {
        Py_buffer* v;
        ~releaser() { PyBuffer_Release(v); }
    } release_view{&view};
    static const unsigned char none = 0;
    const void* data = view.buf ? view.buf : &none;
    // What the C function reads, checked against what the buffer holds (the
    // C function cannot see its length).  Exact in long long for any ints;
    // arguments it refuses are left to it.
    const long long length = static_cast<long long>(view.len);
    // A negative pitch reads the buffer bottom up: row 0 is its last row.
    const long long span = pitch < 0 ? -static_cast<long long>(pitch) : pitch;
    const long long needed =
        h <= 0 ? 0 : (h - 1LL) * span + static_cast<long long>(w) * bytes_per_pixel;
    if (length < needed)
        throw py::value_error("Mask.from_pixels: the buffer holds " + std::to_string(length) +
                              " bytes; " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels need " + std::to_string(needed));
    const int t = static_cast<int>(std::clamp<long long>(threshold, -1, 255));
    const void* top =
        pitch < 0 && h > 0 ? static_cast<const unsigned char*>(data) + (h - 1) * span : data;
    return pixels_mask(top, w, h, pitch, bytes_per_pixel, channel, t,
                       static_cast<std::size_t>(std::max<long long>(needed, 0)),
                       "Mask.from_pixels");
}

} // namespace

void bind_image(py::module_&, py::class_<Mask>& cls)
{
    cls.def_static("from_array", &from_array, py::arg("array"), py::arg("channel") = py::none(),
                   py::arg("threshold") = py::none(),
                   "A mask from a NumPy array (or anything numpy.asarray takes) of integers or "
                   "booleans.  H x W: a pixel is set where the value is non-zero, or above "
                   "threshold when one is given.  H x W x C: channel picks the value (negative "
                   "counts from the end; an RGBA sprite's alpha is channel 3), set where it is "
                   "non-zero or above threshold.  Every value is compared as NumPy compares it "
                   "(the mask is `array != 0` or `array > threshold`): a bool is True for any "
                   "byte but 0 and counts as 1 against a threshold.  Any strides; the array is "
                   "read in place.");
    cls.def("to_array", &to_array, "A new H x W bool array, True where a pixel is set.");
    cls.def(
        "__array__",
        [](const Mask& m, py::object dtype, py::object copy) -> py::object {
            // The pixels are bits: NumPy always gets a new array of them.
            if (!copy.is_none() && !PyObject_IsTrue(copy.ptr()))
                throw py::value_error("a Mask's pixels are bits, so NumPy can only have a copy of "
                                      "them (copy=False cannot be met)");
            py::object a = to_array(m);
            if (dtype.is_none())
                return a;
            return a.attr("astype")(dtype, py::arg("copy") = false);
        },
        py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
        "NumPy's array protocol: np.asarray(mask) is to_array(), a new H x W bool array (always "
        "a copy: the mask holds bits), of dtype when one is given; copy=False is a ValueError.");
    cls.def_static(
        "from_pixels", &from_pixels, py::arg("buffer"), py::arg("width"), py::arg("height"),
        py::arg("pitch"), py::arg("bytes_per_pixel"), py::arg("channel"), py::arg("threshold"),
        "A mask from raw image bytes (any object with the buffer protocol): pixel (x, y) is set "
        "when byte `channel` of the pixel at byte y * pitch + x * bytes_per_pixel is greater "
        "than threshold.  For 8-bit RGBA alpha: bytes_per_pixel 4, channel 3.  A negative pitch "
        "reads a bottom-up image: row 0 is the buffer's last row, at byte (height - 1) * "
        "-pitch.");
}

} // namespace pelmap::python
