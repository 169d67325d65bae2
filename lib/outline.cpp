// Exact outlines: every ring of every component, walked along the pixel
// edges with the set pixels on the walker's right (on a y-down screen), so
// outer rings come out with positive and holes with negative area.
//
// The mask is first copied row by row into words with a clear border of one
// pixel all round.  Horizontal edges (where a pixel differs from the one
// above it) are kept as bits per line; a row-major scan of them finds each
// ring at its topmost, leftmost edge, and the walk clears the horizontal
// edges it runs along, a whole stretch at a time.  Which component a hole
// belongs to, and which hole an outer ring lies in, is read off the run of
// pixels just above the ring's first edge: every vertical edge the walks
// pass is recorded against the run of set pixels it bounds.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/polygons.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

enum { east, south, west, north };

PELMAP_INLINE int bit_count(std::uint32_t v)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_popcount(v);
#else
    return static_cast<int>(popcount_portable(v));
#endif
}

struct tracer {
    int w = 0, h = 0;
    std::size_t stride = 0; // words per padded row
    array<std::uint32_t> rows;   // h + 2 rows; pixel (x, y) is bit x + 1 of row y + 1
    array<std::uint32_t> edges;  // h + 1 lines; unvisited horizontal edges, same bits
    array<std::uint32_t> starts; // h rows; first pixel of every run of set pixels
    array<int> rank;             // h rows; runs before each word of starts
    array<int> left_ring, right_ring;
    int connectivity = 8;

    // Ring discovery order.
    array<ipoint> pts;
    array<int> ring_first, ring_kind, ring_parent;

    const std::uint32_t* row(int y) const { return rows.data() + (std::size_t)(y + 1) * stride; }

    int px(int x, int y) const
    {
        const unsigned p = static_cast<unsigned>(x + 1);
        return static_cast<int>((row(y)[p >> 5] >> (p & 31u)) & 1u);
    }

