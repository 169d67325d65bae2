// Convex pieces, one component (an outer ring and its holes) at a time:
//
// 1. A plane sweep from the top (largest y, then smallest x) cuts the
//    component into y-monotone faces with the usual start / split / end /
//    merge / regular rules.  Rings may pass one corner more than once and
//    rings of a component may share corners, so events are points, not
//    vertices: all the vertex instances at one point are handled together.
//    At such a point the edges are first paired by angle (each edge leaving
//    the point with the next edge arriving counter-clockwise from it), which
//    gives every instance a filled wedge of its own; then each instance is
//    classified by its own two neighbours, the edges arriving from above are
//    retired before the point is located among the active edges, and the
//    one instance (if any) whose wedge holds the sweep line's left side
//    deals with the edge on its left.  A diagonal leaves and reaches the
//    copy of a vertex whose wedge holds its direction.
// 2. Each face is cut into triangles by the stack method.
// 3. Shared sides are flipped while that widens the thinner of the two
//    triangles on them (width: least extent over all directions), so that
//    few slivers are left to merge.  Then each ear narrower than a pixel
//    (a triangle with two sides on rings, the tip of a stair step) is
//    given a neighbour it makes a convex piece a pixel wide with: the
//    nearest corner that allows it is joined to the ear's ends by flipping
//    away the sides in the way, and that pair is merged first.
// 4. Triangles are merged across the sides they share, thinnest first,
//    while the union stays convex and has at most max_vertices corners;
//    corners left straight are not emitted.  Every side left is then
//    needed by a reflex corner at one of its ends.
//
// A component whose sides are all level or upright (every outline, and
// polygons the simplification left square) skips all that: cuts along one
// axis from its reflex corners make boxes, at most one per reflex corner
// plus one, each a pixel wide; their corners lie on the rings' sides.
//
// Otherwise no point is made: every vertex is one of the input's, and every test is
// an exact integer predicate, so the pieces tile the region exactly; the
// widths are compared as exact fractions (in components narrower than 2^20
// both ways; wider ones skip steps 3 and the thinnest-first order).  Time
// O(n log n) for the sorts plus O(n a) for the sweep, a the most edges one
// horizontal line meets, plus at most 8 flips per triangle (an ear's
// search looks at 12 triangles and ways across at most 16 sides); one
// block of working memory, O(n).
#include "pelmap.h"

#include "internal/error.h"
#include "internal/int128.h"
#include "internal/polygons.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

// Sweep order: larger y first, then smaller x.
// Coordinates are not negative, so one word compares both.
inline std::uint64_t height(ipoint p)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y)) << 32) |
           static_cast<std::uint32_t>(~static_cast<std::uint32_t>(p.x));
}
inline bool above(ipoint a, ipoint b) { return height(a) > height(b); }

// Strictly inside the wedge left of a -> v and v -> c.
inline bool in_wedge(ipoint a, ipoint v, ipoint c, ipoint t)
{
    if (cross(a, v, c) > 0)
        return cross(a, v, t) > 0 && cross(v, c, t) > 0;
    return cross(a, v, t) > 0 || cross(v, c, t) > 0;
}

// The squared length of side a b.
inline std::uint64_t length2(ipoint a, ipoint b)
{
    // Each difference squared is below 2^62 as a signed product.
    const long long dx = static_cast<long long>(a.x) - b.x, dy = static_cast<long long>(a.y) - b.y;
    return static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
}

// How thin a triangle is, exactly: its width (least extent over all
// directions, twice its area over its longest side) squared, as the
// fraction num / den = cross^2 / longest^2.  Within a box of side below
// 2^20 the cross product is below 2^41 and a squared length below 2^41, so
// num * den stays below 2^123.
struct thinness {
    uint128 num;
    std::uint64_t den;
};
// Of a triangle whose cross product is x and one of whose sides has the
// squared length l, the others running a b c.
inline thinness thinness_of(long long x, std::uint64_t l, ipoint a, ipoint b, ipoint c)
{
    const std::uint64_t u = static_cast<std::uint64_t>(x);
    return {uint128(u) * uint128(u), std::max(std::max(length2(a, b), length2(b, c)), l)};
}
inline thinness thinness_of(ipoint a, ipoint b, ipoint c)
{
    return thinness_of(cross(a, b, c), length2(c, a), a, b, c);
}
// Whether a < b, without a branch: the outcome of a width test is
// hard to foresee.
inline bool less(const uint128& a, const uint128& b)
{
    return static_cast<bool>(static_cast<int>(a.hi < b.hi) |
                             (static_cast<int>(a.hi == b.hi) & static_cast<int>(a.lo < b.lo)));
}
// Whether p is narrower than q.
inline bool thinner(const thinness& p, const thinness& q)
{
    return less(p.num * uint128(q.den), q.num * uint128(p.den));
}
inline const thinness& thinnest(const thinness& p, const thinness& q)
{
    return thinner(q, p) ? q : p;
}

// Whether the convex polygon of the n corners at v is a pixel wide or
// more: from every side, the farthest corner a pixel away (cross^2 at least
// the side's length squared; both below 2^82 in the spans below).
inline bool pixel_wide(const ipoint* v, int n)
{
    for (int i = 0; i < n; ++i) {
        const ipoint a = v[i], b = v[i + 1 == n ? 0 : i + 1];
        long long far = 0;
        for (int k = 0; k < n; ++k)
            far = std::max(far, cross(a, b, v[k]));
        const std::uint64_t f = static_cast<std::uint64_t>(far);
        if (uint128(f) * uint128(f) < uint128(length2(a, b)))
            return false;
    }
    return true;
}

// A pixel's width squared, in the 1/256 px^2 of the triangles' keys.
constexpr std::uint32_t sliver = 256;
// Whether a triangle is narrower than 2 px, and than 1 px (a sliver).
constexpr unsigned char under_2px = 1, under_1px = 2;

// Components whose box is narrower than this are cut with the thinness
// above; wider ones keep the sweep's triangles and merge order.
constexpr int exact_span = 1 << 20;

// 0 for directions from v into the sweep's upper half-plane (up, or level
// toward smaller x), 1 for the lower.
inline int half(ipoint v, ipoint p) { return (p.y > v.y || (p.y == v.y && p.x < v.x)) ? 0 : 1; }

// A vertex instance and the edge leaving it; copies are made when
// diagonals split its wedge.
struct node {
    ipoint p;
    int next, prev;
    int edge; // the ring edge this node starts (its id), -1 for a diagonal
    int twin; // for a diagonal, the node starting the opposite half
    int copy; // next copy of the same instance, -1 at the end
    int rank; // the point's place in the sweep; -1 once its face is cut
    int slot; // the triangle side this node's edge became, -1 if none
};

enum kind { start, split, end, merge, down, up };

struct around {
    ipoint d;
    int node;
    int out;
};

struct instance {
    int node, kind, in_edge;
    ipoint next;
};

// A run of the region along one level strip, open since row top.
struct span {
    int x0, x1, top;
};

struct stack_entry {
    int node, side, ref; // ref: the side joining this entry to the one below
};

// Triangle sides are referred to by ref: >= 0 a face node (its edge), -1
// none, <= -2 the triangle side -2 - ref.
inline int slot_ref(int slot) { return -2 - slot; }

// Carves one allocation into arrays.
struct carver {
    std::size_t bytes = 0;
    unsigned char* base = nullptr;
    bool failed = false;
    template <class T> T* take(T*& p, std::size_t n)
    {
        const std::size_t align = alignof(T) < 8 ? 8 : alignof(T);
        bytes = (bytes + align - 1) / align * align;
        if (n > (SIZE_MAX / 2 - bytes) / sizeof(T))
            failed = true;
        p = base ? reinterpret_cast<T*>(base + bytes) : nullptr;
        if (!failed)
            bytes += n * sizeof(T);
        return p;
    }
};

