// The naive baseline: one byte per pixel, every pixel pair of the overlap
// visited.  Built -O2 (bench/CMakeLists.txt), as a game's own loop would be.
#include "baselines.h"

#include <algorithm>
#include <cstdint>

namespace baseline {

// Expands masks to one byte per pixel and answers overlap questions about them with plain nested
// loops: the shared area, a yes or no, the sum over a range of offsets, and the shortest shift
// that separates two masks. An offset is the position of b's top left corner in a's coordinates,
// and the pair loops first clip to the rectangle both masks cover. The sweep is built on the area
// count and the separation search on a test of its own with 64-bit offsets. The scaler stands
// apart and works on packed masks directly.
byte_mask byte_mask::from(const pelmap_t* m)
{
    byte_mask b;
    b.w = m->w;
    b.h = m->h;
    b.px.resize(static_cast<std::size_t>(m->w) * m->h);
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            b.px[static_cast<std::size_t>(y) * m->w + x] =
                static_cast<std::uint8_t>(pelmap_getbit(m, x, y));
    return b;
}

long long naive_area(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset)
{
    // The common columns and rows, upper ends excluded: with a.w 10, b.w 4 and xoffset 8, x runs
    // over 8 and 9. Disjoint masks leave a range empty and the area 0.
    const int x0 = std::max(0, xoffset), x1 = std::min(a.w, xoffset + b.w);
    const int y0 = std::max(0, yoffset), y1 = std::min(a.h, yoffset + b.h);
    long long n = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* ra = &a.px[static_cast<std::size_t>(y) * a.w];
        const std::uint8_t* rb = &b.px[static_cast<std::size_t>(y - yoffset) * b.w - xoffset];
        for (int x = x0; x < x1; ++x)
            n += ra[x] & rb[x];
    }
    return n;
}

int naive_overlap(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset)
{
    const int x0 = std::max(0, xoffset), x1 = std::min(a.w, xoffset + b.w);
    const int y0 = std::max(0, yoffset), y1 = std::min(a.h, yoffset + b.h);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* ra = &a.px[static_cast<std::size_t>(y) * a.w];
        const std::uint8_t* rb = &b.px[static_cast<std::size_t>(y - yoffset) * b.w - xoffset];
        for (int x = x0; x < x1; ++x)
            if (ra[x] & rb[x])
                return 1;
    }
    return 0;
}

// The ranges include both ends, where the masks only touch and add 0. A 3x2 mask against a 1x1 one
// takes 4 * 5 = 20 offsets in each of the two orders.
long long naive_sweep(const byte_mask& a, const byte_mask& b)
{
    long long sum = 0;
    for (int y = -b.h; y <= a.h; ++y)
        for (int x = -b.w; x <= a.w; ++x)
            sum += naive_area(a, b, x, y);
    for (int y = -a.h; y <= b.h; ++y)
        for (int x = -a.w; x <= b.w; ++x)
            sum += naive_area(b, a, x, y);
    return sum;
}

namespace {

bool naive_hits(const byte_mask& a, const byte_mask& b, long long xo, long long yo)
{
    const long long x0 = std::max(0LL, xo), x1 = std::min<long long>(a.w, xo + b.w);
    const long long y0 = std::max(0LL, yo), y1 = std::min<long long>(a.h, yo + b.h);
    for (long long y = y0; y < y1; ++y) {
        const std::uint8_t* ra = &a.px[static_cast<std::size_t>(y * a.w)];
        const std::uint8_t* rb = &b.px[static_cast<std::size_t>((y - yo) * b.w)];
        for (long long x = x0; x < x1; ++x)
            if (ra[x] & rb[x - xo])
                return true;
    }
    return false;
}

} // namespace

// Tries shifts by growing squared length, so the first free one is a shortest; ties go to the
// smallest j, then to negative i. dx and dy are written only on success.
bool naive_push_out(const byte_mask& a, const byte_mask& b, int xoffset, int yoffset,
                    int max_distance, int& dx, int& dy)
{
    const long long r2max = static_cast<long long>(max_distance) * max_distance;
    long long m = 0; // floor(sqrt(d2))
    for (long long d2 = 0; d2 <= r2max; ++d2) {
        while ((m + 1) * (m + 1) <= d2)
            ++m;
        for (long long j = -m; j <= m; ++j) {
            const long long rest = d2 - j * j;
            long long i = 0;
            while ((i + 1) * (i + 1) <= rest)
                ++i;
            // Only whole-pixel shifts count: for d2 = 5, j = -1 leaves 4 and gives i = 2, while j
            // = 0 leaves 5 and is skipped.
            if (i * i != rest)
                continue;
            for (long long s : {-i, i}) {
                if (!naive_hits(a, b, xoffset + s, yoffset + j)) {
                    dx = static_cast<int>(s);
                    dy = static_cast<int>(j);
                    return true;
                }
                if (i == 0)
                    break;
            }
        }
    }
    return false;
}

pelmap_t* scale_by_source_walk(const pelmap_t* m, int w, int h)
{
    pelmap_t* r = pelmap_create(w, h);
    if (!r)
        return nullptr;
    std::int64_t d = 0, limit = h; // ny * m.h and (y + 1) * h
    int y = 0;
    for (int ny = 0; ny < h; ++ny, d += m->h) {
        // Steps y to floor(ny * m->h / h) without dividing: from 3 rows to 2, ny = 1 has d = 3,
        // which passes limit 2 but not 4, so y = 1.
        while (limit <= d) {
            limit += h;
            ++y;
        }
        std::int64_t a = 0, cols = w; // nx * m.w and (x + 1) * w
        int nx = 0;
        for (int x = 0; x < m->w && nx < w; ++x, cols += w) {
            const int set = pelmap_getbit(m, x, y);
            for (; a < cols; a += m->w, ++nx)
                if (set)
                    pelmap_setbit(r, nx, ny);
        }
    }
    return r;
}

} // namespace baseline
