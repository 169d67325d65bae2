// Convex pieces, one component (an outer ring and its holes) at a time:
//
// 1. A plane sweep from the top (largest y, then smallest x) cuts the
//    component into y-monotone faces with the usual start / split / end /
//    merge / regular rules.  Rings may pass one corner more than once and
//    rings of a component may share corners, so events are points, not
//    vertices: all the vertex instances at one point are handled together.
//    At such a point the edges are first paired by angle (each edge leaving
//    the point with the next edge arriving counter-clockwise from it), which
//    gives every instance its own filled wedge; then each instance is
//    classified by its own two neighbours, the instances whose edges arrive
//    from above are retired before the point is located among the active
//    edges, and the at most one instance whose wedge holds the sweep line's
//    left side talks to the edge on its left.  A diagonal leaves and reaches
//    the copy of a vertex whose wedge holds its direction.
// 2. Each face is cut into triangles by the stack method.
// 3. Triangles are merged across the edges they share while the union stays
//    convex and has at most max_vertices corners; corners left straight are
//    not emitted.
//
// No point is made: every vertex is one of the input's, and every test is
// an exact integer predicate, so the pieces tile the region exactly.  Time
// O(n log n) for the sort plus O(n a) for the sweep, a the most edges one
// horizontal line meets; memory O(n).
#include "pelmap.h"

#include "internal/polygons.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

// Sweep order: larger y first, then smaller x.
inline bool above(ipoint a, ipoint b) { return a.y > b.y || (a.y == b.y && a.x < b.x); }

// Strictly inside the wedge left of a -> v and v -> c.
inline bool in_wedge(ipoint a, ipoint v, ipoint c, ipoint t)
{
    if (cross(a, v, c) > 0)
        return cross(a, v, t) > 0 && cross(v, c, t) > 0;
    return cross(a, v, t) > 0 || cross(v, c, t) > 0;
}

// 0 for directions in the upper half-plane of the sweep (y up, or level
// pointing to smaller x), 1 for the lower.
inline int half(ipoint v, ipoint p) { return (p.y > v.y || (p.y == v.y && p.x < v.x)) ? 0 : 1; }

// A vertex instance with its two edges; copies are made when diagonals
// split its wedge.
struct node {
    ipoint p;
    int next, prev;
    int edge; // the ring edge this node starts (its id), -1 for a diagonal
    int twin; // for a diagonal, the node starting the opposite half
    int copy; // next copy of the same instance, -1 at the end
    int rank; // the point's place in the sweep
    int slot; // the triangle side this node's edge became, -1 if none
};

enum kind { start, split, end, merge, down, up };

struct around {
    ipoint d;
    int node;
    bool out;
};

struct instance {
    int node, kind, in_edge;
    ipoint next;
};

struct stack_entry {
    int node, side, ref; // ref: the side joining this entry to the one below
};

// Triangle sides are referred to by ref: >= 0 a face node (its edge), -1
// nothing, <= -2 the triangle side -2 - ref.
inline int slot_ref(int slot) { return -2 - slot; }

struct cutter {
    array<node> nodes;
    array<int> order;
    array<std::uint64_t> keys;
    array<ipoint> edge_lo;    // lower end of each ring edge
    array<int> helper;        // per ring edge in the sweep
    array<unsigned char> mrg; // whether that helper is a merge vertex
    array<int> active;        // ring edges going down, left to right
    array<around> ring_at;    // edges at one point
    array<instance> inst;     // instances at one point
    array<int> face;          // one face's nodes
    array<int> seq, seq_side, seq_ref;
    array<stack_entry> stk;
    array<unsigned char> seen;
    // Triangles: corner k of triangle t is slot 3t + k, its side runs to
    // corner k + 1.
    array<ipoint> tp;
    array<int> tw;     // twin slot or -1
    array<int> mn, mp; // slot ring links while merging
    array<int> root, count, head;
    ring_builder out;

    node& N(int i) { return nodes[static_cast<std::size_t>(i)]; }
    ipoint P(int i) const { return nodes[static_cast<std::size_t>(i)].p; }

    // The copy of instance i whose wedge holds direction to t.
    int copy_toward(int i, ipoint t)
    {
        if (N(i).copy < 0)
            return i;
        for (int c = i; c >= 0; c = N(c).copy)
            if (in_wedge(P(N(c).prev), P(c), P(N(c).next), t))
                return c;
        return -1;
    }

