// Simplified polygons.
//
// Each kept ring is thinned to a subset of its vertices by recursive
// splitting: anchored at its first vertex and the vertex farthest from it,
// every stretch between kept vertices is split at the vertex farthest from
// the stretch's chord until every vertex lies within the tolerance of its
// chord.  One explicit stack serves every ring, and the left half of a split
// is taken first, so the chords come out in ring order, each with the box of
// its stretch.  The farthest vertex is found from cross products alone (the
// largest |cross| is the farthest from the chord's line); only when it is
// within the tolerance is the stretch looked at again, for the box and for
// vertices that project outside the chord, the only ones whose distance to
// the chord is not their distance to its line (a vertex that projects onto
// an end is at the same distance from both).  Those few get the exact test
// one at a time.  When no coordinate of the set passes 32767 and the
// processor has AVX2, the vertices are also held packed, x and y in 16 bits
// each, and the scans take eight vertices a step: one multiply-add gives a
// cross product or a projection, 16-bit minima and maxima give the box.
//
// Then the chords are checked, and the failing ones split again at their
// farthest vertex, until the set is as the outline was: a chord that meets
// another edge other than at a shared vertex, or crosses it there (round a
// corner the rings pass more than once, arrivals and departures must
// alternate), whose region (between the
// chord and the stretch it replaces) holds a vertex of another ring, or that
// turns back on its neighbour, and every chord of a ring that turned over.
// Only chords made since the last check are checked: crossings through a
// grid of the chords' own boxes, regions only where the stretch's box shares
// room with another ring's box, through a grid, built once, of runs of 16
// outline vertices.  At worst every vertex comes back, and the outline itself
// is valid, so the repair always ends.  The result is the one the plain
// recursive split and full checks give: every decision is the same.
//
// All tests are exact integer arithmetic: the tolerance is taken as a
// multiple of 1/256 pixel, rounded down, and compared in 64 bits where the
// products fit, else 128.  The scratch arrays whose size the input fixes
// are one block; the chords and the grids grow as needed.
//
// The parts: ring_store holds the rings and their vertices (copied, and
// packed when they fit), splitter the split of a stretch, region_index
// where other rings' vertices lie, chord_checks the crossing and turning
// checks, and simplifier runs the rounds and writes the result.
#include "pelmap.h"

#include "internal/dispatch.h"
#include "internal/error.h"
#include "internal/int128.h"
#include "internal/polygons.h"
#include "internal/simplify.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace pelmap::detail;

