// Exact outlines: every ring of every component, walked along the pixel
// edges with the set pixels on the walker's right (on a y-down screen), so
// outer rings come out with positive and holes with negative area.
//
// The mask is first copied into row-major words with a clear row above and
// below and a clear word after each row.  Horizontal edges (where a pixel
// differs from the one above it) are computed line by line from two rows; a
// row-major scan of them finds each ring at its topmost, leftmost edge not
// yet walked.  The walk runs along horizontal edges a whole stretch at a
// time and notes each stretch with its ring on its line, so the scan can
// take walked edges off each line before looking at it; down and up it
// reads the mask's own stripes, one word per row.  Which component a hole
// belongs to, and which hole an outer ring lies in, is settled after the
// walks: from the pixel above a ring's first edge, straight up its column
// to the first horizontal edge, whose ring bounds the same region.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/polygons.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

enum { east, south, west, north };

struct tracer {
    int w = 0, h = 0;
    int stripes = 0;
    const pelmap_t* m = nullptr;
    // The line being scanned: its horizontal edges not yet walked.
    int line = -1;
    array<std::uint32_t> rm;        // rows -1 .. h, row-major, a clear word after each
    std::size_t S = 0;              // words per row of rm
    array<std::uint32_t> band_rows; // the edges of the line being scanned
    std::uint32_t* cur = nullptr;   // band_rows
    // Horizontal stretches walked: line, columns x0 .. x1 - 1, ring, and
    // the next stretch walked on the same line (-1 ends the list).
    struct stretch {
        int y, x0, x1, ring, next;
    };
    array<stretch> stretches;
    array<int> line_head;
    int connectivity = 8;

    // Ring discovery order.
    array<ipoint> pts;
    array<int> ring_first, ring_kind, ring_parent, ring_x;

    // Word of stripe j in row y; clear outside the mask.
    std::uint32_t word(int j, int y) const
    {
        if (j < 0)
            return 0;
        return rm[static_cast<std::size_t>(y + 1) * S + static_cast<std::size_t>(j)];
    }

    int px(int x, int y) const
    {
        if (x < 0 || x >= w)
            return 0;
        return static_cast<int>((word(x >> 5, y) >> (x & 31)) & 1u);
    }

    bool prepare(const pelmap_t* mask)
    {
        m = mask;
        w = m->w;
        h = m->h;
        stripes = stripes_of(w);
        S = static_cast<std::size_t>(stripes) + 1;
        const std::size_t hh = static_cast<std::size_t>(h);
        if (hh + 2 > SIZE_MAX / S || !rm.resize((hh + 2) * S) ||
            !band_rows.resize(static_cast<std::size_t>(stripes)) || !line_head.resize(hh + 1) ||
            !pts.reserve(256) || !stretches.reserve(128))
            return false;
        // Row-major copy, a band of 16 rows at a time, stripe by stripe, so
        // that each stripe's words come in whole cache lines (reading one
        // row across all stripes touches words a stripe apart, which for
        // many heights fall into one cache set).
        std::uint32_t* r = rm.data();
        for (std::size_t j = 0; j < S; ++j)
            r[j] = r[(hh + 1) * S + j] = 0;
        for (std::size_t y0 = 0; y0 < hh; y0 += 16) {
            const std::size_t n = hh - y0 < 16 ? hh - y0 : 16;
            for (std::size_t j = 0; j < static_cast<std::size_t>(stripes); ++j) {
                const std::uint32_t* col = m->bits + j * hh + y0;
                std::uint32_t* to = r + (y0 + 1) * S + j;
                for (std::size_t k = 0; k < n; ++k)
                    to[k * S] = col[k];
            }
            for (std::size_t k = 0; k < n; ++k)
                r[(y0 + 1 + k) * S + S - 1] = 0;
        }
        return true;
    }

