// Simplified polygons.
//
// Each kept ring is thinned to a subset of its vertices: anchored at its
// first vertex and the vertex farthest from it, every stretch between kept
// vertices is split at the vertex farthest from the stretch's chord until
// every vertex lies within the tolerance of its chord (one explicit stack, the
// stretches taken in ring order, so the chords come out in ring order).  The
// farthest vertex is found from the cross product alone; the exact distance
// to the chord is asked only of it and of the few vertices that project
// beyond the chord's ends.  Rings that fit 15 bits around their box are also
// held as packed 16-bit pairs, so that on processors with AVX2 those scans
// take eight vertices a step (one multiply-add gives a cross product).
//
// Then the chords are checked, and the failing ones split again, until the
// set is as the outline was: a chord that meets another edge other than at a
// shared vertex, whose region (between the chord and the stretch it
// replaces) holds a vertex of another ring, or that turns back on its
// neighbour, and every chord of a ring that turned over, is split at its
// farthest vertex.  Only chords made since the last check are checked: the
// crossings through a grid of the chords' boxes, the regions through a grid,
// built once, of the boxes of runs of 16 outline vertices of the rings whose
// box meets another ring's.  At worst every vertex comes back, and the
// outline itself is valid, so the repair always ends.
//
// All tests are exact integer arithmetic: the tolerance is taken as a
// multiple of 1/256 pixel, rounded down, and compared in 128 bits where the
// products need it.  All scratch memory is one block.
#include "pelmap.h"

#include "internal/dispatch.h"
#include "internal/polygons.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if PELMAP_X86_DISPATCH
#  include <immintrin.h>
#  define PELMAP_AVX2_CODE __attribute__((target("avx2,bmi")))
#endif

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

// Rings with a box of at most this extent are also held packed: x - x0 in
// the low 16 bits, y - y0 in the high, so every product of two differences
// and every sum of two such products fits 32 bits.
constexpr int packed_extent = 32767;
// Vertices per run in the grid of the rings' vertices.
constexpr int run_length = 16;

struct ring_info {
    int start, n; // into the input's vertices
    int base;     // into the copies: the ring's vertices, then its first again
    box bx;
    int out; // index in the result, or -1
    bool kept, packed;
    bool alone; // its box meets no other kept ring's box
};

// One chord: vertices i .. j of a ring (0 <= i < j <= n, vertex n being
// vertex 0 again), with the box of the whole stretch.
struct chord {
    int ring, i, j;
    ipoint a, b;
    box s;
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

    // About one cell per two items, cells at least 4 pixels wide.
    void cover(const box& all, std::size_t count)
    {
        ox = all.x0;
        oy = all.y0;
        const long long w = static_cast<long long>(all.x1) - all.x0,
                        h = static_cast<long long>(all.y1) - all.y0;
        const long long most = static_cast<long long>(count / 2) + 16;
        shift = 2;
        while (((w >> shift) + 1) * ((h >> shift) + 1) > most)
            ++shift;
        gw = static_cast<int>((w >> shift) + 1);
        gh = static_cast<int>((h >> shift) + 1);
    }

    // Lists items 0 .. count - 1, item e under every cell its box meets.
    template <class Box> bool fill(std::size_t count, Box box_at)
    {
        const std::size_t cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
        if (!first.assign_zero(cells + 1))
            return false;
        std::size_t total = 0;
        for (std::size_t e = 0; e < count; ++e) {
            const box b = box_at(e);
            const int x0 = cx(b.x0), x1 = cx(b.x1), y0 = cy(b.y0), y1 = cy(b.y1);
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
            const box b = box_at(e);
            const int x0 = cx(b.x0), x1 = cx(b.x1), y0 = cy(b.y0), y1 = cy(b.y1);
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

PELMAP_INLINE std::uint32_t pack(int lo, int hi)
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16;
}

#if PELMAP_X86_DISPATCH
// The scans over packed vertices p[lo .. hi), hi - lo >= 8, eight at a
// step; a last step that would pass hi starts at hi - 8 instead, as every
// scan here may see a vertex twice.

PELMAP_AVX2_CODE inline __m256i load8(const std::uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PELMAP_AVX2_CODE inline int max8(__m256i v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}
// Lanes of v equal to `best`, as bits.
PELMAP_AVX2_CODE inline unsigned equal8(__m256i v, int best)
{
    return static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(best)))));
}

