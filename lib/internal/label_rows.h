// The row reader of connected components, compiled once per processor path
// like the walks, for the path's bit count.  A row's runs come from its
// transitions; the runs above that a run [x0, x1) touches are those meeting
// the columns x0 - reach .. x1 - 1 + reach (reach 1 for 8-connectivity, 0
// for 4), and the transitions of the row above at or before a column, a
// prefix bit count, give the first and the last of them at once: no walk
// along the row above, whatever the runs.
//
// A source that includes this defines PELMAP_KERNEL_NS first.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including label_rows.h"
#endif

#include "internal/arch.h"
#include "internal/bits.h"
#include "internal/labels.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail::PELMAP_KERNEL_NS {

namespace labeling_rows {

PELMAP_INLINE std::uint32_t bit_count(std::uint32_t v)
{
#if defined(__POPCNT__) || defined(__ARM_NEON) || defined(__wasm_simd128__)
    return static_cast<std::uint32_t>(__builtin_popcount(v));
#else
    return popcount_portable(v);
#endif
}

// Transitions of row r at columns <= x, 0 <= x < w.
PELMAP_INLINE std::uint32_t upto(const run_row& r, int x)
{
    const auto s = static_cast<std::size_t>(x >> stripe_shift);
    const std::uint32_t below =
        0xffffffffu >> (stripe_low - (static_cast<unsigned>(x) & stripe_low));
    return r.before[s] + bit_count(r.edges[s] & below);
}

} // namespace labeling_rows

// A row of a mask w pixels wide, its words side by side in `words`: its
// transitions into here.edges and here.before, and returns how many there
// are.  When they and 8 more fit here.capacity, also its runs into here.at
// and here.runs and, with `above` (a row read the same way), the runs of it
// that each run touches into here.touch; otherwise the caller makes room
// and reads the row again.
inline std::size_t label_row(const std::uint32_t* words, int w, int reach, const run_row* above,
                             run_row& here)
{
    using labeling_rows::bit_count;
    const int stripes = stripes_of(w);
    const std::uint32_t tail = tail_mask(w);
    const std::size_t capacity = here.capacity;
    int* at = here.at;
    std::uint32_t carry = 0;
    std::size_t n = 0;
    bool room = true;
    for (int s = 0; s < stripes; ++s) {
        std::uint32_t v = words[s];
        if (s == stripes - 1)
            v &= tail;
        std::uint32_t t = v ^ (v << 1 | carry);
        carry = v >> stripe_low;
        here.edges[s] = t;
        here.before[s] = static_cast<std::uint32_t>(n);
        if (!t)
            continue;
        const std::size_t count = bit_count(t);
        room = room && n + count + 8 <= capacity;
        if (room) {
            // Eight columns at a time whatever the word holds, so that the
            // loop ends once a word rather than once a transition; the
            // columns past its last transition (read with bit 31 set, 31
            // for a cleared word) are written over by the next word's or
            // lie in the 8 after the row's.
            const int base = s << stripe_shift;
            for (std::size_t i = 0; i < count; i += 8)
                for (std::size_t j = 0; j < 8; ++j) {
                    at[n + i + j] = base + static_cast<int>(lowest_bit(t | 0x80000000u));
                    t &= t - 1;
                }
        }
        n += count;
    }
    // A run reaching the end of a whole last stripe ends at w; a shorter
    // last stripe has that transition in its word already.
    const std::size_t transitions = n + carry;
    if (!room || transitions + 8 > capacity)
        return transitions;
    if (carry)
        at[n++] = w;
    const std::size_t runs = n / 2;
    here.runs = runs;
    if (!above)
        return transitions;
    std::uint32_t* touch = here.touch;
    if (above->runs == 0) {
        for (std::size_t k = 0; k < 2 * runs; ++k)
            touch[k] = 0;
        return transitions;
    }
    const int last = w - 1;
    for (std::size_t k = 0; k < runs; ++k) {
        const int lo = at[2 * k] - reach, hi = at[2 * k + 1] - 1 + reach;
        touch[2 * k] = labeling_rows::upto(*above, lo < 0 ? 0 : lo) >> 1;
        touch[2 * k + 1] = (labeling_rows::upto(*above, hi > last ? last : hi) + 1) >> 1;
    }
    return transitions;
}

} // namespace pelmap::detail::PELMAP_KERNEL_NS