    // The next heading at corner (x, y) after arriving with heading d.
    int turn(int x, int y, int d) const
    {
        int l, r;
        switch (d) {
        case east:
            l = px(x, y - 1), r = px(x, y);
            break;
        case south:
            l = px(x, y), r = px(x - 1, y);
            break;
        case west:
            l = px(x - 1, y), r = px(x - 1, y - 1);
            break;
        default:
            l = px(x - 1, y - 1), r = px(x, y - 1);
            break;
        }
        if (!l && r)
            return d;
        if (!l && !r)
            return (d + 1) & 3;
        if (l && r)
            return (d + 3) & 3;
        // Two pixels meeting at this corner only: joined, the walk turns
        // round the one ahead (left); apart, it turns away (right).
        return connectivity == 8 ? (d + 3) & 3 : (d + 1) & 3;
    }

    // Notes a walked stretch of line y, columns x0 .. x1 - 1, and takes it
    // off the line being scanned when it lies there.
    bool walked(int y, int x0, int x1, int ring)
    {
        if (!stretches.push({y, x0, x1, ring, line_head[static_cast<std::size_t>(y)]}))
            return false;
        line_head[static_cast<std::size_t>(y)] = static_cast<int>(stretches.size()) - 1;
        if (y == line)
            clear_span(x0, x1);
        return true;
    }

    void clear_span(int x0, int x1)
    {
        unsigned p = static_cast<unsigned>(x0);
        const unsigned q = static_cast<unsigned>(x1);
        while (p < q) {
            const unsigned j = p >> 5, b = p & 31u;
            const unsigned n = q - p < 32u - b ? q - p : 32u - b;
            const std::uint32_t bits = (n == 32u ? 0xffffffffu : ((1u << n) - 1u)) << b;
            cur[j] &= ~bits;
            p += n;
        }
    }

    // Consecutive columns from x rightwards with pixel (., y) set and
    // (., z) clear.
    int run_right(int x, int y, int z) const
    {
        int n = 0;
        for (;;) {
            const int j = x >> 5, s = x & 31;
            const std::uint32_t v = ~((word(j, y) & ~word(j, z)) >> s);
            if (v) {
                const int k = static_cast<int>(lowest_bit(v));
                if (k < 32 - s)
                    return n + k;
            }
            n += 32 - s;
            x += 32 - s;
        }
    }

    // The same from x - 1 leftwards.
    int run_left(int x, int y, int z) const
    {
        int n = 0;
        --x;
        for (;;) {
            const int j = x >> 5, s = x & 31;
            const std::uint32_t v = ~((word(j, y) & ~word(j, z)) << (31 - s));
            if (v) {
                const int k = 31 - static_cast<int>(highest_bit(v));
                if (k <= s)
                    return n + k;
            }
            n += s + 1;
            x -= s + 1;
        }
    }

#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    bool
    trace(int x0, int y0, int d0, int ring)
    {
        if (!pts.push({x0, y0}))
            return false;
        int x = x0, y = y0, d = d0;
        for (;;) {
            switch (d) {
            case east: {
                const int k = run_right(x, y, y - 1);
                if (!walked(y, x, x + k, ring))
                    return false;
                x += k;
                break;
            }
            case west: {
                const int k = run_left(x, y - 1, y);
                if (!walked(y, x - k, x, ring))
                    return false;
                x -= k;
                break;
            }
            case south:
                // Set on the left of line x, clear on its right: when both
                // columns share a stripe, one word per row tells.
                if ((x & 31) != 0 && x < w) {
                    const std::uint32_t* col =
                        m->bits + static_cast<std::size_t>(x >> 5) * static_cast<std::size_t>(h);
                    const unsigned b = static_cast<unsigned>(x & 31) - 1u;
                    do
                        ++y;
                    while (y < h && ((col[y] >> b) & 3u) == 1u);
                } else
                    do
                        ++y;
                    while (!px(x, y) && px(x - 1, y));
                break;
            default:
                if ((x & 31) != 0 && x < w) {
                    const std::uint32_t* col =
                        m->bits + static_cast<std::size_t>(x >> 5) * static_cast<std::size_t>(h);
                    const unsigned b = static_cast<unsigned>(x & 31) - 1u;
                    do
                        --y;
                    while (y > 0 && ((col[y - 1] >> b) & 3u) == 2u);
                } else
                    do
                        --y;
                    while (!px(x - 1, y - 1) && px(x, y - 1));
                break;
            }
            const int nd = turn(x, y, d);
            if (x == x0 && y == y0 && nd == d0)
                return true;
            if (!pts.push({x, y}))
                return false;
            d = nd;
        }
    }