namespace {

// Squared tolerance in 1/65536 square pixels; `all` when it exceeds any
// distance inside a mask.
struct tolerance {
    uint128 e2 = 0;
    bool all = false;
};

long long abs64(long long v) { return v < 0 ? -v : v; }

const uint128 uint128_max = uint128{0} - uint128{1};
PELMAP_INLINE uint128 mul_saturated(uint128 a, uint128 b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > uint128_max / b ? uint128_max : a * b;
}
PELMAP_INLINE uint128 add_saturated(uint128 a, uint128 b)
{
    return a > uint128_max - b ? uint128_max : a + b;
}

// Whether p lies within the tolerance of segment a b.
bool near(ipoint a, ipoint b, ipoint p, const tolerance& t)
{
    if (t.all)
        return true;
    const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    const long long px = static_cast<long long>(p.x) - a.x, py = static_cast<long long>(p.y) - a.y;
    const uint128 len2 = static_cast<uint128>(dx * dx) + static_cast<uint128>(dy * dy);
    const int128 dot = static_cast<int128>(px) * dx + static_cast<int128>(py) * dy;
    uint128 d2;
    if (dot <= 0 || len2 == 0)
        d2 = static_cast<uint128>(px * px) + static_cast<uint128>(py * py);
    else if (static_cast<uint128>(dot) >= len2) {
        const long long qx = static_cast<long long>(p.x) - b.x,
                        qy = static_cast<long long>(p.y) - b.y;
        d2 = static_cast<uint128>(qx * qx) + static_cast<uint128>(qy * qy);
    } else {
        // cross^2 / len2 against e2 / 65536, without overflow: whole part
        // first, the remainder only when the whole part is one short.
        const uint128 c = static_cast<uint128>(abs64(cross(a, b, p)));
        const uint128 c2 = c * c;
        // Usually both sides fit 128 bits as they are.
        if ((t.e2 >> 64) == 0 && (len2 >> 64) == 0 && (c2 >> 112) == 0)
            return (c2 << 16) <= t.e2 * len2;
        const uint128 q = c2 / len2, r = c2 % len2;
        if (q > (t.e2 >> 16))
            return false;
        if (((q + 1) << 16) <= t.e2)
            return true;
        return (r << 16) <= (t.e2 - (q << 16)) * len2;
    }
    return (d2 >> 64) == 0 && (d2 << 16) <= t.e2;
}

struct box {
    int x0, y0, x1, y1;
};
PELMAP_INLINE box box_of(ipoint a, ipoint b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x,
            a.y < b.y ? b.y : a.y};
}
PELMAP_INLINE void grow(box& b, ipoint p)
{
    b.x0 = p.x < b.x0 ? p.x : b.x0;
    b.y0 = p.y < b.y0 ? p.y : b.y0;
    b.x1 = p.x > b.x1 ? p.x : b.x1;
    b.y1 = p.y > b.y1 ? p.y : b.y1;
}
PELMAP_INLINE void grow(box& b, const box& o)
{
    b.x0 = o.x0 < b.x0 ? o.x0 : b.x0;
    b.y0 = o.y0 < b.y0 ? o.y0 : b.y0;
    b.x1 = o.x1 > b.x1 ? o.x1 : b.x1;
    b.y1 = o.y1 > b.y1 ? o.y1 : b.y1;
}
PELMAP_INLINE bool meet(const box& a, const box& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
PELMAP_INLINE bool holds(const box& b, ipoint p)
{
    return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1;
}

// Outlines of at least this many vertices get room for a chord per vertex
// at once.
constexpr std::size_t large_chord_count = 4096;
// Vertices per run in the grid of the rings' vertices.
constexpr int run_length = 16;
// Up to this many rings, each ring knows the rings whose box meets its own.
constexpr int listed_rings = 64;

struct ring_info {
    int start, n; // into the input's vertices
    int base;     // into the copies: the ring's vertices, then its first again
    box bx;
    int out;                // index in the result, or -1
    int near_from, near_to; // the rings whose box meets its own, when listed
    box shared;             // the part of its box inside those rings' boxes
    // The area a chord of the ring may move, per vertex of its stretch:
    // a tenth of share_num / share_den doubled square pixels (fidelity).
    unsigned long long share_num;
    long long share_den;
    bool kept, has_shared;
};

// One chord: vertices i .. j of a ring (0 <= i < j <= n, vertex n being
// vertex 0 again), the box of the whole stretch, and the cells of the
// chord's own box in the grid of chords.
struct chord {
    int ring, i, j;
    ipoint a, b;
    box s;
    box g; // of the chord itself
    int cx0, cy0, cx1, cy1;
    unsigned char fresh, bad;
};

// A run of consecutive outline vertices of one ring and their box.
struct run {
    int ring, from, count; // from: into the copies
    box bx;
};

// A uniform grid of square cells, a power of two pixels wide, over a box;
// each cell lists the items whose box meets it (counted, then filled).
struct grid {
    long long ox = 0, oy = 0;
    int shift = 2, gw = 1, gh = 1;
    array<int> first, items;

    int cx(int x) const { return static_cast<int>((static_cast<long long>(x) - ox) >> shift); }
    int cy(int y) const { return static_cast<int>((static_cast<long long>(y) - oy) >> shift); }
    std::size_t cell(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(gw) +
               static_cast<std::size_t>(x);
    }

    // At most about `cells` cells, at least 4 pixels wide.
    void cover(const box& all, std::size_t cells)
    {
        ox = all.x0;
        oy = all.y0;
        const long long w = static_cast<long long>(all.x1) - all.x0,
                        h = static_cast<long long>(all.y1) - all.y0;
        const long long most = static_cast<long long>(cells) + 16;
        shift = 2;
        while (((w >> shift) + 1) * ((h >> shift) + 1) > most)
            ++shift;
        gw = static_cast<int>((w >> shift) + 1);
        gh = static_cast<int>((h >> shift) + 1);
    }

    // Lists items 0 .. count - 1, item e under the cells x0 .. x1, y0 .. y1
    // that cells(e, x0, y0, x1, y1) gives.
    template <class Cells> bool fill(std::size_t count, Cells cells_of)
    {
        const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
        if (!first.assign_zero(cells + 1))
            return false;
        std::size_t total = 0;
        for (std::size_t e = 0; e < count; ++e) {
            int x0, y0, x1, y1;
            cells_of(e, x0, y0, x1, y1);
            total += static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1);
            if (total > static_cast<std::size_t>(INT_MAX))
                return false;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ++first[cell(x, y) + 1];
        }
        for (std::size_t c = 0; c < cells; ++c)
            first[c + 1] += first[c];
        if (!items.resize(total))
            return false;
        for (std::size_t e = 0; e < count; ++e) {
            int x0, y0, x1, y1;
            cells_of(e, x0, y0, x1, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    items[static_cast<std::size_t>(first[cell(x, y)]++)] = static_cast<int>(e);
        }
        for (std::size_t c = cells; c > 0; --c)
            first[c] = first[c - 1];
        first[0] = 0;
        return true;
    }
};

PELMAP_INLINE box unpack_box(std::uint32_t lo, std::uint32_t hi)
{
    return {static_cast<int>(lo & 0xffff), static_cast<int>(lo >> 16),
            static_cast<int>(hi & 0xffff), static_cast<int>(hi >> 16)};
}

// The rings and their vertices: per ring where its vertices are and whether
// it is kept; copies of the kept rings' vertices, and every vertex packed
// when the coordinates allow.
struct ring_store {
    const pelmap_polygons_t* in = nullptr;
    const packed_scans* scans = nullptr; // this path's, or none
    bool packed = false;                 // pv holds every vertex
    ring_info* rings = nullptr;
    ipoint* v = nullptr;         // copies of the kept rings' vertices
    std::uint32_t* pv = nullptr; // every vertex, packed, by input index

    ipoint at(const ring_info& r, int i) const { return v[static_cast<std::size_t>(r.base + i)]; }

    // Which rings are kept (three vertices or more, a kept parent, and the
    // area asked for), with copies of their vertices, each ring's first
    // again after its last; then the packed vertices, when the path has
    // the scans and no coordinate passes the limit.
    void load(long long min_area)
    {
        const int n = in->ring_count;
        for (int i = 0; i < n; ++i) {
            ring_info& r = rings[i];
            r.start = in->ring_start[i];
            r.n = in->ring_start[i + 1] - r.start;
            r.base = r.start + i;
            r.out = -1;
            r.near_from = r.near_to = 0;
            r.kept = r.has_shared = false;
            if (r.n < 3)
                continue;
            const int par = in->ring_parent[i];
            if (par >= 0 && !(par < i && rings[par].kept))
                continue;
            ipoint* p = v + r.base;
            std::memcpy(static_cast<void*>(p), in->xy + 2 * static_cast<std::size_t>(r.start),
                        static_cast<std::size_t>(r.n) * sizeof(ipoint));
            p[r.n] = p[0];
            if (min_area > 0) {
                long long a2 = area2(p, static_cast<std::size_t>(r.n));
                a2 = a2 < 0 ? -a2 : a2;
                if (a2 / 2 + (a2 & 1) < min_area)
                    continue;
            }
            r.kept = true;
        }
        measure_shares();
        const std::size_t vc = static_cast<std::size_t>(in->vertex_count);
        if (scans && scans->max_unsigned(in->xy, 2 * vc) <= static_cast<unsigned>(packed_limit)) {
            packed = true;
            scans->pack_all(in->xy, vc, pv);
        }
    }

    // Each ring's share of the area its chords may move: the pixel count A
    // of its component (outer ring less every hole of the outline) per
    // vertex of the component's rings, and for a hole the less of that and
    // its own area H per vertex of its ring.  A tenth of it per vertex of a
    // stretch bounds what the chords move to a tenth of A for a component
    // and of H for a hole.
    void measure_shares()
    {
        const int n = in->ring_count;
        for (int i = 0; i < n; ++i) {
            ring_info& r = rings[i];
            unsigned long long a2 = 0; // wraps rather than overflows; exact for usable rings
            const int* xy = in->xy + 2 * static_cast<std::size_t>(r.start);
            const auto term = [xy](int k, int l) {
                return static_cast<unsigned long long>(
                    static_cast<long long>(xy[2 * k]) * xy[2 * l + 1] -
                    static_cast<long long>(xy[2 * l]) * xy[2 * k + 1]);
            };
            if (r.n > 0) {
                for (int k = 0; k + 1 < r.n; ++k)
                    a2 += term(k, k + 1);
                a2 += term(r.n - 1, 0);
            }
            const long long s2 = static_cast<long long>(a2);
            r.share_num = static_cast<unsigned long long>(s2 < 0 ? -s2 : s2);
            r.share_den = r.n;
        }
        // Components: an outer ring and the holes after it that name it.
        for (int i = 0; i < n;) {
            int l = i + 1;
            while (l < n && in->ring_kind[l] == PELMAP_RING_HOLE && in->ring_parent[l] == i)
                ++l;
            unsigned long long a2 = rings[i].share_num;
            long long verts = rings[i].n;
            for (int h = i + 1; h < l; ++h) {
                a2 = rings[h].share_num > a2 ? 0 : a2 - rings[h].share_num;
                verts += rings[h].n;
            }
            rings[i].share_num = a2;
            rings[i].share_den = verts > 0 ? verts : 1;
            for (int h = i + 1; h < l; ++h) {
                ring_info& r = rings[h];
                // The less of a2 / verts and its own area per vertex.
                if (static_cast<uint128>(a2) * static_cast<uint128>(r.n) <=
                    static_cast<uint128>(r.share_num) * static_cast<uint128>(verts)) {
                    r.share_num = a2;
                    r.share_den = verts;
                } else if (r.n < 1)
                    r.share_den = 1;
            }
            i = l;
        }
    }

    // Whether chord i j of ring r moves no more area than its share (see
    // measure_shares).  The area between the stretch and the chord is
    // bounded by the strips between each of its edges and the chord's line:
    // a point on the other side of the chord from the stretch's winding has
    // the stretch farther out along the same perpendicular.  For an edge
    // whose ends project at t0, t1 along the chord at heights h0, h1 its
    // strip is at most |t1 - t0| (|h0| + |h1|) / 2, and with dot products
    // and cross products d and c in place of t and h the sum of
    // |d1 - d0| (|c0| + |c1|) over the stretch, S, bounds twice the area
    // times len2.  The chord fits when 10 den S <= len2 num (j - i): all
    // exact, saturating past 128 bits (which only asks for more vertices).
    // A chord of no length takes the fan of its stretch from its end.
    bool area_fits(const ring_info& r, int i, int j) const
    {
        if (j - i < 2)
            return true;
        const ipoint* p = v + r.base;
        const ipoint a = p[i], b = p[j];
        const long long dx = static_cast<long long>(b.x) - a.x,
                        dy = static_cast<long long>(b.y) - a.y;
        const bool point = dx == 0 && dy == 0;
        const unsigned long long len2 = point ? 1
                                              : static_cast<unsigned long long>(dx * dx) +
                                                    static_cast<unsigned long long>(dy * dy);
        const uint128 limit = area_limit(r, len2, j - i);
        if (packed && !point) {
            // Stretch i + 1 .. j - 1 in eight lanes, then vertex j (b):
            // with packed coordinates the sum cannot pass 2^95, so it is
            // exact, not saturated.
            std::uint64_t lo32, hi32;
            scans->area_terms(pv + r.start, i + 1, j, a, b, lo32, hi32);
            const long long px = static_cast<long long>(p[j - 1].x) - a.x,
                            py = static_cast<long long>(p[j - 1].y) - a.y;
            const long long d = px * dx + py * dy, c = dx * py - dy * px;
            const unsigned long long last =
                static_cast<unsigned long long>(abs64(static_cast<long long>(len2) - d)) *
                static_cast<unsigned long long>(abs64(c));
            const uint128 sum = (static_cast<uint128>(hi32) << 32) + static_cast<uint128>(lo32) +
                                static_cast<uint128>(last);
            return !(sum > limit);
        }
        // Below 2^64 the sum is kept in 64 bits: a term or a sum past them
        // is past the limit.
        const bool small = limit.hi == 0;
        const unsigned long long limit64 = limit.lo;
        unsigned long long sum64 = 0;
        uint128 sum = 0;
        const auto over = [&](unsigned long long ud, unsigned long long uc) {
            if (small) {
                if ((ud >> 32) != 0 || (uc >> 32) != 0) {
                    const uint128 t = mul_saturated(ud, uc);
                    if (t.hi != 0)
                        return true;
                    ud = t.lo;
                    uc = 1;
                }
                const unsigned long long s = sum64 + ud * uc;
                if (s < sum64)
                    return true;
                sum64 = s;
                return sum64 > limit64;
            }
            if ((ud >> 32) == 0 && (uc >> 32) == 0)
                sum = add_saturated(sum, static_cast<uint128>(ud * uc));
            else
                sum = add_saturated(sum, mul_saturated(ud, uc));
            return sum > limit;
        };
        if (point) {
            for (int k = i + 1; k + 1 < j; ++k)
                if (over(static_cast<unsigned long long>(abs64(cross(a, p[k], p[k + 1]))), 1))
                    return false;
            return true;
        }
        long long d0 = 0, c0 = 0;
        for (int k = i + 1; k <= j; ++k) {
            const long long px = static_cast<long long>(p[k].x) - a.x,
                            py = static_cast<long long>(p[k].y) - a.y;
            const long long d1 = px * dx + py * dy, c1 = dx * py - dy * px;
            const unsigned long long ud =
                d1 > d0 ? static_cast<unsigned long long>(d1) - static_cast<unsigned long long>(d0)
                        : static_cast<unsigned long long>(d0) - static_cast<unsigned long long>(d1);
            const unsigned long long uc = static_cast<unsigned long long>(abs64(c0)) +
                                          static_cast<unsigned long long>(abs64(c1));
            if (over(ud, uc))
                return false;
            d0 = d1;
            c0 = c1;
        }
        return true;
    }

    // len2 num (j - i) / (10 den), rounded down, the product saturating
    // past 128 bits; without a division of 128 bits where it fits 64.
    static uint128 area_limit(const ring_info& r, unsigned long long len2, int span)
    {
        // Two factors below 2^64: the product fits 128 bits.
        const uint128 x1 = static_cast<uint128>(len2) * static_cast<uint128>(r.share_num);
        const uint128 x = (x1.hi >> 32) == 0 ? x1 * static_cast<uint128>(span)
                                             : mul_saturated(x1, static_cast<uint128>(span));
        const unsigned long long d = static_cast<unsigned long long>(r.share_den) * 10;
        if (x.hi == 0)
            return x.lo / d;
        return x / static_cast<uint128>(d);
    }

    // The vertex of stretch (i, j), exclusive, farthest from the chord's
    // line (the first of equals); -1 when the stretch is empty.
    int farthest(const ring_info& r, int i, int j) const
    {
        if (j - i < 2)
            return -1;
        const ipoint a = at(r, i), b = at(r, j);
        if (a == b)
            return i + 1;
        if (packed) {
            const std::uint32_t* q = pv + r.start;
            return scans->first_cross(q, i + 1, j, a, b, scans->max_cross(q, i + 1, j, a, b));
        }
        int best = -1;
        long long bd = -1;
        const ipoint* p = v + r.base;
        for (int k = i + 1; k < j; ++k) {
            const long long d = abs64(cross(a, b, p[k]));
            if (d > bd) {
                bd = d;
                best = k;
            }
        }
        return best;
    }

    // The vertex of the ring farthest from its first (the first of equals).
    int farthest_from_first(const ring_info& r) const
    {
        if (packed)
            return scans->farthest_from(pv + r.start, 1, r.n, at(r, 0));
        const ipoint* p = v + r.base;
        const ipoint a = p[0];
        int far = 1;
        unsigned long long fd = 0;
        for (int k = 1; k < r.n; ++k) {
            const long long dx = static_cast<long long>(p[k].x) - a.x,
                            dy = static_cast<long long>(p[k].y) - a.y;
            const unsigned long long d =
                static_cast<unsigned long long>(dx * dx) + static_cast<unsigned long long>(dy * dy);
            if (d > fd) {
                fd = d;
                far = k;
            }
        }
        return far;
    }
};

// Splitting stretches of a ring until every vertex lies within the
// tolerance of its chord.
struct splitter {
    ring_store* st = nullptr;
    tolerance tol;
    bool small_e2 = false; // tol.e2 below 2^32, in e2_64
    unsigned long long e2_64 = 0;
    int* stack = nullptr; // room for 2 * vertex_count + 4

    // The tolerance epsilon pixels, epsilon >= 0.
    void set_tolerance(double epsilon)
    {
        // Any distance inside a mask is below 2^32 pixels.
        if (epsilon >= 4294967296.0) {
            tol.all = true;
            return;
        }
        const uint128 q = static_cast<std::uint64_t>(std::floor(epsilon * 256.0));
        tol.e2 = q * q;
        small_e2 = (tol.e2 >> 32) == 0;
        e2_64 = tol.e2.lo;
    }

    // Stacks the two halves of stretch a .. b split at vertex k, the left
    // one on top; returns the new stack height.
    int stack_halves(int k, int a, int b, int top)
    {
        stack[top++] = k;
        stack[top++] = b;
        stack[top++] = a;
        stack[top++] = k;
        return top;
    }

    // Whether a point at distance |c| / sqrt(len2) from a chord's line (c a
    // cross product, len2 the chord's squared length) is within the
    // tolerance: c^2 / len2 <= e2 / 65536, for c < 2^31 and len2 < 2^32.
    // With e2 below 2^32 the products fit 64 bits, and as c^2 * 65536 is a
    // multiple of 65536 it can be compared with e2 * len2 / 65536 rounded
    // down.
    bool line_near(long long c, long long len2) const
    {
        const unsigned long long c2 =
            static_cast<unsigned long long>(c) * static_cast<unsigned long long>(c);
        if (small_e2)
            return c2 <= (e2_64 * static_cast<unsigned long long>(len2)) >> 16;
        return tol.all || (static_cast<uint128>(c2) << 16) <= tol.e2 * static_cast<uint128>(len2);
    }

    // Where stretch (i, j), j - i >= 2, must be split: the farthest vertex
    // when it lies beyond the tolerance, else the first vertex beyond it
    // (one that projects past an end of the chord); -1 when none is, with
    // the stretch's box in s.
    __attribute__((noinline)) int cut_of(const ring_info& r, int i, int j, box& s) const
    {
        const ipoint a = st->at(r, i), b = st->at(r, j);
        const ipoint* p = st->v + r.base;
        s = box_of(a, b);
        if (a == b) {
            for (int m = i + 1; m < j; ++m) {
                if (!near(a, b, p[m], tol))
                    return m;
                grow(s, p[m]);
            }
            return -1;
        }
        const int k = st->farthest(r, i, j);
        if (!near(a, b, p[k], tol))
            return k;
        // Every vertex that projects onto the chord, ends included, lies no
        // farther from it than vertex k: only the others need the exact
        // test.
        const long long dx = static_cast<long long>(b.x) - a.x,
                        dy = static_cast<long long>(b.y) - a.y;
        const long long len2 = dx * dx + dy * dy;
        for (int m = i + 1; m < j; ++m) {
            grow(s, p[m]);
            const long long dot = (static_cast<long long>(p[m].x) - a.x) * dx +
                                  (static_cast<long long>(p[m].y) - a.y) * dy;
            if ((dot < 0 || dot > len2) && !near(a, b, p[m], tol))
                return m;
        }
        return -1;
    }

    // The split loop both forms share: stretches (a, b) taken from a stack,
    // starting with (i, j); cut(a, b, s), for a stretch that is not an edge
    // of the outline, returns the vertex to split at, or -1 with the
    // stretch's box in s, and the chord then goes to out.  Chords come out
    // in ring order.
    template <class Cut>
    PELMAP_INLINE bool split_with(int ri, int i, int j, array<chord>& out, Cut&& cut)
    {
        const ring_info& r = st->rings[ri];
        const ipoint* q = st->v + r.base;
        int top = 0;
        stack[top++] = i;
        stack[top++] = j;
        while (top) {
            const int b = stack[--top];
            const int a = stack[--top];
            const ipoint pa = q[a], pb = q[b];
            box s = box_of(pa, pb);
            if (b - a >= 2) {
                int k = cut(r, a, b, s);
                // A chord within the tolerance must also move no more than
                // its share of the area; else the stretch is halved, which
                // keeps the splits balanced where its vertices are all
                // close.
                if (k < 0 && !st->area_fits(r, a, b))
                    k = a + (b - a) / 2;
                if (k >= 0) {
                    top = stack_halves(k, a, b, top);
                    continue;
                }
            }
            if (!out.push({ri, a, b, pa, pb, s, {0, 0, 0, 0}, 0, 0, 0, 0, 1, 0}))
                return false;
        }
        return true;
    }

    // Splits stretch (i, j) of ring ri until every vertex lies within the
    // tolerance of its chord; the chords go to out in ring order.
    bool split(int ri, int i, int j, array<chord>& out)
    {
        if (st->packed)
            return split_packed(ri, i, j, out);
        return split_with(ri, i, j, out, [&](const ring_info& r, int a, int b, box& s) {
            return cut_of(r, a, b, s);
        });
    }

    // The same over the packed vertices.  The farthest vertex is found from
    // the cross products alone; the box, and whether every vertex projects
    // onto the chord (ends included: there the distance to the end is the
    // distance to the line, so all are then within the tolerance), only
    // when the stretch is kept.  Otherwise, or for a chord of no length,
    // cut_of decides.
    bool split_packed(int ri, int i, int j, array<chord>& out)
    {
        const ring_info& r0 = st->rings[ri];
        const std::uint32_t* p = st->pv + r0.start;
        const ipoint* q = st->v + r0.base;
        return split_with(ri, i, j, out, [&](const ring_info& r, int a, int b, box& s) {
            const ipoint pa = q[a], pb = q[b];
            const int dx = pb.x - pa.x, dy = pb.y - pa.y;
            if (dx == 0 && dy == 0)
                return cut_of(r, a, b, s);
            const int lo = a + 1, hi = b;
            const int bv = st->scans->max_cross(p, lo, hi, pa, pb);
            std::uint32_t mn, mx;
            if (!line_near(bv, static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy))
                return st->scans->first_cross(p, lo, hi, pa, pb, bv);
            if (PELMAP_LIKELY(st->scans->onto_chord(p, lo, hi, pa, pb, mn, mx))) {
                grow(s, unpack_box(mn, mx));
                return -1;
            }
            return cut_of(r, a, b, s);
        });
    }
};

// Where the vertices of other rings are: the kept rings' runs of
// run_length vertices with their boxes, the boxes of the rings and of all
// of them, the lists of rings whose boxes meet (for few rings), and a grid,
// built when first needed, of the runs that may lie in another ring's box.
struct region_index {
    const ring_store* st = nullptr;
    run* runs = nullptr;
    unsigned* stamp = nullptr; // per run: the last query that saw it
    int* near_rings = nullptr; // the lists of rings whose boxes meet
    std::size_t nruns = 0;
    array<int> grid_runs; // the runs that go in runs_grid
    unsigned query = 0;
    box all{0, 0, 0, 0}; // of every kept ring
    grid runs_grid;
    bool runs_ready = false;

    // Runs of run_length vertices and their boxes; a ring's box is its
    // runs', and `all` theirs.
    void measure()
    {
        const ring_store& s = *st;
        bool first_box = true;
        for (int i = 0; i < s.in->ring_count; ++i) {
            ring_info& r = s.rings[i];
            if (!r.kept)
                continue;
            for (int k = 0; k < r.n; k += run_length) {
                run u{i, r.base + k, r.n - k < run_length ? r.n - k : run_length, {0, 0, 0, 0}};
                if (s.packed) {
                    std::uint32_t lo, hi;
                    s.scans->box(s.pv + r.start, k, k + u.count, lo, hi);
                    u.bx = unpack_box(lo, hi);
                } else {
                    u.bx = box_of(s.at(r, k), s.at(r, k));
                    for (int m = 1; m < u.count; ++m)
                        grow(u.bx, s.at(r, k + m));
                }
                if (k == 0)
                    r.bx = u.bx;
                else
                    grow(r.bx, u.bx);
                stamp[nruns] = 0;
                runs[nruns++] = u;
            }
            if (first_box)
                all = r.bx;
            else
                grow(all, r.bx);
            first_box = false;
        }
    }

    // Up to listed_rings rings, each ring's list of the other kept rings
    // whose boxes meet its own, and the part of its box they share.
    void list_near()
    {
        const int n = st->in->ring_count;
        if (n > listed_rings)
            return;
        ring_info* rings = st->rings;
        int listed = 0;
        for (int i = 0; i < n; ++i) {
            ring_info& r = rings[i];
            r.near_from = listed;
            r.has_shared = false;
            if (r.kept)
                for (int k = 0; k < n; ++k)
                    if (k != i && rings[k].kept && meet(r.bx, rings[k].bx)) {
                        const box& o = rings[k].bx;
                        const box both{
                            r.bx.x0 > o.x0 ? r.bx.x0 : o.x0, r.bx.y0 > o.y0 ? r.bx.y0 : o.y0,
                            r.bx.x1 < o.x1 ? r.bx.x1 : o.x1, r.bx.y1 < o.y1 ? r.bx.y1 : o.y1};
                        if (r.has_shared)
                            grow(r.shared, both);
                        else
                            r.shared = both;
                        r.has_shared = true;
                        near_rings[listed++] = k;
                    }
            r.near_to = listed;
        }
    }

    // Whether box b of ring ri may hold a vertex of another ring.
    bool may_hold_other(int ri, const box& b) const
    {
        if (st->in->ring_count > listed_rings)
            return true;
        const ring_info& r = st->rings[ri];
        if (!r.has_shared || !meet(b, r.shared))
            return false;
        for (int k = r.near_from; k < r.near_to; ++k)
            if (meet(b, st->rings[near_rings[k]].bx))
                return true;
        return false;
    }

    // The grid of the runs that may hold a vertex inside another ring's box.
    bool build_runs()
    {
        runs_ready = true;
        grid_runs.clear();
        for (std::size_t e = 0; e < nruns; ++e)
            if (may_hold_other(runs[e].ring, runs[e].bx) && !grid_runs.push(static_cast<int>(e)))
                return false;
        runs_grid.cover(all, grid_runs.size());
        return runs_grid.fill(grid_runs.size(),
                              [&](std::size_t e, int& x0, int& y0, int& x1, int& y1) {
                                  const box& b = runs[grid_runs[e]].bx;
                                  x0 = runs_grid.cx(b.x0);
                                  x1 = runs_grid.cx(b.x1);
                                  y0 = runs_grid.cy(b.y0);
                                  y1 = runs_grid.cy(b.y1);
                              });
    }

    // Whether point p lies inside or on the region between chord d and its
    // stretch.
    bool in_region(const chord& d, ipoint p) const
    {
        const ring_info& r = st->rings[d.ring];
        if (on_segment(d.a, d.b, p))
            return true;
        bool inside = false;
        for (int k = d.i; k <= d.j; ++k) {
            const ipoint a = st->at(r, k), b = k == d.j ? d.a : st->at(r, k + 1);
            if (on_segment(a, b, p))
                return true;
            if ((a.y > p.y) != (b.y > p.y)) {
                const long long num =
                    (static_cast<long long>(b.x) - a.x) * (static_cast<long long>(p.y) - a.y);
                const long long den = static_cast<long long>(b.y) - a.y;
                const long long lhs = (static_cast<long long>(p.x) - a.x) * den;
                if (den > 0 ? lhs < num : lhs > num)
                    inside = !inside;
            }
        }
        return inside;
    }

    // Whether the region of chord d holds a vertex of another ring (other
    // than at the chord's ends).
    // The region lies in the band of the chord's line its stretch spans
    // (cross products from lo to hi, 0 included), so only the cells, runs
    // and vertices that meet the band are looked at: along a chord, not
    // over its whole box.
    bool region_holds_other(const chord& d)
    {
        if (++query == 0) {
            std::memset(stamp, 0, nruns * sizeof(unsigned));
            query = 1;
        }
        const ring_info& r = st->rings[d.ring];
        long long lo = 0, hi = 0;
        for (int k = d.i + 1; k < d.j; ++k) {
            const long long c = cross(d.a, d.b, st->at(r, k));
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
        const auto in_band = [&](ipoint p) {
            const long long c = cross(d.a, d.b, p);
            return c >= lo && c <= hi;
        };
        const grid& g = runs_grid;
        const int x0 = g.cx(d.s.x0), x1 = g.cx(d.s.x1), y0 = g.cy(d.s.y0), y1 = g.cy(d.s.y1);
        const long long dx = static_cast<long long>(d.b.x) - d.a.x,
                        dy = static_cast<long long>(d.b.y) - d.a.y;
        for (int y = y0; y <= y1; ++y) {
            int cx0 = x0, cx1 = x1;
            // Packed coordinates keep these products far inside 64 bits.
            if (dy != 0 && st->packed) {
                const long long ylo = g.oy + (static_cast<long long>(y) << g.shift),
                                yhi = ylo + (1ll << g.shift) - 1;
                const long long t0 = (ylo > d.s.y0 ? ylo : d.s.y0) - d.a.y,
                                t1 = (yhi < d.s.y1 ? yhi : d.s.y1) - d.a.y;
                // dy (px - ax) = dx t - c for c in lo .. hi.
                const long long m = dy < 0 ? -dy : dy, sg = dy < 0 ? -1 : 1;
                long long nlo = LLONG_MAX, nhi = LLONG_MIN;
                for (long long t : {t0, t1})
                    for (long long c : {lo, hi}) {
                        const long long n = sg * (dx * t - c);
                        nlo = n < nlo ? n : nlo;
                        nhi = n > nhi ? n : nhi;
                    }
                const long long qlo = nlo / m - (nlo % m != 0 && nlo < 0), qhi = nhi / m + 1;
                const long long vlo = d.a.x + qlo, vhi = d.a.x + qhi;
                if (vlo > d.s.x1 || vhi < d.s.x0)
                    continue;
                const int lx = g.cx(static_cast<int>(vlo < d.s.x0 ? d.s.x0 : vlo));
                const int hx = g.cx(static_cast<int>(vhi > d.s.x1 ? d.s.x1 : vhi));
                cx0 = lx > cx0 ? lx : cx0;
                cx1 = hx < cx1 ? hx : cx1;
            }
            for (int x = cx0; x <= cx1; ++x) {
                const std::size_t c = g.cell(x, y);
                for (int s = g.first[c]; s < g.first[c + 1]; ++s) {
                    const std::size_t ui = static_cast<std::size_t>(
                        grid_runs[static_cast<std::size_t>(g.items[static_cast<std::size_t>(s)])]);
                    if (stamp[ui] == query)
                        continue;
                    stamp[ui] = query;
                    const run& u = runs[ui];
                    if (u.ring == d.ring || !meet(u.bx, d.s))
                        continue;
                    // The band misses the run's box when its four corners
                    // lie beyond one side.
                    long long blo = LLONG_MAX, bhi = LLONG_MIN;
                    for (ipoint q : {ipoint{u.bx.x0, u.bx.y0}, ipoint{u.bx.x1, u.bx.y0},
                                     ipoint{u.bx.x0, u.bx.y1}, ipoint{u.bx.x1, u.bx.y1}}) {
                        const long long cq = cross(d.a, d.b, q);
                        blo = cq < blo ? cq : blo;
                        bhi = cq > bhi ? cq : bhi;
                    }
                    if (bhi < lo || blo > hi)
                        continue;
                    for (int k = 0; k < u.count; ++k) {
                        const ipoint p = st->v[static_cast<std::size_t>(u.from + k)];
                        if (holds(d.s, p) && p != d.a && p != d.b && in_band(p) && in_region(d, p))
                            return true;
                    }
                }
            }
        }
        return false;
    }

    // Marks the fresh chords of cur whose region holds a vertex of another
    // ring (their own ring is kept simple by the crossing test).
    bool mark_regions(array<chord>& cur)
    {
        for (chord& d : cur) {
            if (!d.fresh || d.bad || d.j - d.i < 2 || !may_hold_other(d.ring, d.s))
                continue;
            if (!runs_ready && !build_runs())
                return false;
            if (region_holds_other(d))
                d.bad = 1;
        }
        return true;
    }
};

// The checks of the chords in `chords` (grouped by ring, each ring's in
// ring order) against each other and their neighbours, marking the bad.
struct chord_checks {
    const ring_store* st = nullptr;
    array<chord>* chords = nullptr;
    grid chords_grid;
    array<int> edges_from; // per cell of chords_grid, where its edges begin

    // Whether chord q follows chord p round their ring.
    bool follows(const chord& p, const chord& q) const
    {
        return p.ring == q.ring && (p.j == q.i || (q.i == 0 && p.j == st->rings[p.ring].n));
    }

    // The chord before (-1) or after (+1) chord e round its ring.
    std::size_t beside(std::size_t e, int step) const
    {
        const array<chord>& cur = *chords;
        const chord* c = cur.data();
        const int ri = c[e].ring;
        if (step > 0) {
            if (e + 1 < cur.size() && c[e + 1].ring == ri)
                return e + 1;
            while (e > 0 && c[e - 1].ring == ri)
                --e;
            return e;
        }
        if (e > 0 && c[e - 1].ring == ri)
            return e - 1;
        while (e + 1 < cur.size() && c[e + 1].ring == ri)
            ++e;
        return e;
    }

    // Chords e and f (not neighbours) share an endpoint: whether the two
    // passes through it cross there.  Each pass arrives along one chord and
    // leaves along the next; round the point, arrivals and departures must
    // alternate, else the filled sides overlap.  The neighbours are marked
    // too, since a chord that is an edge of the outline cannot be split.
    bool corner_crossed(std::size_t e, std::size_t f)
    {
        chord* c = chords->data();
        const ipoint s = (c[e].a == c[f].a || c[e].a == c[f].b) ? c[e].a : c[e].b;
        // The four spokes: the far ends of the arriving and leaving chords.
        std::size_t by[4];
        ipoint end[4];
        bool out[4];
        int n = 0;
        for (std::size_t k : {e, f}) {
            const bool leaves = c[k].a == s;
            const std::size_t o = beside(k, leaves ? -1 : 1);
            by[n] = k;
            end[n] = leaves ? c[k].b : c[k].a;
            out[n++] = leaves;
            by[n] = o;
            end[n] = leaves ? c[o].a : c[o].b;
            out[n++] = !leaves;
        }
        // Order round s: the upper half plane (and the +x axis) first.
        const auto upper = [&](ipoint q) { return q.y < s.y || (q.y == s.y && q.x > s.x); };
        int order[4] = {0, 1, 2, 3};
        for (int i = 1; i < 4; ++i)
            for (int j = i; j > 0; --j) {
                const ipoint a = end[order[j - 1]], b = end[order[j]];
                const bool ua = upper(a), ub = upper(b);
                const bool swap = ua != ub ? ub : cross(s, a, b) < 0;
                if (!swap)
                    break;
                const int t = order[j];
                order[j] = order[j - 1];
                order[j - 1] = t;
            }
        bool crossed = false;
        for (int i = 0; i < 4; ++i) {
            const int a = order[i], b = order[(i + 1) & 3];
            // Two spokes the same way overlap; else the kinds alternate.
            if (out[a] == out[b] ||
                (cross(s, end[a], end[b]) == 0 && upper(end[a]) == upper(end[b])))
                crossed = true;
        }
        if (crossed)
            for (std::size_t k : by)
                c[k].bad = 1;
        return crossed;
    }

    // The grid of the chords' boxes over `all`, each chord under every cell
    // its box meets; each chord's box and cells are kept in it.
    bool index_chords(const box& all)
    {
        const std::size_t m = chords->size();
        grid& g = chords_grid;
        g.cover(all, m);
        const int gw = g.gw, sh = g.shift;
        const long long ox = g.ox, oy = g.oy;
        const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(g.gh);
        if (!g.first.assign_zero(cells + 1))
            return false;
        int* first = g.first.data() + 1;
        chord* c = chords->data();
        std::size_t total = 0;
        for (std::size_t e = 0; e < m; ++e) {
            chord& d = c[e];
            d.g = box_of(d.a, d.b);
            const int x0 = static_cast<int>((d.g.x0 - ox) >> sh),
                      x1 = static_cast<int>((d.g.x1 - ox) >> sh);
            const int y0 = static_cast<int>((d.g.y0 - oy) >> sh),
                      y1 = static_cast<int>((d.g.y1 - oy) >> sh);
            d.cx0 = x0;
            d.cx1 = x1;
            d.cy0 = y0;
            d.cy1 = y1;
            total += static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1);
            if (total > static_cast<std::size_t>(INT_MAX))
                return false;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    ++first[y * gw + x];
        }
        if (!g.items.resize(total))
            return false;
        first = g.first.data();
        for (std::size_t k = 0; k < cells; ++k)
            first[k + 1] += first[k];
        int* items = g.items.data();
        // In each cell the chords that are not edges of the outline first,
        // up to edges_from: an edge need only be tested against those.
        if (!edges_from.resize(cells))
            return false;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t e = 0; e < m; ++e) {
                if ((c[e].j - c[e].i < 2) != (pass == 1))
                    continue;
                const int x0 = c[e].cx0, x1 = c[e].cx1, y0 = c[e].cy0, y1 = c[e].cy1;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        items[first[y * gw + x]++] = static_cast<int>(e);
            }
            if (pass == 0)
                for (std::size_t k = 0; k < cells; ++k)
                    edges_from[k] = first[k];
        }
        for (std::size_t k = cells; k > 0; --k)
            first[k] = first[k - 1];
        first[0] = 0;
        return true;
    }

    // Marks the chords the fresh chord e meets other than at a shared
    // vertex, or crosses at one, through the grid; whether there was one.
    PELMAP_INLINE bool mark_crossings_of(std::size_t e)
    {
        const grid& g = chords_grid;
        const int gw = g.gw;
        const int* first = g.first.data();
        const int* items = g.items.data();
        chord* c = chords->data();
        const chord& p = c[e];
        // Held in locals: the marks written below could otherwise be taken
        // to change them.
        const int px0 = p.g.x0, px1 = p.g.x1, py0 = p.g.y0, py1 = p.g.y1;
        const int cx0 = p.cx0, cx1 = p.cx1, cy0 = p.cy0, cy1 = p.cy1;
        const bool p_edge = p.j - p.i < 2;
        bool bad = false;
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x) {
                const int* it = items + first[y * gw + x];
                const int* end = items + (p_edge ? edges_from[static_cast<std::size_t>(y * gw + x)]
                                                 : first[y * gw + x + 1]);
                for (; it != end; ++it) {
                    const std::size_t f = static_cast<std::size_t>(*it);
                    chord& q = c[f];
                    // Pairs of fresh chords are taken from the first.
                    if ((f <= e && q.fresh) || q.g.x0 > px1 || q.g.x1 < px0 || q.g.y0 > py1 ||
                        q.g.y1 < py0)
                        continue;
                    // Each pair once: in the cell of its boxes' common corner.
                    if ((cx0 > q.cx0 ? cx0 : q.cx0) != x || (cy0 > q.cy0 ? cy0 : q.cy0) != y)
                        continue;
                    // Neighbours round a ring meet only at their shared
                    // vertex unless one turns back on the other, which
                    // mark_turns finds; edges of the outline never meet.
                    if ((p_edge && q.j - q.i < 2) || follows(p, q) || follows(q, p))
                        continue;
                    const int how = segments_meet(p.a, p.b, q.a, q.b);
                    if (how == 2 || (how == 1 && corner_crossed(e, f))) {
                        q.bad = 1;
                        bad = true;
                    }
                }
            }
        return bad;
    }

    // Marks the chords that meet another edge other than at a shared
    // vertex, or cross it at one; only pairs with a fresh chord are tested,
    // through a grid of the chords' boxes over `all`.
    bool mark_crossings(const box& all)
    {
        chord* c = chords->data();
        const std::size_t m = chords->size();
        // Edges of the outline alone never meet but at shared vertices.
        std::size_t e = 0;
        while (e < m && c[e].j - c[e].i < 2)
            ++e;
        if (e == m)
            return true;
        if (!index_chords(all))
            return false;
        for (e = 0; e < m; ++e)
            if (c[e].fresh && mark_crossings_of(e))
                c[e].bad = 1;
        return true;
    }

    // Marks spikes (a chord turning back on its neighbour) and every chord
    // of a ring that turned over.
    void mark_turns()
    {
        array<chord>& cur = *chords;
        for (std::size_t f = 0; f < cur.size();) {
            std::size_t l = f;
            bool any = false;
            while (l < cur.size() && cur[l].ring == cur[f].ring)
                any |= cur[l++].fresh != 0;
            if (!any) {
                f = l;
                continue;
            }
            const ring_info& r = st->rings[cur[f].ring];
            unsigned long long a2 = 0; // wraps rather than overflows; exact for simple rings
            for (std::size_t e = f; e < l; ++e) {
                chord& d = cur[e];
                chord& n = e + 1 < l ? cur[e + 1] : cur[f];
                const long long ax = static_cast<long long>(d.a.x) - r.bx.x0,
                                ay = static_cast<long long>(d.a.y) - r.bx.y0;
                const long long bx = static_cast<long long>(d.b.x) - r.bx.x0,
                                by = static_cast<long long>(d.b.y) - r.bx.y0;
                a2 += static_cast<unsigned long long>(ax * by - bx * ay);
                if (!d.fresh && !n.fresh)
                    continue;
                if (cross(d.a, d.b, n.b) == 0 &&
                    (static_cast<long long>(d.b.x) - d.a.x) *
                                (static_cast<long long>(n.b.x) - d.b.x) +
                            (static_cast<long long>(d.b.y) - d.a.y) *
                                (static_cast<long long>(n.b.y) - d.b.y) <=
                        0)
                    d.bad = n.bad = 1;
            }
            if ((st->in->ring_kind[cur[f].ring] == PELMAP_RING_OUTER) !=
                (static_cast<long long>(a2) > 0))
                for (std::size_t e = f; e < l; ++e)
                    cur[e].bad = 1;
            f = l;
        }
    }
};

