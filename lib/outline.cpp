// Exact outlines: every ring of every component, with the set pixels on the
// walker's right (on a y-down screen), so outer rings come out with positive
// and holes with negative area.
//
// One sweep down the lines between rows, driven by runs rather than by
// walking each ring.  Line y lies between row y - 1 (above) and row y
// (below); its horizontal edges are where the two rows differ, and each
// maximal run of edges of one kind (set below: walked east; set above:
// walked west) gives the two vertices at its ends, the only corners on that
// line where a ring turns.  The vertical edges crossing the sweep are the
// run boundaries of the row above, kept in order of column; each is an open
// end of a chain, a stretch of some ring seen already: where the walk goes
// down out of the sweep, the chain's last vertex; where it comes up into
// it, its first.  At each line the ends above are merged with the
// boundaries of the row below: a run joins the vertical edges at its two
// ends, extending a chain, joining two, closing a ring when both ends are
// one chain's, or starting a new chain when both edges go down.  Where two
// pixels meet only at a corner, the run arriving there takes the edge up
// or down by the connectivity (joined pixels: round the pixel ahead; apart:
// away from it), and the run leaving takes the other.
//
// Only words that differ between the two rows are read: a first pass down
// each stripe marks, per line, the stripes whose words change; on a line
// the changed stripes are taken in groups (a gap of one or two unchanged
// stripes joins two groups), the ends between groups pass unchanged, and
// lines where nothing changes are skipped.  A word gives its corners with a
// vertical edge, and of those the ones beside a horizontal edge, by a few
// shifts; only those corners are visited.  The ends are updated in place,
// new ones written over the old ones already passed.
//
// Run r's vertices are numbered 2r and 2r + 1 and the walk from one to the
// other is implied, so each run keeps only the vertex its walk reaches next
// by its vertical edge; a ring is written out by following those links.
// Chains are numbered as they start, line by line from the left, and
// joined chains keep the smaller number, so a ring's number orders the
// rings by their topmost, leftmost edge; the left end of the run that
// started that chain is where the ring begins (heading east along the top
// of an outer ring, down from the top of a hole).  The region a chain
// starts in is bounded by the chain of the end above nearest on its left;
// after the sweep that chain's ring names the parent.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"
#include "internal/polygons.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

using namespace pelmap::detail;

namespace {

// The word the sweep reads the rows in: two stripes side by side where
// 64-bit arithmetic is native, else one.  Both visit the same corners in
// the same order.
using lane = std::conditional_t<(SIZE_MAX > 0xffffffffu), std::uint64_t, std::uint32_t>;
constexpr unsigned lane_bits = sizeof(lane) * 8;
constexpr std::size_t lane_stripes = lane_bits / 32;
static_assert(lane_stripes <= 2, "a segment leaves at most one stripe after its lanes");

PELMAP_INLINE unsigned lane_lowest_bit(lane v)
{
    if constexpr (lane_bits == 32)
        return lowest_bit(static_cast<std::uint32_t>(v));
    else {
#if defined(__GNUC__) || defined(__clang__)
        return static_cast<unsigned>(__builtin_ctzll(v));
#else
        const std::uint32_t lo = static_cast<std::uint32_t>(v);
        return lo ? lowest_bit(lo) : 32u + lowest_bit(static_cast<std::uint32_t>(v >> 16 >> 16));
#endif
    }
}

// A vertical edge crossing the sweep, on the line between columns x - 1 and
// x: the vertex at that end of its chain, and the chain (any number it has
// had; find gives the one it has now).
struct chain_end {
    int x, node, chain;
};

// A run of horizontal edges on line y from corner x0 to corner x1.  Its
// vertices are numbered 2r (left) and 2r + 1 (right) for run r; the walk
// goes from one to the other along the run (east when the set pixels are
// below it), then from the second down or up to `link`, the first vertex of
// the run it reaches next.
struct run_edges {
    int x0, x1, y, link;
};

struct sweep {
    const pelmap_t* m = nullptr;
    int h = 0, stripes = 0;
    bool joined = true; // connectivity 8

    array<run_edges> runs;
    std::size_t runs_room = 0; // reserved

    // Chains by number: the number they were joined to (themselves while
    // they stand alone), and for each the vertex its ring would begin at,
    // the ring's kind and the chain nearest on its left above when it
    // started (-1: none, the region outside the mask).
    array<int> up, first, kind, left;

