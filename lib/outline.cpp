// Exact outlines: every ring of every component, with the set pixels on the
// walker's right (on a y-down screen), so outer rings come out with positive
// and holes with negative area.
//
// One sweep down the lines between rows, driven by runs.  Line y lies
// between row y - 1 (above) and row y (below); its horizontal edges are
// where the two rows differ, and each maximal run of edges of one kind (set
// below: walked east; set above: walked west) gives the two vertices at its
// ends.  The vertical edges crossing the sweep are the run boundaries of the
// row above, kept in order of column; each is the open end of a chain, a
// stretch of some ring walked already: where the walk leaves a run of set
// pixels downwards, the chain's last vertex; where it comes up into one, its
// first.  At each line the ends above are merged with the boundaries of the
// row below: a run joins the vertical edges at its two ends, extending a
// chain, joining two, closing a ring when both ends are one chain's, or
// starting a new chain when both edges go down.  Where two pixels meet only
// at a corner, the run that arrives there takes the edge up or down by the
// connectivity (joined pixels: round the pixel ahead; apart: away from it).
// Only the words that differ between the two rows are looked at: a first
// pass over each stripe marks, per line, the stripes whose words change,
// and lines where nothing changes are skipped.
//
// Chains are numbered as they start, line by line from the left, and joined
// chains keep the smaller number, so a ring's number orders the rings by
// their topmost, leftmost edge; the left end of the run that started that
// chain is where the ring begins (heading east along the top of an outer
// ring, down from the top of a hole).  The region a chain starts in is
// bounded by the chain whose end lies nearest on its left above; after the
// sweep that chain's ring names the parent.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/polygons.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace pelmap::detail;

namespace {

// A vertical edge crossing the sweep, on the line between columns x - 1 and
// x: the vertex at that end of its chain, and the chain (any number it has
// had; find gives the one it has now).
struct chain_end {
    int x, node, chain;
};

struct sweep {
    const pelmap_t* m = nullptr;
    int w = 0, h = 0, stripes = 0;
    bool joined = true; // connectivity 8

    // Vertices: a corner and the vertex after it on its ring.
    array<ipoint> at;
    array<int> next;

    // Chains by number: the number they were joined to (themselves while
    // they stand alone), and for the chains that started on their own the
    // vertex their ring begins at, the ring's kind and the chain nearest on
    // the left above (-1: none, the region outside the mask).
    array<int> up, first, kind, left;

    // The ends above the line being swept and those below it.
    array<chain_end> ends, next_ends;

    // Per line, the stripes whose words differ between the rows above and
    // below: word k of line y holds stripes 32k .. 32k + 31.
    array<std::uint32_t> changed;
    std::size_t words_per_line = 0;

    int find(int c)
    {
        while (up[static_cast<std::size_t>(c)] != c) {
            const int g = up[static_cast<std::size_t>(up[static_cast<std::size_t>(c)])];
            up[static_cast<std::size_t>(c)] = g;
            c = g;
        }
        return c;
    }

    // Marks the changed stripes of every line, one stripe at a time.
    bool mark()
    {
        const std::size_t hh = static_cast<std::size_t>(h);
        words_per_line = (static_cast<std::size_t>(stripes) + 31) / 32;
        if (hh + 1 > SIZE_MAX / words_per_line ||
            !changed.assign_zero((hh + 1) * words_per_line))
            return false;
        for (std::size_t j = 0; j < static_cast<std::size_t>(stripes); ++j) {
            const std::uint32_t* col = m->bits + j * hh;
            std::uint32_t* c = changed.data() + (j >> 5) * (hh + 1);
            const std::uint32_t bit = 1u << (j & 31u);
            c[0] |= col[0] ? bit : 0u;
            for (std::size_t y = 1; y < hh; ++y)
                c[y] |= col[y] != col[y - 1] ? bit : 0u;
            c[hh] |= col[hh - 1] ? bit : 0u;
        }
        return true;
    }

    bool vertex(int x, int y)
    {
        if (at.size() >= static_cast<std::size_t>(INT_MAX) / 2)
            return false;
        return at.push({x, y}) && next.push(-1);
    }

