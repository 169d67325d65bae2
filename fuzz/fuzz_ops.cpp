// Fuzz target: two masks of up to 200 x 200 pixels and an offset built from
// the input, every operation on masks run on them (every query of
// model::queries() among them), each answer compared with the pixel model,
// and every mask an operation makes or changes checked for the tail
// invariant.  The input also picks which word loops run, so every processor
// path is compared with the same model, and now and then runs the
// whole-mask operations once more on a mask near INT_MAX wide.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "internal/dispatch.h"
#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using fuzz::expect;
using fuzz::fail;
using fuzz::mask_guard;
using fuzz::reader;

model::grid make_grid(reader& in)
{
    const int w = 1 + in.byte() % 200;
    const int h = in.byte() % 201;
    model::grid g(w, h);
    const std::uint8_t kind = in.byte() % 4;
    std::uint32_t state = in.word() | 1;
    for (auto& px : g.px) {
        switch (kind) {
        case 0:
            px = 0;
            break;
        case 1:
            px = 1;
            break;
        case 2:
            px = in.bit();
            break;
        default: // pseudo-random, as dense as the input says
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            px = (state & 7) < (kind & 7);
            break;
        }
    }
    return g;
}

// An offset near the masks, at a rejection boundary, or anywhere in int.
int offset(reader& in, int a_size, int b_size)
{
    const std::uint8_t pick = in.byte();
    const int near = static_cast<int>(static_cast<std::int8_t>(in.byte()));
    const int step = (pick >> 3) % 3 - 1; // -1, 0 or 1
    switch (pick % 8) {
    case 0:
        return a_size + step;
    case 1:
        return -b_size + step;
    case 2:
        return step < 0 ? INT_MIN : step == 0 ? INT_MAX : INT_MIN + 1;
    case 3:
        return static_cast<int>(in.word());
    default:
        return near % (a_size + b_size + 3);
    }
}

// One query of the table asked of the library and of the model.
void check_query(const model::query& q, const model::query_args& v, const pelmap_t* a,
                 const pelmap_t* b, const model::grids& g, int xo, int yo, const char* order)
{
    const model::answer got = q.c(a, b, xo, yo, v), want = q.model(g, xo, yo, v);
    if (got == want)
        return;
    std::fprintf(stderr, "mismatch: %s", q.name);
    for (int x : v)
        std::fprintf(stderr, " %d", x);
    std::fprintf(stderr, "%s at %d,%d: got %s, want %s\n", order, xo, yo, model::show(got).c_str(),
                 model::show(want).c_str());
    std::abort();
}

void check_blit(const model::grid& ga, const model::grid& gb, const pelmap_t* b, int xo, int yo,
                bool draw)
{
    mask_guard a{model::to_mask(ga)};
    (draw ? pelmap_draw : pelmap_erase)(a.m, b, xo, yo);
    expect(pelmap_check(a.m), draw ? "draw left a tail bit set" : "erase left a tail bit set");
    model::grid want = ga;
    model::blit(want, gb, xo, yo, draw);
    mask_guard expect_mask{model::to_mask(want)};
    expect(model::same_words(a.m, expect_mask.m), draw ? "draw words" : "erase words");
}

