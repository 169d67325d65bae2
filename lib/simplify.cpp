// Simplified polygons: each ring of an outline thinned to a subset of its
// vertices by recursive splitting at the vertex farthest from the chord,
// then repaired until the set is as the outline was: wherever a chord meets
// another edge other than at a shared vertex, or the region between a chord
// and the stretch of outline it replaces holds a vertex of another ring,
// that chord is split again.  At worst every vertex comes back, and the outline itself
// is valid, so the repair always ends.  All tests are exact integer
// arithmetic: the tolerance is taken as a multiple of 1/256 pixel, rounded
// down.
#include "pelmap.h"

#include "internal/polygons.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// Squared tolerance in 1/65536 square pixels; `all` when it exceeds any
// distance inside a mask.
struct tolerance {
    u128 e2 = 0;
    bool all = false;
};

long long abs64(long long v) { return v < 0 ? -v : v; }

// Whether p lies within the tolerance of segment a b.
bool near(ipoint a, ipoint b, ipoint p, const tolerance& t)
{
    if (t.all)
        return true;
    const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    const long long px = static_cast<long long>(p.x) - a.x, py = static_cast<long long>(p.y) - a.y;
    const u128 len2 = static_cast<u128>(dx * dx) + static_cast<u128>(dy * dy);
    const i128 dot = static_cast<i128>(px) * dx + static_cast<i128>(py) * dy;
    u128 d2;
    if (dot <= 0 || len2 == 0)
        d2 = static_cast<u128>(px * px) + static_cast<u128>(py * py);
    else if (static_cast<u128>(dot) >= len2) {
        const long long qx = static_cast<long long>(p.x) - b.x,
                        qy = static_cast<long long>(p.y) - b.y;
        d2 = static_cast<u128>(qx * qx) + static_cast<u128>(qy * qy);
    } else {
        // cross^2 / len2 against e2 / 65536, without overflow: whole part
        // first, the remainder only when the whole part is one short.
        const u128 c = static_cast<u128>(abs64(cross(a, b, p)));
        const u128 c2 = c * c;
        // Usually both sides fit 128 bits as they are.
        if ((t.e2 >> 64) == 0 && (len2 >> 64) == 0 && (c2 >> 112) == 0)
            return (c2 << 16) <= t.e2 * len2;
        const u128 q = c2 / len2, r = c2 % len2;
        if (q > (t.e2 >> 16))
            return false;
        if ((q + 1) << 16 <= t.e2)
            return true;
        return (r << 16) <= (t.e2 - (q << 16)) * len2;
    }
    return (d2 >> 64) == 0 && (d2 << 16) <= t.e2;
}

struct ring_info {
    int start, n; // into the input's vertices
    bool kept;
};

struct simplifier {
    const pelmap_polygons_t* in = nullptr;
    tolerance tol;
    array<ring_info> rings;
    array<unsigned char> keep; // per input vertex
    array<ipoint> v;           // the input's vertices

    ipoint at(const ring_info& r, int i) const
    {
        return v[static_cast<std::size_t>(r.start + (i >= r.n ? i - r.n : i))];
    }
    unsigned char& kept(const ring_info& r, int i)
    {
        return keep[static_cast<std::size_t>(r.start + (i >= r.n ? i - r.n : i))];
    }

    // The vertex of stretch (i, j), exclusive, farthest from the chord's
    // line; -1 when the stretch is empty.
    int farthest(const ring_info& r, int i, int j) const
    {
        const ipoint a = at(r, i), b = at(r, j);
        int best = -1;
        long long bd = -1;
        for (int k = i + 1; k < j; ++k) {
            const long long d = a == b ? 0 : abs64(cross(a, b, at(r, k)));
            if (d > bd) {
                bd = d;
                best = k;
            }
        }
        return best;
    }

    // Splits stretch (i, j) until every vertex lies within the tolerance
    // of its chord.  i < j, indices taken round the ring.
    bool split(const ring_info& r, int i, int j)
    {
        array<int> stack;
        if (!stack.push(i) || !stack.push(j))
            return false;
        while (!stack.empty()) {
            const int b = stack.back();
            stack.pop();
            const int a = stack.back();
            stack.pop();
            if (b - a < 2)
                continue;
            const int k = farthest(r, a, b);
            int cut = -1;
            if (!near(at(r, a), at(r, b), at(r, k), tol))
                cut = k;
            else
                for (int m = a + 1; m < b && cut < 0; ++m)
                    if (!near(at(r, a), at(r, b), at(r, m), tol))
                        cut = m;
            if (cut < 0)
                continue;
            kept(r, cut) = 1;
            if (!stack.push(a) || !stack.push(cut) || !stack.push(cut) || !stack.push(b))
                return false;
        }
        return true;
    }

