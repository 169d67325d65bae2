// Fuzz target: a mask of up to 48 x 48 pixels built from the input, its
// exact outline at connectivity 4 or 8, a simplification at a tolerance and
// minimum area the input picks, and the convex pieces of both; every output
// must pass the model's checks (validity, pixel centres and areas of the
// outline; for the simplification the tolerance to each chord, the kept
// rings, the area each component keeps and the holes it leaves open; exact
// tiling by the pieces).
#include "../tests/model.h"
#include "fuzz_support.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
        // Every set is cut, whatever corners its rings share, and exactly.
        const polygons_guard pieces{pelmap_convex_pieces(p, max_vertices)};
        expect(pieces.p != nullptr, "pieces made");
        require(model::check_pieces(p, pieces.p, max_vertices), "pieces");
        // Without a vertex limit: at most two pieces per reflex corner and
        // one per outer ring.
        const polygons_guard whole{pelmap_convex_pieces(p, INT_MAX)};
        expect(whole.p != nullptr, "pieces made");
        require(model::check_pieces(p, whole.p, INT_MAX), "pieces without a vertex limit");
    }
    return 0;
}