struct cutter {
    std::size_t node_cap = 0, tri_cap = 0;
    node* nodes = nullptr;
    std::size_t node_count = 0;
    int* order = nullptr;
    std::uint64_t *keys = nullptr, *spare = nullptr;
    std::uint32_t* row_at = nullptr; // 4n + 66 counters
    ipoint* edge_lo = nullptr;       // lower end of each ring edge
    int* helper = nullptr;           // per ring edge in the sweep
    unsigned char* mrg = nullptr;    // whether that helper is a merge vertex
    int* active = nullptr;           // ring edges going down, left to right
    std::size_t active_count = 0;
    around* ring_at = nullptr; // edges at one point
    instance* inst = nullptr;  // instances at one point
    stack_entry* stk = nullptr;
    // Triangles: corner k of triangle t is slot 3t + k, its side runs to
    // corner k + 1.
    ipoint* tp = nullptr;
    int *tw = nullptr, *mn = nullptr, *mp = nullptr; // twin slot or -1; ring links
    unsigned char* flat = nullptr;                   // corner left straight by a merge
    int* pid = nullptr;  // per slot: the piece it belongs to (a triangle)
    int* diag = nullptr; // slots shared with another triangle, one per pair
    std::size_t diag_count = 0;
    // Per triangle, as a piece: whether it still is one, corners, a slot
    // on it, the outer ring it was cut from.
    unsigned char* alive = nullptr;
    int *count = nullptr, *head = nullptr, *parent = nullptr;
    thinness* thin = nullptr;        // per triangle, while sides are flipped
    unsigned char* narrow = nullptr; // per triangle, then: its width_class
    std::uint32_t* tkey = nullptr;   // per triangle, then, for the merge order
    std::uint64_t* dkey = nullptr;   // per shared side, the same
    std::size_t tri_count = 0;
    span *open_spans = nullptr, *next_spans = nullptr; // for upright components
    std::size_t piece_count = 0, corner_count = 0;
    bool refused = false, straightened = false; // in the last pass of merges
    bool left_out = false;                      // whether the stack method left out a flat triangle
    int spare_node = 0, spare_slot = 0;         // sinks for stores not needed
    void* block = nullptr;

    ~cutter() { std::free(block); }

    // One block for components of up to n vertices, total vertices.
    bool allocate(std::size_t n, std::size_t total)
    {
        node_cap = 3 * n + 8;
        tri_cap = 2 * total + 8;
        spare_node = static_cast<int>(node_cap);
        spare_slot = static_cast<int>(3 * tri_cap);
        carver c;
        for (int pass = 0; pass < 2; ++pass) {
            c.bytes = 0;
            c.take(nodes, node_cap + 1);
            c.take(order, n);
            c.take(keys, n);
            c.take(spare, n);
            c.take(row_at, 4 * n + 66);
            c.take(edge_lo, n);
            c.take(helper, n);
            c.take(mrg, n);
            c.take(active, n + 1);
            c.take(ring_at, 2 * n);
            c.take(inst, n);
            c.take(stk, node_cap);
            c.take(tp, 3 * tri_cap);
            c.take(tw, 3 * tri_cap + 1);
            c.take(mn, 3 * tri_cap);
            c.take(mp, 3 * tri_cap);
            c.take(flat, 3 * tri_cap);
            c.take(pid, 3 * tri_cap);
            c.take(diag, 3 * tri_cap + 1);
            c.take(alive, tri_cap);
            c.take(count, tri_cap);
            c.take(head, tri_cap);
            c.take(parent, tri_cap);
            c.take(tkey, tri_cap);
            c.take(thin, tri_cap);
            c.take(narrow, tri_cap);
            c.take(dkey, 3 * tri_cap);
            c.take(open_spans, n / 2 + 2);
            c.take(next_spans, n / 2 + 2);
            if (c.failed)
                return false;
            if (pass == 0) {
                block = std::malloc(c.bytes ? c.bytes : 1);
                if (!block)
                    return false;
                c.base = static_cast<unsigned char*>(block);
            }
        }
        return true;
    }

    node& N(int i) { return nodes[i]; }
    ipoint P(int i) const { return nodes[i].p; }

    // The copy of instance i whose wedge holds the direction to t.
    int copy_toward(int i, ipoint t)
    {
        if (nodes[i].copy < 0)
            return i;
        for (int c = i; c >= 0; c = nodes[c].copy)
            if (in_wedge(P(nodes[c].prev), P(c), P(nodes[c].next), t))
                return c;
        return -1;
    }

    // Diagonal between instances a and b: the face through both is split
    // in two, the copies of a and b starting the two halves.
    bool diagonal(int a, int b)
    {
        const int x = copy_toward(a, P(b)), y = copy_toward(b, P(a));
        if (x < 0 || y < 0 || node_count + 2 > node_cap)
            return false;
        const int x2 = static_cast<int>(node_count), y2 = x2 + 1;
        node_count += 2;
        nodes[x2] = nodes[x];
        nodes[y2] = nodes[y];
        nodes[y2].edge = -1;
        nodes[x].copy = x2;
        nodes[y].copy = y2;
        const int xn = nodes[x].next, yp = nodes[y].prev;
        // x -> y -> (y's side) stays; x2 -> old next of x ... -> y2 -> x2.
        nodes[x2].next = xn;
        nodes[xn].prev = x2;
        nodes[yp].next = y2;
        nodes[y2].prev = yp;
        nodes[y2].next = x2;
        nodes[x2].prev = y2;
        nodes[x].next = y;
        nodes[y].prev = x;
        if (nodes[x2].twin >= 0)
            nodes[nodes[x2].twin].twin = x2;
        nodes[x].edge = -1;
        nodes[x].twin = y2;
        nodes[y2].twin = x;
        return true;
    }