    bool first_pass()
    {
        for (const ring_info& r : rings) {
            if (!r.kept)
                continue;
            // Anchored at the first vertex and the one farthest from it.
            const ipoint a = at(r, 0);
            int far = 1;
            unsigned long long fd = 0;
            for (int k = 1; k < r.n; ++k) {
                const ipoint p = at(r, k);
                const long long dx = static_cast<long long>(p.x) - a.x,
                                dy = static_cast<long long>(p.y) - a.y;
                const unsigned long long d = static_cast<unsigned long long>(dx * dx) +
                                             static_cast<unsigned long long>(dy * dy);
                if (d > fd) {
                    fd = d;
                    far = k;
                }
            }
            kept(r, 0) = 1;
            kept(r, far) = 1;
            if (!split(r, 0, far) || !split(r, far, r.n))
                return false;
            // At least three vertices that are not in one line.
            int count = 0;
            for (int k = 0; k < r.n; ++k)
                count += kept(r, k);
            if (count < 3) {
                const int k1 = farthest(r, 0, far), k2 = farthest(r, far, r.n);
                const long long d1 = k1 < 0 ? -1 : abs64(cross(a, at(r, far), at(r, k1)));
                const long long d2 = k2 < 0 ? -1 : abs64(cross(a, at(r, far), at(r, k2)));
                kept(r, d1 >= d2 ? k1 : k2) = 1;
            }
        }
        return true;
    }

    // One simplified edge: ring, from vertex i to vertex j (j > i, taken
    // round the ring).
    struct edge {
        int ring, i, j;
        ipoint a, b;
        int x0, y0, x1, y1; // box of the whole stretch
    };

    // A uniform grid of cells over the vertices' box, entries in one array
    // per cell (counted, then filled).
    struct grid {
        int ox = 0, oy = 0, cell = 1, gw = 1, gh = 1;
        array<int> first, items;
        int cx(int x) const { return (x - ox) / cell; }
        int cy(int y) const { return (y - oy) / cell; }
    };