// |cross| of each vertex against a chord: mul holds (-dy, dx), c0 the same
// multiply-add of the chord's start.
PELMAP_AVX2_CODE inline __m256i far8(const std::uint32_t* p, __m256i mul, __m256i c0)
{
    return _mm256_abs_epi32(_mm256_sub_epi32(_mm256_madd_epi16(load8(p), mul), c0));
}
PELMAP_AVX2_CODE int farthest_avx2(const std::uint32_t* p, int lo, int hi, std::uint32_t mul_,
                                   int c0_)
{
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(mul_)), c0 = _mm256_set1_epi32(c0_);
    __m256i best = _mm256_setzero_si256();
    int k = lo;
    for (; k + 8 <= hi; k += 8)
        best = _mm256_max_epi32(best, far8(p + k, mul, c0));
    if (k < hi)
        best = _mm256_max_epi32(best, far8(p + hi - 8, mul, c0));
    const int b = max8(best);
    for (k = lo;; k += 8) {
        const int at = k + 8 <= hi ? k : hi - 8;
        const unsigned m = equal8(far8(p + at, mul, c0), b);
        if (m)
            return at + __builtin_ctz(m);
    }
}

// Squared distance of each vertex from point a.
PELMAP_AVX2_CODE inline __m256i dist8(const std::uint32_t* p, __m256i a)
{
    const __m256i d = _mm256_sub_epi16(load8(p), a);
    return _mm256_madd_epi16(d, d);
}
PELMAP_AVX2_CODE int farthest_from_avx2(const std::uint32_t* p, int lo, int hi, std::uint32_t a_)
{
    const __m256i a = _mm256_set1_epi32(static_cast<int>(a_));
    __m256i best = _mm256_setzero_si256();
    int k = lo;
    for (; k + 8 <= hi; k += 8)
        best = _mm256_max_epi32(best, dist8(p + k, a));
    if (k < hi)
        best = _mm256_max_epi32(best, dist8(p + hi - 8, a));
    const int b = max8(best);
    for (k = lo;; k += 8) {
        const int at = k + 8 <= hi ? k : hi - 8;
        const unsigned m = equal8(dist8(p + at, a), b);
        if (m)
            return at + __builtin_ctz(m);
    }
}

