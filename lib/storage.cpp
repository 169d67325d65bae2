// Mask storage and whole-mask writes: creation, copying, release, clearing,
// filling, inverting, the text dump and the tail-invariant check.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

extern "C" {

// A height of 0 is accepted and gives a mask with no words, while a width below 1 is refused,
// which also keeps the stripe count used as a divisor below from being 0. Header and words share
// one block, so a single free releases both.
pelmap_t* pelmap_create(int w, int h)
{
    if (w < 1 || h < 0)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    const std::size_t stripes = static_cast<std::size_t>(stripes_of(w));
    // Test before multiplying, so no size wraps into a short block.
    const std::size_t max_words = (SIZE_MAX - sizeof(pelmap_t)) / sizeof(std::uint32_t);
    if (static_cast<std::size_t>(h) > max_words / stripes)
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    const std::size_t bytes =
        sizeof(pelmap_t) + stripes * static_cast<std::size_t>(h) * sizeof(std::uint32_t);
    // calloc hands back zeroed pages without touching them.
    auto* m = static_cast<pelmap_t*>(std::calloc(1, bytes));
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    m->w = w;
    m->h = h;
    return m;
}

// The words are copied whole, padding bits included, into a block of its own that needs its own
// pelmap_free.
pelmap_t* pelmap_copy(const pelmap_t* m)
{
    if (!m)
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    pelmap_t* r = pelmap_create(m->w, m->h); // records its own failure
    if (r)
        std::memcpy(r->bits, m->bits, word_count(m) * sizeof(std::uint32_t));
    return r;
}

void pelmap_free(pelmap_t* m) { std::free(m); }

void pelmap_clear(pelmap_t* m) { std::memset(m->bits, 0, word_count(m) * sizeof(std::uint32_t)); }

void pelmap_fill(pelmap_t* m)
{
    const std::size_t n = word_count(m);
    for (std::size_t i = 0; i < n; ++i)
        m->bits[i] = 0xffffffffu;
    // Bits past the width must stay 0. With w = 40 the last stripe holds 8 columns, so its words
    // keep bits 0 to 7 and lose bits 8 to 31.
    const std::uint32_t keep = tail_mask(m->w);
    std::uint32_t* last = last_stripe(m);
    for (int y = 0; y < m->h; ++y)
        last[y] &= keep;
}

void pelmap_invert(pelmap_t* m)
{
    const std::size_t n = word_count(m);
    for (std::size_t i = 0; i < n; ++i)
        m->bits[i] = ~m->bits[i];
    // Inverting turned the zero padding into ones, so it has to be cleared again.
    const std::uint32_t keep = tail_mask(m->w);
    std::uint32_t* last = last_stripe(m);
    for (int y = 0; y < m->h; ++y)
        last[y] &= keep;
}

void pelmap_print(const pelmap_t* m)
{
    for (int y = 0; y < m->h; ++y) {
        for (int x = 0; x < m->w; ++x)
            std::putchar(pelmap_getbit(m, x, y) ? 'O' : ' ');
        // The bar marks the right edge, making blank pixels at a row's end visible; puts adds the
        // newline.
        std::puts("|");
    }
}

int pelmap_check(const pelmap_t* m)
{
    // Only the last stripe can have columns outside the mask, so one word per row is enough. A
    // mask of height 0 passes.
    const std::uint32_t outside = ~tail_mask(m->w);
    const std::uint32_t* last = last_stripe(m);
    for (int y = 0; y < m->h; ++y)
        if (last[y] & outside)
            return 0;
    return 1;
}

} // extern "C"