    // Position of ring edge e among the active edges, or -1.
    std::ptrdiff_t find_active(int e) const
    {
        for (std::size_t i = 0; i < active_count; ++i)
            if (active[i] == e)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    bool remove_active(int e)
    {
        const std::ptrdiff_t i = find_active(e);
        if (i < 0)
            return false;
        for (std::size_t j = static_cast<std::size_t>(i) + 1; j < active_count; ++j)
            active[j - 1] = active[j];
        --active_count;
        return true;
    }
    void insert_active(std::size_t at, int e)
    {
        for (std::size_t j = active_count; j > at; --j)
            active[j] = active[j - 1];
        active[at] = e;
        ++active_count;
    }
    // The number of active edges left of v.
    std::size_t locate(ipoint v) const
    {
        std::size_t lo = 0, hi = active_count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const int e = active[mid];
            if (cross(P(e), edge_lo[e], v) > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // The edge left of v meets the instance i (an up, split or merge
    // instance).
    bool meet_left(std::size_t at, int i, int kd)
    {
        if (at == 0)
            return false;
        const int e = active[at - 1];
        if ((kd == split || mrg[e]) && !diagonal(i, helper[e]))
            return false;
        helper[e] = i;
        mrg[e] = kd == merge;
        return true;
    }

    // A point with one instance: the textbook event.
    bool single(int i, int rank)
    {
        node& ni = nodes[i];
        ni.rank = rank;
        const ipoint v = ni.p, a = P(ni.prev), c = P(ni.next);
        const bool pa = above(a, v), na = above(c, v);
        if (pa) {
            const int e = nodes[ni.prev].edge;
            if (e < 0)
                return false;
            if (mrg[e] && !diagonal(i, helper[e]))
                return false;
            if (!na) {
                // Down the left side of a face: the edge below takes the
                // place of the edge above.
                const std::ptrdiff_t at = find_active(e);
                if (at < 0)
                    return false;
                active[at] = i;
                helper[i] = i;
                mrg[i] = 0;
                return true;
            }
            if (!remove_active(e))
                return false;
            if (cross(a, v, c) > 0)
                return true; // end
            return meet_left(locate(v), i, merge);
        }
        const std::size_t at = locate(v);
        if (na)
            return meet_left(at, i, up);
        if (cross(a, v, c) <= 0 && !meet_left(at, i, split))
            return false;
        insert_active(at, i);
        helper[i] = i;
        mrg[i] = 0;
        return true;
    }

    // Pairs each edge leaving point v with the next one arriving
    // counter-clockwise, for the instances order[g0 .. g1); false when two
    // leaving edges come together.
    bool pair_edges(ipoint v, std::size_t g0, std::size_t g1)
    {
        std::size_t m = 0;
        for (std::size_t g = g0; g < g1; ++g) {
            const int i = order[g];
            ring_at[m++] = {P(nodes[i].next), i, 1};
            ring_at[m++] = {P(nodes[i].prev), nodes[i].prev, 0};
        }
        const auto before = [&](const around& a, const around& b) {
            const int ha = half(v, a.d), hb = half(v, b.d);
            return ha != hb ? ha < hb : cross(v, a.d, b.d) > 0;
        };
        for (std::size_t i = 1; i < m; ++i)
            for (std::size_t j = i; j > 0 && before(ring_at[j], ring_at[j - 1]); --j)
                std::swap(ring_at[j], ring_at[j - 1]);
        for (std::size_t i = 0; i < m; ++i) {
            if (!ring_at[i].out)
                continue;
            const around& in = ring_at[(i + 1) % m];
            if (in.out)
                return false;
            nodes[ring_at[i].node].prev = in.node;
            nodes[in.node].next = ring_at[i].node;
        }
        return true;
    }

    // The kind of each instance order[g0 .. g1) at point v, by its own two
    // neighbours, into inst.
    void classify(ipoint v, std::size_t g0, std::size_t g1, int rank)
    {
        for (std::size_t g = g0; g < g1; ++g) {
            const int i = order[g];
            nodes[i].rank = rank;
            const ipoint a = P(nodes[i].prev), c = P(nodes[i].next);
            const bool pa = above(a, v), na = above(c, v);
            int kd;
            if (pa && na)
                kd = cross(a, v, c) > 0 ? end : merge;
            else if (!pa && !na)
                kd = cross(a, v, c) > 0 ? start : split;
            else
                kd = pa ? down : up;
            inst[g - g0] = {i, kd, nodes[nodes[i].prev].edge, c};
        }
    }

    // The instances at one point, order[g0 .. g1), two or more.
    bool several(std::size_t g0, std::size_t g1, int rank)
    {
        const ipoint v = P(order[g0]);
        if (!pair_edges(v, g0, g1))
            return false;
        classify(v, g0, g1, rank);
        const std::size_t k = g1 - g0;
        // Edges arriving from above end here.
        for (std::size_t j = 0; j < k; ++j) {
            const instance& in = inst[j];
            if (in.kind != end && in.kind != merge && in.kind != down)
                continue;
            const int e = in.in_edge;
            if (e < 0 || (mrg[e] && !diagonal(in.node, helper[e])) || !remove_active(e))
                return false;
        }
        const std::size_t at = locate(v);
        bool left_done = false;
        for (std::size_t j = 0; j < k; ++j) {
            const instance& in = inst[j];
            if (in.kind != up && in.kind != split && in.kind != merge)
                continue;
            if (left_done || !meet_left(at, in.node, in.kind))
                return false;
            left_done = true;
        }
        begin_below(v, at, k);
        return true;
    }

    // The edges of inst[0 .. k) leaving point v downward begin, left to
    // right, among the active edges from `at` on.
    void begin_below(ipoint v, std::size_t at, std::size_t k)
    {
        for (std::size_t j = 0; j < k; ++j) {
            const instance& in = inst[j];
            if (in.kind != start && in.kind != split && in.kind != down)
                continue;
            const int e = in.node;
            helper[e] = e;
            mrg[e] = 0;
            std::size_t pos = at;
            while (pos < active_count && P(active[pos]) == v &&
                   cross(v, edge_lo[active[pos]], in.next) > 0)
                ++pos;
            insert_active(pos, e);
        }
    }

    // Sorts keys[0 .. n) into spare when the rows are few: counted into
    // rows (the bits from `shift` up), then each row put in order by
    // insertion, which moves keys only within their row.
    const std::uint64_t* sort_by_rows(std::size_t n, std::size_t rows, int shift)
    {
        std::memset(row_at, 0, (rows + 1) * sizeof(std::uint32_t));
        for (std::size_t i = 0; i < n; ++i)
            ++row_at[(keys[i] >> shift) + 1];
        for (std::size_t r = 1; r <= rows; ++r)
            row_at[r] += row_at[r - 1];
        for (std::size_t i = 0; i < n; ++i)
            spare[row_at[keys[i] >> shift]++] = keys[i];
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint64_t k = spare[i];
            std::size_t j = i;
            for (; j > 0 && spare[j - 1] > k; --j)
                spare[j] = spare[j - 1];
            spare[j] = k;
        }
        return spare;
    }

    // Sorts keys[0 .. n) by bits lo .. hi (the bits below lo already in
    // order); returns where the result is (keys or spare).
    const std::uint64_t* sort_keys(std::size_t n, int lo, int hi)
    {
        if (n < 256) {
            std::sort(keys, keys + n);
            return keys;
        }
        // Stable radix passes of 8 bits.
        std::uint64_t *from = keys, *to = spare;
        for (int shift = lo; shift < hi; shift += 8) {
            std::uint32_t at[256] = {};
            for (std::size_t i = 0; i < n; ++i)
                ++at[(from[i] >> shift) & 255];
            std::uint32_t sum = 0;
            for (std::uint32_t& a : at) {
                const std::uint32_t c = a;
                a = sum;
                sum += c;
            }
            for (std::size_t i = 0; i < n; ++i)
                to[at[(from[i] >> shift) & 255]++] = from[i];
            std::swap(from, to);
        }
        return from;
    }

    // Nodes [0, n) in sweep order, into order.  (The box of their points:
    // x from xmin to xmax, y from ymin to ymax.)
    void sort_points(std::size_t n, int xmin, int xmax, int ymin, int ymax)
    {
        // Keys: rows down from the top, columns, then the node, packed
        // into one word when they fit.
        const int xb = std::bit_width(
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(xmax) - xmin)),
                  yb = std::bit_width(
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(ymax) - ymin)),
                  ib = std::bit_width(n);
        if (xb + yb + ib <= 64) {
            for (std::size_t i = 0; i < n; ++i)
                keys[i] =
                    (static_cast<std::uint64_t>(static_cast<std::int64_t>(ymax) - nodes[i].p.y)
                     << (xb + ib)) |
                    (static_cast<std::uint64_t>(static_cast<std::int64_t>(nodes[i].p.x) - xmin)
                     << ib) |
                    i;
            const std::uint64_t rows = static_cast<std::uint64_t>(ymax) - ymin + 1;
            const std::uint64_t* sorted =
                rows <= 4 * n + 64 ? sort_by_rows(n, static_cast<std::size_t>(rows), xb + ib)
                                   : sort_keys(n, ib, xb + yb + ib);
            const std::uint64_t mask = (std::uint64_t{1} << ib) - 1;
            for (std::size_t i = 0; i < n; ++i)
                order[i] = static_cast<int>(sorted[i] & mask);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                order[i] = static_cast<int>(i);
            std::sort(order, order + n, [&](int a, int b) {
                const ipoint p = P(a), q = P(b);
                if (p.y != q.y)
                    return p.y > q.y;
                if (p.x != q.x)
                    return p.x < q.x;
                return a < b;
            });
        }
    }

    // Sweep of nodes [0, n), the component's ring instances.
    // (The box of their points: x from xmin to xmax, y from ymin to ymax.)
    bool sweep(std::size_t n, int xmin, int xmax, int ymin, int ymax)
    {
        sort_points(n, xmin, xmax, ymin, ymax);
        active_count = 0;
        int rank = 0;
        for (std::size_t g0 = 0; g0 < n;) {
            std::size_t g1 = g0 + 1;
            while (g1 < n && P(order[g1]) == P(order[g0]))
                ++g1;
            if (!(g1 == g0 + 1 ? single(order[g0], rank) : several(g0, g1, rank)))
                return false;
            ++rank;
            g0 = g1;
        }
        return active_count == 0;
    }

    // Ties triangle side s to what ref names: a face node's edge, or an
    // earlier triangle's side (then the two are twins).  Written without
    // branches: the unused stores go to spare places.
    void link(int s, int r)
    {
        const bool is_node = r >= 0, is_side = r <= -2;
        nodes[is_node ? r : spare_node].slot = s;
        mp[s] = is_node && nodes[r].edge >= 0; // a side on a ring, until seed_pieces
        const int other = -2 - r;
        tw[s] = is_side ? other : -1;
        tw[is_side ? other : spare_slot] = s;
        diag[diag_count] = s;
        diag_count += is_side;
    }

