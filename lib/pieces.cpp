// Convex pieces: each outer ring with its holes is made one ring by a bridge
// from every hole to a vertex it sees, cut into triangles by clipping ears,
// and the triangles are merged across their shared edges, longest first,
// while the union stays convex and within the vertex limit.  Every test is
// an exact integer predicate, so the pieces tile the polygon exactly.
#include "pelmap.h"

#include "internal/polygons.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

using namespace pelmap::detail;

namespace {

// Heap sort: no allocation, no recursion.
template <class T, class Less> void sort_array(T* p, std::size_t n, Less less)
{
    auto sift = [&](std::size_t i, std::size_t m) {
        for (;;) {
            std::size_t c = 2 * i + 1;
            if (c >= m)
                return;
            if (c + 1 < m && less(p[c], p[c + 1]))
                ++c;
            if (!less(p[i], p[c]))
                return;
            const T t = p[i];
            p[i] = p[c];
            p[c] = t;
            i = c;
        }
    };
    for (std::size_t i = n / 2; i-- > 0;)
        sift(i, n);
    for (std::size_t m = n; m > 1; --m) {
        const T t = p[0];
        p[0] = p[m - 1];
        p[m - 1] = t;
        sift(0, m - 1);
    }
}

struct tri {
    ipoint p[3];
};

// Strictly inside the wedge left of a -> v and v -> c (the filled side).
bool in_wedge(ipoint a, ipoint v, ipoint c, ipoint t)
{
    if (cross(a, v, c) > 0)
        return cross(a, v, t) > 0 && cross(v, c, t) > 0;
    return cross(a, v, t) > 0 || cross(v, c, t) > 0;
}

// Inside or on triangle a b c (counter-clockwise).
bool in_triangle(ipoint a, ipoint b, ipoint c, ipoint p)
{
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

struct cutter {
    // The ring being cut: a circular list of points.
    array<ipoint> pt;
    array<int> next, prev;
    array<tri> tris;

    int add(ipoint p)
    {
        if (!pt.push(p) || !next.push(-1) || !prev.push(-1))
            return -1;
        return static_cast<int>(pt.size()) - 1;
    }

    // A ring's points as a new cycle; its first node, -1 on failure.
    int cycle(const pelmap_polygons_t* in, int ring)
    {
        const int s = in->ring_start[ring], e = in->ring_start[ring + 1];
        int first = -1, last = -1;
        for (int k = s; k < e; ++k) {
            const int n = add({in->xy[2 * k], in->xy[2 * k + 1]});
            if (n < 0)
                return -1;
            if (first < 0)
                first = n;
            else {
                next[static_cast<std::size_t>(last)] = n;
                prev[static_cast<std::size_t>(n)] = last;
            }
            last = n;
        }
        next[static_cast<std::size_t>(last)] = first;
        prev[static_cast<std::size_t>(first)] = last;
        return first;
    }

    ipoint P(int n) const { return pt[static_cast<std::size_t>(n)]; }
    int N(int n) const { return next[static_cast<std::size_t>(n)]; }
    int B(int n) const { return prev[static_cast<std::size_t>(n)]; }

    // Whether segment a b meets an edge of the cycle through `start` other
    // than at a shared endpoint.
    bool blocked(int start, ipoint a, ipoint b) const
    {
        int n = start;
        do {
            if (segments_meet(a, b, P(n), P(N(n))) == 2)
                return true;
            n = N(n);
        } while (n != start);
        return false;
    }

    // Joins hole cycle h (node hv chosen in it) into the outer cycle at a
    // node it sees; false when none is found.
    bool bridge(int outer, int hv, const array<int>& others, std::size_t from, bool strict_first)
    {
        return (strict_first && bridge_with(outer, hv, others, from, true)) ||
               bridge_with(outer, hv, others, from, false);
    }

    // Joins the hole through hv at a corner it shares with the outer cycle,
    // where its edges fit the corner's filled wedge; false when none.
    bool join_touching(int outer, int hv)
    {
        int h = hv;
        do {
            int p = outer;
            do {
                if (P(p) == P(h)) {
                    const ipoint a = P(B(p)), q = P(p), c = P(N(p));
                    if (in_wedge(a, q, c, P(N(h))) && in_wedge(a, q, c, P(B(h)))) {
                        splice(p, h, true);
                        return true;
                    }
                }
                p = N(p);
            } while (p != outer);
            h = N(h);
        } while (h != hv);
        return false;
    }
    bool bridge_with(int outer, int hv, const array<int>& others, std::size_t from, bool strict)
    {
        const ipoint h = P(hv);
        // Candidates nearest first.
        array<long long> key;
        array<int> cand;
        int n = outer;
        do {
            const long long dx = static_cast<long long>(P(n).x) - h.x,
                            dy = static_cast<long long>(P(n).y) - h.y;
            if (!key.push(dx * dx + dy * dy) || !cand.push(n))
                return false;
            n = N(n);
        } while (n != outer);
        // Insertion sort by distance would be quadratic; a heap-free
        // selection: repeatedly take the nearest untried.
        for (std::size_t tries = 0; tries < cand.size(); ++tries) {
            std::size_t best = tries;
            for (std::size_t i = tries + 1; i < cand.size(); ++i)
                if (key[i] < key[best])
                    best = i;
            const long long tk = key[tries];
            const int tc = cand[tries];
            key[tries] = key[best];
            cand[tries] = cand[best];
            key[best] = tk;
            cand[best] = tc;
            const int p = cand[tries];
            const ipoint q = P(p);
            if (q == h) {
                // The hole touches this corner: joined here only if the
                // hole's edges leave it inside this copy's filled wedge.
                const ipoint a = P(B(p)), c = P(N(p));
                if (in_wedge(a, q, c, P(N(hv))) && in_wedge(a, q, c, P(B(hv)))) {
                    splice(p, hv, true);
                    return true;
                }
                continue;
            }
            if (!in_wedge(P(B(p)), q, P(N(p)), h) || !in_wedge(P(B(hv)), h, P(N(hv)), q))
                continue;
            // A corner the ring passes more than once has wedges that the
            // test above cannot tell apart: bridge elsewhere.
            if (strict && (shared(p) || shared(hv)))
                continue;
            if (blocked(outer, h, q) || blocked(hv, h, q))
                continue;
            bool hit = false;
            for (std::size_t o = from; o < others.size() && !hit; ++o)
                hit = blocked(others[o], h, q);
            if (hit)
                continue;
            splice(p, hv, false);
            return true;
        }
        return false;
    }

    // p -> hv -> (round the hole) -> hv' -> p' -> old next of p.  With
    // `same`, p and hv are one point and no copies are made.
    void splice(int p, int hv, bool same)
    {
        const int pn = N(p), hp = B(hv);
        if (same) {
            // p -> hole after hv ... -> hv -> pn, dropping p's copy of hv.
            next[static_cast<std::size_t>(p)] = N(hv);
            prev[static_cast<std::size_t>(N(hv))] = p;
            next[static_cast<std::size_t>(hv)] = pn;
            prev[static_cast<std::size_t>(pn)] = hv;
            return;
        }
        const int p2 = add(P(p)), h2 = add(P(hv));
        next[static_cast<std::size_t>(p)] = hv;
        prev[static_cast<std::size_t>(hv)] = p;
        next[static_cast<std::size_t>(hp)] = h2;
        prev[static_cast<std::size_t>(h2)] = hp;
        next[static_cast<std::size_t>(h2)] = p2;
        prev[static_cast<std::size_t>(p2)] = h2;
        next[static_cast<std::size_t>(p2)] = pn;
        prev[static_cast<std::size_t>(pn)] = p2;
    }

    bool is_ear(int b) const
    {
        const int a = B(b), c = N(b);
        const ipoint pa = P(a), pb = P(b), pc = P(c);
        const int x0 = pa.x < pb.x ? (pa.x < pc.x ? pa.x : pc.x) : (pb.x < pc.x ? pb.x : pc.x);
        const int x1 = pa.x > pb.x ? (pa.x > pc.x ? pa.x : pc.x) : (pb.x > pc.x ? pb.x : pc.x);
        const int y0 = pa.y < pb.y ? (pa.y < pc.y ? pa.y : pc.y) : (pb.y < pc.y ? pb.y : pc.y);
        const int y1 = pa.y > pb.y ? (pa.y > pc.y ? pa.y : pc.y) : (pb.y > pc.y ? pb.y : pc.y);
        bool touching = false;
        for (int n = N(c); n != a; n = N(n)) {
            const ipoint p = P(n);
            if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1)
                continue;
            if (p == pa || p == pb || p == pc) {
                touching = true;
                continue;
            }
            if (in_triangle(pa, pb, pc, p))
                return false;
        }
        if (!touching)
            return true;
        // Another copy of a corner: the diagonal must meet no edge, and
        // the copy's edges must not enter the triangle.
        for (int n = N(c); n != a; n = N(n)) {
            if (n != N(c) && segments_meet(pa, pc, P(B(n)), P(n)) == 2)
                return false;
            const ipoint p = P(n);
            if (p == pa || p == pb || p == pc) {
                const ipoint u = P(B(n)), w = P(N(n));
                for (const ipoint q : {u, w})
                    if (q != pa && q != pb && q != pc && cross(pa, pb, q) > 0 &&
                        cross(pb, pc, q) > 0 && cross(pc, pa, q) > 0)
                        return false;
                // An edge leaving the corner into the triangle's angle.
                const ipoint corner_prev = p == pa ? pc : p == pb ? pa : pb;
                const ipoint corner_next = p == pa ? pb : p == pb ? pc : pa;
                for (const ipoint q : {u, w})
                    if (q != p && cross(p, corner_next, q) > 0 && cross(corner_prev, p, q) > 0)
                        return false;
            }
        }
        return true;
    }

    // Whether another node of the cycle has b's point (a pinch or a bridge
    // end, which must not be dropped as a straight-through vertex).
    bool shared(int b) const
    {
        for (int n = N(b); n != b; n = N(n))
            if (P(n) == P(b))
                return true;
        return false;
    }

    // Triangles of the cycle through start; false when stuck or out of
    // memory.
    // Cuts the cycle through start at a point it passes twice where both
    // parts have positive area, pushing both parts on work.
    // Nodes ordered by their points (heap sort).
    void sort_nodes(array<int>& v) const
    {
        sort_array(v.data(), v.size(), [&](int a, int b) {
            const ipoint p = P(a), q = P(b);
            return p.x != q.x ? p.x < q.x : p.y < q.y;
        });
    }

    bool split_pinch(int start, array<int>& work, bool& found)
    {
        found = false;
        int cut_i = -1, cut_j = -1;
        // Points the cycle passes more than once, found by sorting.
        array<int> nodes;
        int n = start;
        do {
            if (!nodes.push(n))
                return false;
            n = N(n);
        } while (n != start);
        if (nodes.size() < 6)
            return true;
        sort_nodes(nodes);
        for (std::size_t i = 0; i + 1 < nodes.size() && cut_i < 0; ++i)
            for (std::size_t k = i + 1; k < nodes.size() && cut_i < 0 && P(nodes[k]) == P(nodes[i]);
                 ++k) {
                const int p = nodes[i], m = nodes[k];
                long long a1 = 0, a2 = 0;
                for (int q = p; q != m; q = N(q)) {
                    const ipoint u = P(q), v = N(q) == m ? P(p) : P(N(q));
                    a1 += static_cast<long long>(u.x) * v.y - static_cast<long long>(v.x) * u.y;
                }
                for (int q = m; q != p; q = N(q)) {
                    const ipoint u = P(q), v = N(q) == p ? P(m) : P(N(q));
                    a2 += static_cast<long long>(u.x) * v.y - static_cast<long long>(v.x) * u.y;
                }
                if (a1 > 0 && a2 > 0) {
                    cut_i = p;
                    cut_j = m;
                }
            }
        if (cut_i < 0)
            return true;
        // cut_i .. before cut_j closes at cut_i; cut_j .. before cut_i at
        // cut_j.
        const int bi = B(cut_i), bj = B(cut_j);
        next[static_cast<std::size_t>(bj)] = cut_i;
        prev[static_cast<std::size_t>(cut_i)] = bj;
        next[static_cast<std::size_t>(bi)] = cut_j;
        prev[static_cast<std::size_t>(cut_j)] = bi;
        found = true;
        return work.push(cut_i) && work.push(cut_j);
    }

    bool clip(int first)
    {
        array<int> work;
        if (!work.push(first))
            return false;
        while (!work.empty()) {
            const int start = work.back();
            work.pop();
            int count = 0;
            int n = start;
            do {
                ++count;
                n = N(n);
            } while (n != start);
            // A ring pinched at a point into two parts of positive area is
            // cut there first: each part is clipped on its own.
            bool found = false;
            if (!split_pinch(start, work, found))
                return false;
            if (found)
                continue;
            int cur = start, stall = 0;
            bool relaxed = false;
            while (count > 3) {
                const int a = B(cur), c = N(cur);
                const long long cr = cross(P(a), P(cur), P(c));
                const bool repeat = P(cur) == P(a) || P(cur) == P(c);
                const bool spike = P(a) == P(c);
                if (repeat || (cr == 0 && (relaxed ? spike : !shared(cur))) ||
                    (cr > 0 && is_ear(cur))) {
                    if (!repeat && cr > 0 && !tris.push(tri{{P(a), P(cur), P(c)}}))
                        return false;
                    next[static_cast<std::size_t>(a)] = c;
                    prev[static_cast<std::size_t>(c)] = a;
                    --count;
                    cur = a;
                    stall = 0;
                    relaxed = false;
                    continue;
                }
                cur = c;
                if (++stall <= count)
                    continue;
                // Stuck on a ring that touches itself: drop zero-width
                // spikes, then cut it in two at a repeated point where both
                // parts enclose area of their own.
                if (!relaxed) {
                    relaxed = true;
                    stall = 0;
                    continue;
                }
                if (!split_pinch(cur, work, found))
                    return false;
                if (!found)
                    return false;
                count = 0;
                break;
            }
            if (count == 3) {
                const int a = B(cur), c = N(cur);
                if (cross(P(a), P(cur), P(c)) > 0 && !tris.push(tri{{P(a), P(cur), P(c)}}))
                    return false;
            }
        }
        return true;
    }
};

// Triangles merged into convex pieces of at most max_vertices.
struct merger {
    struct node {
        ipoint p;
        int next;
    };
    array<node> nodes;
    array<int> head, size, root;

