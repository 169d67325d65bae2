// Fuzz target for collision response and motion: two masks of up to
// 70 x 40 pixels, offsets, endpoints and distances from the input (near the
// masks, at their edges or anywhere in int), and every operation of the
// family compared with its model (a cast's path also swept).  The input also picks the processor
// path.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "internal/dispatch.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using fuzz::expect;
using fuzz::fail;
using fuzz::mask_guard;
using fuzz::reader;

// Width runs from 1 to max_w and height from 0 to max_h, so a mask may have no rows but has at
// least one column. Once the input has ended every read is zero and the result is 1 x 0.
model::grid make_grid(reader& in, int max_w, int max_h)
{
    const int w = 1 + in.byte() % max_w;
    const int h = in.byte() % (max_h + 1);
    model::grid g(w, h);
    const std::uint8_t kind = in.byte() % 5;
    // The low bit is forced on because a xorshift generator that starts at zero stays at zero.
    std::uint32_t state = in.word() | 1;
    // The centre can lie one past the right or bottom edge, since w and h themselves are possible
    // values.
    const int cx = in.byte() % (w + 1), cy = in.byte() % (h + 1), r = in.byte() % 40;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bool v = false;
            switch (kind) {
            case 0: // a disc
                v = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
                break;
            case 1: // ground with a slope
                // Below row cy all is ground; above it each row starts one pixel further right.
                // With h 8, cx 4 and cy 6, row 5 is set from x = 7 and row 4 from x = 8.
                v = y >= cy || x + y >= cx + h;
                break;
            case 2:
                v = in.bit();
                break;
            case 3:
                v = true;
                break;
            default:
                v = (state & 7) < 3;
                break;
            }
            g.set(x, y, v);
        }
    return g;
}

// Near the masks, just past an edge, or anywhere in int.
int value(reader& in, int lo, int hi)
{
    // One byte does three jobs: its low three bits choose the branch, bit 3 the end of int, and
    // the top four the distance from that end. So 0x38 gives INT_MIN + 3 and 0x30 gives INT_MAX -
    // 3.
    const std::uint8_t pick = in.byte();
    switch (pick % 8) {
    case 0:
        return pick & 8 ? INT_MIN + (pick >> 4) : INT_MAX - (pick >> 4);
    case 1:
        return static_cast<int>(in.word());
    default:
        // hi must not be below lo, or the divisor could be zero. Both ends of the range are
        // included, but a single byte reaches no further than lo + 255.
        return lo + static_cast<int>(in.byte() % (hi - lo + 1));
    }
}