    // A triangle a b c (counter-clockwise) with sides ab, bc, ca given by
    // refs; *out gets the refs of its sides for the triangles to come.
    // False when it turns the wrong way.
    bool triangle(int a, int b, int c, int rab, int rbc, int rca, int* out)
    {
        const ipoint pa = P(a), pb = P(b), pc = P(c);
        const long long area = cross(pa, pb, pc);
        if (area <= 0) {
            // A flat one covers nothing; its sides stay unshared.
            out[0] = out[1] = out[2] = -1;
            left_out = true;
            return area == 0;
        }
        if (tri_count == tri_cap)
            return false;
        const int s0 = static_cast<int>(3 * tri_count++);
        tp[s0] = pa;
        tp[s0 + 1] = pb;
        tp[s0 + 2] = pc;
        link(s0, rab);
        link(s0 + 1, rbc);
        link(s0 + 2, rca);
        out[0] = slot_ref(s0);
        out[1] = slot_ref(s0 + 1);
        out[2] = slot_ref(s0 + 2);
        return true;
    }

    // The top and bottom of the face through node f (by rank) and its
    // length; false when it runs on past every node.
    bool face_ends(int f, int& top, int& bot, int& len) const
    {
        top = bot = f;
        len = 0;
        int c = f;
        do {
            if (nodes[c].rank < nodes[top].rank)
                top = c;
            if (nodes[c].rank > nodes[bot].rank)
                bot = c;
            if (++len > static_cast<int>(node_count))
                return false;
            c = nodes[c].next;
        } while (c != f);
        return true;
    }

    // Vertex u, on the other chain from the k on the stack, joins each of
    // them; the last of them and u are left on the stack.  cur is the ref
    // of the side from u to the stack's top.
    bool fan_across(std::size_t& k, int u, int side, int cur)
    {
        int refs[3];
        for (std::size_t i = 1; i < k; ++i) {
            if (side == 1) {
                if (!triangle(stk[i - 1].node, stk[i].node, u, stk[i].ref, -1, cur, refs))
                    return false;
                cur = refs[1];
            } else {
                if (!triangle(stk[i].node, stk[i - 1].node, u, stk[i].ref, cur, -1, refs))
                    return false;
                cur = refs[2];
            }
        }
        stk[0] = stk[k - 1];
        stk[1] = {u, side, cur};
        k = 2;
        return true;
    }

    // Vertex u, on the chain of the stack's top, joins the entries below
    // the top while the triangles turn the right way, and goes on the
    // stack.
    bool fan_along(std::size_t& k, int u, int side, int cur)
    {
        int refs[3];
        stack_entry t = stk[--k];
        while (k > 0) {
            const stack_entry s = stk[k - 1];
            if (side == 0) {
                if (cross(P(s.node), P(t.node), P(u)) <= 0)
                    break;
                if (!triangle(s.node, t.node, u, t.ref, cur, -1, refs))
                    return false;
            } else {
                if (cross(P(u), P(t.node), P(s.node)) <= 0)
                    break;
                if (!triangle(u, t.node, s.node, cur, t.ref, -1, refs))
                    return false;
            }
            cur = refs[2];
            t = s;
            --k;
        }
        stk[k++] = t;
        stk[k++] = {u, side, cur};
        return true;
    }

    // The bottom joins every vertex left on the stack.
    bool fan_bottom(std::size_t k, int bot)
    {
        int refs[3];
        const int bottom_left = nodes[bot].prev, bottom_right = bot;
        if (stk[k - 1].side == 0) {
            int cur = bottom_right;
            for (std::size_t i = 1; i < k; ++i) {
                if (!triangle(stk[i - 1].node, stk[i].node, bot, stk[i].ref,
                              i + 1 == k ? bottom_left : -1, cur, refs))
                    return false;
                cur = refs[1];
            }
        } else {
            int cur = bottom_left;
            for (std::size_t i = 1; i < k; ++i) {
                if (!triangle(stk[i].node, stk[i - 1].node, bot, stk[i].ref, cur,
                              i + 1 == k ? bottom_right : -1, refs))
                    return false;
                cur = refs[2];
            }
        }
        return true;
    }

    // The stack method on the y-monotone face through node f, its top and
    // bottom found first.
    bool triangulate(int f)
    {
        int top, bot, len;
        if (!face_ends(f, top, bot, len) || len < 3)
            return false;
        if (len == 3) {
            int refs[3];
            const int b = nodes[f].next, d = nodes[b].next;
            const bool ok = triangle(f, b, d, f, b, d, refs);
            nodes[f].rank = nodes[b].rank = nodes[d].rank = -1;
            return ok;
        }
        // Vertices top to bottom, merging the left chain (forward from the
        // top) and the right one (backward).  Each is retired as it is
        // taken (its face cut, it is not visited again), unless the face
        // lies at one point and the chains run over each other.
        const int retired = top != bot ? -1 : nodes[top].rank;
        nodes[top].rank = retired;
        std::size_t k = 0;
        stk[k++] = {top, 0, -1};
        int l = nodes[top].next, r = nodes[top].prev;
        bool first = true;
        while (l != bot || r != bot) {
            int u, side, cur;
            if (l != bot && (r == bot || nodes[l].rank < nodes[r].rank)) {
                u = l;
                side = 0;
                cur = nodes[l].prev;
                l = nodes[l].next;
            } else {
                u = r;
                side = 1;
                cur = r;
                r = nodes[r].prev;
            }
            nodes[u].rank = retired;
            if (first) {
                stk[k++] = {u, side, cur};
                first = false;
                continue;
            }
            if (!(side != stk[k - 1].side ? fan_across(k, u, side, cur)
                                          : fan_along(k, u, side, cur)))
                return false;
        }
        if (!fan_bottom(k, bot))
            return false;
        nodes[bot].rank = -1;
        for (int c = f; nodes[c].rank >= 0; c = nodes[c].next)
            nodes[c].rank = -1;
        return true;
    }

    // Whether b can be a vertex of a convex piece between a and c: a left
    // turn, or straight on.
    static bool convex(ipoint a, ipoint b, ipoint c, long long cr)
    {
        if (cr != 0)
            return cr > 0;
        return (static_cast<long long>(a.x) - b.x) * (static_cast<long long>(c.x) - b.x) +
                   (static_cast<long long>(a.y) - b.y) * (static_cast<long long>(c.y) - b.y) <
               0;
    }

    // Merges the pieces on either side of slot a when their union is
    // convex within the corner limit.
    void try_merge(int a, int max_vertices)
    {
        const int b = tw[a];
        const int A = pid[a], B = pid[b];
        if (A == B)
            return;
        const int an = mn[a], pa = mp[a], bn = mn[b], pb = mp[b];
        const ipoint u = tp[a], v = tp[an];
        const ipoint before_u = tp[pa], after_u = tp[mn[bn]];
        const ipoint before_v = tp[pb], after_v = tp[mn[an]];
        const long long cu = cross(before_u, u, after_u), cv = cross(before_v, v, after_v);
        const int c =
            count[A] + count[B] - !flat[a] - !flat[bn] - !flat[an] - !flat[b] + (cu > 0) + (cv > 0);
        const int both = static_cast<int>(convex(before_u, u, after_u, cu)) &
                         static_cast<int>(convex(before_v, v, after_v, cv));
        if (!both)
            return;
        if (c > max_vertices) {
            // Refused for the corner limit alone: a corner straightened
            // later may make room.
            refused = true;
            return;
        }
        straightened |= cu == 0 || cv == 0;
        mn[pa] = bn;
        mp[bn] = pa;
        mn[pb] = an;
        mp[an] = pb;
        flat[bn] = cu == 0;
        flat[an] = cv == 0;
        for (int s = bn;; s = mn[s]) {
            pid[s] = A;
            if (s == pb)
                break;
        }
        pid[b] = A; // the side is gone: a later pass passes it by
        corner_count += static_cast<std::size_t>(c - count[A] - count[B]);
        --piece_count;
        alive[B] = 0;
        count[A] = c;
        head[A] = an;
    }

