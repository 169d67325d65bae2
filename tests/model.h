// A pixel-by-pixel model of masks, one bool per pixel, written as plainly
// as possible.  The tests and the fuzzers compare the library with it.
#ifndef PELMAP_TESTS_MODEL_H
#define PELMAP_TESTS_MODEL_H

#include "internal/bits.h"
#include "pelmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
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

// Same size and every word equal, tail bits included.
inline bool same_words(const pelmap_t* x, const pelmap_t* y)
{
    return x->w == y->w && x->h == y->h &&
           std::memcmp(x->bits, y->bits, pelmap::detail::word_count(x) * sizeof(std::uint32_t)) ==
               0;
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

// The pixels set in both a and b placed at (xo, yo), in a's coordinates.
inline grid overlap_mask(const grid& a, const grid& b, long long xo, long long yo)
{
    grid r(a.w, a.h);
    overlap_rect c = common(a, b, xo, yo);
    for (long long y = c.y0; y < c.y1; ++y)
        for (long long x = c.x0; x < c.x1; ++x)
            r.set(x, y, a.get(x, y) && b.get(x - xo, y - yo));
    return r;
}

// ---- measures ---------------------------------------------------------------

// The smallest rectangle holding every set pixel; false for none.
struct rect {
    int x, y, w, h;
};
inline bool bounding_rect(const grid& g, rect& r)
{
    int x0 = g.w, y0 = g.h, x1 = -1, y1 = -1;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.get(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return false;
    r = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

// ---- whole-mask writes and transforms ---------------------------------------

inline grid invert(grid g)
{
    for (auto& p : g.px)
        p = !p;
    return g;
}

// Mirrored left to right (horizontal) and top to bottom (vertical).
inline grid flip(const grid& g, bool horizontal, bool vertical)
{
    grid r(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            r.set(x, y, g.get(horizontal ? g.w - 1 - x : x, vertical ? g.h - 1 - y : y));
    return r;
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

// ---- masks too wide for a grid: their set pixels listed -------------------

// A mask up to INT_MAX wide held as the list of its set pixels, for the
// whole-mask operations at widths where one byte per pixel cannot be had.
struct sparse {
    int w = 0, h = 0;
    std::vector<std::pair<int, int>> px; // (x, y), sorted, each once

    sparse(int w_, int h_, std::vector<std::pair<int, int>> p) : w(w_), h(h_), px(std::move(p))
    {
        std::sort(px.begin(), px.end());
        px.erase(std::unique(px.begin(), px.end()), px.end());
    }
    bool get(long long x, long long y) const
    {
        return std::binary_search(px.begin(), px.end(),
                                  std::pair<int, int>(static_cast<int>(x), static_cast<int>(y)));
    }
    long long count() const { return static_cast<long long>(px.size()); }
};

// A new mask with the listed pixels set; the caller frees it.
inline pelmap_t* to_mask(const sparse& s)
{
    pelmap_t* m = pelmap_create(s.w, s.h);
    if (m)
        for (auto [x, y] : s.px)
            pelmap_setbit(m, x, y);
    return m;
}

// 1 when m holds exactly the listed pixels (a count and a look at each).
inline bool same_pixels(const pelmap_t* m, const sparse& s)
{
    if (m->w != s.w || m->h != s.h || pelmap_count(m) != s.count())
        return false;
    for (auto [x, y] : s.px)
        if (!pelmap_getbit(m, x, y))
            return false;
    return true;
}

inline sparse flip(const sparse& s, bool horizontal, bool vertical)
{
    std::vector<std::pair<int, int>> p;
    for (auto [x, y] : s.px)
        p.emplace_back(horizontal ? s.w - 1 - x : x, vertical ? s.h - 1 - y : y);
    return sparse(s.w, s.h, std::move(p));
}

inline bool bounding_rect(const sparse& s, rect& r)
{
    if (s.px.empty())
        return false;
    int x0 = s.w, y0 = s.h, x1 = -1, y1 = -1;
    for (auto [x, y] : s.px) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    r = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
}

// The floor formula of scale() above, read from the list; the result must
// be small enough for a grid.
inline grid scale(const sparse& m, int w, int h)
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