// Compares representations, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN
// with the same bits. With == both would go the other way.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in{data, size};
    const pelmap::detail::kernel_list kernels = pelmap::detail::available_kernels();
    pelmap::detail::use_kernels(kernels.table[in.byte() % kernels.count]);

    // The same pixels exist twice, as grids for the model and as masks for the library. The
    // operations below leave both unchanged, so the grids stay valid as the reference.
    const model::grid ga = make_grid(in, 70, 40), gb = make_grid(in, 24, 24);
    mask_guard a{model::to_mask(ga)}, b{model::to_mask(gb)};
    expect(a.m && b.m, "create");
    // Takes long long so that the model can ask about positions outside int without overflow.
    auto hits = [&](long long x, long long y) { return model::overlaps(ga, gb, x, y); };
    // Two pixels beyond touching on each side. With widths 70 and 24 the columns can meet only for
    // x from -23 to 69, while the range is -26 to 72.
    const int xlo = -gb.w - 2, xhi = ga.w + 2, ylo = -gb.h - 2, yhi = ga.h + 2;
    const int xo = value(in, xlo, xhi), yo = value(in, ylo, yhi);

    switch (in.byte() % 6) {
    case 0: {
        model::contact_result want;
        const bool hit = model::contact(ga, gb, xo, yo, want);
        // A count of -1 cannot come from an overlap, so it shows whether the output was left
        // alone.
        pelmap_contact_t c{-1, 0, 0, 0, 0};
        const int got = pelmap_contact(a.m, b.m, xo, yo, &c);
        if (got != hit)
            fail("contact result", got, hit);
        if (!hit) {
            expect(c.count == -1, "contact wrote its output without an overlap");
            break;
        }
        if (c.count != want.count)
            fail("contact count", c.count, want.count);
        // The doubles must agree to the last bit; no tolerance is allowed.
        expect(same_bits(c.x, want.x) && same_bits(c.y, want.y), "contact centroid");
        expect(same_bits(c.nx, want.nx) && same_bits(c.ny, want.ny), "contact normal");
        break;
    }
    case 1: {
        // Half of the first bytes lead to value(), which can give a negative or huge distance; the
        // rest give 0 to 11.
        const int r = in.byte() & 128 ? value(in, -2, 9) : in.byte() % 12;
        long long wx = 0, wy = 0;
        const bool want = model::push_out(hits, ga.w, ga.h, gb.w, gb.h, xo, yo, r, wx, wy);
        // Marker values: they must still be there after the call when no way out is found or the
        // distance is refused.
        int dx = 0x5eed, dy = 0x5eed;
        const int got = pelmap_push_out(a.m, b.m, xo, yo, r, &dx, &dy);
        // A negative distance has no answer in the model and is refused.
        if (got != (r < 0 ? PELMAP_ERROR_ARGUMENT : want ? 1 : 0))
            fail("push_out result", got, want);
        if (want && (dx != wx || dy != wy))
            fail("push_out dx", dx, wx);
        if (!want)
            expect(dx == 0x5eed && dy == 0x5eed, "push_out wrote its outputs for none");
        break;
    }
    case 2: {
        const int dx = value(in, -3, 3), dy = value(in, -3, 3), steps = value(in, -1, 80);
        const long long want =
            model::push_out_along(hits, ga.w, ga.h, gb.w, gb.h, xo, yo, dx, dy, steps);
        int k = 0x5eed;
        const int r = pelmap_push_out_along(a.m, b.m, xo, yo, dx, dy, steps, &k);
        if (r != (steps < 0 ? PELMAP_ERROR_ARGUMENT : want >= 0 ? 1 : 0))
            fail("push_out_along result", r, want);
        // Folds result and step count into one number, -1 for no answer, which is also how the
        // model reports none. Zero steps is a real answer and stays apart from it.
        const long long got = r == 1 ? k : -1;
        if (got != want)
            fail("push_out_along", got, want);
        if (r != 1)
            expect(k == 0x5eed, "push_out_along wrote its steps for none");
        break;
    }
    case 3: {
        const int x1 = value(in, xlo - 100, xhi + 100), y1 = value(in, ylo - 100, yhi + 100);
        // The cast, then the sweep through its corners, on the same path.
        for (const bool sweep : {false, true}) {
            const model::cast_result want =
                sweep ? model::sweep(hits, ga.w, ga.h, gb.w, gb.h, xo, yo, x1, y1)
                      : model::cast(hits, ga.w, ga.h, gb.w, gb.h, xo, yo, x1, y1);
            // Sevens in every field, so that a write without a hit shows up in the fields tested
            // below.
            pelmap_hit_t h{7, 7, 7, 7, 7, 7, 7};
            const int r = sweep ? pelmap_sweep(a.m, b.m, xo, yo, x1, y1, &h)
                                : pelmap_cast(a.m, b.m, xo, yo, x1, y1, &h);
            const long long got = r == 1 ? h.step : -1;
            if (got != want.k)
                fail(sweep ? "sweep j" : "cast k", got, want.k);
            if (r == 1) {
                // Two bare masks are cast here, with no world and so no body to name.
                expect(h.body == 0, "cast body");
                if (h.x != want.x || h.y != want.y)
                    fail("cast point x", h.x, want.x);
                // The model's free point is 0, 0 for a hit at the start, as the hit's is.
                if (h.free_x != want.free_x || h.free_y != want.free_y)
                    fail("cast free x", h.free_x, want.free_x);
                expect(h.has_free == (want.k > 0), "cast has_free");
            } else {
                expect(r == 0 && h.step == 7 && h.x == 7 && h.free_x == 7,
                       "cast wrote without a hit");
            }
        }
        break;
    }
    case 4: {
        const int dx = value(in, -90, 90), dy = value(in, -60, 60), up = value(in, -1, 6);
        // The step down last, 0 when the input has ended: a short one, or
        // one as deep as int.
        const std::uint8_t pick = in.byte();
        // Bit 7 asks for INT_MAX or one less. Otherwise the step is 0 to 8, lowered by one when
        // bit 6 is set: 72 gives 0 - 1 = -1, a negative step, and 64 gives 1 - 1 = 0.
        const int down = pick & 128 ? INT_MAX - (pick & 1) : pick % 9 - (pick & 64 ? 1 : 0);
        // Both sides move a position in place, so each gets its own copy of the start.
        long long wx = xo, wy = yo;
        const int want = model::move(hits, ga.w, ga.h, gb.w, gb.h, wx, wy, dx, dy, up, down);
        int x = xo, y = yo;
        const int got = pelmap_move(a.m, b.m, &x, &y, dx, dy, up, down);
        if (got != want)
            fail("move sides", got, want);
        if (x != wx || y != wy)
            fail("move x", x, wx);
        break;
    }
    default: {
        mask_guard m{pelmap_placement_map(a.m, b.m)};
        expect(m.m && pelmap_check(m.m), "placement_map");
        // The model's grid is turned into a mask so that whole words can be compared, not just
        // pixels.
        mask_guard want{model::to_mask(model::placement_map(ga, gb))};
        expect(model::same_words(m.m, want.m), "placement_map words");
        break;
    }
    }
    pelmap::detail::use_kernels(nullptr);
    return 0;
}