    bool build(grid& g, const array<edge>& edges)
    {
        const std::size_t cells = static_cast<std::size_t>(g.gw) * static_cast<std::size_t>(g.gh);
        if (!g.first.assign_zero(cells + 1))
            return false;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t e = 0; e < edges.size(); ++e) {
                const edge& d = edges[e];
                for (int y = g.cy(d.y0); y <= g.cy(d.y1); ++y)
                    for (int x = g.cx(d.x0); x <= g.cx(d.x1); ++x) {
                        const std::size_t c = static_cast<std::size_t>(y) * g.gw + x;
                        if (pass == 0)
                            ++g.first[c + 1];
                        else
                            g.items[static_cast<std::size_t>(g.first[c]++)] = static_cast<int>(e);
                    }
            }
            if (pass == 0) {
                for (std::size_t c = 0; c < cells; ++c) {
                    if (g.first[c + 1] > INT_MAX - g.first[c])
                        return false;
                    g.first[c + 1] += g.first[c];
                }
                if (!g.items.resize(static_cast<std::size_t>(g.first[cells])))
                    return false;
            }
        }
        for (std::size_t c = cells; c > 0; --c)
            g.first[c] = g.first[c - 1];
        g.first[0] = 0;
        return true;
    }

    // Whether point p lies inside or on the region between edge d's chord
    // and its stretch.
    bool in_region(const edge& d, ipoint p)
    {
        const ring_info& r = rings[static_cast<std::size_t>(d.ring)];
        if (on_segment(d.a, d.b, p))
            return true;
        bool in = false;
        for (int k = d.i; k <= d.j; ++k) {
            const ipoint a = at(r, k), b = k == d.j ? d.a : at(r, k + 1);
            if (on_segment(a, b, p))
                return true;
            if ((a.y > p.y) != (b.y > p.y)) {
                const long long num =
                    (static_cast<long long>(b.x) - a.x) * (static_cast<long long>(p.y) - a.y);
                const long long den = static_cast<long long>(b.y) - a.y;
                const long long lhs = (static_cast<long long>(p.x) - a.x) * den;
                if (den > 0 ? lhs < num : lhs > num)
                    in = !in;
            }
        }
        return in;
    }

    // One round of checks; `changed` when some chord was split.
    bool repair_round(bool& changed)
    {
        changed = false;
        array<edge> edges;
        int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
        for (std::size_t ri = 0; ri < rings.size(); ++ri) {
            const ring_info& r = rings[ri];
            if (!r.kept)
                continue;
            int first = 0;
            while (!kept(r, first))
                ++first;
            for (int i = first; i < first + r.n;) {
                int j = i + 1;
                while (!kept(r, j))
                    ++j;
                edge e{static_cast<int>(ri),
                       i,
                       j,
                       at(r, i),
                       at(r, j),
                       INT_MAX,
                       INT_MAX,
                       INT_MIN,
                       INT_MIN};
                for (int k = i; k <= j; ++k) {
                    const ipoint p = at(r, k);
                    e.x0 = p.x < e.x0 ? p.x : e.x0;
                    e.y0 = p.y < e.y0 ? p.y : e.y0;
                    e.x1 = p.x > e.x1 ? p.x : e.x1;
                    e.y1 = p.y > e.y1 ? p.y : e.y1;
                }
                x0 = e.x0 < x0 ? e.x0 : x0;
                y0 = e.y0 < y0 ? e.y0 : y0;
                x1 = e.x1 > x1 ? e.x1 : x1;
                y1 = e.y1 > y1 ? e.y1 : y1;
                if (!edges.push(e))
                    return false;
                i = j;
            }
        }
        if (edges.empty())
            return true;
        grid g;
        g.ox = x0;
        g.oy = y0;
        const long long span_w = static_cast<long long>(x1) - x0 + 1,
                        span_h = static_cast<long long>(y1) - y0 + 1;
        long long cell = static_cast<long long>(
                             std::sqrt(static_cast<double>(span_w) * static_cast<double>(span_h) /
                                       static_cast<double>(edges.size()))) +
                         1;
        if (cell < 4)
            cell = 4;
        while ((span_w / cell + 1) * (span_h / cell + 1) >
               4 * static_cast<long long>(edges.size()) + 16)
            cell *= 2;
        g.cell = static_cast<int>(cell > INT_MAX ? INT_MAX : cell);
        g.gw = static_cast<int>(span_w / g.cell + 1);
        g.gh = static_cast<int>(span_h / g.cell + 1);
        if (!build(g, edges))
            return false;
        array<unsigned char> bad;
        if (!bad.assign_zero(edges.size()))
            return false;
        // Chords meeting other edges.
        const std::size_t cells = static_cast<std::size_t>(g.gw) * static_cast<std::size_t>(g.gh);
        for (std::size_t c = 0; c < cells; ++c)
            for (int s = g.first[c]; s < g.first[c + 1]; ++s)
                for (int t = s + 1; t < g.first[c + 1]; ++t) {
                    const std::size_t e1 =
                        static_cast<std::size_t>(g.items[static_cast<std::size_t>(s)]);
                    const std::size_t e2 =
                        static_cast<std::size_t>(g.items[static_cast<std::size_t>(t)]);
                    const edge &p = edges[e1], &q = edges[e2];
                    if (p.j - p.i < 2 && q.j - q.i < 2)
                        continue;
                    if (segments_meet(p.a, p.b, q.a, q.b) == 2) {
                        bad[e1] = 1;
                        bad[e2] = 1;
                    }
                }
        // Vertices of other rings in the region a chord cuts off (its own
        // ring is kept simple by the crossing test).  Vertices are looked
        // up through the edges whose stretch holds them.
        array<std::size_t> stamp;
        if (!stamp.resize(edges.size()))
            return false;
        for (std::size_t e = 0; e < edges.size(); ++e)
            stamp[e] = SIZE_MAX;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const edge& d = edges[e];
            if (d.j - d.i < 2 || bad[e])
                continue;
            for (int y = g.cy(d.y0); y <= g.cy(d.y1) && !bad[e]; ++y)
                for (int x = g.cx(d.x0); x <= g.cx(d.x1) && !bad[e]; ++x) {
                    const std::size_t c = static_cast<std::size_t>(y) * g.gw + x;
                    for (int s = g.first[c]; s < g.first[c + 1] && !bad[e]; ++s) {
                        const std::size_t oi =
                            static_cast<std::size_t>(g.items[static_cast<std::size_t>(s)]);
                        if (stamp[oi] == e)
                            continue;
                        stamp[oi] = e;
                        const edge& o = edges[oi];
                        if (o.ring == d.ring)
                            continue;
                        const ring_info& orr = rings[static_cast<std::size_t>(o.ring)];
                        for (int k = o.i; k < o.j; ++k) {
                            const ipoint p = at(orr, k);
                            if (p.x < d.x0 || p.x > d.x1 || p.y < d.y0 || p.y > d.y1 || p == d.a ||
                                p == d.b)
                                continue;
                            if (in_region(d, p)) {
                                bad[e] = 1;
                                break;
                            }
                        }
                    }
                }
        }
        // Spikes and turned-over rings.
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const edge& d = edges[e];
            const edge& n = e + 1 < edges.size() && edges[e + 1].ring == d.ring
                                ? edges[e + 1]
                                : [&]() -> const edge& {
                std::size_t f = e;
                while (f > 0 && edges[f - 1].ring == d.ring)
                    --f;
                return edges[f];
            }();
            if (cross(d.a, d.b, n.b) == 0 &&
                (static_cast<long long>(d.b.x) - d.a.x) * (static_cast<long long>(n.b.x) - d.b.x) +
                        (static_cast<long long>(d.b.y) - d.a.y) *
                            (static_cast<long long>(n.b.y) - d.b.y) <=
                    0) {
                bad[e] = 1;
                bad[static_cast<std::size_t>(&n - edges.data())] = 1;
            }
        }
        for (std::size_t e = 0; e < edges.size();) {
            std::size_t f = e;
            long long a2 = 0;
            while (f < edges.size() && edges[f].ring == edges[e].ring) {
                a2 += static_cast<long long>(edges[f].a.x) * edges[f].b.y -
                      static_cast<long long>(edges[f].b.x) * edges[f].a.y;
                ++f;
            }
            const int kind = in->ring_kind[edges[e].ring];
            if ((kind == PELMAP_RING_OUTER) != (a2 > 0))
                for (std::size_t k = e; k < f; ++k)
                    bad[k] = 1;
            e = f;
        }
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const edge& d = edges[e];
            if (!bad[e] || d.j - d.i < 2)
                continue;
            const ring_info& r = rings[static_cast<std::size_t>(d.ring)];
            int k = farthest(r, d.i, d.j);
            if (cross(d.a, d.b, at(r, k)) == 0)
                k = (d.i + d.j) / 2;
            kept(r, k) = 1;
            // The two halves may now stray beyond the tolerance.
            if (!split(r, d.i, k) || !split(r, k, d.j))
                return false;
            changed = true;
        }
        return true;
    }

    pelmap_polygons_t* run(long long min_area)
    {
        const int n = in->ring_count;
        if (!rings.resize(static_cast<std::size_t>(n)) ||
            !keep.assign_zero(static_cast<std::size_t>(in->vertex_count)) ||
            !v.resize(static_cast<std::size_t>(in->vertex_count)))
            return nullptr;
        for (int k = 0; k < in->vertex_count; ++k)
            v[static_cast<std::size_t>(k)] = {in->xy[2 * k], in->xy[2 * k + 1]};
        for (int i = 0; i < n; ++i) {
            ring_info& r = rings[static_cast<std::size_t>(i)];
            r.start = in->ring_start[i];
            r.n = in->ring_start[i + 1] - r.start;
            long long a2 = area2(v.data() + r.start, static_cast<std::size_t>(r.n));
            a2 = a2 < 0 ? -a2 : a2;
            const int par = in->ring_parent[i];
            r.kept = r.n >= 3 && a2 / 2 + (a2 & 1) >= min_area &&
                     (par < 0 || rings[static_cast<std::size_t>(par)].kept);
        }
        if (!first_pass())
            return nullptr;
        for (;;) {
            bool changed = false;
            if (!repair_round(changed))
                return nullptr;
            if (!changed)
                break;
        }
        // Out: the kept rings, parents renumbered, vertices in a straight
        // line with their neighbours left out.
        array<int> index;
        if (!index.resize(static_cast<std::size_t>(n)))
            return nullptr;
        ring_builder b;
        int next = 0;
        for (int i = 0; i < n; ++i) {
            const ring_info& r = rings[static_cast<std::size_t>(i)];
            index[static_cast<std::size_t>(i)] = r.kept ? next++ : -1;
            if (!r.kept)
                continue;
            const int par = in->ring_parent[i];
            if (!b.begin(in->ring_kind[i], par < 0 ? -1 : index[static_cast<std::size_t>(par)]))
                return nullptr;
            const std::size_t from = b.pts.size();
            for (int k = 0; k < r.n; ++k)
                if (kept(r, k) && !b.pts.push(at(r, k)))
                    return nullptr;
            // Drop straight-through vertices (the same point set), round the
            // ring until none is left.
            std::size_t m = b.pts.size() - from;
            ipoint* p = b.pts.data() + from;
            bool again = true;
            while (again && m > 3) {
                again = false;
                for (std::size_t k = 0; k < m && m > 3; ++k) {
                    const ipoint a = p[(k + m - 1) % m], c = p[(k + 1) % m];
                    if (cross(a, p[k], c) == 0) {
                        for (std::size_t q = k; q + 1 < m; ++q)
                            p[q] = p[q + 1];
                        --m;
                        again = true;
                        --k;
                    }
                }
            }
            b.pts.resize(from + m);
        }
        return make_polygons(b);
    }
};

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_simplify(const pelmap_polygons_t* outline, double epsilon,
                                   long long min_area)
{
    if (!(epsilon >= 0))
        return nullptr;
    simplifier s;
    s.in = outline;
    // Any distance inside a mask is below 2^32 pixels.
    if (epsilon >= 4294967296.0)
        s.tol.all = true;
    else {
        const u128 q = static_cast<u128>(std::floor(epsilon * 256.0));
        s.tol.e2 = q * q;
    }
    return s.run(min_area);
}

} // extern "C"
