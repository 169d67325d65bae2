// Fuzz target: one mask of up to 100 x 80 pixels built from the input, then
// the shape analysis run on it and every answer compared with the pixel
// model: components (count, statistics, labels, the component at a pixel,
// the largest, removal of small ones, with capacities and connectivities
// from the input, valid or not), dilation and erosion (radius and element
// from the input, the huge and the refused included), moments and the
// convex hull.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "internal/dispatch.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using fuzz::expect;
using fuzz::fail;
using fuzz::mask_guard;
using fuzz::reader;

// Takes the size, the kind of fill and a seed from the input, in that order, then decides the
// pixels one by one. Width is 1 to 100 and height 0 to 80, so a mask without rows, and so without
// pixels, reaches the checks too.
model::grid make_grid(reader& in)
{
    const int w = 1 + in.byte() % 100;
    const int h = in.byte() % 81;
    model::grid g(w, h);
    const std::uint8_t kind = in.byte() % 4;
    // The low bit is forced on because the shift and xor steps below would keep a state of zero at
    // zero.
    std::uint32_t state = in.word() | 1;
    for (auto& px : g.px) {
        switch (kind) {
        case 0:
            px = in.bit();
            break;
        case 1:
            px = 1;
            break;
        default: // pseudo-random, as dense as the input says
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The density is read anew for every pixel: 0 never sets it, and 15 sets it unless the
            // low four bits of the state are all ones.
            px = (state & 15) < (in.byte() & 15);
            break;
        }
    }
    return g;
}

// Mostly 4 or 8. From 240 up a further byte gives a value from -128 to 127, which can happen to be
// 4 or 8 as well, so callers must test the value itself.
int connectivity(reader& in)
{
    const std::uint8_t b = in.byte();
    return b < 120 ? 4 : b < 240 ? 8 : static_cast<int>(static_cast<std::int8_t>(in.byte()));
}