    bool run()
    {
        for (int y = 0; y <= h; ++y)
            line_head[static_cast<std::size_t>(y)] = -1;
        const std::size_t sw = static_cast<std::size_t>(stripes);
        for (int y = 0; y <= h; ++y) {
            // This line's edges less the stretches walked on it already.
            line = y;
            cur = band_rows.data();
            std::uint32_t* e = cur;
            const std::uint32_t* above = rm.data() + static_cast<std::size_t>(y) * S;
            for (std::size_t j = 0; j < sw; ++j)
                e[j] = above[j] ^ above[j + S];
            for (int t = line_head[static_cast<std::size_t>(y)]; t >= 0;
                 t = stretches[static_cast<std::size_t>(t)].next)
                clear_span(stretches[static_cast<std::size_t>(t)].x0,
                           stretches[static_cast<std::size_t>(t)].x1);
            for (std::size_t j = 0; j < static_cast<std::size_t>(stripes); ++j) {
                if (!e[j])
                    continue;
                while (e[j]) {
                    const int x = static_cast<int>(j * 32 + lowest_bit(e[j]));
                    const int ring = static_cast<int>(ring_first.size());
                    // Set below: the top of an outer ring; clear below: of
                    // a hole.
                    const bool outer = px(x, y) != 0;
                    const int kind = outer ? PELMAP_RING_OUTER : PELMAP_RING_HOLE;
                    const int parent = -1;
                    const int d0 = outer ? east : turn(x, y, west);
                    if (!ring_x.push(x))
                        return false;
                    if (pts.size() > static_cast<std::size_t>(INT_MAX) ||
                        !ring_first.push(static_cast<int>(pts.size())) || !ring_kind.push(kind) ||
                        !ring_parent.push(parent))
                        return false;
                    if (!trace(x, y, d0, ring))
                        return false;
                }
            }
        }
        return parents();
    }