// The whole of one simplification: the first split of every kept ring,
// then rounds of checks and splits until no chord is bad, then the result.
struct simplifier {
    array<unsigned char> scratch; // the arrays of the parts, and pts, in one block
    ring_store store;
    splitter splits;
    region_index regions;
    chord_checks checks;
    ipoint* pts = nullptr; // the result's vertices, staged
    array<chord> cur, next;

    simplifier(const pelmap_polygons_t* in, const packed_scans* scans)
    {
        store.in = in;
        store.scans = scans;
        splits.st = &store;
        regions.st = &store;
        checks.st = &store;
        checks.chords = &cur;
    }
    simplifier(const simplifier&) = delete;
    simplifier& operator=(const simplifier&) = delete;

    // Places the scratch arrays in one block.  Returns false when the sizes
    // do not fit or memory runs out.
    bool place()
    {
        const pelmap_polygons_t* in = store.in;
        const unsigned long long rc = static_cast<unsigned long long>(in->ring_count);
        const unsigned long long vc = static_cast<unsigned long long>(in->vertex_count);
        const unsigned long long nr = vc / run_length + rc + 1;
        const unsigned long long listed = rc <= listed_rings ? rc * rc : 0;
        constexpr int parts = 8;
        const unsigned long long sizes[parts] = {rc * sizeof(ring_info),
                                                 (vc + rc) * sizeof(ipoint),
                                                 (vc + 8) * sizeof(std::uint32_t),
                                                 (2 * vc + 4) * sizeof(int),
                                                 nr * sizeof(run),
                                                 nr * sizeof(unsigned),
                                                 listed * sizeof(int),
                                                 vc * sizeof(ipoint)};
        unsigned long long off[parts], total = 0;
        for (int i = 0; i < parts; ++i) {
            off[i] = total;
            total += (sizes[i] + 63) & ~63ull;
        }
        if (total > SIZE_MAX - 64 || !scratch.resize(static_cast<std::size_t>(total) + 64))
            return false;
        // Aligned to 64 bytes within the block.
        unsigned char* b = scratch.data();
        b += (64 - reinterpret_cast<std::uintptr_t>(b) % 64) % 64;
        store.rings = reinterpret_cast<ring_info*>(b + off[0]);
        store.v = reinterpret_cast<ipoint*>(b + off[1]);
        store.pv = reinterpret_cast<std::uint32_t*>(b + off[2]);
        splits.stack = reinterpret_cast<int*>(b + off[3]);
        regions.runs = reinterpret_cast<run*>(b + off[4]);
        regions.stamp = reinterpret_cast<unsigned*>(b + off[5]);
        regions.near_rings = reinterpret_cast<int*>(b + off[6]);
        pts = reinterpret_cast<ipoint*>(b + off[7]);
        // The padding the last step of a scan reads.
        std::memset(store.pv + vc, 0, 8 * sizeof(std::uint32_t));
        // Every chord begins at a kept vertex.  A large outline gets room
        // for them all at once, a block whose pages are only touched as
        // chords are made; a small one room for a share, grown when more
        // are kept, so that small calls do not take memory from the system
        // and give it back each time.
        const std::size_t most = static_cast<std::size_t>(vc + 16);
        const std::size_t room = most >= large_chord_count ? most : most / 8 + 64;
        return cur.reserve(room) && next.reserve(room);
    }