// Runs the labelling with guarded buffers first, then the calls that return or change masks. A
// refused connectivity ends the check early, and a label buffer one entry short must leave both
// buffers untouched.
void check_components(const model::grid& g, const pelmap_t* m, reader& in)
{
    const int c = connectivity(in);
    const bool valid = c == 4 || c == 8;
    const std::size_t stats_cap = in.byte();
    // One time in four the label buffer is declared one entry short. With no pixels the
    // subtraction wraps around, so the call below passes 0 instead and short_labels excludes that
    // case.
    const std::size_t label_cap = g.px.size() - (in.byte() % 4 == 0 ? 1 : 0);
    // One entry more than the capacity told to the library, as a guard against writing past it; it
    // also keeps the vector from being empty at capacity 0.
    std::vector<pelmap_component_t> stats(stats_cap + 1);
    std::vector<std::uint32_t> labels(g.px.size() + 1, 0xabcdefu);
    // A component has at least one pixel, so a count of -1 marks an entry that was never written.
    for (auto& s : stats)
        s.count = -1;
    const long long n = pelmap_components(m, c, stats.data(), stats_cap, labels.data(),
                                          g.px.empty() ? 0 : label_cap);
    if (!valid) {
        expect(n == PELMAP_ERROR_ARGUMENT, "other connectivity accepted");
        expect(pelmap_last_error() == PELMAP_ERROR_ARGUMENT, "refusal not recorded");
        expect(pelmap_component_at(m, c, 0, 0) == nullptr, "component_at accepted it");
        return;
    }
    const model::labeling l = model::components(g, c);
    const bool short_labels = !g.px.empty() && label_cap < g.px.size();
    if (short_labels) {
        expect(n == PELMAP_ERROR_ARGUMENT, "short label image accepted");
        expect(pelmap_last_error() == PELMAP_ERROR_ARGUMENT, "refusal not recorded");
        for (const auto& s : stats)
            expect(s.count == -1, "stats written on an error");
        for (std::uint32_t v : labels)
            expect(v == 0xabcdefu, "labels written on an error");
    } else {
        if (n != l.n)
            fail("component count", n, l.n);
        // A list: the first min(n, capacity) entries.
        const std::vector<model::component> want = model::component_stats(g, l);
        // The count returned is the full one even when the list is cut: with 300 components and a
        // capacity of 255, n must be 300 while 255 entries are written.
        const std::size_t written = l.n < stats_cap ? l.n : stats_cap;
        for (std::size_t k = written; k <= stats_cap; ++k)
            expect(stats[k].count == -1, "stats written past the list");
        for (std::uint32_t k = 0; k < written; ++k) {
            // Entry k is compared with the model's component k, so the order of the list is
            // checked too. The model's x1 and y1 are inclusive, hence the + 1: columns 3 to 5 give
            // a width of 3.
            const pelmap_component_t& s = stats[k];
            const model::component& t = want[k];
            expect(s.count == t.count && s.x == t.x0 && s.y == t.y0 && s.w == t.x1 - t.x0 + 1 &&
                       s.h == t.y1 - t.y0 + 1,
                   "component statistics");
            // Exact equality is meant: the sums and the count are small integers that a double
            // holds exactly, so one division has one correctly rounded result.
            expect(s.cx == static_cast<double>(t.sx) / static_cast<double>(t.count) &&
                       s.cy == static_cast<double>(t.sy) / static_cast<double>(t.count),
                   "component centroid");
        }
        expect(stats[stats_cap].count == -1, "stats written past the capacity");
        expect(labels[g.px.size()] == 0xabcdefu, "labels written past the capacity");
        for (std::size_t i = 0; i < g.px.size(); ++i)
            expect(labels[i] == l.label[i], "label image");
    }
    // The component at a pixel, maybe outside.
    const int x =
        static_cast<int>(static_cast<std::int8_t>(in.byte())) * (in.byte() % 2 ? 1 : 1000);
    const int y = static_cast<int>(static_cast<std::int8_t>(in.byte()));
    mask_guard at{pelmap_component_at(m, c, x, y)};
    expect(at.m != nullptr, "component_at failed");
    // The position is tested before it is used as an index, since x and y may be negative or far
    // outside; there label 0 is used.
    const std::uint32_t k = g.inside(x, y) ? l.label[static_cast<std::size_t>(y) * g.w + x] : 0;
    mask_guard want_at{model::to_mask(model::component_grid(g, l, k))};
    expect(model::same_words(at.m, want_at.m), "component at a pixel");
    mask_guard big{pelmap_component_largest(m, c)};
    mask_guard want_big{
        model::to_mask(model::component_grid(g, l, model::largest_component(g, l)))};
    expect(big.m && model::same_words(big.m, want_big.m), "largest component");
    // From -2 to 37, so thresholds of zero and below are tried as well.
    const long long least = static_cast<long long>(in.byte() % 40) - 2;
    // The removal changes its mask in place, so it works on copies; the later checks still need m
    // and g as they were.
    mask_guard pruned{pelmap_copy(m)};
    model::grid want_pruned = g;
    const long long removed = model::remove_small_components(want_pruned, c, least);
    const long long got = pelmap_components_remove_small(pruned.m, c, least);
    if (got != removed)
        fail("components removed", got, removed);
    mask_guard want_p{model::to_mask(want_pruned)};
    expect(model::same_words(pruned.m, want_p.m), "small components removed");
}

// Runs dilation, then erosion, with one radius and element. The low three bits of pick choose the
// sort of radius, bit 3 the element, and a high half of 15 replaces the element with a number from
// 2 to 257. So 9 gives a negative radius with the disc.
void check_morphology(const model::grid& g, const pelmap_t* m, reader& in)
{
    const std::uint8_t pick = in.byte();
    int r = in.byte() % 24;
    if (pick % 8 == 0)
        r = static_cast<int>(in.word() & 0x7fffffffu) | 1000;
    else if (pick % 8 == 1)
        r = -1 - static_cast<int>(in.byte());
    int element = (pick >> 3) % 2 ? PELMAP_ELEMENT_DISC : PELMAP_ELEMENT_SQUARE;
    if (pick >> 4 == 15)
        element = 2 + in.byte();
    for (bool erode : {false, true}) {
        mask_guard got{(erode ? pelmap_erode : pelmap_dilate)(m, r, element)};
        if (r < 0 || (element != PELMAP_ELEMENT_SQUARE && element != PELMAP_ELEMENT_DISC)) {
            expect(got.m == nullptr, "bad radius or element accepted");
            expect(pelmap_last_error() == PELMAP_ERROR_ARGUMENT, "refusal not recorded");
            continue;
        }
        expect(got.m && pelmap_check(got.m), "morphology left a tail bit set");
        model::grid want(g.w, g.h);
        // Ordinary radii stop at 23, so this means the huge ones. A 100 by 80 mask has a diagonal
        // under 129, so one set pixel fills the whole dilation. Erosion must come out empty even
        // from a full mask, as the reach then extends beyond its edges.
        if (r >= 1000) {
            // Past the diagonal: everything within reach of everything.
            const bool any = g.count() > 0;
            for (auto& p : want.px)
                p = !erode && any;
        } else {
            want = model::morph(g, r, element == PELMAP_ELEMENT_DISC, erode);
        }
        mask_guard w{model::to_mask(want)};
        expect(model::same_words(got.m, w.m), erode ? "erosion" : "dilation");
    }
}