    int add_node(const node& n)
    {
        if (nodes.size() >= static_cast<std::size_t>(INT_MAX) || !nodes.push(n))
            return -1;
        return static_cast<int>(nodes.size()) - 1;
    }

    // Diagonal between instances a and b.
    bool diagonal(int a, int b)
    {
        const int x = copy_toward(a, P(b)), y = copy_toward(b, P(a));
        if (x < 0 || y < 0)
            return false;
        node nx = N(x), ny = N(y);
        nx.copy = N(x).copy;
        ny.edge = -1;
        ny.copy = N(y).copy;
        const int x2 = add_node(nx);
        if (x2 < 0)
            return false;
        const int y2 = add_node(ny);
        if (y2 < 0)
            return false;
        N(x).copy = x2;
        N(y).copy = y2;
        const int xn = N(x).next, yp = N(y).prev;
        // x -> y -> ... stays; x2 -> old next of x ... -> y2 -> x2.
        N(x2).next = xn;
        N(xn).prev = x2;
        N(yp).next = y2;
        N(y2).prev = yp;
        N(y2).next = x2;
        N(x2).prev = y2;
        N(x).next = y;
        N(y).prev = x;
        if (N(x2).twin >= 0)
            N(N(x2).twin).twin = x2;
        N(x).edge = -1;
        N(x).twin = y2;
        N(y2).twin = x;
        return true;
    }

    bool remove_active(int e)
    {
        for (std::size_t i = 0; i < active.size(); ++i)
            if (active[i] == e) {
                std::memmove(active.data() + i, active.data() + i + 1,
                             (active.size() - i - 1) * sizeof(int));
                active.pop();
                return true;
            }
        return false;
    }