    // The nodes of rings [outer, holes_end) of in, the component, and the
    // box of their points; false when a ring has fewer than three vertices
    // or a coordinate is negative.
    bool load(const pelmap_polygons_t* in, int outer, int holes_end, int& xmin, int& xmax,
              int& ymin, int& ymax)
    {
        const int base = in->ring_start[outer];
        const int* xy = in->xy + 2 * static_cast<std::size_t>(base);
        int sign_bits = 0;
        xmin = INT_MAX;
        xmax = 0;
        ymin = INT_MAX;
        ymax = 0;
        for (int r = outer; r < holes_end; ++r) {
            const int s = in->ring_start[r] - base, e = in->ring_start[r + 1] - base;
            if (e - s < 3)
                return false;
            for (int i = s; i < e; ++i) {
                const ipoint p{xy[2 * i], xy[2 * i + 1]};
                const int j = i + 1 == e ? s : i + 1;
                sign_bits |= p.x | p.y;
                xmin = std::min(xmin, p.x);
                xmax = std::max(xmax, p.x);
                ymin = std::min(ymin, p.y);
                ymax = std::max(ymax, p.y);
                nodes[i] = {p, j, i == s ? e - 1 : i - 1, i, -1, -1, 0, -1};
                edge_lo[i] = {xy[2 * j], xy[2 * j + 1]};
            }
        }
        return sign_bits >= 0;
    }

    // Triangles on either side of a sweep diagonal (the nodes from n on)
    // become twins: every such pair has a copy on one side at least.
    void join_diagonals(std::size_t n)
    {
        for (std::size_t i = n; i < node_count; ++i) {
            const node& d = nodes[i];
            if (d.twin < 0 || d.twin > static_cast<int>(i))
                continue;
            const int s = d.slot, t = nodes[d.twin].slot;
            if (s >= 0 && t >= 0) {
                tw[s] = t;
                tw[t] = s;
                diag[diag_count++] = s;
            }
        }
    }

    // Triangles on either side of a flat one the stack method left out
    // share a side that no ref joined: sides from t0 on that are neither
    // on a ring nor joined are matched by their ends (one side a -> b with
    // one b -> a), so that merges may cross them too.  Slots from 3 t0 on
    // in pid serve as the list.  Every ref the stack method hands on is
    // taken up by a later triangle of the face, so without a flat one left
    // out there are none.
    void join_orphans(std::size_t t0)
    {
        if (!left_out)
            return;
        const int base = static_cast<int>(3 * t0), end = static_cast<int>(3 * tri_count);
        int* list = pid + base;
        std::size_t m = 0;
        for (int s = base; s < end; ++s)
            if (tw[s] < 0 && !mp[s])
                list[m++] = s;
        if (m < 2)
            return;
        // By the lower end, then the upper, then the direction.
        const auto key = [&](int s, ipoint& lo, ipoint& hi) {
            const ipoint a = tp[s], b = tp[next_slot(s)];
            const bool up = height(a) < height(b);
            lo = up ? a : b;
            hi = up ? b : a;
            return up;
        };
        std::sort(list, list + m, [&](int x, int y) {
            ipoint lx, hx, ly, hy;
            const bool ux = key(x, lx, hx), uy = key(y, ly, hy);
            if (lx != ly)
                return height(lx) < height(ly);
            if (hx != hy)
                return height(hx) < height(hy);
            return ux != uy ? ux < uy : x < y;
        });
        for (std::size_t i = 0; i + 1 < m; ++i) {
            ipoint l0, h0, l1, h1;
            const bool u0 = key(list[i], l0, h0), u1 = key(list[i + 1], l1, h1);
            if (l0 == l1 && h0 == h1 && u0 != u1) {
                tw[list[i]] = list[i + 1];
                tw[list[i + 1]] = list[i];
                diag[diag_count++] = list[i];
                ++i;
            }
        }
    }

    // Slots are not negative: unsigned arithmetic gives the same answers
    // in fewer steps.
    static int next_slot(int s) { return static_cast<unsigned>(s) % 3u == 2 ? s - 2 : s + 1; }
    static int prev_slot(int s) { return static_cast<unsigned>(s) % 3u == 0 ? s + 2 : s - 1; }
    static int tri(int s) { return static_cast<int>(static_cast<unsigned>(s) / 3u); }

    // Triangle t becomes p0 p1 p2 with the twins given for its sides, and
    // those twins point back.
    void set_triangle(int t, ipoint p0, ipoint p1, ipoint p2, int w0, int w1, int w2)
    {
        const int s = 3 * t;
        const ipoint p[3] = {p0, p1, p2};
        const int w[3] = {w0, w1, w2};
        for (int k = 0; k < 3; ++k) {
            tp[s + k] = p[k];
            tw[s + k] = w[k];
            if (w[k] >= 0)
                tw[w[k]] = s + k;
        }
    }

    // The merge order's key of a triangle of thinness h: its width squared
    // in 1/256 px^2, at most 2^32 - 1 (a width of 4096 px; wider ones tie).
    static std::uint32_t key_of(const thinness& h)
    {
        std::uint64_t q;
        if (h.num.hi == 0 && h.num.lo < (std::uint64_t{1} << 56)) {
            q = (h.num.lo << 8) / h.den; // the same quotient in 64 bits
        } else {
            const uint128 w = (h.num << 8u) / uint128(h.den);
            q = w > uint128(UINT32_MAX) ? UINT32_MAX : w.lo;
        }
        return q > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(q);
    }
    // Whether triangle t is narrower than the width whose square is w2
    // (in px^2): what its key below 256 w2 tells, without the division.
    bool below(int t, std::uint64_t w2) const
    {
        return less(thin[t].num, uint128(thin[t].den * w2));
    }
    // The bits under_2px and under_1px for triangle t.
    unsigned char width_class(int t) const
    {
        return static_cast<unsigned char>((below(t, 4) ? under_2px : 0) |
                                          (below(t, 1) ? under_1px : 0));
    }

    // The side at slot s, shared by triangles a b c and b a d, becomes the
    // other diagonal c d of their quadrilateral (strictly convex, checked
    // by the caller): the triangles become c a d (slot s on side a d) and
    // d b c, of thinness h_cad and h_dbc.
    void flip(int s, const thinness& h_cad, const thinness& h_dbc)
    {
        const int o = tw[s];
        const int sn = next_slot(s), sp = prev_slot(s), on = next_slot(o), op = prev_slot(o);
        const ipoint a = tp[s], b = tp[sn], c = tp[sp], d = tp[op];
        const int t = tri(s), u = tri(o);
        const int w_ca = tw[sp], w_bc = tw[sn], w_ad = tw[on], w_db = tw[op];
        set_triangle(t, c, a, d, w_ca, w_ad, 3 * u + 2);
        set_triangle(u, d, b, c, w_db, w_bc, 3 * t + 2);
        thin[t] = h_cad;
        thin[u] = h_dbc;
        narrow[t] = width_class(t);
        narrow[u] = width_class(u);
        alive[t] = alive[u] = 0;
    }
    void flip(int s)
    {
        const ipoint a = tp[s], b = tp[next_slot(s)], c = tp[prev_slot(s)],
                     d = tp[prev_slot(tw[s])];
        flip(s, thinness_of(c, a, d), thinness_of(d, b, c));
    }

    // Whether the side at slot s can be flipped: shared, and its
    // quadrilateral strictly convex.
    bool flippable(int s) const
    {
        const int o = tw[s];
        if (o < 0)
            return false;
        const ipoint a = tp[s], b = tp[next_slot(s)], c = tp[prev_slot(s)], d = tp[prev_slot(o)];
        return cross(c, a, d) > 0 && cross(d, b, c) > 0;
    }

    // The slot of triangle t's corner at p, or -1.
    int corner_at(int t, ipoint p) const
    {
        for (int k = 3 * t; k < 3 * t + 3; ++k)
            if (tp[k] == p)
                return k;
        return -1;
    }

