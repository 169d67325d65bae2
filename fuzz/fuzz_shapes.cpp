// Fuzz target for the shapes' text, both ways.  First byte even: a mask of
// up to 40 x 40 pixels and options the input picks (out-of-range ones
// included) given to pelmap_shapes_json, which must refuse exactly the
// options outside their ranges and otherwise write a document that the
// tool's JSON reader takes back, with the mask's pixel count, its outline's
// rings and every number the model's text of its vertex, the same bytes at
// a capacity that cuts it short.  First byte odd: the rest is an atlas for
// the tool's reader, which must answer without a crash and, when it
// accepts, give frames that check_frames judges.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "json.h"
#include "pelmap.h"
#include "slicing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz::expect;

struct polygons_guard {
    pelmap_polygons_t* p;
    ~polygons_guard() { pelmap_polygons_free(p); }
};

void shapes(fuzz::reader& in)
{
    const int w = 1 + in.byte() % 40;
    const int h = in.byte() % 41;
    pelmap_shapes_options_t o = {};
    o.connectivity = static_cast<int>(in.byte() % 10);
    o.max_vertices = static_cast<int>(in.byte() % 12) - 1;
    o.epsilon = (static_cast<int>(in.byte()) - 8) / 4.0;
    o.min_area = in.byte() % 6;
    o.origin = static_cast<int>(in.byte() % 3);
    o.pixels_per_unit = static_cast<int>(in.byte() % 80) - 2;
    o.offset_x = static_cast<int>(in.byte() % 9) - 1;
    o.offset_y = static_cast<int>(in.byte() % 9) - 1;
    o.frame_w = in.bit() ? static_cast<int>(in.byte() % 60) : 0;
    o.frame_h = in.bit() ? static_cast<int>(in.byte() % 60) : 0;
    o.frame_only = in.bit();
    model::grid g(w, h);
    for (auto& px : g.px)
        px = in.bit();
    const fuzz::mask_guard m{model::to_mask(g)};
    const long long fw = o.frame_w ? o.frame_w : 1LL * o.offset_x + w;
    const long long fh = o.frame_h ? o.frame_h : 1LL * o.offset_y + h;
    const bool valid = (o.connectivity == 0 || o.connectivity == 4 || o.connectivity == 8) &&
                       (o.max_vertices == 0 || o.max_vertices >= 3) && o.epsilon >= 0 &&
                       o.origin <= 1 && o.pixels_per_unit >= 0 && o.offset_x >= 0 &&
                       o.offset_y >= 0 && fw >= 1LL * o.offset_x + w && fh >= 1LL * o.offset_y + h;
    const long long n = pelmap_shapes_json(m.m, &o, nullptr, 0);
    if (!valid) {
        expect(n == PELMAP_ERROR_ARGUMENT, "refused options");
        return;
    }
    expect(n > 0, "a document");
    std::string text(static_cast<std::size_t>(n), '\0');
    expect(pelmap_shapes_json(m.m, &o, text.data(), text.size() + 1) == n, "the same length");
    const std::size_t cut = static_cast<std::size_t>(n) / 2;
    std::string part(cut + 1, '@');
    expect(pelmap_shapes_json(m.m, &o, part.data(), part.size()) == n, "the length when cut");
    expect(part.compare(0, cut, text, 0, cut) == 0 && part[cut] == '\0', "the cut document");

    pelmap_cli::json::value doc;
    std::string error;
    expect(pelmap_cli::json::parse(text, doc, error), "the document parses");
    const pelmap_cli::json::value& f = o.frame_only ? doc : doc.get("frames")->items.at(0);
    expect(f.get("pixels")->integer == g.count(), "pixel count");
    const int conn = o.connectivity == 0 ? 8 : o.connectivity;
    const polygons_guard outline{pelmap_outline(m.m, conn)};
    const auto& rings = f.get("outline")->items;
    expect(rings.size() == static_cast<std::size_t>(outline.p->ring_count), "ring count");
    const long long ppu = o.pixels_per_unit == 0 ? 1 : o.pixels_per_unit;
    const bool centre = o.origin == PELMAP_ORIGIN_CENTRE;
    for (int i = 0; i < outline.p->ring_count; ++i) {
        const auto& pts = rings[static_cast<std::size_t>(i)].get("points")->items;
        const int from = outline.p->ring_start[i];
        expect(pts.size() == 2u * static_cast<std::size_t>(outline.p->ring_start[i + 1] - from),
               "ring length");
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const int v = outline.p->xy[2 * from + static_cast<int>(k)];
            const long long shift = k % 2 == 0 ? 2LL * o.offset_x - (centre ? fw : 0)
                                               : 2LL * o.offset_y - (centre ? fh : 0);
            expect(pts[k].text == model::fixed_text(2LL * v + shift, 2 * ppu), "a number");
        }
    }
}

void atlas(fuzz::reader& in)
{
    std::string text(reinterpret_cast<const char*>(in.p), in.n);
    std::vector<pelmap_cli::frame_rect> frames;
    std::string image, error;
    if (pelmap_cli::read_atlas(text, frames, image, error)) {
        std::string verdict;
        (void)pelmap_cli::check_frames(64, 64, frames, verdict);
    } else {
        expect(!error.empty(), "a refusal says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::reader in{data, size};
    if (in.byte() % 2 == 0)
        shapes(in);
    else
        atlas(in);
    return 0;
}