    // The instances at one point, order[g0 .. g1).
    bool event(std::size_t g0, std::size_t g1, int rank)
    {
        const ipoint v = P(order[g0]);
        const std::size_t k = g1 - g0;
        if (k > 1) {
            // Pair each leaving edge with the next arriving one
            // counter-clockwise.
            ring_at.clear();
            for (std::size_t g = g0; g < g1; ++g) {
                const int i = order[g];
                if (!ring_at.push({P(N(i).next), i, true}) ||
                    !ring_at.push({P(N(i).prev), N(i).prev, false}))
                    return false;
            }
            const auto before = [&](const around& a, const around& b) {
                const int ha = half(v, a.d), hb = half(v, b.d);
                return ha != hb ? ha < hb : cross(v, a.d, b.d) > 0;
            };
            for (std::size_t i = 1; i < ring_at.size(); ++i)
                for (std::size_t j = i; j > 0 && before(ring_at[j], ring_at[j - 1]); --j)
                    std::swap(ring_at[j], ring_at[j - 1]);
            for (std::size_t i = 0; i < ring_at.size(); ++i) {
                if (!ring_at[i].out)
                    continue;
                const around& in = ring_at[(i + 1) % ring_at.size()];
                if (in.out)
                    return false;
                N(ring_at[i].node).prev = in.node;
                N(in.node).next = ring_at[i].node;
            }
        }
        inst.clear();
        for (std::size_t g = g0; g < g1; ++g) {
            const int i = order[g];
            N(i).rank = rank;
            const ipoint a = P(N(i).prev), c = P(N(i).next);
            const bool pa = above(a, v), na = above(c, v);
            int kd;
            if (pa && na)
                kd = cross(a, v, c) > 0 ? end : merge;
            else if (!pa && !na)
                kd = cross(a, v, c) > 0 ? start : split;
            else
                kd = pa ? down : up;
            if (!inst.push({i, kd, N(N(i).prev).edge, c}))
                return false;
        }
        // Edges arriving from above end here.
        for (const instance& in : inst) {
            if (in.kind != end && in.kind != merge && in.kind != down)
                continue;
            const int e = in.in_edge;
            if (e < 0)
                return false;
            if (mrg[static_cast<std::size_t>(e)] &&
                !diagonal(in.node, helper[static_cast<std::size_t>(e)]))
                return false;
            if (!remove_active(e))
                return false;
        }
        // Where the point lies among the edges left.
        std::size_t lo = 0, hi = active.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const int e = active[mid];
            if (cross(P(e), edge_lo[static_cast<std::size_t>(e)], v) > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        bool left_done = false;
        for (const instance& in : inst) {
            if (in.kind != up && in.kind != split && in.kind != merge)
                continue;
            if (lo == 0 || left_done)
                return false;
            left_done = true;
            const std::size_t e = static_cast<std::size_t>(active[lo - 1]);
            if ((in.kind == split || mrg[e]) && !diagonal(in.node, helper[e]))
                return false;
            helper[e] = in.node;
            mrg[e] = in.kind == merge;
        }
        // Edges leaving downward begin, in order left to right.
        for (std::size_t i = 0; i < inst.size(); ++i) {
            const instance& in = inst[i];
            if (in.kind != start && in.kind != split && in.kind != down)
                continue;
            const int e = in.node;
            helper[static_cast<std::size_t>(e)] = in.node;
            mrg[static_cast<std::size_t>(e)] = 0;
            // Insert at lo, after the leaving edges of this point that lie
            // to its left.
            std::size_t at = lo;
            while (at < active.size() && P(active[at]) == v &&
                   cross(v, edge_lo[static_cast<std::size_t>(active[at])], in.next) > 0)
                ++at;
            if (!active.push(0))
                return false;
            std::memmove(active.data() + at + 1, active.data() + at,
                         (active.size() - 1 - at) * sizeof(int));
            active[at] = e;
        }
        return true;
    }

    // Sweep of nodes [0, n) (the component's ring instances).
    bool sweep(int n)
    {
        const std::size_t un = static_cast<std::size_t>(n);
        int xmin = INT_MAX, ymax = INT_MIN;
        for (std::size_t i = 0; i < un; ++i) {
            xmin = std::min(xmin, nodes[i].p.x);
            ymax = std::max(ymax, nodes[i].p.y);
        }
        // Keys: rows down from the top, columns, then the node, packed
        // when they fit.
        std::uint64_t xr = 0, yr = 0;
        for (std::size_t i = 0; i < un; ++i) {
            xr |= static_cast<std::uint64_t>(static_cast<std::int64_t>(nodes[i].p.x) - xmin);
            yr |= static_cast<std::uint64_t>(static_cast<std::int64_t>(ymax) - nodes[i].p.y);
        }
        const auto bits = [](std::uint64_t v) {
            int b = 0;
            while (v >> b)
                ++b;
            return b;
        };
        const int xb = bits(xr), yb = bits(yr), ib = bits(static_cast<std::uint64_t>(n));
        if (!order.resize(un))
            return false;
        if (xb + yb + ib <= 64) {
            if (!keys.resize(un))
                return false;
            for (std::size_t i = 0; i < un; ++i)
                keys[i] =
                    (static_cast<std::uint64_t>(static_cast<std::int64_t>(ymax) - nodes[i].p.y)
                     << (xb + ib)) |
                    (static_cast<std::uint64_t>(static_cast<std::int64_t>(nodes[i].p.x) - xmin)
                     << ib) |
                    i;
            std::sort(keys.begin(), keys.end());
            const std::uint64_t mask = (std::uint64_t{1} << ib) - 1;
            for (std::size_t i = 0; i < un; ++i)
                order[i] = static_cast<int>(keys[i] & mask);
        } else {
            for (std::size_t i = 0; i < un; ++i)
                order[i] = static_cast<int>(i);
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                const ipoint p = P(a), q = P(b);
                if (p.y != q.y)
                    return p.y > q.y;
                if (p.x != q.x)
                    return p.x < q.x;
                return a < b;
            });
        }
        active.clear();
        int rank = 0;
        for (std::size_t g0 = 0; g0 < un;) {
            std::size_t g1 = g0 + 1;
            while (g1 < un && P(order[g1]) == P(order[g0]))
                ++g1;
            if (!event(g0, g1, rank++))
                return false;
            g0 = g1;
        }
        return active.empty();
    }

    // A triangle a b c (counter-clockwise) whose sides are refs ab, bc, ca.
    // Returns the refs of its sides as they are now (for sides still to be
    // shared), or false when the triangle turns the wrong way.
    bool triangle(int a, int b, int c, int rab, int rbc, int rca, int* out)
    {
        const ipoint pa = P(a), pb = P(b), pc = P(c);
        const long long area = cross(pa, pb, pc);
        if (area < 0)
            return false;
        if (area == 0) {
            // Flat: covers nothing; its sides stay unshared.
            out[0] = out[1] = out[2] = -1;
            return true;
        }
        const int t = static_cast<int>(tp.size() / 3);
        if (!tp.push(pa) || !tp.push(pb) || !tp.push(pc) || !tw.push(-1) || !tw.push(-1) ||
            !tw.push(-1))
            return false;
        const int refs[3] = {rab, rbc, rca};
        for (int k = 0; k < 3; ++k) {
            const int s = 3 * t + k;
            const int r = refs[k];
            if (r >= 0)
                N(r).slot = s;
            else if (r <= -2) {
                tw[static_cast<std::size_t>(s)] = -2 - r;
                tw[static_cast<std::size_t>(-2 - r)] = s;
            }
            out[k] = slot_ref(s);
        }
        return true;
    }

    // The stack method on one y-monotone face (its nodes in `face`).
    bool triangulate()
    {
        const std::size_t L = face.size();
        if (L < 3)
            return false;
        std::size_t top = 0, bot = 0;
        for (std::size_t i = 1; i < L; ++i) {
            if (N(face[i]).rank < N(face[top]).rank)
                top = i;
            if (N(face[i]).rank > N(face[bot]).rank)
                bot = i;
        }
        const auto at = [&](std::size_t i) { return face[i % L]; };
        // Merge the chains: left runs forward from top to bottom, right
        // backward from top to bottom.
        seq.clear();
        seq_side.clear();
        seq_ref.clear();
        if (!seq.push(face[top]) || !seq_side.push(0) || !seq_ref.push(-1))
            return false;
        std::size_t li = top + 1, ri = top + L - 1; // positions (mod L)
        const std::size_t lend = bot < top ? bot + L : bot;
        const std::size_t rend = bot > top ? bot : bot + L;
        while (li < lend || ri > rend) {
            bool take_left;
            if (li >= lend)
                take_left = false;
            else if (ri <= rend)
                take_left = true;
            else
                take_left = N(at(li)).rank < N(at(ri)).rank;
            if (take_left) {
                if (!seq.push(at(li)) || !seq_side.push(0) || !seq_ref.push(at(li + L - 1)))
                    return false;
                ++li;
            } else {
                if (!seq.push(at(ri)) || !seq_side.push(1) || !seq_ref.push(at(ri)))
                    return false;
                --ri;
            }
        }
        const int bottom = face[bot];
        const int bottom_left = at(bot + L - 1), bottom_right = face[bot];
        stk.clear();
        if (!stk.push({seq[0], 0, -1}) || !stk.push({seq[1], seq_side[1], seq_ref[1]}))
            return false;
        int side_refs[3];
        for (std::size_t j = 2; j < seq.size(); ++j) {
            const int u = seq[j], side = seq_side[j];
            int cur = seq_ref[j];
            if (side != stk.back().side) {
                for (std::size_t i = 1; i < stk.size(); ++i) {
                    const stack_entry& s0 = stk[i - 1];
                    const stack_entry& s1 = stk[i];
                    if (side == 1) {
                        if (!triangle(s0.node, s1.node, u, s1.ref, -1, cur, side_refs))
                            return false;
                        cur = side_refs[1];
                    } else {
                        if (!triangle(s1.node, s0.node, u, s1.ref, cur, -1, side_refs))
                            return false;
                        cur = side_refs[2];
                    }
                }
                const stack_entry last = stk.back();
                stk.clear();
                if (!stk.push(last) || !stk.push({u, side, cur}))
                    return false;
            } else {
                stack_entry t = stk.back();
                stk.pop();
                while (!stk.empty()) {
                    const stack_entry s = stk.back();
                    if (side == 0) {
                        if (cross(P(s.node), P(t.node), P(u)) <= 0)
                            break;
                        if (!triangle(s.node, t.node, u, t.ref, cur, -1, side_refs))
                            return false;
                        cur = side_refs[2];
                    } else {
                        if (cross(P(u), P(t.node), P(s.node)) <= 0)
                            break;
                        if (!triangle(u, t.node, s.node, cur, t.ref, -1, side_refs))
                            return false;
                        cur = side_refs[2];
                    }
                    t = s;
                    stk.pop();
                }
                if (!stk.push(t) || !stk.push({u, side, cur}))
                    return false;
            }
        }
        // The bottom joins every vertex left on the stack.
        const std::size_t k = stk.size();
        if (stk.back().side == 0) {
            int cur = bottom_right;
            for (std::size_t i = 1; i < k; ++i) {
                const int last = i + 1 == k ? bottom_left : -1;
                if (!triangle(stk[i - 1].node, stk[i].node, bottom, stk[i].ref, last, cur,
                              side_refs))
                    return false;
                cur = side_refs[1];
            }
        } else {
            int cur = bottom_left;
            for (std::size_t i = 1; i < k; ++i) {
                const int last = i + 1 == k ? bottom_right : -1;
                if (!triangle(stk[i].node, stk[i - 1].node, bottom, stk[i].ref, cur, last,
                              side_refs))
                    return false;
                cur = side_refs[2];
            }
        }
        return true;
    }

    int find(int t)
    {
        while (root[static_cast<std::size_t>(t)] != t) {
            const int r = root[static_cast<std::size_t>(root[static_cast<std::size_t>(t)])];
            root[static_cast<std::size_t>(t)] = r;
            t = r;
        }
        return t;
    }
    ipoint TP(int s) const { return tp[static_cast<std::size_t>(s)]; }

    // Whether corner b between a and c is a corner (left turn); straight
    // corners count as none.
    static bool corner(ipoint a, ipoint b, ipoint c) { return cross(a, b, c) > 0; }
    // Whether a, b, c can sit in a convex piece: a left turn or straight on.
    static bool convex(ipoint a, ipoint b, ipoint c)
    {
        const long long cr = cross(a, b, c);
        if (cr != 0)
            return cr > 0;
        return (static_cast<long long>(a.x) - b.x) * (static_cast<long long>(c.x) - b.x) +
                   (static_cast<long long>(a.y) - b.y) * (static_cast<long long>(c.y) - b.y) <
               0;
    }

    // Merges the pieces on either side of slot s if the union is convex
    // within the corner limit.
    void try_merge(int s, int max_vertices)
    {
        const int b = tw[static_cast<std::size_t>(s)];
        const int A = find(s / 3), B = find(b / 3);
        if (A == B)
            return;
        const int a = s;
        const int an = mn[static_cast<std::size_t>(a)], pa = mp[static_cast<std::size_t>(a)];
        const int bn = mn[static_cast<std::size_t>(b)], pb = mp[static_cast<std::size_t>(b)];
        const int ann = mn[static_cast<std::size_t>(an)], bnn = mn[static_cast<std::size_t>(bn)];
        const ipoint u = TP(a), v = TP(an);
        if (!convex(TP(pa), u, TP(bnn)) || !convex(TP(pb), v, TP(ann)))
            return;
        const int c = count[static_cast<std::size_t>(A)] + count[static_cast<std::size_t>(B)] -
                      corner(TP(pa), u, v) - corner(u, v, TP(ann)) - corner(TP(pb), v, u) -
                      corner(v, u, TP(bnn)) + corner(TP(pa), u, TP(bnn)) +
                      corner(TP(pb), v, TP(ann));
        if (c > max_vertices)
            return;
        mn[static_cast<std::size_t>(pa)] = bn;
        mp[static_cast<std::size_t>(bn)] = pa;
        mn[static_cast<std::size_t>(pb)] = an;
        mp[static_cast<std::size_t>(an)] = pb;
        root[static_cast<std::size_t>(B)] = A;
        count[static_cast<std::size_t>(A)] = c;
        head[static_cast<std::size_t>(A)] = an;
    }

    // Cuts rings [outer, holes_end) of in and appends the pieces.
    bool cut(const pelmap_polygons_t* in, int outer, int holes_end, int max_vertices)
    {
        nodes.clear();
        const int base = in->ring_start[outer];
        const int n = in->ring_start[holes_end] - base;
        if (!nodes.reserve(static_cast<std::size_t>(n) * 3 + 8) ||
            !edge_lo.resize(static_cast<std::size_t>(n)) ||
            !helper.resize(static_cast<std::size_t>(n)) ||
            !mrg.assign_zero(static_cast<std::size_t>(n)))
            return false;
        for (int r = outer; r < holes_end; ++r) {
            const int s = in->ring_start[r] - base, e = in->ring_start[r + 1] - base;
            if (e - s < 3)
                return false;
            for (int i = s; i < e; ++i) {
                const int k = base + i;
                const ipoint p{in->xy[2 * k], in->xy[2 * k + 1]};
                if (p.x < 0 || p.y < 0)
                    return false;
                if (!nodes.push(
                        {p, i + 1 == e ? s : i + 1, i == s ? e - 1 : i - 1, i, -1, -1, 0, -1}))
                    return false;
            }
        }
        for (int i = 0; i < n; ++i)
            edge_lo[static_cast<std::size_t>(i)] = P(N(i).next);
        if (!sweep(n))
            return false;
        // Faces, each cut into triangles.
        tp.clear();
        tw.clear();
        const std::size_t nn = nodes.size();
        if (!seen.assign_zero(nn))
            return false;
        for (std::size_t i = 0; i < nn; ++i) {
            if (seen[i])
                continue;
            face.clear();
            int c = static_cast<int>(i);
            do {
                if (seen[static_cast<std::size_t>(c)] || !face.push(c))
                    return false;
                seen[static_cast<std::size_t>(c)] = 1;
                c = N(c).next;
            } while (c != static_cast<int>(i));
            if (!triangulate())
                return false;
        }
        // Triangles on either side of a sweep diagonal.
        for (std::size_t i = 0; i < nn; ++i) {
            const node& d = nodes[i];
            if (d.twin >= 0 && d.slot >= 0 && N(d.twin).slot >= 0)
                tw[static_cast<std::size_t>(d.slot)] = N(d.twin).slot;
        }
        const std::size_t nt = tp.size() / 3;
        if (!mn.resize(3 * nt) || !mp.resize(3 * nt) || !root.resize(nt) || !count.resize(nt) ||
            !head.resize(nt))
            return false;
        for (std::size_t t = 0; t < nt; ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                mn[3 * t + k] = static_cast<int>(3 * t + (k + 1) % 3);
                mp[3 * t + k] = static_cast<int>(3 * t + (k + 2) % 3);
            }
            root[t] = static_cast<int>(t);
            count[t] = 3;
            head[t] = static_cast<int>(3 * t);
        }
        if (max_vertices > 3)
            for (std::size_t s = 0; s < 3 * nt; ++s)
                if (tw[s] > static_cast<int>(s))
                    try_merge(static_cast<int>(s), max_vertices);
        for (std::size_t t = 0; t < nt; ++t) {
            if (root[t] != static_cast<int>(t))
                continue;
            if (!out.begin(PELMAP_RING_OUTER, outer))
                return false;
            const int h = head[t];
            int s = h;
            do {
                const int p = mp[static_cast<std::size_t>(s)], q = mn[static_cast<std::size_t>(s)];
                if (corner(TP(p), TP(s), TP(q)) && !out.pts.push(TP(s)))
                    return false;
                s = q;
            } while (s != h);
        }
        return true;
    }
};

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_convex_pieces(const pelmap_polygons_t* polygons, int max_vertices)
{
    if (max_vertices < 3 || !polygons)
        return nullptr;
    const int n = polygons->ring_count;
    if (n < 0 || (n > 0 && (polygons->ring_start[0] != 0 ||
                            polygons->ring_start[n] != polygons->vertex_count)))
        return nullptr;
    for (int i = 0; i < n; ++i)
        if (polygons->ring_start[i + 1] < polygons->ring_start[i])
            return nullptr;
    cutter c;
    const std::size_t verts = static_cast<std::size_t>(polygons->vertex_count);
    if (!c.out.pts.reserve(verts * 2 + 8) || !c.out.start.reserve(verts + 8) ||
        !c.out.kind.reserve(verts + 8) || !c.out.parent.reserve(verts + 8))
        return nullptr;
    for (int i = 0; i < n;) {
        int e = i + 1;
        while (e < n && polygons->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        if (polygons->ring_kind[i] == PELMAP_RING_OUTER && !c.cut(polygons, i, e, max_vertices))
            return nullptr;
        i = e;
    }
    return make_polygons(c.out);
}

} // extern "C"
