// Measures of one mask: the number of set pixels and their bounding
// rectangle.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/error.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

extern "C" {

long long pelmap_count(const pelmap_t* m)
{
    const kernel_table& k = kernels();
    const std::size_t n = word_count(m);
    const auto chunk = static_cast<std::size_t>(count_chunk_words);
    long long total = 0;
    // Kernels narrow their sums to int and some add in 32-bit lanes, so a long mask is counted in
    // chunks and totalled in a long long. The last chunk takes the remaining words.
    for (std::size_t i = 0; i < n; i += chunk)
        total += k.count(m->bits + i, static_cast<std::ptrdiff_t>(n - i < chunk ? n - i : chunk));
    return total;
}

// Returns 1 when a pixel is set and 0 for an empty mask, leaving the outputs unwritten then. Null
// outputs are skipped.
int pelmap_bounding_rect(const pelmap_t* m, int* x, int* y, int* w, int* h)
{
    if (!m)
        return fail(PELMAP_ERROR_ARGUMENT);
    if (m->h == 0) // no pixels, however many stripes
        return 0;
    const int stripes = stripes_of(m->w);
    int top = m->h, bottom = -1;
    long long left = -1, right = -1;
    for (int s = 0; s < stripes; ++s) {
        const std::uint32_t* col = m->bits + static_cast<std::ptrdiff_t>(s) * m->h;
        // The OR of the stripe's rows, with a bit for each column that holds a pixel.
        std::uint32_t any = 0;
        for (int r = 0; r < m->h; ++r) {
            if (col[r]) {
                any |= col[r];
                if (r < top)
                    top = r;
                if (r > bottom)
                    bottom = r;
            }
        }
        if (any) {
            const long long column = static_cast<long long>(s) * stripe_bits;
            // Stripes run left to right, so the first occupied one fixes left and the last one
            // right. If only stripe 1 is occupied, with any = 0x14, left is 34, right 36 and the
            // width 3.
            if (left < 0)
                left = column + lowest_bit(any);
            right = column + highest_bit(any);
        }
    }
    if (left < 0)
        return 0;
    if (x)
        *x = static_cast<int>(left);
    if (y)
        *y = top;
    if (w)
        *w = static_cast<int>(right - left + 1);
    if (h)
        *h = bottom - top + 1;
    return 1;
}

} // extern "C"