    // A run of horizontal edges on line y from corner x0 to x1, walked east
    // when the set pixels are below it.  Each end is joined to an end above
    // (l, r >= 0: its index in ends) or to a new end below (~l, ~r: its
    // index in next_ends); born_left is the chain nearest on the left above.
    bool run(int x0, int x1, int y, bool east, int l, int r, int born_left)
    {
        const int n0 = static_cast<int>(at.size());
        if (!vertex(x0, y) || !vertex(x1, y))
            return false;
        const int n1 = n0 + 1;
        // The walk comes from the vertical edge at `from` and leaves along
        // the one at `to`.
        const int from_node = east ? n0 : n1, to_node = east ? n1 : n0;
        const int from = east ? l : r, to = east ? r : l;
        next[static_cast<std::size_t>(from_node)] = to_node;
        if (from >= 0 && to >= 0) {
            const chain_end& a = ends[static_cast<std::size_t>(from)];
            const chain_end& b = ends[static_cast<std::size_t>(to)];
            next[static_cast<std::size_t>(a.node)] = from_node;
            next[static_cast<std::size_t>(to_node)] = b.node;
            const int ca = find(a.chain), cb = find(b.chain);
            // One chain: its ring is closed.  Two: the later joins the
            // earlier.
            if (ca < cb)
                up[static_cast<std::size_t>(cb)] = ca;
            else if (cb < ca)
                up[static_cast<std::size_t>(ca)] = cb;
            return true;
        }
        if (from >= 0) {
            const chain_end& a = ends[static_cast<std::size_t>(from)];
            next[static_cast<std::size_t>(a.node)] = from_node;
            next_ends[static_cast<std::size_t>(~to)].node = to_node;
            next_ends[static_cast<std::size_t>(~to)].chain = a.chain;
            return true;
        }
        if (to >= 0) {
            const chain_end& b = ends[static_cast<std::size_t>(to)];
            next[static_cast<std::size_t>(to_node)] = b.node;
            next_ends[static_cast<std::size_t>(~from)].node = from_node;
            next_ends[static_cast<std::size_t>(~from)].chain = b.chain;
            return true;
        }
        // Both edges go down: a new chain, beginning at the run's left end.
        if (up.size() >= static_cast<std::size_t>(INT_MAX))
            return false;
        const int c = static_cast<int>(up.size());
        if (!up.push(c) || !first.push(n0) ||
            !kind.push(east ? PELMAP_RING_OUTER : PELMAP_RING_HOLE) || !left.push(born_left))
            return false;
        next_ends[static_cast<std::size_t>(~from)].node = from_node;
        next_ends[static_cast<std::size_t>(~from)].chain = c;
        next_ends[static_cast<std::size_t>(~to)].node = to_node;
        next_ends[static_cast<std::size_t>(~to)].chain = c;
        return true;
    }

    std::uint32_t above(std::size_t j, int y) const
    {
        return y > 0 && j < static_cast<std::size_t>(stripes)
                   ? m->bits[j * static_cast<std::size_t>(h) + static_cast<std::size_t>(y - 1)]
                   : 0u;
    }
    std::uint32_t below(std::size_t j, int y) const
    {
        return y < h && j < static_cast<std::size_t>(stripes)
                   ? m->bits[j * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)]
                   : 0u;
    }

    // Copies the ends above from index i up to (not including) the first at
    // column x or beyond; returns the new index.
    bool pass(std::size_t& i, long long x, int& last)
    {
        const std::size_t i0 = i;
        while (i < ends.size() && ends[i].x < x)
            ++i;
        if (i == i0)
            return true;
        const std::size_t n = next_ends.size();
        if (!next_ends.resize(n + (i - i0)))
            return false;
        std::memcpy(next_ends.data() + n, ends.data() + i0, (i - i0) * sizeof(chain_end));
        last = ends[i - 1].chain;
        return true;
    }

