// Overlap queries: b placed on this mask at (xoffset, yoffset).
#include "binding.h"

#include <climits>

namespace pelmap::python {

// Adds four two-mask queries to the Python class. Each lambda takes its offsets as long long,
// narrows them to int with clamped_offset, then calls the C library under a gil_release_if guard
// that is given a word count as the measure of the work. Where Python objects or errors may
// follow, the guard sits in its own block, so that the GIL is held again before they are made.
void bind_overlap(py::module_&, py::class_<Mask>& cls)
{
    cls.def(
        "overlap",
        [](const Mask& a, const Mask& b, long long xo, long long yo) {
            const int x = clamped_offset(xo), y = clamped_offset(yo);
            // The guard lives until the comparison in the return is done; the result is a plain
            // bool, so no inner block is needed.
            gil_release_if unlocked(overlap_words(a.native(), b.native(), x, y));
            return pelmap_overlap(a.native(), b.native(), x, y) != 0;
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "True when some pixel is set in both masks with b's (0, 0) on (xoffset, yoffset).");

    cls.def(
        "overlap_area",
        [](const Mask& a, const Mask& b, long long xo, long long yo) -> long long {
            const pelmap_t* pa = a.native();
            const pelmap_t* pb = b.native();
            const int x = clamped_offset(xo), y = clamped_offset(yo);
            const long long pixels = overlap_pixels(pa, pb, x, y);
            // The common pixels cannot outnumber the pixels compared, so up to INT_MAX the int
            // count is exact. Two aligned 50000 x 50000 masks compare 2,500,000,000, past
            // 2,147,483,647, and take the path below.
            if (pixels <= INT_MAX) {
                gil_release_if unlocked(overlap_words(pa, pb, x, y));
                return pelmap_overlap_area(pa, pb, x, y);
            }
            // The C count is an int; a larger overlap is counted whole.
            long long n = -1;
            {
                gil_release_if unlocked(overlap_words(pa, pb, x, y));
                if (pelmap_t* both = pelmap_overlap_mask(pa, pb, x, y)) {
                    // An empty overlap gives 0 here, so the starting -1 survives only when no mask
                    // could be made.
                    n = pelmap_count(both);
                    pelmap_free(both);
                }
            }
            if (n < 0)
                no_memory("the overlap of two masks");
            return n;
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "The number of pixels set in both masks with b's (0, 0) on (xoffset, yoffset).");

    cls.def(
        "overlap_pos",
        [](const Mask& a, const Mask& b, long long xo, long long yo) -> py::object {
            const int x = clamped_offset(xo), y = clamped_offset(yo);
            int px = 0, py_ = 0;
            int hit;
            {
                gil_release_if unlocked(overlap_words(a.native(), b.native(), x, y));
                hit = pelmap_overlap_pos(a.native(), b.native(), x, y, &px, &py_);
            }
            if (!hit)
                return py::none();
            return py::make_tuple(px, py_);
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "The first pixel set in both masks, as (x, y) in this mask's coordinates, or None.  "
        "\"First\" orders pixels by column segment (the overlap's columns cut at every stripe "
        "boundary of both masks), then row, then column.");

    cls.def(
        "overlap_mask",
        [](const Mask& a, const Mask& b, long long xo, long long yo) {
            const int x = clamped_offset(xo), y = clamped_offset(yo);
            pelmap_t* r;
            {
                // Weighed by a's words, not the overlap's, because the result has a's full size
                // even when b covers just a corner.
                gil_release_if unlocked(words_of(a.native()));
                r = pelmap_overlap_mask(a.native(), b.native(), x, y);
            }
            return adopt(r);
        },
        py::arg("b"), py::arg("xoffset") = 0, py::arg("yoffset") = 0,
        "A new mask of this mask's size holding exactly the pixels set in both.");
}

} // namespace pelmap::python
