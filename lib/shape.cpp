// Whole-mask operations: counting, the bounding rectangle, inverting and
// mirroring.
#include "pelmap.h"

#include "internal/arch.h"
#include "internal/dispatch.h"
#include "internal/placement.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace pelmap::detail;

namespace {

// The bits of the last stripe that lie inside the mask.
std::uint32_t last_stripe_bits(int w)
{
    // A width that is a multiple of 32 fills its last stripe, and the shift would then be by 32,
    // which is undefined, so that case is taken apart. For w = 70, rest is 6 and the result is
    // 0x3f.
    const unsigned rest = static_cast<unsigned>(w) & 31u;
    return rest ? 0xffffffffu >> (32u - rest) : 0xffffffffu;
}

// Swaps neighbouring bits, then pairs, nibbles, bytes and halves, so bit i ends at bit 31 - i.
std::uint32_t reverse_bits(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    return (v >> 16) | (v << 16);
}

// v must not be 0, since no set bit would then end the search.
unsigned highest_bit(std::uint32_t v)
{
    unsigned n = 31;
    while (!(v >> n))
        --n;
    return n;
}

} // namespace

extern "C" {

long long pelmap_count(const pelmap_t* m)
{
    // Whole words are counted, so the padding bits past the width must be 0.
    const kernel_table& k = kernels();
    const std::size_t n = word_count(m);
    const std::size_t chunk = std::size_t{1} << 20;
    long long total = 0;
    for (std::size_t i = 0; i < n; i += chunk)
        total += k.count(m->bits + i, static_cast<std::ptrdiff_t>(n - i < chunk ? n - i : chunk));
    return total;
}

// Returns 0 for a mask with no set pixel and leaves the four outputs untouched.
int pelmap_bounding_rect(const pelmap_t* m, int* x, int* y, int* w, int* h)
{
    const int stripes = stripes_of(m->w);
    int top = m->h, bottom = -1, left = -1, right = -1;
    for (int s = 0; s < stripes; ++s) {
        const std::uint32_t* col = m->bits + static_cast<std::ptrdiff_t>(s) * m->h;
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
            // Stripes run left to right, so left comes from the first stripe with a set bit and
            // right from the last. Pixels at x = 5 and x = 70 give 5 and 64 + 6 = 70.
            if (left < 0)
                left = 32 * s + static_cast<int>(lowest_bit(any));
            right = 32 * s + static_cast<int>(highest_bit(any));
        }
    }
    if (left < 0)
        return 0;
    *x = left;
    *y = top;
    *w = right - left + 1;
    *h = bottom - top + 1;
    return 1;
}

void pelmap_invert(pelmap_t* m)
{
    const std::size_t n = word_count(m);
    for (std::size_t i = 0; i < n; ++i)
        m->bits[i] = ~m->bits[i];
    // Inverting has set the padding bits too; left set, they would be counted as pixels and could
    // widen the bounding rectangle.
    const std::uint32_t keep = last_stripe_bits(m->w);
    std::uint32_t* last =
        m->bits + static_cast<std::size_t>(stripes_of(m->w) - 1) * static_cast<std::size_t>(m->h);
    for (int r = 0; r < m->h; ++r)
        last[r] &= keep;
}

pelmap_t* pelmap_flip(const pelmap_t* m, int horizontal, int vertical)
{
    pelmap_t* r = pelmap_create(m->w, m->h);
    if (!r)
        return nullptr;
    const int stripes = stripes_of(m->w);
    const std::ptrdiff_t h = m->h;
    if (!horizontal) {
        for (int s = 0; s < stripes; ++s)
            for (std::ptrdiff_t y = 0; y < h; ++y)
                r->bits[s * h + y] = m->bits[s * h + (vertical ? h - 1 - y : y)];
        return r;
    }
    // Mirroring a row: reverse the order of its stripes and the bits of each
    // word, then move everything left by the padding that now comes first.
    const unsigned pad = static_cast<unsigned>(32 * stripes - m->w);
    // For w = 40, pad is 24: pixel 39 is bit 7 of stripe 1, reverses to bit 24 and lands on bit 0.
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const std::ptrdiff_t from = vertical ? h - 1 - y : y;
        for (int t = 0; t < stripes; ++t) {
            std::uint32_t v = reverse_bits(m->bits[(stripes - 1 - t) * h + from]) >> pad;
            // The bits shifted in at the top come from the next reversed stripe. With no padding
            // this shift would be by 32, and the last stripe has no successor.
            if (pad && t + 1 < stripes)
                v |= reverse_bits(m->bits[(stripes - 2 - t) * h + from]) << (32u - pad);
            r->bits[t * h + y] = v;
        }
    }
    return r;
}

} // extern "C"