    // Whether ring r is four corners of an axis-aligned rectangle.
    bool rectangle(const ring_info& r) const
    {
        if (r.n != 4)
            return false;
        const ipoint p0 = store.at(r, 0), p1 = store.at(r, 1), p2 = store.at(r, 2),
                     p3 = store.at(r, 3);
        const bool flat = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x;
        const bool tall = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
        return (flat || tall) && p0 != p1 && p1 != p2;
    }

    // Splits every kept ring, anchored at its first vertex and the vertex
    // farthest from it, into cur.
    bool first_pass()
    {
        for (int ri = 0; ri < store.in->ring_count; ++ri) {
            const ring_info& r = store.rings[ri];
            if (!r.kept)
                continue;
            // A rectangle keeps its corners: a chord across one would move
            // half its area.  (Outlines are full of them: lone pixels and
            // one-pixel holes.)
            if (rectangle(r)) {
                for (int k = 0; k < 4; ++k) {
                    const ipoint a = store.at(r, k), b = store.at(r, k + 1);
                    if (!cur.push(
                            {ri, k, k + 1, a, b, box_of(a, b), {0, 0, 0, 0}, 0, 0, 0, 0, 1, 0}))
                        return false;
                }
                continue;
            }
            const int far = store.farthest_from_first(r);
            const std::size_t from = cur.size();
            if (!splits.split(ri, 0, far, cur) || !splits.split(ri, far, r.n, cur))
                return false;
            // At least three vertices that are not in one line.
            if (cur.size() - from < 3) {
                const ipoint a = store.at(r, 0);
                const int k1 = store.farthest(r, 0, far), k2 = store.farthest(r, far, r.n);
                const long long d1 =
                    k1 < 0 ? -1 : abs64(cross(a, store.at(r, far), store.at(r, k1)));
                const long long d2 =
                    k2 < 0 ? -1 : abs64(cross(a, store.at(r, far), store.at(r, k2)));
                const int k = d1 >= d2 ? k1 : k2;
                cur.resize(from);
                const int m1 = k < far ? k : far, m2 = k < far ? far : k;
                if (!splits.split(ri, 0, m1, cur) || !splits.split(ri, m1, m2, cur) ||
                    !splits.split(ri, m2, r.n, cur))
                    return false;
            }
        }
        return true;
    }

