// A pixel-by-pixel model of masks, one bool per pixel, written as plainly
// as possible.  The tests and the fuzzers compare the library with it.
#ifndef PELMAP_TESTS_MODEL_H
#define PELMAP_TESTS_MODEL_H

#include "pelmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace model {

struct grid {
    int w = 0, h = 0;
    std::vector<unsigned char> px; // row-major, w * h

    grid() = default;
    grid(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_, 0) {}

    bool get(long long x, long long y) const { return px[static_cast<std::size_t>(y * w + x)]; }
    void set(long long x, long long y, bool v)
    {
        px[static_cast<std::size_t>(y * w + x)] = v ? 1 : 0;
    }
    bool inside(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    long long count() const
    {
        return std::count(px.begin(), px.end(), static_cast<unsigned char>(1));
    }
};

inline grid from_mask(const pelmap_t* m)
{
    grid g(m->w, m->h);
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            g.set(x, y, pelmap_getbit(m, x, y));
    return g;
}

// A new mask holding the grid's pixels; the caller frees it.
inline pelmap_t* to_mask(const grid& g)
{
    pelmap_t* m = pelmap_create(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y))
                pelmap_setbit(m, x, y);
    return m;
}

inline std::size_t words_of(const pelmap_t* m)
{
    return static_cast<std::size_t>((m->w - 1) / 32 + 1) * static_cast<std::size_t>(m->h);
}

// Same size and every word equal, tail bits included.
inline bool same_words(const pelmap_t* x, const pelmap_t* y)
{
    return x->w == y->w && x->h == y->h &&
           std::memcmp(x->bits, y->bits, words_of(x) * sizeof(std::uint32_t)) == 0;
}

// The columns and rows of a that b covers at (xo, yo), as half-open ranges.
struct overlap_rect {
    long long x0, x1, y0, y1;
};
inline overlap_rect common(const grid& a, const grid& b, long long xo, long long yo)
{
    return {std::max(0LL, xo), std::min<long long>(a.w, xo + b.w), std::max(0LL, yo),
            std::min<long long>(a.h, yo + b.h)};
}

inline long long area(const grid& a, const grid& b, long long xo, long long yo)
{
    overlap_rect r = common(a, b, xo, yo);
    long long n = 0;
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            n += a.get(x, y) && b.get(x - xo, y - yo);
    return n;
}

// The first common pixel ordered by (segment, row, column), the overlap's
// columns being cut at every stripe boundary of a (32j) and of b (xo + 32j).
inline bool first(const grid& a, const grid& b, long long xo, long long yo, long long& fx,
                  long long& fy)
{
    overlap_rect r = common(a, b, xo, yo);
    auto floor32 = [](long long v) { return v >= 0 ? v / 32 * 32 : -((-v + 31) / 32) * 32; };
    bool found = false;
    long long best_seg = 0;
    for (long long x = r.x0; x < r.x1; ++x) {
        long long seg = std::max(floor32(x), xo + floor32(x - xo));
        for (long long y = r.y0; y < r.y1; ++y) {
            if (!(a.get(x, y) && b.get(x - xo, y - yo)))
                continue;
            if (!found || seg < best_seg || (seg == best_seg && (y < fy || (y == fy && x < fx)))) {
                found = true;
                best_seg = seg;
                fx = x;
                fy = y;
            }
        }
    }
    return found;
}

// Every pixel of b set (draw) or cleared (erase) in a where it lands.
inline void blit(grid& a, const grid& b, long long xo, long long yo, bool draw)
{
    overlap_rect r = common(a, b, xo, yo);
    for (long long y = r.y0; y < r.y1; ++y)
        for (long long x = r.x0; x < r.x1; ++x)
            if (b.get(x - xo, y - yo))
                a.set(x, y, draw);
}

// Nearest neighbour by the floor formula; the 1 x 1 clear mask for sizes
// that are not positive.
inline grid scale(const grid& m, int w, int h)
{
    if (w <= 0 || h <= 0)
        return grid(1, 1);
    grid r(w, h);
    if (m.h <= 0)
        return r;
    for (long long ny = 0; ny < h; ++ny)
        for (long long nx = 0; nx < w; ++nx)
            r.set(nx, ny, m.get(nx * m.w / w, ny * m.h / h));
    return r;
}

} // namespace model

#endif