// Compares centroid and central moments exactly, but angle and eccentricity only within a
// tolerance. An empty mask must return 0 and leave the output as it was.
void check_moments(const model::grid& g, const pelmap_t* m)
{
    const model::moment_sums s = model::moments(g);
    pelmap_moments_t got{};
    got.count = -1;
    const int any = pelmap_moments(m, &got);
    expect(any == (s.n > 0), "moments of an empty mask");
    if (!any) {
        expect(got.count == -1, "moments written with no answer");
        return;
    }
    const double n = model::to_double(s.n);
    expect(got.count == static_cast<long long>(s.n), "moment count");
    expect(got.cx == model::to_double(s.sx) / n && got.cy == model::to_double(s.sy) / n,
           "centroid");
    // The numerators are formed from the sums before a single division, so only that last step
    // rounds. For two pixels at x 0 and 1, mu20 is (2 * 1 - 1 * 1) / 2 = 0.5: the sum of squared
    // distances from the centroid, not divided by the count.
    expect(got.mu20 == model::to_double(s.n * s.sxx - s.sx * s.sx) / n &&
               got.mu02 == model::to_double(s.n * s.syy - s.sy * s.sy) / n &&
               got.mu11 == model::to_double(s.n * s.sxy - s.sx * s.sy) / n,
           "central moments");
    // An axis has no direction, so a quarter turn either way is the same axis; only the positive
    // end of the range is allowed.
    expect(got.angle > -1.5707963267948966 && got.angle <= 1.5707963267948966, "angle range");
    expect(got.eccentricity >= 0 && got.eccentricity <= 1, "eccentricity range");
    // Within one ulp of the long double reference from the exact sums (and
    // a hair for the reference's own error).
    if constexpr (model::axis_reference::digits >= 64) {
        const model::axis_reference want = model::principal_axis(s);
        expect(model::ulps(got.angle, want.angle) <= 1 + 1.0L / 64, "angle");
        expect(model::ulps(got.eccentricity, want.eccentricity) <= 1 + 1.0L / 64, "eccentricity");
    }
}

// Vertices must match the model's in order and starting point, not just as a set.
void check_hull(const model::grid& g, const pelmap_t* m, reader& in)
{
    const std::vector<model::corner> want = model::convex_hull(g);
    // Half the time the capacity fits exactly; otherwise it is 0 to 63, which may cut the list or
    // leave room to spare.
    const std::size_t cap = in.byte() % 2 ? want.size() : in.byte() % 64;
    // Two ints per vertex and one spare pair behind the capacity, so that a write past it shows
    // up.
    std::vector<int> xy(2 * cap + 2, -9);
    const long long n = pelmap_convex_hull(m, xy.data(), cap);
    if (n != static_cast<long long>(want.size()))
        fail("hull vertices", n, static_cast<long long>(want.size()));
    // A list: the first min(n, capacity) vertices, nothing after them.
    const std::size_t written = want.size() < cap ? want.size() : cap;
    for (std::size_t i = 0; i < written; ++i)
        expect(xy[2 * i] == want[i].x && xy[2 * i + 1] == want[i].y, "hull vertex");
    for (std::size_t i = 2 * written; i < xy.size(); ++i)
        expect(xy[i] == -9, "hull written past the list");
}

} // namespace

// All the checks draw from one reader, so their order and the number of bytes each takes decide
// what a stored input tests. Changing either gives existing inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in{data, size};
    // Components and morphology read rows with each processor path's loops:
    // the input's length picks the path, so that every input reads as it
    // always has.
    const pelmap::detail::kernel_list kernels = pelmap::detail::available_kernels();
    pelmap::detail::use_kernels(kernels.table[size % static_cast<std::size_t>(kernels.count)]);
    const model::grid g = make_grid(in);
    mask_guard m{model::to_mask(g)};
    check_components(g, m.m, in);
    check_morphology(g, m.m, in);
    check_moments(g, m.m);
    check_hull(g, m.m, in);
    // The choice of loops outlives the call, so it is cleared before returning.
    pelmap::detail::use_kernels(nullptr);
    return 0;
}
