// Rows as runs: the horizontal runs of set pixels in one row of a mask,
// read from the stripes left to right, and spans written back into a row.
#ifndef PELMAP_INTERNAL_RUNS_H
#define PELMAP_INTERNAL_RUNS_H

#include "internal/bits.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace pelmap::detail {

namespace runs {
// emit(x0, x1) as a bool: its answer, or true when it answers nothing.
template <class Emit> PELMAP_INLINE bool call(Emit& emit, int x0, int x1)
{
    if constexpr (std::is_void_v<decltype(emit(x0, x1))>) {
        emit(x0, x1);
        return true;
    } else {
        return emit(x0, x1);
    }
}
} // namespace runs

// The one reader of a row's runs: emit(x0, x1) for every run [x0, x1) of
// set pixels in row y of w x h words in stripes, left to right, runs
// crossing a stripe boundary reported whole; bits at columns >= w are
// ignored.  emit may return false to stop, and the function then returns
// false too; an emit that returns nothing visits every run.  x1 <= w, so
// nothing overflows.
template <class Emit>
PELMAP_INLINE bool for_each_run(const std::uint32_t* bits, int w, int h, int y, Emit&& emit)
{
    const int stripes = stripes_of(w);
    const std::uint32_t* word = bits + y;
    const std::ptrdiff_t hh = h;
    const std::uint32_t tail = tail_mask(w);
    int start = -1; // a run still open at the end of the previous word
    for (int s = 0; s < stripes; ++s, word += hh) {
        std::uint32_t v = *word;
        if (s == stripes - 1)
            v &= tail;
        const int base = s << stripe_shift;
        if (v == 0) {
            if (start >= 0) {
                if (!runs::call(emit, start, base))
                    return false;
                start = -1;
            }
            continue;
        }
        if (v == 0xffffffffu) {
            if (start < 0)
                start = base;
            continue;
        }
        if (start >= 0) {
            // v is not all ones, so its lowest clear bit exists.
            const unsigned len = lowest_bit(~v);
            if (!runs::call(emit, start, base + static_cast<int>(len)))
                return false;
            start = -1;
            v &= 0xffffffffu << len; // len < 32
        }
        while (v) {
            const unsigned a = lowest_bit(v);
            const std::uint32_t gaps = ~v & (0xffffffffu << a);
            if (!gaps) {
                start = base + static_cast<int>(a);
                break;
            }
            const unsigned b = lowest_bit(gaps);
            if (!runs::call(emit, base + static_cast<int>(a), base + static_cast<int>(b)))
                return false;
            v &= 0xffffffffu << b; // b < 32
        }
    }
    // Bits past w are ignored, so a run open at the end reaches exactly w.
    if (start >= 0)
        return runs::call(emit, start, w);
    return true;
}

template <class Emit> PELMAP_INLINE bool for_each_run(const pelmap_t* m, int y, Emit&& emit)
{
    return for_each_run(m->bits, m->w, m->h, y, static_cast<Emit&&>(emit));
}

// Sets (or clears) the pixels x0 .. x1 - 1 of row y of words in stripes h
// rows high; 0 <= x0 < x1.
PELMAP_INLINE void write_span(std::uint32_t* bits, int h, int y, int x0, int x1, bool set)
{
    const int s0 = x0 >> stripe_shift, s1 = (x1 - 1) >> stripe_shift;
    std::uint32_t* word = bits + static_cast<std::ptrdiff_t>(s0) * h + y;
    const std::uint32_t first = 0xffffffffu << (static_cast<unsigned>(x0) & stripe_low);
    const std::uint32_t last =
        0xffffffffu >> (stripe_low - (static_cast<unsigned>(x1 - 1) & stripe_low));
    for (int s = s0; s <= s1; ++s, word += static_cast<std::ptrdiff_t>(h)) {
        std::uint32_t span = 0xffffffffu;
        if (s == s0)
            span &= first;
        if (s == s1)
            span &= last;
        *word = set ? *word | span : *word & ~span;
    }
}
PELMAP_INLINE void write_span(pelmap_t* m, int y, int x0, int x1, bool set)
{
    write_span(m->bits, m->h, y, x0, x1, set);
}

} // namespace pelmap::detail

#endif