    // One round of checks and splits; `changed` when some chord was split.
    bool repair_round(bool& changed)
    {
        changed = false;
        if (!checks.mark_crossings(regions.all) || !regions.mark_regions(cur))
            return false;
        checks.mark_turns();
        // Nothing to split: the chords stay where they are.
        bool any = false;
        for (std::size_t e = 0; e < cur.size() && !any; ++e)
            any = cur[e].bad && cur[e].j - cur[e].i >= 2;
        if (!any)
            return true;
        next.clear();
        for (std::size_t e = 0; e < cur.size(); ++e) {
            chord d = cur[e];
            if (!d.bad || d.j - d.i < 2) {
                d.fresh = d.bad = 0;
                if (!next.push(d))
                    return false;
                continue;
            }
            const ring_info& r = store.rings[d.ring];
            int k = store.farthest(r, d.i, d.j);
            if (cross(d.a, d.b, store.at(r, k)) == 0)
                k = (d.i + d.j) / 2;
            // The two halves may now stray beyond the tolerance.
            if (!splits.split(d.ring, d.i, k, next) || !splits.split(d.ring, k, d.j, next))
                return false;
            changed = true;
        }
        array<chord> t = static_cast<array<chord>&&>(cur);
        cur = static_cast<array<chord>&&>(next);
        next = static_cast<array<chord>&&>(t);
        return true;
    }

