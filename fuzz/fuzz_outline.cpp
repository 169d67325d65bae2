// Fuzz target: a mask of up to 48 x 48 pixels built from the input, its
// exact outline at connectivity 4 or 8, a simplification at a tolerance and
// minimum area the input picks, and the convex pieces of both; every output
// must pass the model's checks (validity, pixel centres and areas of the
// outline, tolerance and kept rings, exact tiling by the pieces), and no two
// rings may cross at a corner they share.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "pelmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using fuzz::expect;
using fuzz::reader;

struct polygons_guard {
    pelmap_polygons_t* p;
    ~polygons_guard() { pelmap_polygons_free(p); }
};

void require(const std::string& verdict, const char* what)
{
    if (!verdict.empty()) {
        std::fprintf(stderr, "invalid %s: %s\n", what, verdict.c_str());
        std::abort();
    }
}

// Where a component's rings cross at a corner they share, or "": around
// every point, the edges leaving it and those arriving must alternate.
std::string crossing_corner(const pelmap_polygons_t* p)
{
    struct edge {
        long long dx, dy;
        bool out;
    };
    for (int r0 = 0; r0 < p->ring_count;) {
        int e = r0 + 1;
        while (e < p->ring_count && p->ring_kind[e] == PELMAP_RING_HOLE)
            ++e;
        std::map<std::pair<int, int>, std::vector<edge>> at;
        for (int r = r0; r < e; ++r) {
            const int s = p->ring_start[r], t = p->ring_start[r + 1];
            for (int k = s; k < t; ++k) {
                const int kn = k + 1 == t ? s : k + 1, kp = k == s ? t - 1 : k - 1;
                const int x = p->xy[2 * k], y = p->xy[2 * k + 1];
                auto& v = at[{x, y}];
                v.push_back(
                    {p->xy[2 * kn] - x, p->xy[2 * kn + 1] - static_cast<long long>(y), true});
                v.push_back(
                    {p->xy[2 * kp] - x, p->xy[2 * kp + 1] - static_cast<long long>(y), false});
            }
        }
        for (auto& [pt, v] : at) {
            if (v.size() <= 2)
                continue;
            const auto half = [](const edge& a) {
                return a.dy > 0 || (a.dy == 0 && a.dx < 0) ? 0 : 1;
            };
            std::sort(v.begin(), v.end(), [&](const edge& a, const edge& b) {
                return half(a) != half(b) ? half(a) < half(b) : a.dx * b.dy - a.dy * b.dx > 0;
            });
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v[i].out == v[(i + 1) % v.size()].out)
                    return "rings cross at (" + std::to_string(pt.first) + "," +
                           std::to_string(pt.second) + ")";
        }
        r0 = e;
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in{data, size};
    const int w = 1 + in.byte() % 48;
    const int h = in.byte() % 49;
    const int conn = in.bit() ? 8 : 4;
    const double eps = (in.byte() % 41) / 8.0;
    const long long min_area = in.byte() % 4 == 0 ? in.byte() % 12 : 0;
    const int max_vertices = 3 + in.byte() % 8;
    const std::uint8_t kind = in.byte() % 4;
    std::uint32_t state = in.word() | 1;
    model::grid g(w, h);
    for (auto& px : g.px) {
        if (kind == 0)
            px = in.bit();
        else {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            px = (state & 7) < static_cast<unsigned>(kind * 2 + 1);
        }
    }
    const fuzz::mask_guard m{model::to_mask(g)};
    expect(m.m != nullptr, "mask made");
    const polygons_guard exact{pelmap_outline(m.m, conn)};
    expect(exact.p != nullptr, "outline made");
    require(model::check_outline(g, conn, exact.p), "outline");
    const polygons_guard simple{pelmap_simplify(exact.p, eps, min_area)};
    expect(simple.p != nullptr, "simplification made");
    require(model::check_simplified(exact.p, simple.p, eps, min_area), "simplification");
    for (const pelmap_polygons_t* p : {exact.p, simple.p}) {
        // Rings may share corners but never cross there: the filled side of
        // every edge is then well defined.
        require(crossing_corner(p), p == exact.p ? "outline" : "simplification");
        // Every such set is cut, whatever corners its rings share, and
        // exactly.
        const polygons_guard pieces{pelmap_convex_pieces(p, max_vertices)};
        expect(pieces.p != nullptr, "pieces made");
        require(model::check_pieces(p, pieces.p, max_vertices), "pieces");
    }
    return 0;
}