    // The ends crossing the sweep, in order of column, and a sentinel.
    array<chain_end> ends;
    std::size_t n = 0;

    // Per line, the stripes whose words differ between the rows above and
    // below: word k of line y (at k * (h + 1) + y) holds stripes 32k ..
    // 32k + 31.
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

    // Marks the changed stripes of every line, four stripes at a time (they
    // share a word of the marks) while there are four left.
    bool mark()
    {
        const std::size_t hh = static_cast<std::size_t>(h);
        const std::size_t js = static_cast<std::size_t>(stripes);
        words_per_line = (js + 31) / 32;
        if (hh + 1 > SIZE_MAX / words_per_line || !changed.assign_zero((hh + 1) * words_per_line))
            return false;
        // 1 where two words differ.
        const auto d = [](std::uint32_t p, std::uint32_t q) {
            return static_cast<std::uint32_t>(p != q);
        };
        std::size_t j = 0;
        for (; j + 4 <= js; j += 4) {
            const std::uint32_t* c0 = m->bits + j * hh;
            const std::uint32_t *c1 = c0 + hh, *c2 = c1 + hh, *c3 = c2 + hh;
            std::uint32_t* c = changed.data() + (j >> 5) * (hh + 1);
            const unsigned s = static_cast<unsigned>(j & 31u);
            c[0] |= (d(c0[0], 0) | d(c1[0], 0) << 1 | d(c2[0], 0) << 2 | d(c3[0], 0) << 3) << s;
            for (std::size_t y = 1; y < hh; ++y)
                c[y] |= (d(c0[y], c0[y - 1]) | d(c1[y], c1[y - 1]) << 1 | d(c2[y], c2[y - 1]) << 2 |
                         d(c3[y], c3[y - 1]) << 3)
                        << s;
            c[hh] |= (d(c0[hh - 1], 0) | d(c1[hh - 1], 0) << 1 | d(c2[hh - 1], 0) << 2 |
                      d(c3[hh - 1], 0) << 3)
                     << s;
        }
        for (; j < js; ++j) {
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

    // Moves the old ends from index i (the first not reached) up by gap
    // entries, to make room for new ends, with the sentinel after them.
    bool spread(std::size_t i, std::size_t gap)
    {
        if (n > SIZE_MAX / sizeof(chain_end) - gap - 1 || !ends.resize(n + gap + 1))
            return false;
        chain_end* e = ends.data();
        std::memmove(static_cast<void*>(e + i + gap), e + i, (n - i) * sizeof(chain_end));
        n += gap;
        e[n] = {INT_MAX, 0, 0};
        return true;
    }

    // Half as much room again for runs (grown a step at a time: the
    // vertices end up in one block beside them, and a tight total keeps
    // repeated calls from handing memory back to the system and faulting
    // it in again).
    bool more_runs(run_edges*& rs)
    {
        if (runs_room >= static_cast<std::size_t>(INT_MAX) / 4)
            return false;
        runs_room += runs_room / 2;
        if (!runs.reserve(runs_room))
            return false;
        rs = runs.data();
        return true;
    }

    // A new chain, beginning at vertex v.
    bool start(int v, bool outer, int born)
    {
        if (up.size() >= static_cast<std::size_t>(INT_MAX))
            return false;
        const int c = static_cast<int>(up.size());
        return up.push(c) && first.push(v) &&
               kind.push(outer ? PELMAP_RING_OUTER : PELMAP_RING_HOLE) && left.push(born);
    }

    void join(int a, int b)
    {
        // One chain: its ring is closed.  Two: the later joins the earlier.
        const int ca = find(a), cb = find(b);
        if (ca < cb)
            up[static_cast<std::size_t>(cb)] = ca;
        else if (cb < ca)
            up[static_cast<std::size_t>(ca)] = cb;
    }

    // Sweeps line y (line_sweep, below).
    bool line(int y, run_edges*& rs, std::size_t& nr);

    bool run_all(const pelmap_t* mask, int connectivity)
    {
        m = mask;
        h = m->h;
        joined = connectivity == 8;
        if (h == 0)
            return true;
        stripes = stripes_of(m->w);
        runs_room = 1024;
        if (!runs.reserve(runs_room) || !ends.resize(64) || !up.reserve(64) || !first.reserve(64) ||
            !kind.reserve(64) || !left.reserve(64) || !mark())
            return false;
        ends[0] = {INT_MAX, 0, 0};
        // The runs are written within the room reserved and counted here.
        run_edges* rs = runs.data();
        std::size_t nr = 0;
        const std::size_t hh1 = static_cast<std::size_t>(h) + 1, wpl = words_per_line;
        const std::uint32_t* marks = changed.data();
        // Lines 0 .. h (h may be INT_MAX: the count stops at it).
        for (int y = 0;; ++y) {
            // Lines where nothing changes pass at a glance.
            std::uint32_t any = marks[y];
            for (std::size_t k = 1; k < wpl; ++k)
                any |= marks[k * hh1 + static_cast<std::size_t>(y)];
            if (any && !line(y, rs, nr))
                return false;
            if (y == h)
                break;
        }
        return runs.resize(nr);
    }

    // The rings, in order of number: the chains that stood alone to the
    // end; and the ring each lies in (-1: none).
    bool name_rings(array<int>& ring, array<int>& parent)
    {
        array<int> ring_of;
        if (!ring_of.resize(up.size()))
            return false;
        for (std::size_t c = 0; c < up.size(); ++c)
            if (up[c] == static_cast<int>(c)) {
                ring_of[c] = static_cast<int>(ring.size());
                if (!ring.push(static_cast<int>(c)))
                    return false;
            }
        const std::size_t rings = ring.size();
        if (!parent.resize(rings))
            return false;
        // The ring next to a ring's start bounds the region it starts in:
        // that region's outer ring when it is of the kind wanted (a hole for
        // an outer ring, an outer ring for a hole), else that ring's parent.
        // It starts earlier, so its parent is known.
        for (std::size_t r = 0; r < rings; ++r) {
            const std::size_t c = static_cast<std::size_t>(ring[r]);
            if (left[c] < 0) {
                parent[r] = -1;
                continue;
            }
            const int o = ring_of[static_cast<std::size_t>(find(left[c]))];
            const int want = kind[c] == PELMAP_RING_OUTER ? PELMAP_RING_HOLE : PELMAP_RING_OUTER;
            parent[r] = kind[static_cast<std::size_t>(ring[static_cast<std::size_t>(o)])] == want
                            ? o
                            : parent[static_cast<std::size_t>(o)];
        }
        return true;
    }

    // Each ring's place in the result, index, and the ring at each place,
    // order: the outer rings in order, each followed by its holes.
    bool place_rings(const array<int>& ring, const array<int>& parent, array<int>& order,
                     array<int>& index)
    {
        const std::size_t rings = ring.size();
        array<int> holes_of, slot;
        if (!holes_of.assign_zero(rings + 1) || !order.resize(rings) || !index.resize(rings) ||
            !slot.assign_zero(rings))
            return false;
        for (std::size_t r = 0; r < rings; ++r)
            if (kind[static_cast<std::size_t>(ring[r])] == PELMAP_RING_HOLE)
                ++holes_of[static_cast<std::size_t>(parent[r]) + 1];
        // Position of each outer ring: after the outers and holes before it.
        int placed = 0;
        for (std::size_t r = 0; r < rings; ++r)
            if (kind[static_cast<std::size_t>(ring[r])] == PELMAP_RING_OUTER) {
                slot[r] = placed + 1; // where its next hole goes
                index[r] = placed;
                placed += 1 + holes_of[r + 1];
            }
        for (std::size_t r = 0; r < rings; ++r)
            if (kind[static_cast<std::size_t>(ring[r])] == PELMAP_RING_HOLE)
                index[r] = slot[static_cast<std::size_t>(parent[r])]++;
        for (std::size_t r = 0; r < rings; ++r)
            order[static_cast<std::size_t>(index[r])] = static_cast<int>(r);
        return true;
    }

    // Writes the vertices of chain c's ring from xy on; returns the end.
    int* write_ring(std::size_t c, int* xy) const
    {
        // A run at a time, from the vertex the walk enters it by to the one
        // it leaves by (east: left to right), then along the link to the
        // next run.  Outer rings begin with a run; holes at the vertex they
        // leave their first run by, so that run's other vertex comes last.
        const run_edges* rs = runs.data();
        const bool hole = kind[c] == PELMAP_RING_HOLE;
        const int s = first[c];
        int v = s;
        if (hole) {
            const run_edges& e = rs[s >> 1];
            xy[0] = e.x0;
            xy[1] = e.y;
            xy += 2;
            v = e.link;
        }
        const int stop = hole ? s ^ 1 : s;
        do {
            const run_edges& e = rs[v >> 1];
            const bool east = (v & 1) == 0;
            xy[0] = east ? e.x0 : e.x1;
            xy[1] = e.y;
            xy[2] = east ? e.x1 : e.x0;
            xy[3] = e.y;
            xy += 4;
            v = e.link;
        } while (v != stop);
        if (hole) {
            xy[0] = rs[s >> 1].x1;
            xy[1] = rs[s >> 1].y;
            xy += 2;
        }
        return xy;
    }

    // Outer rings in order, each followed by its holes.
    pelmap_polygons_t* collect()
    {
        array<int> ring, parent, order, index;
        if (!name_rings(ring, parent) || !place_rings(ring, parent, order, index))
            return nullptr;
        // One block: the record, then its arrays.
        const std::size_t rings = ring.size();
        pelmap_polygons_t* p = alloc_polygons(rings, 2 * runs.size());
        if (!p)
            return nullptr;
        int* xy = p->xy;
        for (std::size_t k = 0; k < rings; ++k) {
            const std::size_t r = static_cast<std::size_t>(order[k]);
            const std::size_t c = static_cast<std::size_t>(ring[r]);
            p->ring_start[k] = static_cast<int>((xy - p->xy) / 2);
            p->ring_kind[k] = kind[c];
            p->ring_parent[k] = parent[r] < 0 ? -1 : index[static_cast<std::size_t>(parent[r])];
            xy = write_ring(c, xy);
        }
        return p;
    }
};

// The sweep of one line.  The ends are updated in place: e[0 .. o) are the
// new ends, e[i .. n) the old ones not reached yet, and the sentinel after
// them stops every scan.
// Its steps are used in one or two places each and belong inline.
struct line_sweep {
    sweep& s;
    // The runs and their count, copied for the line (see sweep::line).
    run_edges* rs;
    std::size_t nr;
    const int y;
    const std::size_t hh, js;
    // Rows y - 1 and y, read as zero outside the mask.
    const std::size_t ya, yb;
    const std::uint32_t ma, mb;
    chain_end* e;
    // The first old end not reached and where the next new end goes.
    chain_end *i = e, *o = e;
    int last = -1; // chain of the old end passed last
    // The run being walked: its left corner, whether its left end is
    // joined to an old end (l) or to a new end below, and its direction.
    int x0 = 0, l_node = 0, l_chain = 0;
    bool l_above = false, east = false;

    line_sweep(sweep& sw, int line, run_edges* runs, std::size_t count)
        : s(sw), rs(runs), nr(count), y(line), hh(static_cast<std::size_t>(sw.h)),
          js(static_cast<std::size_t>(sw.stripes)),
          ya(line > 0 ? static_cast<std::size_t>(line) - 1 : 0),
          yb(line < sw.h ? static_cast<std::size_t>(line) : hh - 1), ma(line > 0 ? ~0u : 0u),
          mb(line < sw.h ? ~0u : 0u), e(sw.ends.data())
    {
    }

    // Room for k new ends before the old ones (rarely needed: only when
    // chains start).
    PELMAP_INLINE bool make_room(std::size_t k)
    {
        const std::size_t gap = k + 16 + s.n / 8;
        const std::size_t at = static_cast<std::size_t>(i - e),
                          to = static_cast<std::size_t>(o - e);
        if (!s.spread(at, gap))
            return false;
        e = s.ends.data();
        i = e + at + gap;
        o = e + to;
        return true;
    }

    // The old ends left of corner x pass unchanged (the corners between
    // turns where they cross the line go straight on).
    PELMAP_INLINE void pass_to(int x)
    {
        chain_end* k = i;
        while (k->x < x)
            ++k;
        if (k == i)
            return;
        if (o != i)
            for (chain_end* t = i; t != k; ++t)
                o[t - i] = *t;
        o += k - i;
        i = k;
        last = o[-1].chain;
    }

    // Ends the run being walked at corner x1; its right end joined to the
    // old end r (r_above) or to a new end below.
    PELMAP_INLINE bool finish(int x1, bool r_above, int r_node, int r_chain)
    {
        if (PELMAP_UNLIKELY(nr == s.runs_room) && !s.more_runs(rs))
            return false;
        const int rn = static_cast<int>(nr++);
        rs[rn] = {x0, x1, y, -1};
        // The walk comes from the vertical edge at one end (f) and leaves
        // along the one at the other (t).
        const bool f_above = east ? l_above : r_above, t_above = east ? r_above : l_above;
        const int f_node = east ? l_node : r_node, t_node = east ? r_node : l_node;
        const int f_chain = east ? l_chain : r_chain, t_chain = east ? r_chain : l_chain;
        rs[f_above ? f_node >> 1 : rn].link = 2 * rn + (east ? 0 : 1);
        rs[rn].link = t_above ? t_node : -1;
        if (PELMAP_LIKELY(f_above != t_above)) {
            // One end above, one below: the chain goes on below.
            if (PELMAP_UNLIKELY(o >= i) && !make_room(1))
                return false;
            *o++ = {l_above ? x1 : x0, 2 * rn + l_above, f_above ? f_chain : t_chain};
            return true;
        }
        if (f_above) {
            s.join(f_chain, t_chain);
            return true;
        }
        return open_chain(rn, x1);
    }

    // Both edges of run rn go down: a new chain, beginning at the left end,
    // in the region of the end above passed last.
    PELMAP_INLINE bool open_chain(int rn, int x1)
    {
        const int c = static_cast<int>(s.up.size());
        if (!s.start(2 * rn, east, last) || (PELMAP_UNLIKELY(o + 2 > i) && !make_room(2)))
            return false;
        *o++ = {x0, 2 * rn, c};
        *o++ = {x1, 2 * rn + 1, c};
        return true;
    }

    // The corner `bit` of a word where the walk turns (see corners): it
    // takes the end above there, if there is one, and ends the run being
    // walked, begins the next, or both.
    PELMAP_INLINE bool turn(lane bit, lane a, lane b, lane va, lane er, lane el, unsigned base)
    {
        const int x = static_cast<int>(base + lane_lowest_bit(bit));
        pass_to(x);
        const bool above = (va & bit) != 0;
        const int node = i->node, chain = i->chain;
        last = above ? chain : last;
        i += above;
        if (el & bit) {
            if (!(er & bit))
                return finish(x, above, node, chain);
            // Two pixels meeting only here.  The run on the left takes the
            // edge above when it arrives heading east and the pixels are
            // joined, or heading west and they are not; the run on the
            // right the other.
            const bool left_up = ((a & bit) != 0) == s.joined;
            if (!finish(x, left_up, node, chain))
                return false;
            l_above = !left_up;
        } else
            l_above = above;
        l_node = node;
        l_chain = chain;
        x0 = x;
        east = (b & bit) != 0;
        return true;
    }

    // The corners `events` of one word: a and b the pixels right of them
    // above and below, va the corners with a vertical edge above, er and el
    // those with a horizontal edge on their right and left.  Only the
    // turns are visited; the ends at the other corners pass on the way.
    PELMAP_INLINE bool corners(lane a, lane b, lane va, lane er, lane el, lane events,
                               unsigned base)
    {
        lane turns = events & (er | el);
        while (turns) {
            const lane bit = turns & (0u - turns);
            turns ^= bit;
            if (!turn(bit, a, b, va, er, el, base))
                return false;
        }
        return true;
    }

    // Stripes j0 .. j1, all changed, and the corner after them.
    PELMAP_INLINE bool segment(std::size_t j0, std::size_t j1)
    {
        const std::uint32_t* bits = s.m->bits;
        const lane carry = j0 ? (bits[(j0 - 1) * hh + ya] & ma) >> 31 : 0u;
        lane ca = carry, cb = carry, ce = 0; // both rows agree there
        // A lane's worth of stripes at a time, then the one left over.
        std::size_t j = j0;
        for (; j + lane_stripes <= j1 + 1; j += lane_stripes)
            if (!step(row_lane(bits + j * hh, ya, ma, lane_stripes),
                      row_lane(bits + j * hh, yb, mb, lane_stripes), lane_stripes, j, ca, cb, ce))
                return false;
        if (j <= j1 && !step(row_lane(bits + j * hh, ya, ma, 1), row_lane(bits + j * hh, yb, mb, 1),
                             1, j, ca, cb, ce))
            return false;
        // The first corner of the next stripe, unchanged.
        j = j1 + 1;
        const lane a = j < js ? bits[j * hh + ya] & ma : 0u;
        const lane va = (a ^ ca) & 1u, vb = (a ^ cb) & 1u;
        return !(va | vb) || corners(a, a, va, 0u, ce, va | vb, static_cast<unsigned>(j) * 32u);
    }

    // Row y of the `count` stripes from col on (at most a lane's worth),
    // masked by m, the first in the lowest bits.
    PELMAP_INLINE lane row_lane(const std::uint32_t* col, std::size_t y, std::uint32_t m,
                                std::size_t count) const
    {
        lane w = col[y] & m;
        for (std::size_t t = 1; t < count; ++t)
            w |= static_cast<lane>(col[t * hh + y] & m) << (32 * t);
        return w;
    }

    // The corners of rows a (above) and b (below) over `count` stripes from
    // stripe j, the carries from the corner before them in ca, cb and ce,
    // left there for the corner after them.
    PELMAP_INLINE bool step(lane a, lane b, std::size_t count, std::size_t j, lane& ca, lane& cb,
                            lane& ce)
    {
        const unsigned top = static_cast<unsigned>(32 * count - 1);
        const lane keep = ~lane{0} >> (lane_bits - 1 - top);
        const lane va = a ^ (a << 1 | ca), vb = b ^ (b << 1 | cb);
        const lane er = a ^ b, el = er << 1 | ce;
        ca = a >> top & 1u;
        cb = b >> top & 1u;
        ce = er >> top & 1u;
        const lane events = (va | vb) & (er | el) & keep;
        return !events || corners(a, b, va, er, el, events, static_cast<unsigned>(j) * 32u);
    }

    // The runs of changed stripes of the line, each swept as a segment;
    // false when memory runs out.  `open` when there was one.
    PELMAP_INLINE bool segments(bool& open)
    {
        const std::size_t hh1 = hh + 1;
        std::size_t j0 = 0, j1 = 0;
        open = false;
        for (std::size_t k = 0; k < s.words_per_line; ++k) {
            std::uint32_t v = s.changed[k * hh1 + static_cast<std::size_t>(y)];
            // Gaps of one or two unchanged stripes are taken in: cheaper
            // than a new group.
            v |= (v << 1 & (v >> 1 | v >> 2)) | (v << 2 & v >> 1);
            while (v) {
                const unsigned lo = lowest_bit(v);
                const std::uint32_t rest = v >> lo;
                const unsigned len = rest == 0xffffffffu >> lo ? 32u - lo : lowest_bit(~rest);
                v = len + lo >= 32u ? 0u : v & ~(((1u << len) - 1u) << lo);
                const std::size_t s0 = k * 32 + lo, s1 = s0 + len - 1;
                if (open && s0 <= j1 + 3) {
                    j1 = s1;
                    continue;
                }
                if (open && !segment(j0, j1))
                    return false;
                j0 = s0;
                j1 = s1;
                open = true;
            }
        }
        return !open || segment(j0, j1);
    }

    // The old ends after the last segment, and the sentinel.
    PELMAP_INLINE void close()
    {
        const std::size_t n = s.n;
        const std::size_t at = static_cast<std::size_t>(i - e),
                          to = static_cast<std::size_t>(o - e);
        if (n > at && o != i)
            std::memmove(static_cast<void*>(o), i, (n - at) * sizeof(chain_end));
        s.n = to + (n - at);
        e[s.n] = {INT_MAX, 0, 0};
    }
};

PELMAP_INLINE bool sweep::line(int y, run_edges*& rs, std::size_t& nr)
{
    line_sweep l(*this, y, rs, nr);
    bool open = false;
    if (!l.segments(open))
        return false;
    if (open)
        l.close();
    rs = l.rs;
    nr = l.nr;
    return true;
}

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_outline(const pelmap_t* m, int connectivity)
{
    if (!m || (connectivity != 4 && connectivity != 8))
        return fail_null<pelmap_polygons_t>(PELMAP_ERROR_ARGUMENT);
    sweep s;
    pelmap_polygons_t* p = s.run_all(m, connectivity) ? s.collect() : nullptr;
    return p ? p : fail_null<pelmap_polygons_t>(PELMAP_ERROR_MEMORY);
}

void pelmap_polygons_free(pelmap_polygons_t* p) { std::free(p); }

} // extern "C"