// The whole-mask operations on a mask near INT_MAX wide, 0 or 1 high (the
// widths where stripe arithmetic in int would overflow), with a few pixels
// near its edges or anywhere, against the list-of-pixels model.  A row of
// such a mask is a quarter of a gigabyte, so with one row an input runs one
// of the operations; without rows it runs them all.
void check_widest(reader& in, bool one_row, const model::grid& gb, const pelmap_t* b)
{
    const int w = INT_MAX - in.byte() % 64;
    const int h = one_row ? 1 : 0;
    std::vector<std::pair<int, int>> px;
    for (int n = one_row ? in.byte() % 9 : 0; n > 0; --n) {
        const std::uint8_t pick = in.byte();
        const int x = pick % 3 == 0   ? pick / 3 % 64
                      : pick % 3 == 1 ? w - 1 - pick / 3 % 64
                                      : static_cast<int>(in.word() % static_cast<unsigned>(w));
        px.emplace_back(x, 0);
    }
    const model::sparse ga(w, h, px);
    mask_guard a{model::to_mask(ga)};
    expect(a.m && pelmap_check(a.m), "create, widest");
    enum { measure = 1, overlap_mask = 2, flip = 4, scale = 8, invert = 16 };
    const unsigned ops = one_row ? 1u << in.byte() % 5 : 31u;

    if (ops & measure) {
        if (pelmap_count(a.m) != ga.count())
            fail("count, widest", pelmap_count(a.m), ga.count());
        int rx = -7, ry = -7, rw = -7, rh = -7;
        const int any = pelmap_bounding_rect(a.m, &rx, &ry, &rw, &rh);
        model::rect want{};
        expect(any == model::bounding_rect(ga, want), "bounding_rect result, widest");
        expect(any ? rx == want.x && ry == want.y && rw == want.w && rh == want.h
                   : rx == -7 && ry == -7 && rw == -7 && rh == -7,
               "bounding_rect, widest");
    }
    if (ops & overlap_mask) {
        // b placed over a's left or right edge.
        const int xo = in.bit() ? -(in.byte() % gb.w) : w - 1 - in.byte() % gb.w;
        const int yo = -(in.byte() % (gb.h + 1));
        mask_guard both{pelmap_overlap_mask(a.m, b, xo, yo)};
        expect(both.m && pelmap_check(both.m), "overlap_mask, widest");
        std::vector<std::pair<int, int>> want;
        for (auto [x, y] : ga.px) {
            const long long bx = x - static_cast<long long>(xo),
                            by = y - static_cast<long long>(yo);
            if (gb.inside(bx, by) && gb.get(bx, by))
                want.emplace_back(x, y);
        }
        expect(model::same_pixels(both.m, model::sparse(w, h, want)), "overlap_mask, widest");
    }
    if (ops & flip) {
        const int hor = in.bit(), ver = in.bit();
        mask_guard f{pelmap_flip(a.m, hor, ver)};
        expect(f.m && pelmap_check(f.m), "flip, widest");
        expect(model::same_pixels(f.m, model::flip(ga, hor, ver)), "flip pixels, widest");
    }
    if (ops & scale) {
        const int sw = 1 + in.byte() % 100, sh = 1 + in.byte() % 3;
        mask_guard s{pelmap_scale(a.m, sw, sh)};
        expect(s.m && pelmap_check(s.m), "scale, widest");
        mask_guard want{model::to_mask(model::scale(ga, sw, sh))};
        expect(model::same_words(s.m, want.m), "scale words, widest");
    }
    if (ops & invert) {
        pelmap_invert(a.m);
        expect(pelmap_check(a.m) && pelmap_count(a.m) == static_cast<long long>(w) * h - ga.count(),
               "invert, widest");
        for (auto [x, y] : ga.px)
            expect(!pelmap_getbit(a.m, x, y), "invert pixels, widest");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in{data, size};
    pelmap::detail::kernel_list kernels = pelmap::detail::available_kernels();
    pelmap::detail::use_kernels(kernels.table[in.byte() % kernels.count]);

    const model::grid ga = make_grid(in), gb = make_grid(in);
    mask_guard a{model::to_mask(ga)}, b{model::to_mask(gb)};
    expect(a.m && b.m && pelmap_check(a.m) && pelmap_check(b.m), "create");
    const int xo = offset(in, ga.w, gb.w);
    const int yo = offset(in, ga.h, gb.h);

    // Every query of the table with every set of its further arguments, and
    // with the masks exchanged where the offsets can be negated.
    const model::grids ab{ga, gb}, ba{gb, ga};
    for (const model::query& q : model::queries())
        for (const model::query_args& v : q.args) {
            check_query(q, v, a.m, b.m, ab, xo, yo, "");
            if (xo != INT_MIN && yo != INT_MIN)
                check_query(q, v, b.m, a.m, ba, -xo, -yo, ", masks exchanged");
        }
    long long fx = 0, fy = 0;
    const bool found = model::first(ga, gb, xo, yo, fx, fy);
    int y = 0x5eed;
    const int pos_null = pelmap_overlap_pos(a.m, b.m, xo, yo, nullptr, found ? &y : nullptr);
    if (pos_null != found || (found && y != fy))
        fail("overlap_pos with NULL outputs", pos_null, found);

    check_blit(ga, gb, b.m, xo, yo, true);
    check_blit(ga, gb, b.m, xo, yo, false);

    // Whole-mask operations.
    if (pelmap_count(a.m) != ga.count())
        fail("count", pelmap_count(a.m), ga.count());
    {
        mask_guard both{pelmap_overlap_mask(a.m, b.m, xo, yo)};
        expect(both.m && pelmap_check(both.m), "overlap_mask");
        const model::grid want = model::overlap_mask(ga, gb, xo, yo);
        mask_guard want_mask{model::to_mask(want)};
        expect(model::same_words(both.m, want_mask.m), "overlap_mask words");
    }
    {
        int rx = -7, ry = -7, rw = -7, rh = -7;
        const int any = pelmap_bounding_rect(a.m, &rx, &ry, &rw, &rh);
        model::rect want{};
        expect(any == model::bounding_rect(ga, want), "bounding_rect result");
        if (any) {
            expect(rx == want.x && ry == want.y && rw == want.w && rh == want.h, "bounding_rect");
        } else {
            expect(rx == -7 && ry == -7 && rw == -7 && rh == -7, "bounding_rect outputs");
        }
    }
    {
        const int hor = in.bit(), ver = in.bit();
        mask_guard f{pelmap_flip(a.m, hor, ver)};
        expect(f.m && pelmap_check(f.m), "flip");
        const model::grid want = model::flip(ga, hor, ver);
        mask_guard want_mask{model::to_mask(want)};
        expect(model::same_words(f.m, want_mask.m), "flip words");
        pelmap_invert(f.m);
        expect(pelmap_check(f.m) &&
                   pelmap_count(f.m) == static_cast<long long>(ga.w) * ga.h - ga.count(),
               "invert");
    }

    // Scaling, to small sizes, to sizes that are not positive, and to one
    // that cannot be allocated.
    int sw, sh;
    switch (in.byte() % 4) {
    case 0:
        sw = INT_MIN + in.byte();
        sh = static_cast<int>(in.byte()) - 128;
        break;
    case 1:
        sw = INT_MAX;
        sh = INT_MAX;
        break;
    default:
        sw = 1 + in.byte() % 250;
        sh = 1 + in.byte() % 250;
        break;
    }
    mask_guard s{pelmap_scale(a.m, sw, sh)};
    if (sw == INT_MAX) {
        expect(s.m == nullptr, "scale to an unallocatable size");
    } else {
        expect(s.m != nullptr && pelmap_check(s.m), "scale");
        mask_guard want{model::to_mask(model::scale(ga, sw, sh))};
        expect(model::same_words(s.m, want.m), "scale words");
    }

    // Now and then the same on the widest masks.  One row high, which takes
    // a second or so, only when 0xff is followed by 0xa5 0x5a: not a run
    // of equal bytes, which mutations make often.  The inputs that do are
    // in corpus/fuzz_ops_widest_rows, replayed as a test but not given to
    // fuzzing runs as seeds.
    const std::uint8_t widest = in.byte();
    if (widest >= 0xe0)
        check_widest(in, widest == 0xff && in.byte() == 0xa5 && in.byte() == 0x5a, gb, b.m);
    pelmap::detail::use_kernels(nullptr);
    return 0;
}