    // The stripes j0 .. j1 of line y, all changed, and the corner after
    // them.  i indexes the ends above; last is the chain of the end above
    // passed last.
    bool segment(int y, std::size_t j0, std::size_t j1, std::size_t& i, int& last)
    {
        std::uint32_t carry_a = j0 ? above(j0 - 1, y) >> 31 : 0u;
        std::uint32_t carry_b = j0 ? below(j0 - 1, y) >> 31 : 0u;
        // The run being walked: its left corner, kind, the end it joins
        // there and the chain nearest on the left above it.
        int x0 = 0, l = 0, born = -1;
        bool east = false;
        for (std::size_t j = j0; j <= j1 + 1; ++j) {
            const std::uint32_t a = above(j, y), b = below(j, y);
            const std::uint32_t va = a ^ (a << 1 | carry_a), vb = b ^ (b << 1 | carry_b);
            carry_a = a >> 31;
            carry_b = b >> 31;
            // Corners where a vertical edge meets the line; past the last
            // changed stripe only its first corner.
            std::uint32_t events = va | vb;
            if (j > j1)
                events &= 1u;
            const unsigned base = static_cast<unsigned>(j) * 32u;
            while (events) {
                const unsigned k = lowest_bit(events);
                events &= events - 1;
                const int x = static_cast<int>(base + k);
                // Pixels round the corner: p (above left), q (above right),
                // s (below left), t (below right).
                const unsigned q = (a >> k) & 1u, t = (b >> k) & 1u;
                const bool up_edge = (va >> k) & 1u, down_edge = (vb >> k) & 1u;
                const unsigned p = q ^ up_edge, s = t ^ down_edge;
                const bool edge_left = p != s, edge_right = q != t;
                if (!edge_left && !edge_right) {
                    // A vertical edge straight through.
                    last = ends[i].chain;
                    if (!next_ends.push(ends[i++]))
                        return false;
                    continue;
                }
                // The new end below, if any, goes in now, completed by the
                // run that takes it.
                const int fresh = down_edge ? ~static_cast<int>(next_ends.size()) : 0;
                if (down_edge && !next_ends.push({x, -1, -1}))
                    return false;
                int old = 0;
                if (up_edge) {
                    old = static_cast<int>(i);
                    last = ends[i++].chain;
                }
                if (edge_left && edge_right) {
                    // Two pixels meeting only here.  The run on the left
                    // takes the edge above when it arrives heading east and
                    // the pixels are joined, or heading west and they are
                    // not.
                    const bool left_up = (p == 0) == joined;
                    if (!run(x0, x, y, east, l, left_up ? old : fresh, born))
                        return false;
                    x0 = x;
                    l = left_up ? fresh : old;
                    born = last;
                    east = t != 0;
                } else if (edge_right) {
                    x0 = x;
                    l = up_edge ? old : fresh;
                    born = last;
                    east = t != 0;
                } else if (!run(x0, x, y, east, l, up_edge ? old : fresh, born))
                    return false;
            }
        }
        return true;
    }

    bool line(int y)
    {
        next_ends.clear();
        std::size_t i = 0;
        int last = -1;
        // Runs of changed stripes.
        const std::size_t hh1 = static_cast<std::size_t>(h) + 1;
        std::size_t j0 = 0, j1 = 0;
        bool open = false;
        for (std::size_t k = 0; k < words_per_line; ++k) {
            std::uint32_t v = changed[k * hh1 + static_cast<std::size_t>(y)];
            while (v) {
                const unsigned lo = lowest_bit(v);
                const std::uint32_t rest = v >> lo;
                const unsigned n =
                    rest == 0xffffffffu >> lo ? 32u - lo : lowest_bit(~rest);
                v = n + lo >= 32u ? 0u : v & ~(((1u << n) - 1u) << lo);
                const std::size_t s0 = k * 32 + lo, s1 = s0 + n - 1;
                if (open && s0 == j1 + 1) {
                    j1 = s1;
                    continue;
                }
                if (open && (!pass(i, static_cast<long long>(j0) * 32, last) ||
                             !segment(y, j0, j1, i, last)))
                    return false;
                j0 = s0;
                j1 = s1;
                open = true;
            }
        }
        if (!open)
            return true;
        if (!pass(i, static_cast<long long>(j0) * 32, last) || !segment(y, j0, j1, i, last) ||
            !pass(i, static_cast<long long>(INT_MAX) + 1, last))
            return false;
        // The ends below become the ends above; both keep their memory.
        array<chain_end> t = static_cast<array<chain_end>&&>(ends);
        ends = static_cast<array<chain_end>&&>(next_ends);
        next_ends = static_cast<array<chain_end>&&>(t);
        return true;
    }