    // The sides crossing segment a -> q, in order from a, into queue; k is
    // the slot of a triangle's corner at a.  Returns how many, or -1 when
    // the segment meets a ring side or passes through a corner.
    int crossings(int k, ipoint a, ipoint q, int* queue, int room) const
    {
        // Round a to the triangle whose wedge holds q.
        for (int turn = 0;; ++turn) {
            const ipoint p1 = tp[next_slot(k)], p2 = tp[prev_slot(k)];
            if (p1 == q || p2 == q)
                return 0;
            const long long c1 = cross(a, p1, q), c2 = cross(a, q, p2);
            if (c1 > 0 && c2 > 0)
                break;
            if (turn > 64)
                return -1;
            // Across p2 -> a when q lies past it, else across a -> p1.
            const bool ccw = c2 <= 0;
            const int o = tw[ccw ? prev_slot(k) : k];
            if (o < 0)
                return -1;
            k = ccw ? o : next_slot(o);
            if (tp[k] != a)
                return -1;
        }
        int m = 0;
        for (int s = next_slot(k);;) {
            const ipoint u = tp[s], v = tp[next_slot(s)];
            const int o = tw[s];
            if (cross(a, q, u) >= 0 || cross(a, q, v) <= 0 || o < 0 || m == room)
                return -1;
            queue[m++] = s;
            const ipoint w = tp[prev_slot(o)];
            if (w == q)
                return m;
            const long long cw = cross(a, q, w);
            if (cw == 0)
                return -1;
            // Out of triangle v u w over the side the segment leaves by.
            s = cw > 0 ? next_slot(o) : prev_slot(o);
        }
    }

    // Makes a -> q a side (k a slot at a) by flipping away the sides
    // crossing it, those whose new diagonal misses the segment first;
    // false when it cannot.  Either way the triangles still tile the
    // region.  Slots from 3 t0 on in pid serve as the queue.
    bool insert_side(int k, ipoint a, ipoint q, int* queue, int room, std::size_t& budget)
    {
        for (;;) {
            const int m = crossings(k, a, q, queue, room);
            if (m <= 0)
                return m == 0;
            int pick = -1;
            for (int i = 0; i < m; ++i)
                if (!flippable(queue[i]) || opens_ear(queue[i]))
                    queue[i] = -1;
            for (int i = 0; i < m && pick < 0; ++i) {
                const int f = queue[i];
                if (f < 0)
                    continue;
                const ipoint c = tp[prev_slot(f)], d = tp[prev_slot(tw[f])];
                if (c == a || d == a || c == q || d == q ||
                    (cross(a, q, c) > 0) == (cross(a, q, d) > 0))
                    pick = f;
            }
            for (int i = 0; i < m && pick < 0; ++i)
                pick = queue[i];
            if (pick < 0 || budget == 0)
                return false;
            --budget;
            // k's triangle may be one of the two flipped: find a again.
            const int t = tri(k), u = tri(tw[pick]), v = tri(pick);
            flip(pick);
            if (t == u || t == v) {
                k = corner_at(u, a);
                if (k < 0)
                    k = corner_at(v, a);
                if (k < 0)
                    return false;
            }
        }
    }

    // Whether ear a b c and triangle b a q make a convex piece a pixel
    // wide (q on the far side of a b).
    static bool wide_union(ipoint a, ipoint b, ipoint c, ipoint q)
    {
        const ipoint u[4] = {b, c, a, q};
        return cross(c, a, q) > 0 && cross(q, b, c) > 0 && pixel_wide(u, 4);
    }

    // Whether the side at slot k joins an ear (a triangle with two sides
    // on rings, narrower than a pixel) to the triangle across, the two
    // making a piece a pixel wide: a side the flips for other ears leave
    // alone.  The other sides of that triangle may still go, when another
    // ear needs them more: two ears often want the same neighbour, and
    // one of them can do with another.
    bool opens_ear(int k) const
    {
        const int o = tw[k];
        if (o < 0)
            return false;
        for (const int e : {k, o}) {
            const int f = e == k ? o : k;
            const int x = next_slot(e), y = prev_slot(e);
            if (tw[x] < 0 && tw[y] < 0 && (narrow[tri(e)] & under_1px) &&
                wide_union(tp[e], tp[x], tp[y], tp[prev_slot(f)]))
                return true;
        }
        return false;
    }

    // A triangle narrower than a pixel with two sides on rings (the ear of
    // a stair step, between two reflex corners) can only be part of a
    // wide piece with the triangle across its third side, and only when
    // that one's far corner q lies where their union stays convex and a
    // pixel wide.  The best such corner among those of the triangles near
    // the ear is chosen, and the sides from the ear's ends to it made by
    // flips; the merges then take the ear first, as the thinnest.
    void open_ears(std::size_t t0, std::size_t& budget)
    {
        int* queue = pid + 3 * t0;
        // At most this many sides in the way: the search stays local.
        const int room = static_cast<int>(std::min<std::size_t>(16, 3 * (tri_count - t0)));
        constexpr int near = 12;
        int seen[near];
        struct candidate {
            ipoint p;
            std::uint64_t cost;
        } cand[3 * near];
        // Flips for one ear can make another out of a triangle already
        // passed: a second pass takes those, the triangles a flip changed
        // (alive serves as the mark of those looked at and unchanged).
        std::memset(alive + t0, 0, tri_count - t0);
        for (std::size_t i = 0, t = t0; i < 2 * (tri_count - t0) && budget > 0;
             ++i, t = t + 1 == tri_count ? t0 : t + 1) {
            if (i == tri_count - t0)
                std::memset(alive + t0, 0, tri_count - t0);
            if (!(narrow[t] & under_1px) || alive[t])
                continue;
            alive[t] = 1;
            const int e = static_cast<int>(3 * t);
            int s = -1;
            for (int k = e; k < e + 3; ++k)
                if (tw[k] >= 0) {
                    if (s >= 0) {
                        s = -1;
                        break;
                    }
                    s = k;
                }
            if (s < 0)
                continue;
            const ipoint a = tp[s], b = tp[next_slot(s)], c = tp[prev_slot(s)];
            if (wide_union(a, b, c, tp[prev_slot(tw[s])]))
                continue;
            // Triangles near the ear, breadth first.
            int found = 0;
            seen[found++] = tri(tw[s]);
            for (int i = 0; i < found && found < near; ++i)
                for (int k = 3 * seen[i]; k < 3 * seen[i] + 3 && found < near; ++k) {
                    const int o = tw[k];
                    if (o < 0 || tri(o) == static_cast<int>(t))
                        continue;
                    bool old = false;
                    for (int j = 0; j < found; ++j)
                        old |= seen[j] == tri(o);
                    if (!old)
                        seen[found++] = tri(o);
                }
            // Corners where the union is strictly convex and a pixel wide,
            // nearest first; the first both ends see is taken.
            int m = 0;
            for (int i = 0; i < found; ++i)
                for (int k = 3 * seen[i]; k < 3 * seen[i] + 3; ++k) {
                    const ipoint q = tp[k];
                    if (!wide_union(a, b, c, q))
                        continue;
                    bool old = false;
                    for (int j = 0; j < m; ++j)
                        old |= cand[j].p == q;
                    if (!old)
                        cand[m++] = {q, length2(a, q) + length2(b, q)};
                }
            std::sort(cand, cand + m, [](const candidate& x, const candidate& y) {
                return x.cost != y.cost ? x.cost < y.cost : height(x.p) < height(y.p);
            });
            const int sb = next_slot(s);
            for (int j = 0; j < m; ++j) {
                const ipoint q = cand[j].p;
                if (crossings(s, a, q, queue, room) < 0 || crossings(sb, b, q, queue, room) < 0)
                    continue;
                if (insert_side(s, a, q, queue, room, budget))
                    insert_side(sb, b, q, queue, room, budget);
                break;
            }
        }
    }

