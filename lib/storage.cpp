// Mask storage: creation, release, clearing, filling, the text dump and the
// tail-invariant check.
#include "pelmap.h"

#include "internal/placement.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using pelmap::detail::stripes_of;
using pelmap::detail::word_count;

extern "C" {

pelmap_t* pelmap_create(int w, int h)
{
    if (w < 1 || h < 0)
        return nullptr;
    const std::size_t stripes = static_cast<std::size_t>(stripes_of(w));
    // Test before multiplying, so no size wraps into a short block.
    const std::size_t max_words = (SIZE_MAX - sizeof(pelmap_t)) / sizeof(std::uint32_t);
    if (static_cast<std::size_t>(h) > max_words / stripes)
        return nullptr;
    const std::size_t bytes =
        sizeof(pelmap_t) + stripes * static_cast<std::size_t>(h) * sizeof(std::uint32_t);
    // calloc hands back zeroed pages without touching them.
    auto* m = static_cast<pelmap_t*>(std::calloc(1, bytes));
    if (!m)
        return nullptr;
    m->w = w;
    m->h = h;
    return m;
}

void pelmap_free(pelmap_t* m) { std::free(m); }

void pelmap_clear(pelmap_t* m) { std::memset(m->bits, 0, word_count(m) * sizeof(std::uint32_t)); }

void pelmap_fill(pelmap_t* m)
{
    const int full = m->w >> 5;
    const std::size_t h = static_cast<std::size_t>(m->h);
    for (std::size_t i = 0; i < static_cast<std::size_t>(full) * h; ++i)
        m->bits[i] = 0xffffffffu;
    if (const unsigned rest = static_cast<unsigned>(m->w) & 31u) {
        const std::uint32_t part = 0xffffffffu >> (32u - rest);
        for (std::size_t i = 0; i < h; ++i)
            m->bits[static_cast<std::size_t>(full) * h + i] |= part;
    }
}

void pelmap_print(const pelmap_t* m)
{
    for (int y = 0; y < m->h; ++y) {
        for (int x = 0; x < m->w; ++x)
            std::putchar(pelmap_getbit(m, x, y) ? 'O' : ' ');
        std::puts("|");
    }
}

int pelmap_check(const pelmap_t* m)
{
    const unsigned rest = static_cast<unsigned>(m->w) & 31u;
    if (rest == 0)
        return 1;
    const std::uint32_t tail = ~(0xffffffffu >> (32u - rest));
    const std::uint32_t* last =
        m->bits + static_cast<std::size_t>(m->w >> 5) * static_cast<std::size_t>(m->h);
    for (int y = 0; y < m->h; ++y)
        if (last[y] & tail)
            return 0;
    return 1;
}

} // extern "C"