    // The ring of the horizontal edge at line y, column x (walked).
    int ring_of_edge(const array<int>& line_first, int y, int x) const
    {
        int lo = line_first[static_cast<std::size_t>(y)],
            hi = line_first[static_cast<std::size_t>(y) + 1];
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (sorted[static_cast<std::size_t>(mid)].x0 <= x)
                lo = mid;
            else
                hi = mid;
        }
        return sorted[static_cast<std::size_t>(lo)].ring;
    }

    array<stretch> sorted;

    // Parents: from the pixel above each ring's first edge up its column to
    // the first horizontal edge; that edge's ring bounds the same region
    // (the pixels between are one column, joined by either rule).  Rings
    // are settled in discovery order, so that ring is settled already.
    bool parents()
    {
        // Stretches by line, then by column: counted, then placed.
        array<int> line_first;
        if (!line_first.assign_zero(static_cast<std::size_t>(h) + 2) ||
            !sorted.resize(stretches.size()))
            return false;
        for (const stretch& t : stretches)
            ++line_first[static_cast<std::size_t>(t.y) + 1];
        for (std::size_t i = 1; i < line_first.size(); ++i)
            line_first[i] += line_first[i - 1];
        {
            array<int> at;
            if (!at.resize(line_first.size()))
                return false;
            for (std::size_t i = 0; i < line_first.size(); ++i)
                at[i] = line_first[i];
            for (const stretch& t : stretches)
                sorted[static_cast<std::size_t>(at[static_cast<std::size_t>(t.y)]++)] = t;
        }
        for (int y = 0; y <= h; ++y) {
            // Insertion sort: a line holds few stretches, mostly in order.
            stretch* b = sorted.data() + line_first[static_cast<std::size_t>(y)];
            const int n = line_first[static_cast<std::size_t>(y) + 1] -
                          line_first[static_cast<std::size_t>(y)];
            for (int i = 1; i < n; ++i) {
                const stretch t = b[i];
                int j = i;
                while (j > 0 && b[j - 1].x0 > t.x0) {
                    b[j] = b[j - 1];
                    --j;
                }
                b[j] = t;
            }
        }
        const std::size_t n = ring_first.size();
        for (std::size_t i = 0; i < n; ++i) {
            const ipoint s0 = pts[static_cast<std::size_t>(ring_first[i])];
            const int x = ring_x[i];
            const int y = s0.y;
            if (y == 0) {
                ring_parent[i] = -1; // only outer rings start on the top line
                continue;
            }
            // Up the column from row y - 1 while the pixel stays as it is.
            const int v = px(x, y - 1);
            int t = y - 1;
            while (t > 0 && px(x, t - 1) == v)
                --t;
            if (t == 0 && !v) {
                ring_parent[i] = -1; // clear up to the top: outside
                continue;
            }
            const int o = ring_of_edge(line_first, t, x);
            const int want = v ? PELMAP_RING_OUTER : PELMAP_RING_HOLE;
            ring_parent[i] = ring_kind[static_cast<std::size_t>(o)] == want
                                 ? o
                                 : ring_parent[static_cast<std::size_t>(o)];
        }
        return true;
    }

    // Outer rings in discovery order, each followed by its holes.
    pelmap_polygons_t* collect()
    {
        const std::size_t n = ring_first.size();
        array<int> holes_of, order, index;
        if (!holes_of.assign_zero(n + 1) || !order.resize(n) || !index.resize(n))
            return nullptr;
        for (std::size_t i = 0; i < n; ++i)
            if (ring_kind[i] == PELMAP_RING_HOLE)
                ++holes_of[static_cast<std::size_t>(ring_parent[i]) + 1];
        // Position of each outer ring: after the outers and holes before it.
        array<int> slot;
        if (!slot.assign_zero(n))
            return nullptr;
        int next = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (ring_kind[i] == PELMAP_RING_OUTER) {
                slot[i] = next + 1; // where its next hole goes
                index[i] = next;
                next += 1 + holes_of[i + 1];
            }
        for (std::size_t i = 0; i < n; ++i)
            if (ring_kind[i] == PELMAP_RING_HOLE) {
                const std::size_t o = static_cast<std::size_t>(ring_parent[i]);
                index[i] = slot[o]++;
            }
        for (std::size_t i = 0; i < n; ++i)
            order[static_cast<std::size_t>(index[i])] = static_cast<int>(i);
        ring_builder b;
        if (!b.pts.reserve(pts.size()))
            return nullptr;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = static_cast<std::size_t>(order[k]);
            const int par =
                ring_parent[i] < 0 ? -1 : index[static_cast<std::size_t>(ring_parent[i])];
            if (!b.begin(ring_kind[i], par))
                return nullptr;
            const std::size_t s = static_cast<std::size_t>(ring_first[i]);
            const std::size_t e =
                i + 1 < n ? static_cast<std::size_t>(ring_first[i + 1]) : pts.size();
            for (std::size_t v = s; v < e; ++v)
                b.pts.push(pts[v]);
        }
        return make_polygons(b);
    }
};

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_outline(const pelmap_t* m, int connectivity)
{
    if (connectivity != 4 && connectivity != 8)
        return nullptr;
    tracer t;
    t.connectivity = connectivity;
    if (!t.prepare(m) || !t.run())
        return nullptr;
    return t.collect();
}

void pelmap_polygons_free(pelmap_polygons_t* p) { std::free(p); }

} // extern "C"
