// Fuzz target: a mask of up to 100 x 100 pixels and one turning or
// transforming operation with arguments from the input (any angle, any
// pivot, any matrix, doubles included), the answer compared with the pixel
// model: words, size, offset, and whether it is refused at all.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "internal/fixed.h"
#include "pelmap.h"

#include <cstdint>
#include <cstring>

namespace {

model::grid make_grid(fuzz::reader& in)
{
    const int w = 1 + in.byte() % 100;
    const int h = in.byte() % 101;
    model::grid g(w, h);
    const std::uint8_t kind = in.byte() % 3;
    std::uint32_t state = in.word() | 1;
    for (auto& px : g.px) {
        if (kind == 0) {
            px = 1;
        } else if (kind == 1) {
            px = in.bit();
        } else {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            px = (state & 3) != 0;
        }
    }
    return g;
}

// An int: small, near a right angle, or anything, as the input says.
int pick_int(fuzz::reader& in, int small)
{
    const std::uint8_t how = in.byte() % 4;
    const auto v = static_cast<std::int32_t>(in.word());
    if (how == 0)
        return v % small;
    if (how == 1)
        return 90000 * (v % 9) + (v >> 16) % 3;
    return v;
}

// A 16.16 matrix entry: mostly within +-4, sometimes an extreme.
std::int32_t pick_entry(fuzz::reader& in)
{
    static const std::int32_t extremes[] = {0, 1, -1, 65536, -65536, INT32_MAX, INT32_MIN, 32768};
    const std::uint8_t how = in.byte();
    if (how < 16)
        return extremes[how % 8];
    return static_cast<std::int32_t>(in.word()) >> 13;
}

// Results larger than this are not asked of the library: a stretching map
// of a small mask can ask for hundreds of millions of pixels, each of which
// is sampled, which takes tens of seconds under the sanitizers (and past
// 2^31 the fuzzer's allocation limit would take it for a fault).  Sizes up
// to it are still checked; larger ones are covered by the unit tests.
bool too_large(const model::placed& want)
{
    return want.ok && want.skipped && want.w * want.h > (1LL << 22);
}

void check(const pelmap_t* got, int x, int y, const model::placed& want, const char* what)
{
    if (!want.ok || want.skipped) {
        // Refused, or too large to sample here (then only its size is checked).
        fuzz::expect(!want.ok ? got == nullptr : (!got || (got->w == want.w && got->h == want.h)),
                     what);
        if (!want.ok && pelmap_last_error() != want.error)
            fuzz::fail("refusal code", pelmap_last_error(), want.error);
        return;
    }
    fuzz::expect(got != nullptr, what);
    fuzz::expect(pelmap_check(got) == 1, "tail invariant");
    if (x != want.x || y != want.y)
        fuzz::fail(what, x, want.x);
    fuzz::mask_guard w{model::to_mask(want.g)};
    fuzz::expect(model::same_words(got, w.m), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::reader in{data, size};
    const model::grid g = make_grid(in);
    fuzz::mask_guard m{model::to_mask(g)};
    const long long max_area = 1 << 16; // results past this take seconds under the sanitizers
    int x = 0, y = 0;
    switch (in.byte() % 5) {
    case 0: {
        const int turns = static_cast<int>(in.word());
        fuzz::mask_guard r{pelmap_rotate_quarter(m.m, turns)};
        fuzz::mask_guard want{model::to_mask(model::rotate_quarter(g, turns))};
        fuzz::expect(r.m && model::same_words(r.m, want.m), "quarter turn");
        break;
    }
    case 1: {
        fuzz::mask_guard r{pelmap_transpose(m.m)};
        fuzz::mask_guard want{model::to_mask(model::transpose(g))};
        fuzz::expect(r.m && model::same_words(r.m, want.m), "transpose");
        break;
    }
    case 2: {
        const int a = pick_int(in, 360000);
        const auto t = pelmap::detail::sin_cos_of(a);
        const model::placed want = model::rotate_about(g, t.c, t.s, g.w, g.h, max_area);
        fuzz::mask_guard r{pelmap_rotate(m.m, a, &x, &y)};
        check(r.m, x, y, want, "rotate");
        break;
    }
    case 3: {
        const int a = pick_int(in, 360000);
        const int px2 = pick_int(in, 400), py2 = pick_int(in, 400);
        const auto t = pelmap::detail::sin_cos_of(a);
        const model::placed want = model::rotate_about(g, t.c, t.s, px2, py2, max_area);
        fuzz::mask_guard r{pelmap_rotate_about(m.m, a, px2, py2, &x, &y)};
        check(r.m, x, y, want, "rotate about");
        break;
    }
    default: {
        std::int32_t f[6];
        for (auto& v : f)
            v = pick_entry(in);
        // The same matrix as doubles, or raw bytes as doubles (NaN, inf...).
        double d[6];
        const bool raw = in.byte() & 1;
        for (int k = 0; k < 6; ++k) {
            if (raw) {
                std::uint64_t bits = static_cast<std::uint64_t>(in.word()) << 32 | in.word();
                std::memcpy(&d[k], &bits, sizeof bits);
            } else {
                d[k] = f[k] / 65536.0;
            }
        }
        std::int32_t rounded[6];
        bool ok = true;
        for (int k = 0; k < 6; ++k)
            ok = ok && pelmap::detail::fixed16_of(d[k], rounded[k]);
        const model::placed want = model::affine_fixed(g, f, max_area);
        if (!too_large(want)) {
            fuzz::mask_guard r{pelmap_affine_fixed(m.m, f, &x, &y)};
            check(r.m, x, y, want, "affine fixed");
        }
        if (!ok) {
            fuzz::mask_guard rd{pelmap_affine(m.m, d, &x, &y)};
            fuzz::expect(rd.m == nullptr, "affine of a double it cannot take");
            break;
        }
        const model::placed want_d = model::affine_fixed(g, rounded, max_area);
        if (!too_large(want_d)) {
            fuzz::mask_guard rd{pelmap_affine(m.m, d, &x, &y)};
            check(rd.m, x, y, want_d, "affine");
        }
        break;
    }
    }
    return 0;
}