    bool run_all(const pelmap_t* mask, int connectivity)
    {
        m = mask;
        w = m->w;
        h = m->h;
        joined = connectivity == 8;
        if (h == 0)
            return true;
        stripes = stripes_of(w);
        if (!at.reserve(256) || !next.reserve(256) || !mark())
            return false;
        for (int y = 0; y <= h; ++y)
            if (!line(y))
                return false;
        return true;
    }

    // Outer rings in order, each followed by its holes.
    pelmap_polygons_t* collect()
    {
        // Rings: the chains that stood alone to the end, in order.
        array<int> ring, ring_of, parent;
        if (!ring_of.resize(up.size()))
            return nullptr;
        for (std::size_t c = 0; c < up.size(); ++c)
            if (up[c] == static_cast<int>(c)) {
                ring_of[c] = static_cast<int>(ring.size());
                if (!ring.push(static_cast<int>(c)))
                    return nullptr;
            }
        const std::size_t n = ring.size();
        if (!parent.resize(n))
            return nullptr;
        // The ring next to a ring's start bounds the region it starts in:
        // that region's outer ring when it is of the kind wanted (a hole for
        // an outer ring, an outer ring for a hole), else that ring's parent.
        // It starts earlier, so its parent is known.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t c = static_cast<std::size_t>(ring[i]);
            if (left[c] < 0) {
                parent[i] = -1;
                continue;
            }
            const int o = ring_of[static_cast<std::size_t>(find(left[c]))];
            const int want = kind[c] == PELMAP_RING_OUTER ? PELMAP_RING_HOLE : PELMAP_RING_OUTER;
            parent[i] = kind[static_cast<std::size_t>(ring[static_cast<std::size_t>(o)])] == want
                            ? o
                            : parent[static_cast<std::size_t>(o)];
        }
        array<int> holes_of, order, index, slot;
        if (!holes_of.assign_zero(n + 1) || !order.resize(n) || !index.resize(n) ||
            !slot.assign_zero(n))
            return nullptr;
        for (std::size_t i = 0; i < n; ++i)
            if (kind[static_cast<std::size_t>(ring[i])] == PELMAP_RING_HOLE)
                ++holes_of[static_cast<std::size_t>(parent[i]) + 1];
        // Position of each outer ring: after the outers and holes before it.
        int placed = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (kind[static_cast<std::size_t>(ring[i])] == PELMAP_RING_OUTER) {
                slot[i] = placed + 1; // where its next hole goes
                index[i] = placed;
                placed += 1 + holes_of[i + 1];
            }
        for (std::size_t i = 0; i < n; ++i)
            if (kind[static_cast<std::size_t>(ring[i])] == PELMAP_RING_HOLE)
                index[i] = slot[static_cast<std::size_t>(parent[i])]++;
        for (std::size_t i = 0; i < n; ++i)
            order[static_cast<std::size_t>(index[i])] = static_cast<int>(i);
        ring_builder b;
        if (!b.pts.reserve(at.size()))
            return nullptr;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = static_cast<std::size_t>(order[k]);
            const std::size_t c = static_cast<std::size_t>(ring[i]);
            const int par = parent[i] < 0 ? -1 : index[static_cast<std::size_t>(parent[i])];
            if (!b.begin(kind[c], par))
                return nullptr;
            const int s = first[c];
            int v = s;
            do {
                b.pts.push(at[static_cast<std::size_t>(v)]);
                v = next[static_cast<std::size_t>(v)];
            } while (v != s);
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
    sweep s;
    if (!s.run_all(m, connectivity))
        return nullptr;
    return s.collect();
}

void pelmap_polygons_free(pelmap_polygons_t* p) { std::free(p); }

} // extern "C"