// The vertices whose projection on the chord falls outside it (dot <= 0 or
// dot >= len2, with mul holding (dx, dy)) are tested exactly; the first that
// fails is the answer, else -1 and the stretch's box, packed, in *bx.
PELMAP_AVX2_CODE int accept_avx2(const std::uint32_t* p, int lo, int hi, std::uint32_t mul_,
                                 int c1_, int len2_, const ipoint* v, ipoint a, ipoint b,
                                 const tolerance& t, std::uint32_t* lo_corner,
                                 std::uint32_t* hi_corner)
{
    const __m256i mul = _mm256_set1_epi32(static_cast<int>(mul_)), c1 = _mm256_set1_epi32(c1_);
    const __m256i len2 = _mm256_set1_epi32(len2_), zero = _mm256_setzero_si256();
    __m256i mn = _mm256_set1_epi32(0x7fff7fff), mx = zero;
    for (int k = lo; k < hi; k += 8) {
        const int at = k + 8 <= hi ? k : hi - 8;
        const __m256i q = load8(p + at);
        mn = _mm256_min_epi16(mn, q);
        mx = _mm256_max_epi16(mx, q);
        const __m256i d = _mm256_sub_epi32(_mm256_madd_epi16(q, mul), c1);
        const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(d, zero), _mm256_cmpgt_epi32(len2, d));
        unsigned out = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in))) & 0xffu;
        for (; out; out &= out - 1) {
            const int m = at + __builtin_ctz(out);
            if (!near(a, b, v[m], t))
                return m;
        }
    }
    __m128i n = _mm_min_epi16(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
    n = _mm_min_epi16(n, _mm_shuffle_epi32(n, 0x4e));
    n = _mm_min_epi16(n, _mm_shuffle_epi32(n, 0xb1));
    __m128i x = _mm_max_epi16(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
    x = _mm_max_epi16(x, _mm_shuffle_epi32(x, 0x4e));
    x = _mm_max_epi16(x, _mm_shuffle_epi32(x, 0xb1));
    *lo_corner = static_cast<std::uint32_t>(_mm_cvtsi128_si32(n));
    *hi_corner = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    return -1;
}
#endif

struct simplifier {
    const pelmap_polygons_t* in = nullptr;
    tolerance tol;
    bool wide = false; // the AVX2 scans

    array<unsigned char> scratch; // everything below, one block
    ring_info* rings = nullptr;
    ipoint* v = nullptr;          // copies of the kept rings' vertices
    std::uint32_t* pv = nullptr;  // the same, packed, for packed rings
    unsigned char* keep = nullptr; // per input vertex
    int* stack = nullptr;
    chord* cur = nullptr;
    chord* next = nullptr;
    std::size_t ncur = 0, nnext = 0;
    run* runs = nullptr;
    unsigned* stamp = nullptr; // per run: the last query that saw it
    ipoint* pts = nullptr;     // the result's vertices, staged
    std::size_t nruns = 0;
    unsigned query = 0;
    box all{0, 0, 0, 0}; // of every kept ring
    grid chords_grid, runs_grid;
    bool runs_ready = false;

    ipoint at(const ring_info& r, int i) const { return v[static_cast<std::size_t>(r.base + i)]; }
    void set_kept(const ring_info& r, int i)
    {
        keep[static_cast<std::size_t>(r.start + (i >= r.n ? i - r.n : i))] = 1;
    }

    // Places the scratch arrays in one block.  Returns false when the sizes
    // do not fit or memory runs out.
    bool place()
    {
        const unsigned long long rc = static_cast<unsigned long long>(in->ring_count);
        const unsigned long long vc = static_cast<unsigned long long>(in->vertex_count);
        const unsigned long long nr = vc / run_length + rc + 1;
        constexpr int parts = 10;
        const unsigned long long sizes[parts] = {rc * sizeof(ring_info),
                                                 (vc + rc) * sizeof(ipoint),
                                                 (vc + rc) * sizeof(std::uint32_t),
                                                 vc,
                                                 (2 * vc + 4) * sizeof(int),
                                                 vc * sizeof(chord),
                                                 vc * sizeof(chord),
                                                 nr * sizeof(run),
                                                 nr * sizeof(unsigned),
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
        rings = reinterpret_cast<ring_info*>(b + off[0]);
        v = reinterpret_cast<ipoint*>(b + off[1]);
        pv = reinterpret_cast<std::uint32_t*>(b + off[2]);
        keep = b + off[3];
        stack = reinterpret_cast<int*>(b + off[4]);
        cur = reinterpret_cast<chord*>(b + off[5]);
        next = reinterpret_cast<chord*>(b + off[6]);
        runs = reinterpret_cast<run*>(b + off[7]);
        stamp = reinterpret_cast<unsigned*>(b + off[8]);
        pts = reinterpret_cast<ipoint*>(b + off[9]);
        if (vc)
            std::memset(keep, 0, static_cast<std::size_t>(vc));
        return true;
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
#if PELMAP_X86_DISPATCH
        if (wide && r.packed && j - i - 1 >= 8) {
            const int dx = b.x - a.x, dy = b.y - a.y;
            const int ax = a.x - r.bx.x0, ay = a.y - r.bx.y0;
            return farthest_avx2(pv + r.base, i + 1, j, pack(-dy, dx), ax * -dy + ay * dx);
        }
#endif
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
#if PELMAP_X86_DISPATCH
        if (wide && r.packed && r.n - 1 >= 8)
            return farthest_from_avx2(pv + r.base, 1, r.n, pv[r.base]);
#endif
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

    // Where stretch (i, j), j - i >= 2, must be split: the farthest vertex
    // when it lies beyond the tolerance, else the first vertex beyond it
    // (one that projects past an end of the chord); -1 when none is, with
    // the stretch's box in s.
    int cut_of(const ring_info& r, int i, int j, box& s) const
    {
        const ipoint a = at(r, i), b = at(r, j);
        const ipoint* p = v + r.base;
        s = box_of(a, b);
        if (a == b) {
            for (int m = i + 1; m < j; ++m) {
                if (!near(a, b, p[m], tol))
                    return m;
                grow(s, p[m]);
            }
            return -1;
        }
        const int k = farthest(r, i, j);
        if (!near(a, b, p[k], tol))
            return k;
#if PELMAP_X86_DISPATCH
        if (wide && r.packed && j - i - 1 >= 8) {
            const int dx = b.x - a.x, dy = b.y - a.y;
            const int ax = a.x - r.bx.x0, ay = a.y - r.bx.y0;
            std::uint32_t lo = 0, hi = 0;
            const int m = accept_avx2(pv + r.base, i + 1, j, pack(dx, dy), ax * dx + ay * dy,
                                      dx * dx + dy * dy, p, a, b, tol, &lo, &hi);
            if (m >= 0)
                return m;
            grow(s, box{r.bx.x0 + static_cast<int>(lo & 0xffff), r.bx.y0 + static_cast<int>(lo >> 16),
                        r.bx.x0 + static_cast<int>(hi & 0xffff),
                        r.bx.y0 + static_cast<int>(hi >> 16)});
            return -1;
        }
#endif
        const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
        const long long len2 = dx * dx + dy * dy;
        for (int m = i + 1; m < j; ++m) {
            grow(s, p[m]);
            const long long dot = (static_cast<long long>(p[m].x) - a.x) * dx +
                                  (static_cast<long long>(p[m].y) - a.y) * dy;
            if ((dot <= 0 || dot >= len2) && !near(a, b, p[m], tol))
                return m;
        }
        return -1;
    }

    // Splits stretch (i, j) of ring ri until every vertex lies within the
    // tolerance of its chord; the chords go to out[n...] in ring order.
    void split(int ri, int i, int j, chord* out, std::size_t& n)
    {
        const ring_info& r = rings[ri];
        int top = 0;
        stack[top++] = i;
        stack[top++] = j;
        while (top) {
            const int b = stack[--top];
            const int a = stack[--top];
            chord c{ri, a, b, at(r, a), at(r, b), box_of(at(r, a), at(r, b)), 1, 0};
            if (b - a >= 2) {
                const int k = cut_of(r, a, b, c.s);
                if (k >= 0) {
                    set_kept(r, k);
                    stack[top++] = k;
                    stack[top++] = b;
                    stack[top++] = a;
                    stack[top++] = k;
                    continue;
                }
            }
            out[n++] = c;
        }
    }

    // The chords of ring ri from its kept vertices, appended to cur.
    void chords_from_keep(int ri)
    {
        const ring_info& r = rings[ri];
        const unsigned char* kp = keep + r.start;
        for (int i = 0; i < r.n;) {
            int j = i + 1;
            while (j < r.n && !kp[j])
                ++j;
            chord c{ri, i, j, at(r, i), at(r, j), box_of(at(r, i), at(r, j)), 1, 0};
            for (int k = i + 1; k < j; ++k)
                grow(c.s, at(r, k));
            cur[ncur++] = c;
            i = j;
        }
    }

    void first_pass()
    {
        for (int ri = 0; ri < in->ring_count; ++ri) {
            const ring_info& r = rings[ri];
            if (!r.kept)
                continue;
            const int far = farthest_from_first(r);
            set_kept(r, 0);
            set_kept(r, far);
            const std::size_t from = ncur;
            split(ri, 0, far, cur, ncur);
            split(ri, far, r.n, cur, ncur);
            // At least three vertices that are not in one line.
            if (ncur - from < 3) {
                const ipoint a = at(r, 0);
                const int k1 = farthest(r, 0, far), k2 = farthest(r, far, r.n);
                const long long d1 = k1 < 0 ? -1 : abs64(cross(a, at(r, far), at(r, k1)));
                const long long d2 = k2 < 0 ? -1 : abs64(cross(a, at(r, far), at(r, k2)));
                set_kept(r, d1 >= d2 ? k1 : k2);
                ncur = from;
                chords_from_keep(ri);
            }
        }
    }

    // Which kept rings have a box that meets no other's.  With many rings
    // the test is skipped and every ring counts as having neighbours.
    void find_alone()
    {
        int kept = 0;
        for (int i = 0; i < in->ring_count; ++i)
            kept += rings[i].kept;
        for (int i = 0; i < in->ring_count; ++i)
            rings[i].alone = kept <= 64;
        if (kept > 64)
            return;
        for (int i = 0; i < in->ring_count; ++i) {
            if (!rings[i].kept)
                continue;
            for (int k = i + 1; k < in->ring_count; ++k)
                if (rings[k].kept && meet(rings[i].bx, rings[k].bx))
                    rings[i].alone = rings[k].alone = false;
        }
    }

    // The runs of the rings that have neighbours, and a grid of their boxes.
    bool build_runs()
    {
        runs_ready = true;
        nruns = 0;
        for (int ri = 0; ri < in->ring_count; ++ri) {
            const ring_info& r = rings[ri];
            if (!r.kept || r.alone)
                continue;
            for (int k = 0; k < r.n; k += run_length) {
                run u{ri, r.base + k, r.n - k < run_length ? r.n - k : run_length,
                      box_of(at(r, k), at(r, k))};
                for (int m = 1; m < u.count; ++m)
                    grow(u.bx, v[static_cast<std::size_t>(u.from + m)]);
                stamp[nruns] = 0;
                runs[nruns++] = u;
            }
        }
        runs_grid.cover(all, nruns);
        return runs_grid.fill(nruns, [&](std::size_t e) { return runs[e].bx; });
    }

    // Whether point p lies inside or on the region between chord d and its
    // stretch.
    bool in_region(const chord& d, ipoint p) const
    {
        const ring_info& r = rings[d.ring];
        if (on_segment(d.a, d.b, p))
            return true;
        bool inside = false;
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
                    inside = !inside;
            }
        }
        return inside;
    }

    // Whether the region of chord d holds a vertex of another ring (other
    // than at the chord's ends).
    bool region_holds_other(const chord& d)
    {
        if (++query == 0) {
            std::memset(stamp, 0, nruns * sizeof(unsigned));
            query = 1;
        }
        const grid& g = runs_grid;
        const int x0 = g.cx(d.s.x0), x1 = g.cx(d.s.x1), y0 = g.cy(d.s.y0), y1 = g.cy(d.s.y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t c = g.cell(x, y);
                for (int s = g.first[c]; s < g.first[c + 1]; ++s) {
                    const std::size_t ui = static_cast<std::size_t>(g.items[static_cast<std::size_t>(s)]);
                    if (stamp[ui] == query)
                        continue;
                    stamp[ui] = query;
                    const run& u = runs[ui];
                    if (u.ring == d.ring || !meet(u.bx, d.s))
                        continue;
                    for (int k = 0; k < u.count; ++k) {
                        const ipoint p = v[static_cast<std::size_t>(u.from + k)];
                        if (holds(d.s, p) && p != d.a && p != d.b && in_region(d, p))
                            return true;
                    }
                }
            }
        return false;
    }

    // Whether chord q follows chord p round their ring.
    bool follows(const chord& p, const chord& q) const
    {
        return p.ring == q.ring && (p.j == q.i || (q.i == 0 && p.j == rings[p.ring].n));
    }

    // Marks the chords that meet another edge other than at a shared
    // vertex; only pairs with a fresh chord are tested.
    bool mark_crossings()
    {
        grid& g = chords_grid;
        g.cover(all, ncur);
        if (!g.fill(ncur, [&](std::size_t e) { return box_of(cur[e].a, cur[e].b); }))
            return false;
        for (std::size_t e = 0; e < ncur; ++e) {
            chord& p = cur[e];
            if (!p.fresh)
                continue;
            const box pb = box_of(p.a, p.b);
            const bool p_edge = p.j - p.i < 2;
            const int x0 = g.cx(pb.x0), x1 = g.cx(pb.x1), y0 = g.cy(pb.y0), y1 = g.cy(pb.y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const std::size_t c = g.cell(x, y);
                    for (int s = g.first[c]; s < g.first[c + 1]; ++s) {
                        const std::size_t f = static_cast<std::size_t>(g.items[static_cast<std::size_t>(s)]);
                        chord& q = cur[f];
                        if (f == e || (q.fresh && f < e) || (p_edge && q.j - q.i < 2))
                            continue;
                        const box qb = box_of(q.a, q.b);
                        if (!meet(pb, qb))
                            continue;
                        // Each pair once: in the cell of its boxes' common corner.
                        if (g.cx(pb.x0 > qb.x0 ? pb.x0 : qb.x0) != x ||
                            g.cy(pb.y0 > qb.y0 ? pb.y0 : qb.y0) != y)
                            continue;
                        // Neighbours round a ring meet only at their shared
                        // vertex unless one turns back on the other, which
                        // mark_turns finds.
                        if (follows(p, q) || follows(q, p))
                            continue;
                        if (segments_meet(p.a, p.b, q.a, q.b) == 2)
                            p.bad = q.bad = 1;
                    }
                }
        }
        return true;
    }

    // Marks fresh chords whose region holds a vertex of another ring (their
    // own ring is kept simple by the crossing test).
    bool mark_regions()
    {
        for (std::size_t e = 0; e < ncur; ++e) {
            chord& d = cur[e];
            if (!d.fresh || d.bad || d.j - d.i < 2 || rings[d.ring].alone)
                continue;
            if (!runs_ready && !build_runs())
                return false;
            if (region_holds_other(d))
                d.bad = 1;
        }
        return true;
    }

    // Marks spikes (a chord turning back on its neighbour) and every chord
    // of a ring that turned over.
    void mark_turns()
    {
        for (std::size_t f = 0; f < ncur;) {
            std::size_t l = f;
            bool any = false;
            while (l < ncur && cur[l].ring == cur[f].ring)
                any |= cur[l++].fresh != 0;
            if (!any) {
                f = l;
                continue;
            }
            const ring_info& r = rings[cur[f].ring];
            long long a2 = 0;
            for (std::size_t e = f; e < l; ++e) {
                chord& d = cur[e];
                chord& n = e + 1 < l ? cur[e + 1] : cur[f];
                const long long ax = static_cast<long long>(d.a.x) - r.bx.x0,
                                ay = static_cast<long long>(d.a.y) - r.bx.y0;
                const long long bx = static_cast<long long>(d.b.x) - r.bx.x0,
                                by = static_cast<long long>(d.b.y) - r.bx.y0;
                a2 += ax * by - bx * ay;
                if (!d.fresh && !n.fresh)
                    continue;
                if (cross(d.a, d.b, n.b) == 0 &&
                    (static_cast<long long>(d.b.x) - d.a.x) * (static_cast<long long>(n.b.x) - d.b.x) +
                            (static_cast<long long>(d.b.y) - d.a.y) *
                                (static_cast<long long>(n.b.y) - d.b.y) <=
                        0)
                    d.bad = n.bad = 1;
            }
            if ((in->ring_kind[cur[f].ring] == PELMAP_RING_OUTER) != (a2 > 0))
                for (std::size_t e = f; e < l; ++e)
                    cur[e].bad = 1;
            f = l;
        }
    }

    // One round of checks and splits; `changed` when some chord was split.
    bool repair_round(bool& changed)
    {
        changed = false;
        if (!mark_crossings() || !mark_regions())
            return false;
        mark_turns();
        nnext = 0;
        for (std::size_t e = 0; e < ncur; ++e) {
            chord d = cur[e];
            if (!d.bad || d.j - d.i < 2) {
                d.fresh = d.bad = 0;
                next[nnext++] = d;
                continue;
            }
            const ring_info& r = rings[d.ring];
            int k = farthest(r, d.i, d.j);
            if (cross(d.a, d.b, at(r, k)) == 0)
                k = (d.i + d.j) / 2;
            set_kept(r, k);
            // The two halves may now stray beyond the tolerance.
            split(d.ring, d.i, k, next, nnext);
            split(d.ring, k, d.j, next, nnext);
            changed = true;
        }
        chord* t = cur;
        cur = next;
        next = t;
        ncur = nnext;
        return true;
    }

    pelmap_polygons_t* run_all(long long min_area)
    {
        const int n = in->ring_count;
        if (n < 0 || in->vertex_count < 0 || !place())
            return nullptr;
        bool first_box = true;
        for (int i = 0; i < n; ++i) {
            ring_info& r = rings[i];
            r.start = in->ring_start[i];
            r.n = in->ring_start[i + 1] - r.start;
            r.base = r.start + i;
            r.out = -1;
            r.kept = r.packed = r.alone = false;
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
            box b = box_of(p[0], p[0]);
            for (int k = 1; k < r.n; ++k)
                grow(b, p[k]);
            r.bx = b;
            if (first_box)
                all = b;
            else
                grow(all, b);
            first_box = false;
            r.packed = static_cast<long long>(b.x1) - b.x0 <= packed_extent &&
                       static_cast<long long>(b.y1) - b.y0 <= packed_extent;
            if (r.packed && wide) {
                std::uint32_t* q = pv + r.base;
                for (int k = 0; k <= r.n; ++k)
                    q[k] = pack(p[k].x - b.x0, p[k].y - b.y0);
            }
        }
        find_alone();
        first_pass();
        for (;;) {
            bool changed = false;
            if (!repair_round(changed))
                return nullptr;
            if (!changed)
                break;
        }
        // Out: the kept rings, parents renumbered, vertices in a straight
        // line with their neighbours left out.
        std::size_t np = 0, nrings = 0;
        for (std::size_t f = 0; f < ncur;) {
            const int ri = cur[f].ring;
            ring_info& r = rings[ri];
            r.out = static_cast<int>(nrings++);
            ipoint* p = pts + np;
            std::size_t m = 0;
            for (; f < ncur && cur[f].ring == ri; ++f)
                p[m++] = cur[f].a;
            // Drop straight-through vertices (the same point set), round the
            // ring until none is left.
            bool again = true;
            while (again && m > 3) {
                again = false;
                for (std::size_t k = 0; k < m && m > 3; ++k) {
                    const ipoint a = p[k == 0 ? m - 1 : k - 1], c = p[k + 1 == m ? 0 : k + 1];
                    if (cross(a, p[k], c) == 0) {
                        std::memmove(static_cast<void*>(p + k), p + k + 1, (m - k - 1) * sizeof(ipoint));
                        --m;
                        again = true;
                        --k;
                    }
                }
            }
            // The ring's size, kept until the vertices are written.
            stack[r.out] = static_cast<int>(m);
            np += m;
        }
        pelmap_polygons_t* out = alloc_polygons(nrings, np);
        if (!out)
            return nullptr;
        std::size_t at_ring = 0, at_vertex = 0;
        for (int i = 0; i < n; ++i) {
            const ring_info& r = rings[i];
            if (r.out < 0)
                continue;
            const int par = in->ring_parent[i];
            out->ring_start[at_ring] = static_cast<int>(at_vertex);
            out->ring_kind[at_ring] = in->ring_kind[i];
            out->ring_parent[at_ring] = par < 0 ? -1 : rings[par].out;
            at_vertex += static_cast<std::size_t>(stack[at_ring]);
            ++at_ring;
        }
        std::memcpy(out->xy, pts, np * sizeof(ipoint));
        return out;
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
#if PELMAP_X86_DISPATCH
    const kernel_path path = kernels().path;
    s.wide = path == kernel_path::avx2 || path == kernel_path::avx512;
#endif
    return s.run_all(min_area);
}

} // extern "C"