    // The points kept more than once, sorted: corners that rings pass
    // twice or share.  A vertex there stays even when it is straight, or
    // the ring would run through the other's corner.
    array<std::uint64_t> shared;

    static std::uint64_t point_key(ipoint p)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y)) << 32 |
               static_cast<std::uint32_t>(p.x);
    }
    bool find_shared()
    {
        array<std::uint64_t> all;
        if (!all.reserve(cur.size()) || !shared.reserve(cur.size() / 2 + 1))
            return false;
        for (std::size_t f = 0; f < cur.size(); ++f)
            all.push_reserved(point_key(cur[f].a));
        std::sort(all.data(), all.data() + all.size());
        for (std::size_t i = 1; i < all.size(); ++i)
            if (all[i] == all[i - 1] && (shared.size() == 0 || shared[shared.size() - 1] != all[i]))
                shared.push_reserved(all[i]);
        return true;
    }
    bool is_shared(ipoint p) const
    {
        return std::binary_search(shared.data(), shared.data() + shared.size(), point_key(p));
    }

    // Stages the vertices of the ring whose chords begin at cur[f] at p,
    // vertices in a straight line with their neighbours left out (but at
    // shared corners); returns their count, with f moved past the ring's
    // chords.
    std::size_t stage_ring(std::size_t& f, ipoint* p) const
    {
        const int ri = cur[f].ring;
        std::size_t m = 0;
        for (; f < cur.size() && cur[f].ring == ri; ++f)
            p[m++] = cur[f].a;
        // Drop straight-through vertices (the same point set), round the
        // ring until none is left.
        bool again = true;
        while (again && m > 3) {
            again = false;
            for (std::size_t k = 0; k < m && m > 3; ++k) {
                const ipoint a = p[k == 0 ? m - 1 : k - 1], c = p[k + 1 == m ? 0 : k + 1];
                if (cross(a, p[k], c) == 0 && !is_shared(p[k])) {
                    std::memmove(static_cast<void*>(p + k), p + k + 1,
                                 (m - k - 1) * sizeof(ipoint));
                    --m;
                    again = true;
                    --k;
                }
            }
        }
        return m;
    }

    // Out: the kept rings, parents renumbered.
    pelmap_polygons_t* write()
    {
        if (!find_shared())
            return nullptr;
        const pelmap_polygons_t* in = store.in;
        int* sizes = splits.stack; // each ring's, kept until the vertices are written
        std::size_t np = 0, nrings = 0;
        for (std::size_t f = 0; f < cur.size();) {
            ring_info& r = store.rings[cur[f].ring];
            r.out = static_cast<int>(nrings++);
            const std::size_t m = stage_ring(f, pts + np);
            sizes[r.out] = static_cast<int>(m);
            np += m;
        }
        pelmap_polygons_t* out = alloc_polygons(nrings, np);
        if (!out)
            return nullptr;
        std::size_t at_ring = 0, at_vertex = 0;
        for (int i = 0; i < in->ring_count; ++i) {
            const ring_info& r = store.rings[i];
            if (r.out < 0)
                continue;
            const int par = in->ring_parent[i];
            out->ring_start[at_ring] = static_cast<int>(at_vertex);
            out->ring_kind[at_ring] = in->ring_kind[i];
            out->ring_parent[at_ring] = par < 0 ? -1 : store.rings[par].out;
            at_vertex += static_cast<std::size_t>(sizes[at_ring]);
            ++at_ring;
        }
        std::memcpy(out->xy, pts, np * sizeof(ipoint));
        return out;
    }

    pelmap_polygons_t* run_all(long long min_area)
    {
        if (!place())
            return nullptr;
        store.load(min_area);
        regions.measure();
        regions.list_near();
        if (!first_pass())
            return nullptr;
        for (;;) {
            bool changed = false;
            if (!repair_round(changed))
                return nullptr;
            if (!changed)
                break;
        }
        return write();
    }
};

} // namespace

extern "C" {

pelmap_polygons_t* pelmap_simplify(const pelmap_polygons_t* outline, double epsilon,
                                   long long min_area)
{
    if (!outline || !polygon_set_usable(outline) || !(epsilon >= 0))
        return fail_null<pelmap_polygons_t>(PELMAP_ERROR_ARGUMENT);
    simplifier s(outline, kernels().packed);
    s.splits.set_tolerance(epsilon);
    pelmap_polygons_t* out = s.run_all(min_area);
    return out ? out : fail_null<pelmap_polygons_t>(PELMAP_ERROR_MEMORY);
}

} // extern "C"