    // Flips over the triangles from t0 on: the side two triangles share is
    // swapped for the other diagonal of their quadrilateral when that one
    // is strictly convex and the thinner of the two new triangles is wider
    // than the thinner of the two old ones.  Each flip raises the sorted
    // list of the triangles' widths, so the flips end; a budget of eight
    // per triangle bounds the time all the same.  Slots from 3 t0 on in
    // pid and flat serve as the stack and its marks.  Then the shared
    // sides, one slot per pair, go into diag thinnest first: the thinnest
    // triangles are merged first, while their neighbours are still free.
    void widen_triangles(std::size_t t0)
    {
        const int base = static_cast<int>(3 * t0), end = static_cast<int>(3 * tri_count);
        for (std::size_t t = t0; t < tri_count; ++t) {
            thin[t] = thinness_of(tp[3 * t], tp[3 * t + 1], tp[3 * t + 2]);
            narrow[t] = width_class(static_cast<int>(t));
        }
        // Only sides with a triangle narrower than 2 px are looked at: a
        // piece is at least as wide as every triangle in it.
        const auto wanted = [&](int s) {
            return tw[s] >= 0 && ((narrow[tri(s)] | narrow[tri(tw[s])]) & under_2px);
        };
        int* stack = pid + base;
        unsigned char* queued = flat + base;
        std::size_t k = 0;
        for (int s = base; s < end; ++s) {
            queued[s - base] = tw[s] > s && wanted(s);
            if (queued[s - base])
                stack[k++] = s;
        }
        const auto push = [&](int s) {
            const int o = tw[s];
            if (o < 0 || !wanted(s))
                return;
            const int c = o < s ? o : s;
            if (!queued[c - base]) {
                queued[c - base] = 1;
                stack[k++] = c;
            }
        };
        std::size_t budget = 8 * (tri_count - t0);
        while (k > 0 && budget > 0) {
            const int s = stack[--k];
            queued[s - base] = 0;
            const int o = tw[s];
            if (o < 0 || !wanted(s))
                continue;
            const ipoint a = tp[s], b = tp[next_slot(s)], c = tp[prev_slot(s)],
                         d = tp[prev_slot(o)];
            const long long x_cad = cross(c, a, d), x_dbc = cross(d, b, c);
            if (x_cad <= 0 || x_dbc <= 0)
                continue;
            // Flipped when the thinner before is narrower than both after.
            const int t = tri(s), u = tri(o);
            const thinness& before = thinnest(thin[t], thin[u]);
            const std::uint64_t l_cd = length2(c, d);
            const thinness cad = thinness_of(x_cad, l_cd, c, a, d);
            if (!thinner(before, cad))
                continue;
            const thinness dbc = thinness_of(x_dbc, l_cd, d, b, c);
            if (!thinner(before, dbc))
                continue;
            --budget;
            flip(s, cad, dbc);
            push(3 * t);
            push(3 * t + 1);
            push(3 * u);
            push(3 * u + 1);
        }
        open_ears(t0, budget);
        for (std::size_t t = t0; t < tri_count; ++t)
            tkey[t] = key_of(thin[t]);
        diag_count = 0;
        for (int s = base; s < end; ++s)
            if (tw[s] > s) {
                std::uint64_t k = std::min(tkey[tri(s)], tkey[tri(tw[s])]);
                if (k < sliver && opens_ear(s))
                    k = 0;
                dkey[diag_count++] = (k << 32) | static_cast<std::uint32_t>(s);
            }
        std::sort(dkey, dkey + diag_count);
        for (std::size_t i = 0; i < diag_count; ++i)
            diag[i] = static_cast<int>(dkey[i] & UINT32_MAX);
    }

    // Every triangle from t0 on a piece of its own, cut from ring outer.
    void seed_pieces(std::size_t t0, int outer)
    {
        for (std::size_t t = t0; t < tri_count; ++t) {
            const int s = static_cast<int>(3 * t);
            mn[s] = s + 1;
            mn[s + 1] = s + 2;
            mn[s + 2] = s;
            mp[s] = s + 2;
            mp[s + 1] = s;
            mp[s + 2] = s + 1;
            flat[s] = flat[s + 1] = flat[s + 2] = 0;
            pid[s] = pid[s + 1] = pid[s + 2] = static_cast<int>(t);
            alive[t] = 1;
            count[t] = 3;
            head[t] = s;
            parent[t] = outer;
        }
        piece_count += tri_count - t0;
        corner_count += 3 * (tri_count - t0);
    }

    // ---- components with level and upright sides only ------------------

    // Whether every side of the n nodes loaded is level or upright.
    bool upright_only(std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i)
            if (nodes[i].p.x != edge_lo[i].x && nodes[i].p.y != edge_lo[i].y)
                return false;
        return true;
    }

    // Adds the box [x0, x1] x [y0, y1] as a piece cut from ring outer, its
    // corners counter-clockwise; it takes the room of two triangles.
    bool add_box(int x0, int x1, int y0, int y1, int outer)
    {
        if (tri_cap - tri_count < 2)
            return false;
        const std::size_t t = tri_count;
        tri_count += 2;
        const int s = static_cast<int>(3 * t);
        const ipoint corner[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int k = 0; k < 4; ++k) {
            tp[s + k] = corner[k];
            mn[s + k] = s + (k + 1) % 4;
            mp[s + k] = s + (k + 3) % 4;
            flat[s + k] = 0;
            tw[s + k] = -1;
        }
        alive[t] = 1;
        alive[t + 1] = 0;
        count[t] = 4;
        head[t] = s;
        parent[t] = outer;
        ++piece_count;
        corner_count += 4;
        return true;
    }

    // A component whose sides are all level or upright is cut into boxes
    // by cuts along one axis: a sweep across its rows keeps the runs of
    // the region over the strip between two rows where a corner lies, and
    // a run goes on as one box for as long as the next strip has the same
    // run.  A run can only change where a corner lies on it or at its
    // ends, and the corner where a cut from a run's change ends is reflex,
    // so there is at most one cut per reflex corner: at most one box per
    // reflex corner plus one, and every box is a pixel wide or more.  Both
    // axes are tried and the one giving fewer boxes taken (level cuts on a
    // tie).  Box corners are points on the rings' sides, not always their
    // corners.  Across each strip the runs must alternate a side with the
    // region after it and one with the region before it, strictly in
    // order, or the rings cross or overlap and the set is refused.  Time
    // O(n log n) for the sorts plus O(n a), a the most sides one line
    // across meets.
    bool cut_boxes(std::size_t n, int outer)
    {
        const long long level = sweep_boxes(n, outer, false, false);
        const long long upright = level < 0 ? -1 : sweep_boxes(n, outer, true, false);
        if (upright < 0)
            return false;
        return sweep_boxes(n, outer, upright < level, true) >= 0;
    }

    // The boxes of the sweep down the rows (across the columns when
    // columns is set), added as pieces when add is set; their count, or -1
    // when the runs show the rings cross or overlap or there is no room.
    long long sweep_boxes(std::size_t n, int outer, bool columns, bool add)
    {
        // In the sweep's frame (x, y swapped across the columns) a side
        // along y runs from u to w.
        const auto u = [&](int e) {
            const ipoint p = nodes[e].p;
            return columns ? ipoint{p.y, p.x} : p;
        };
        const auto w = [&](int e) {
            const ipoint q = edge_lo[e];
            return columns ? ipoint{q.y, q.x} : q;
        };
        std::size_t m = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const ipoint p = u(static_cast<int>(i)), q = w(static_cast<int>(i));
            if (p.x == q.x && p.y != q.y)
                keys[m++] = static_cast<std::uint64_t>(std::min(p.y, q.y)) << 32 | i;
        }
        std::sort(keys, keys + m);
        const auto end_of = [&](int e) { return std::max(u(e).y, w(e).y); };
        const auto x_of = [&](int e) { return u(e).x; };
        // A side running to larger y has the region on its left in the
        // rings' frame, at smaller x, and so ends a run; the swap of axes
        // turns left into right.
        const auto closes = [&](int e) { return (w(e).y > u(e).y) != columns; };
        active_count = 0;
        std::size_t open = 0, next = 0;
        long long boxes = 0;
        while (next < m || active_count > 0) {
            long long y = next < m ? static_cast<long long>(keys[next] >> 32) : LLONG_MAX;
            for (std::size_t i = 0; i < active_count; ++i)
                y = std::min<long long>(y, end_of(active[i]));
            // Sides ending on row y leave, those starting there come in.
            std::size_t k = 0;
            for (std::size_t i = 0; i < active_count; ++i)
                if (end_of(active[i]) != y)
                    active[k++] = active[i];
            active_count = k;
            for (; next < m && static_cast<long long>(keys[next] >> 32) == y; ++next) {
                const int e = static_cast<int>(keys[next] & UINT32_MAX);
                std::size_t at = active_count;
                while (at > 0 && x_of(active[at - 1]) > x_of(e)) {
                    active[at] = active[at - 1];
                    --at;
                }
                active[at] = e;
                ++active_count;
            }
            // The runs of the strip after row y.
            if (active_count % 2 != 0)
                return -1;
            const std::size_t runs = active_count / 2;
            for (std::size_t r = 0; r < runs; ++r) {
                const int a = active[2 * r], b = active[2 * r + 1];
                if (closes(a) || !closes(b) || x_of(a) >= x_of(b) ||
                    (r > 0 && x_of(active[2 * r - 1]) >= x_of(a)))
                    return -1;
                next_spans[r] = {x_of(a), x_of(b), static_cast<int>(y)};
            }
            // Runs of the strip before that the strip after does not go on
            // with end as boxes.
            std::size_t i = 0, j = 0;
            while (i < open || j < runs) {
                const span* o = i < open ? &open_spans[i] : nullptr;
                span* s = j < runs ? &next_spans[j] : nullptr;
                if (o && s && o->x0 == s->x0 && o->x1 == s->x1) {
                    s->top = o->top;
                    ++i;
                    ++j;
                } else if (o && (!s || o->x0 <= s->x0)) {
                    const int y1 = static_cast<int>(y);
                    if (add && !(columns ? add_box(o->top, y1, o->x0, o->x1, outer)
                                         : add_box(o->x0, o->x1, o->top, y1, outer)))
                        return -1;
                    ++boxes;
                    ++i;
                } else {
                    ++j;
                }
            }
            std::swap(open_spans, next_spans);
            open = runs;
        }
        return boxes;
    }

    // Cuts rings [outer, holes_end) of in and adds the pieces.
    bool cut(const pelmap_polygons_t* in, int outer, int holes_end, int max_vertices)
    {
        const std::size_t n =
            static_cast<std::size_t>(in->ring_start[holes_end] - in->ring_start[outer]);
        int xmin, xmax, ymin, ymax;
        if (!load(in, outer, holes_end, xmin, xmax, ymin, ymax))
            return false;
        if (max_vertices >= 4 && upright_only(n))
            return cut_boxes(n, outer);
        node_count = n;
        std::memset(mrg, 0, n);
        if (!sweep(n, xmin, xmax, ymin, ymax))
            return false;
        // Faces, each cut into triangles.
        const std::size_t t0 = tri_count;
        diag_count = 0;
        left_out = false;
        for (std::size_t i = 0; i < node_count; ++i)
            if (nodes[i].rank >= 0 && !triangulate(static_cast<int>(i)))
                return false;
        join_diagonals(n);
        join_orphans(t0);
        if (xmax - xmin < exact_span && ymax - ymin < exact_span)
            widen_triangles(t0);
        seed_pieces(t0, outer);
        // A merge can leave a corner straight and so make room under the
        // corner limit for a merge refused before: another pass while a
        // pass both refused one for the limit and straightened a corner.
        do {
            refused = straightened = false;
            for (std::size_t i = 0; i < diag_count; ++i)
                try_merge(diag[i], max_vertices);
        } while (refused && straightened);
        return true;
    }
};