    bool prepare(const pelmap_t* m)
    {
        w = m->w;
        h = m->h;
        stride = ((static_cast<std::size_t>(w) + 2) + 31) / 32;
        const std::size_t hh = static_cast<std::size_t>(h);
        if (hh + 2 > SIZE_MAX / stride)
            return false;
        if (!rows.assign_zero((hh + 2) * stride) || !edges.resize((hh + 1) * stride) ||
            !starts.resize(hh * stride) || !rank.resize(hh * stride))
            return false;
        const int stripes = stripes_of(w);
        for (int s = 0; s < stripes; ++s) {
            const std::uint32_t* src = m->bits + static_cast<std::size_t>(s) * hh;
            for (int y = 0; y < h; ++y) {
                std::uint32_t* r = rows.data() + static_cast<std::size_t>(y + 1) * stride;
                const std::uint32_t v = src[y];
                r[s] |= v << 1;
                r[s + 1] |= v >> 31;
            }
        }
        for (int y = 0; y <= h; ++y) {
            const std::uint32_t* a = rows.data() + static_cast<std::size_t>(y) * stride;
            const std::uint32_t* b = a + stride;
            std::uint32_t* e = edges.data() + static_cast<std::size_t>(y) * stride;
            for (std::size_t j = 0; j < stride; ++j)
                e[j] = a[j] ^ b[j];
        }
        long long runs = 0;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* r = row(y);
            std::uint32_t* st = starts.data() + static_cast<std::size_t>(y) * stride;
            int* rk = rank.data() + static_cast<std::size_t>(y) * stride;
            std::uint32_t carry = 0;
            for (std::size_t j = 0; j < stride; ++j) {
                st[j] = r[j] & ~(r[j] << 1 | carry);
                carry = r[j] >> 31;
                if (runs > INT_MAX)
                    return false;
                rk[j] = static_cast<int>(runs);
                runs += bit_count(st[j]);
            }
        }
        if (runs > INT_MAX)
            return false;
        return left_ring.resize(static_cast<std::size_t>(runs)) &&
               right_ring.resize(static_cast<std::size_t>(runs));
    }

    // The index of the run of set pixels in row y that holds pixel x.
    int run_at(int x, int y) const
    {
        const unsigned p = static_cast<unsigned>(x + 1);
        const std::size_t i = static_cast<std::size_t>(y) * stride + (p >> 5);
        const std::uint32_t upto = (p & 31u) == 31u ? 0xffffffffu : (2u << (p & 31u)) - 1u;
        return rank[i] + bit_count(starts[i] & upto) - 1;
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

    void clear_edges(int y, int x0, int x1) // columns x0 .. x1 - 1 of line y
    {
        std::uint32_t* e = edges.data() + static_cast<std::size_t>(y) * stride;
        unsigned p = static_cast<unsigned>(x0 + 1);
        const unsigned q = static_cast<unsigned>(x1 + 1);
        while (p < q) {
            const unsigned j = p >> 5, b = p & 31u;
            const unsigned n = q - p < 32u - b ? q - p : 32u - b;
            const std::uint32_t bits = (n == 32u ? 0xffffffffu : ((1u << n) - 1u)) << b;
            e[j] &= ~bits;
            p += n;
        }
    }

    // Consecutive ones of (row y & ~row z) from column x rightwards.
    int run_right(int x, int y, int z) const
    {
        const std::uint32_t* a = row(y);
        const std::uint32_t* b = row(z);
        unsigned p = static_cast<unsigned>(x + 1);
        int n = 0;
        for (;;) {
            const unsigned j = p >> 5, s = p & 31u;
            const std::uint32_t v = ~((a[j] & ~b[j]) >> s);
            if (v) {
                const unsigned k = lowest_bit(v);
                if (k < 32u - s)
                    return n + static_cast<int>(k);
            }
            n += static_cast<int>(32u - s);
            p += 32u - s;
        }
    }

    // Consecutive ones of (row y & ~row z) from column x - 1 leftwards.
    int run_left(int x, int y, int z) const
    {
        const std::uint32_t* a = row(y);
        const std::uint32_t* b = row(z);
        unsigned p = static_cast<unsigned>(x); // padded position of column x - 1
        int n = 0;
        for (;;) {
            const unsigned j = p >> 5, s = p & 31u;
            const std::uint32_t v = ~((a[j] & ~b[j]) << (31u - s));
            if (v) {
                const unsigned k = 31u - highest_bit(v);
                if (k <= s)
                    return n + static_cast<int>(k);
            }
            n += static_cast<int>(s + 1);
            p -= s + 1;
        }
    }

    bool trace(int x0, int y0, int d0, int ring)
    {
        if (!pts.push({x0, y0}))
            return false;
        int x = x0, y = y0, d = d0;
        for (;;) {
            switch (d) {
            case east: {
                const int k = run_right(x, y, y - 1);
                clear_edges(y, x, x + k);
                x += k;
                break;
            }
            case west: {
                const int k = run_left(x, y - 1, y);
                clear_edges(y, x - k, x);
                x -= k;
                break;
            }
            case south:
                do {
                    right_ring[static_cast<std::size_t>(run_at(x - 1, y))] = ring;
                    ++y;
                } while (!px(x, y) && px(x - 1, y));
                break;
            default:
                do {
                    left_ring[static_cast<std::size_t>(run_at(x, y - 1))] = ring;
                    --y;
                } while (!px(x - 1, y - 1) && px(x, y - 1));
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
        for (int y = 0; y <= h; ++y) {
            std::uint32_t* e = edges.data() + static_cast<std::size_t>(y) * stride;
            for (std::size_t j = 0; j < stride; ++j) {
                while (e[j]) {
                    const int x = static_cast<int>(j * 32 + lowest_bit(e[j])) - 1;
                    const int ring = static_cast<int>(ring_first.size());
                    int kind, parent = -1, d0;
                    if (px(x, y)) {
                        // Set below, clear above: the top of an outer ring.
                        // The clear run above leads left to the ring that
                        // bounds it, or to the mask's edge.
                        kind = PELMAP_RING_OUTER;
                        d0 = east;
                        if (y > 0) {
                            const int r = run_at(x, y - 1);
                            if (r >= rank[static_cast<std::size_t>(y - 1) * stride]) {
                                const int o = right_ring[static_cast<std::size_t>(r)];
                                parent = ring_kind[static_cast<std::size_t>(o)] == PELMAP_RING_HOLE
                                             ? o
                                             : ring_parent[static_cast<std::size_t>(o)];
                            }
                        }
                    } else {
                        // Clear below, set above: the top of a hole.  The
                        // set run above starts at an edge of its component.
                        kind = PELMAP_RING_HOLE;
                        const int o = left_ring[static_cast<std::size_t>(run_at(x, y - 1))];
                        parent = ring_kind[static_cast<std::size_t>(o)] == PELMAP_RING_OUTER
                                     ? o
                                     : ring_parent[static_cast<std::size_t>(o)];
                        d0 = turn(x, y, west);
                    }
                    if (pts.size() > static_cast<std::size_t>(INT_MAX) ||
                        !ring_first.push(static_cast<int>(pts.size())) || !ring_kind.push(kind) ||
                        !ring_parent.push(parent))
                        return false;
                    if (!trace(x, y, d0, ring))
                        return false;
                }
            }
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
            const int par = ring_parent[i] < 0 ? -1 : index[static_cast<std::size_t>(ring_parent[i])];
            if (!b.begin(ring_kind[i], par))
                return nullptr;
            const std::size_t s = static_cast<std::size_t>(ring_first[i]);
            const std::size_t e = i + 1 < n ? static_cast<std::size_t>(ring_first[i + 1]) : pts.size();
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