    int find(int t)
    {
        while (root[static_cast<std::size_t>(t)] != t) {
            root[static_cast<std::size_t>(t)] =
                root[static_cast<std::size_t>(root[static_cast<std::size_t>(t)])];
            t = root[static_cast<std::size_t>(t)];
        }
        return t;
    }
    node& at(int n) { return nodes[static_cast<std::size_t>(n)]; }

    // Node of piece whose point is u and whose successor's point is v.
    int find_edge(int piece, ipoint u, ipoint v)
    {
        int n = head[static_cast<std::size_t>(piece)];
        for (int k = 0; k < size[static_cast<std::size_t>(piece)]; ++k) {
            if (at(n).p == u && at(at(n).next).p == v)
                return n;
            n = at(n).next;
        }
        return -1;
    }

    void merge(int P, int Q, ipoint u, ipoint v, int max_vertices)
    {
        const int nu = find_edge(P, u, v), mv = find_edge(Q, v, u);
        if (nu < 0 || mv < 0)
            return;
        // P: pu -> u -> v -> vn ...; Q: v -> u -> q1 ... qk -> v.
        const int nv = at(nu).next, mu = at(mv).next, q1 = at(mu).next;
        int qk = q1;
        while (at(qk).next != mv)
            qk = at(qk).next;
        int pu = nv;
        while (at(pu).next != nu)
            pu = at(pu).next;
        const int vn = at(nv).next;
        const long long cu = cross(at(pu).p, u, at(q1).p), cv = cross(at(qk).p, v, at(vn).p);
        if (cu < 0 || cv < 0)
            return;
        const int count = size[static_cast<std::size_t>(P)] + size[static_cast<std::size_t>(Q)] -
                          2 - (cu == 0) - (cv == 0);
        if (count > max_vertices)
            return;
        at(nu).next = q1;
        at(qk).next = nv;
        if (cu == 0) {
            at(pu).next = q1;
            if (head[static_cast<std::size_t>(P)] == nu)
                head[static_cast<std::size_t>(P)] = q1;
        }
        if (cv == 0) {
            at(qk).next = vn;
            if (head[static_cast<std::size_t>(P)] == nv)
                head[static_cast<std::size_t>(P)] = vn;
        }
        size[static_cast<std::size_t>(P)] = count;
        root[static_cast<std::size_t>(Q)] = P;
        size[static_cast<std::size_t>(Q)] = 0;
    }
};

struct shared_edge {
    ipoint lo, hi;
    int t; // triangle
    long long len2;
};

bool edge_less(const shared_edge& a, const shared_edge& b)
{
    if (a.lo.x != b.lo.x)
        return a.lo.x < b.lo.x;
    if (a.lo.y != b.lo.y)
        return a.lo.y < b.lo.y;
    if (a.hi.x != b.hi.x)
        return a.hi.x < b.hi.x;
    return a.hi.y < b.hi.y;
}

// The pieces of one outer ring and its holes, appended to out.
// Ways of joining holes, tried in turn until one gives triangles whose areas
// add up to the polygon's: touching corners joined first, holes in reverse
// order, bridges to corners the ring passes twice allowed from the start.
enum { touch_first = 1, reverse_holes = 2, loose_bridges = 4, variants = 8 };

bool cut_with(const pelmap_polygons_t* in, int outer, int holes_end, int variant, cutter& c)
{
    const int start = c.cycle(in, outer);
    if (start < 0)
        return false;
    long long want = 0;
    for (int r = outer; r < holes_end; ++r) {
        const int s = in->ring_start[r], e = in->ring_start[r + 1];
        for (int k = s; k < e; ++k) {
            const int j = k + 1 == e ? s : k + 1;
            want += static_cast<long long>(in->xy[2 * k]) * in->xy[2 * j + 1] -
                    static_cast<long long>(in->xy[2 * j]) * in->xy[2 * k + 1];
        }
    }
    // Holes by their rightmost vertex, rightmost first.
    array<int> hole_node;
    for (int h = outer + 1; h < holes_end; ++h) {
        const int s = c.cycle(in, h);
        if (s < 0)
            return false;
        int best = s, n = s;
        do {
            const ipoint p = c.P(n), b = c.P(best);
            if (p.x > b.x || (p.x == b.x && p.y < b.y))
                best = n;
            n = c.N(n);
        } while (n != s);
        if (!hole_node.push(best))
            return false;
    }
    sort_array(hole_node.data(), hole_node.size(), [&](int a, int b) {
        const ipoint p = c.P(a), q = c.P(b);
        return p.x != q.x ? p.x > q.x : p.y < q.y;
    });
    if (variant & reverse_holes)
        for (std::size_t i = 0, j = hole_node.size(); i + 1 < j; ++i, --j) {
            const int t = hole_node[i];
            hole_node[i] = hole_node[j - 1];
            hole_node[j - 1] = t;
        }
    for (std::size_t i = 0; i < hole_node.size(); ++i) {
        if ((variant & touch_first) && c.join_touching(start, hole_node[i]))
            continue;
        if (!c.bridge(start, hole_node[i], hole_node, i + 1, (variant & loose_bridges) == 0))
            return false;
    }
    if (!c.clip(start))
        return false;
    long long got = 0;
    for (const tri& t : c.tris)
        got += cross(t.p[0], t.p[1], t.p[2]);
    return got == want;
}

bool cut(const pelmap_polygons_t* in, int outer, int holes_end, int max_vertices, ring_builder& out)
{
    cutter c;
    bool ok = false;
    for (int v = 0; v < variants && !ok; ++v) {
        if (v && holes_end == outer + 1)
            break; // without holes every variant is the same
        c = cutter();
        ok = cut_with(in, outer, holes_end, v, c);
    }
    if (!ok)
        return false;

    // Merge.
    merger m;
    const std::size_t nt = c.tris.size();
    array<shared_edge> edges;
    if (!m.nodes.resize(3 * nt) || !m.head.resize(nt) || !m.size.resize(nt) || !m.root.resize(nt) ||
        !edges.resize(3 * nt))
        return false;
    for (std::size_t t = 0; t < nt; ++t) {
        for (int k = 0; k < 3; ++k) {
            m.nodes[3 * t + static_cast<std::size_t>(k)] = {c.tris[t].p[k],
                                                            static_cast<int>(3 * t) + (k + 1) % 3};
            const ipoint a = c.tris[t].p[k], b = c.tris[t].p[(k + 1) % 3];
            const bool lt = a.x != b.x ? a.x < b.x : a.y < b.y;
            const long long dx = static_cast<long long>(b.x) - a.x,
                            dy = static_cast<long long>(b.y) - a.y;
            edges[3 * t + static_cast<std::size_t>(k)] = {lt ? a : b, lt ? b : a,
                                                          static_cast<int>(t), dx * dx + dy * dy};
        }
        m.head[t] = static_cast<int>(3 * t);
        m.size[t] = 3;
        m.root[t] = static_cast<int>(t);
    }
    if (max_vertices > 3 && nt > 1) {
        sort_array(edges.data(), edges.size(),
                   [](const shared_edge& a, const shared_edge& b) { return edge_less(a, b); });
        // Pairs of triangles sharing an edge, longest edge first.
        array<shared_edge> pairs;
        array<int> other;
        for (std::size_t i = 0; i + 1 < edges.size(); ++i)
            if (!edge_less(edges[i], edges[i + 1]) && edges[i].t != edges[i + 1].t) {
                if (!pairs.push(edges[i]) || !other.push(edges[i + 1].t))
                    return false;
                ++i;
            }
        array<int> order;
        if (!order.resize(pairs.size()))
            return false;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            order[i] = static_cast<int>(i);
        sort_array(order.data(), order.size(), [&](int a, int b) {
            const shared_edge &p = pairs[static_cast<std::size_t>(a)],
                              &q = pairs[static_cast<std::size_t>(b)];
            if (p.len2 != q.len2)
                return p.len2 > q.len2;
            return edge_less(p, q);
        });
        for (std::size_t i = 0; i < order.size(); ++i) {
            const shared_edge& e = pairs[static_cast<std::size_t>(order[i])];
            const int P = m.find(e.t), Q = m.find(other[static_cast<std::size_t>(order[i])]);
            if (P == Q)
                continue;
            // Which way round the edge runs in P decides the roles.
            if (m.find_edge(P, e.lo, e.hi) >= 0)
                m.merge(P, Q, e.lo, e.hi, max_vertices);
            else
                m.merge(P, Q, e.hi, e.lo, max_vertices);
        }
    }
    for (std::size_t t = 0; t < nt; ++t) {
        if (m.root[t] != static_cast<int>(t) || m.size[t] == 0)
            continue;
        if (!out.begin(PELMAP_RING_OUTER, outer))
            return false;
        int n = m.head[t];
        for (int k = 0; k < m.size[t]; ++k) {
            if (!out.pts.push(m.at(n).p))
                return false;
            n = m.at(n).next;
        }
    }
    return true;
}

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_convex_pieces(const pelmap_polygons_t* polygons, int max_vertices)
{
    if (max_vertices < 3)
        return nullptr;
    ring_builder out;
    const int n = polygons->ring_count;
    for (int i = 0; i < n;) {
        int e = i + 1;
        while (e < n && polygons->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        if (polygons->ring_kind[i] == PELMAP_RING_OUTER && !cut(polygons, i, e, max_vertices, out))
            return nullptr;
        i = e;
    }
    return make_polygons(out);
}

} // extern "C"