// The most vertices of one component (an outer ring and the holes after
// it) of a usable set.
std::size_t largest_component(const pelmap_polygons_t* polygons)
{
    const int n = polygons->ring_count;
    std::size_t largest = 0;
    for (int i = 0; i < n;) {
        int e = i + 1;
        while (e < n && polygons->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        largest = std::max(
            largest, static_cast<std::size_t>(polygons->ring_start[e] - polygons->ring_start[i]));
        i = e;
    }
    return largest;
}

// Whether twice the shoelace area of the ring of the n corners at xy, all
// in 0 .. INT_MAX, lies within 2 INT_MAX^2.  Each term is less than 2^62
// in magnitude; the sum is kept as hi * 2^62 + lo with |lo| < 2^62.
bool ring_area_fits(const int* xy, int n)
{
    constexpr long long unit = 1LL << 62;
    constexpr long long most = 2 * static_cast<long long>(INT_MAX) * INT_MAX;
    long long hi = 0, lo = 0;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        lo += static_cast<long long>(xy[2 * i]) * xy[2 * j + 1] -
              static_cast<long long>(xy[2 * j]) * xy[2 * i + 1];
        if (lo >= unit) {
            lo -= unit;
            ++hi;
        } else if (lo <= -unit) {
            lo += unit;
            --hi;
        }
        if (hi > 2 || hi < -2)
            return false;
    }
    // h * unit + l <= most, without passing 64 bits; then the same for -most.
    const auto below = [](long long h, long long l) {
        return h <= 0 || (h == 1 ? l <= most - unit : l <= most - unit - unit);
    };
    return below(hi, lo) && below(-hi, -lo);
}

// The pieces left, in order of their first triangle.
pelmap_polygons_t* write_pieces(const cutter& c)
{
    // One vertex to spare, so that straight corners can be written and
    // then written over.
    pelmap_polygons_t* out = alloc_polygons(c.piece_count, c.corner_count + 1);
    if (!out)
        return nullptr;
    out->vertex_count = static_cast<int>(c.corner_count);
    out->ring_start[c.piece_count] = out->vertex_count;
    int* live = c.diag;
    std::size_t m = 0;
    for (std::size_t t = 0; t < c.tri_count; ++t) {
        live[m] = static_cast<int>(t);
        m += c.alive[t];
    }
    int k = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const int t = live[i];
        out->ring_start[i] = k;
        out->ring_kind[i] = PELMAP_RING_OUTER;
        out->ring_parent[i] = c.parent[t];
        const int h = c.head[t];
        int s = h;
        do {
            out->xy[2 * k] = c.tp[s].x;
            out->xy[2 * k + 1] = c.tp[s].y;
            k += !c.flat[s];
            s = c.mn[s];
        } while (s != h);
    }
    return out;
}

} // namespace

bool pelmap::detail::polygon_set_usable(const pelmap_polygons_t* p)
{
    const int n = p->ring_count;
    if (n < 0 || p->vertex_count < 0 || (p->vertex_count > 0 && !p->xy))
        return false;
    if (n == 0)
        return p->vertex_count == 0;
    if (!p->ring_start || !p->ring_kind || !p->ring_parent || p->ring_start[0] != 0 ||
        p->ring_start[n] != p->vertex_count)
        return false;
    for (int i = 0; i < n; ++i)
        if (p->ring_start[i + 1] < p->ring_start[i])
            return false;
    // Read as unsigned, a negative coordinate is above INT_MAX: one maximum
    // tells both.
    std::uint32_t top = 0;
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(p->vertex_count); ++k)
        top = std::max(top, static_cast<std::uint32_t>(p->xy[k]));
    if (top > static_cast<std::uint32_t>(INT_MAX))
        return false;
    const int highest = static_cast<int>(top);
    // Each term of a ring's shoelace sum is at most 2 highest^2 in
    // magnitude, so with few enough vertices for that many terms no ring can
    // pass 2 INT_MAX^2 (outlines of real masks always): then there is no
    // need to add them up.
    const long long square = static_cast<long long>(highest) * highest;
    constexpr long long most = static_cast<long long>(INT_MAX) * INT_MAX;
    if (square == 0 || p->vertex_count <= most / square)
        return true;
    for (int i = 0; i < n; ++i)
        if (!ring_area_fits(p->xy + 2 * static_cast<std::size_t>(p->ring_start[i]),
                            p->ring_start[i + 1] - p->ring_start[i]))
            return false;
    return true;
}

extern "C" {

pelmap_polygons_t* pelmap_convex_pieces(const pelmap_polygons_t* polygons, int max_vertices)
{
    if (max_vertices < 3 || !polygons || !polygon_set_usable(polygons))
        return fail_null<pelmap_polygons_t>(PELMAP_ERROR_ARGUMENT);
    const int n = polygons->ring_count;
    // Components: an outer ring and the holes after it.
    cutter c;
    if (!c.allocate(largest_component(polygons), static_cast<std::size_t>(polygons->vertex_count)))
        return fail_null<pelmap_polygons_t>(PELMAP_ERROR_MEMORY);
    for (int i = 0; i < n;) {
        int e = i + 1;
        while (e < n && polygons->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        if (polygons->ring_kind[i] == PELMAP_RING_OUTER && !c.cut(polygons, i, e, max_vertices))
            return fail_null<pelmap_polygons_t>(PELMAP_ERROR_ARGUMENT);
        i = e;
    }
    pelmap_polygons_t* out = write_pieces(c);
    return out ? out : fail_null<pelmap_polygons_t>(PELMAP_ERROR_MEMORY);
}

} // extern "C"
