// Transforms of one mask into a new one: nearest-neighbour scaling and
// mirroring.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

// Steps through floor(i * from / to) for i = 0, 1, 2 ... by adding the
// quotient and the remainder of from / to, with no division per step.
struct floor_steps {
    std::int64_t value = 0, rest = 0;
    std::int64_t whole, part, to;
    floor_steps(int from, int to_) : whole(from / to_), part(from % to_), to(to_) {}
    void next()
    {
        value += whole;
        rest += part;
        if (rest >= to) {
            rest -= to;
            ++value;
        }
    }
};

} // namespace

extern "C" {

// Nearest-neighbour resampling: destination pixel (nx, ny) takes source
// pixel (nx * m.w / w, ny * m.h / h).  The work follows the destination: for
// each of its stripes the source column of each of its 32 columns is found
// once, then every row gathers those 32 pixels from the source row it maps
// to.  The source is only read where a destination pixel comes from, so a
// mask shrunk to a few columns costs a few columns.
pelmap_t* pelmap_scale(const pelmap_t* m, int w, int h)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    // pelmap_create records its own failures below.
    if (w <= 0 || h <= 0)
        return pelmap_create(1, 1);
    pelmap_t* r = pelmap_create(w, h);
    if (!r || m->h <= 0)
        return r;
    const std::ptrdiff_t mh = m->h, rh = h;
    const int stripes = stripes_of(w);
    floor_steps x(m->w, w);
    for (int t = 0; t < stripes; ++t) {
        // The source word column and bit of each column of stripe t.
        const std::uint32_t* from[stripe_bits];
        unsigned bit[stripe_bits];
        int n = 0;
        for (; n < stripe_bits && t * stripe_bits + n < w; ++n, x.next()) {
            from[n] = m->bits + (x.value >> stripe_shift) * mh;
            bit[n] = static_cast<unsigned>(x.value) & stripe_low;
        }
        std::uint32_t* out = r->bits + t * rh;
        floor_steps y(m->h, h);
        std::int64_t last_row = -1;
        for (std::ptrdiff_t ny = 0; ny < rh; ++ny, y.next()) {
            if (y.value == last_row) { // the same source row as the one before
                out[ny] = out[ny - 1];
                continue;
            }
            last_row = y.value;
            std::uint32_t word = 0;
            for (int k = 0; k < n; ++k)
                word |= ((from[k][last_row] >> bit[k]) & 1u) << k;
            out[ny] = word;
        }
    }
    return r;
}

pelmap_t* pelmap_flip(const pelmap_t* m, int horizontal, int vertical)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    pelmap_t* r = pelmap_create(m->w, m->h);
    if (!r || m->h == 0) // no pixels to move, however many stripes
        return r;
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
    const unsigned pad = (0u - static_cast<unsigned>(m->w)) & stripe_low;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        // Target stripe t takes source stripe stripes - 1 - t, then the bits
        // of the one before it that the padding moves in.  Each source word
        // is reversed once.
        const std::uint32_t* from = m->bits + (stripes - 1) * h + (vertical ? h - 1 - y : y);
        std::uint32_t* to = r->bits + y;
        std::uint32_t here = reverse_bits(*from);
        for (int t = 1; t < stripes; ++t, to += h) {
            from -= h;
            const std::uint32_t next = reverse_bits(*from);
            *to = here >> pad | (next << (31u - pad)) << 1; // nothing moves in when pad is 0
            here = next;
        }
        *to = here >> pad;
    }
    return r;
}

} // extern "C"
