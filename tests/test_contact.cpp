// Contact against the model at every offset of the test pairs, bit for bit,
// and the normal on the shapes games have: floors, walls, slopes, mirrored
// and rotated inputs, and the cases where no direction can be told.
#include "response_cases.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

using support::mask_ptr;

// Holds no state of its own: each TEST_P on it builds its masks afresh, so the tests do not depend
// on the order they run in.
class Contact : public support::per_kernel {};
PELMAP_PER_KERNEL(Contact);

// Compares representations, not values: +0 and -0 differ here although == calls them equal, which
// is what lets the tests pin the sign of a zero normal.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The ASSERT macros return from this function only, so a caller's loop goes on to its next offset
// after a failure. The name and offset in each message tell the failures apart.
void expect_contact(const model::grid& a, const model::grid& b, const pelmap_t* ma,
                    const pelmap_t* mb, int xo, int yo, const std::string& name)
{
    model::contact_result want;
    const bool hit = model::contact(a, b, xo, yo, want);
    // No overlap can have a count of -1, so finding it still there after a miss shows that the
    // count was not written.
    pelmap_contact_t c{-1, 1.5, 1.5, 1.5, 1.5};
    ASSERT_EQ(pelmap_contact(ma, mb, xo, yo, &c), hit ? 1 : 0) << name << " at " << xo << "," << yo;
    if (!hit) {
        ASSERT_EQ(c.count, -1) << "written without an overlap";
        return;
    }
    ASSERT_EQ(c.count, want.count) << name << " at " << xo << "," << yo;
    ASSERT_TRUE(same_bits(c.x, want.x) && same_bits(c.y, want.y))
        << name << " at " << xo << "," << yo << ": " << c.x << "," << c.y;
    ASSERT_TRUE(same_bits(c.nx, want.nx) && same_bits(c.ny, want.ny))
        << name << " at " << xo << "," << yo << ": " << c.nx << "," << c.ny;
}

TEST_P(Contact, EqualsTheModelAtEveryOffset)
{
    // Overlap needs xo from 1 - b.w to a.w - 1, and likewise for yo, so the loops also take in two
    // missing offsets beyond each edge.
    for (const auto& p : support::response_pairs())
        for (int yo = -p.b.h - 1; yo <= p.a.h + 1; ++yo)
            for (int xo = -p.b.w - 1; xo <= p.a.w + 1; ++xo)
                expect_contact(p.a, p.b, p.ma.get(), p.mb.get(), xo, yo, p.name);
}

TEST_P(Contact, ExtremeOffsetsMiss)
{
    mask_ptr a(pelmap_create(40, 30)), b(pelmap_create(33, 7));
    pelmap_fill(a.get());
    pelmap_fill(b.get());
    // Each value misses when used as yo: -33 is above b's last touching row, and 30 is the first
    // row below a. The 30 does overlap in x, so in the first call only yo makes it miss; the
    // second call swaps the two.
    const int v[] = {INT_MIN, INT_MIN + 1, -33, 40, 30, INT_MAX};
    for (int xo : v)
        for (int yo : {INT_MIN, -7, 30, INT_MAX}) {
            pelmap_contact_t c{-1, 0, 0, 0, 0};
            EXPECT_EQ(pelmap_contact(a.get(), b.get(), xo, yo, &c), 0);
            EXPECT_EQ(c.count, -1);
            EXPECT_EQ(pelmap_contact(a.get(), b.get(), yo, xo, &c), 0);
            EXPECT_EQ(c.count, -1);
        }
}

TEST_P(Contact, NullContactOnlyTellsWhetherTheyTouch)
{
    mask_ptr a(pelmap_create(40, 30)), b(pelmap_create(33, 7));
    pelmap_fill(a.get());
    pelmap_fill(b.get());
    // At (5, 5) b covers columns 5 to 37 and rows 5 to 11, all within a; at xo = 40 it starts one
    // column past a's right edge.
    EXPECT_EQ(pelmap_contact(a.get(), b.get(), 5, 5, nullptr), 1);
    EXPECT_EQ(pelmap_contact(a.get(), b.get(), 40, 5, nullptr), 0);
}

TEST(ContactRefusals, NullMasks)
{
    const mask_ptr m(pelmap_create(5, 5));
    pelmap_fill(m.get());
    pelmap_contact_t c{-1, 0, 0, 0, 0};
    // Captures c by reference, so it sees the value after the refused call. The last case passes
    // no contact and has nothing to look at.
    auto untouched = [&] { return c.count == -1; };
    const int arg = PELMAP_ERROR_ARGUMENT;
    support::expect_refusals({
        {"NULL a", [&] { return pelmap_contact(nullptr, m.get(), 0, 0, &c); }, arg, arg, untouched},
        {"NULL b", [&] { return pelmap_contact(m.get(), nullptr, 0, 0, &c); }, arg, arg, untouched},
        {"NULL both", [&] { return pelmap_contact(nullptr, nullptr, 0, 0, nullptr); }, arg, arg,
         nullptr},
    });
}

// Takes a plain function pointer, so a lambda passed here must capture nothing.
model::grid shape(int w, int h, bool (*inside)(int, int))
{
    model::grid g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.set(x, y, inside(x, y));
    return g;
}

pelmap_contact_t contact_of(const model::grid& a, const model::grid& b, int xo, int yo)
{
    mask_ptr ma = support::make(a), mb = support::make(b);
    pelmap_contact_t c{0, 0, 0, 0, 0};
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Callers must pass
    // offsets that overlap.
    EXPECT_EQ(pelmap_contact(ma.get(), mb.get(), xo, yo, &c), 1);
    return c;
}

TEST_P(Contact, FloorsWallsAndSlopes)
{
    const model::grid sprite = support::disc(21);
    const model::grid floor = shape(200, 100, [](int, int y) { return y >= 60; });
    const model::grid wall = shape(100, 200, [](int x, int) { return x < 40; });
    const model::grid slope = shape(200, 200, [](int x, int y) { return x + y >= 200; });
    // The depth is how many rows or columns of the sprite lie in a: at 1 its offset above the
    // floor is 40, so rows 40 to 60 are covered and only row 60 is solid. The normal points out of
    // a, towards b.
    for (int depth : {1, 2, 5, 11}) {
        // Exactly (+0, -1) and (1, +0).
        pelmap_contact_t c = contact_of(floor, sprite, 70, 60 - 21 + depth);
        EXPECT_TRUE(same_bits(c.nx, 0.0));
        EXPECT_EQ(c.ny, -1.0);
        c = contact_of(wall, sprite, 40 - depth, 90);
        EXPECT_EQ(c.nx, 1.0);
        EXPECT_TRUE(same_bits(c.ny, 0.0));
        // Into the slope along its normal (11 is wholly inside).
        if (depth > 5)
            continue;
        c = contact_of(slope, sprite, 90 + depth, 90 + depth);
        // The normal out of the slope points up and left, so both components are negated to
        // measure 45 degrees instead of -135.
        const double degrees = std::atan2(-c.ny, -c.nx) * 180.0 / 3.14159265358979323846;
        EXPECT_NEAR(degrees, 45.0, 3.0);
        // Slope, disc and offset are unchanged by swapping x and y, so the components must be
        // equal exactly, not just nearly.
        EXPECT_EQ(c.nx, c.ny);
    }
    // Wholly inside: no direction.
    pelmap_contact_t c = contact_of(floor, sprite, 70, 70);
    // With no direction the normal is zero in both components, but the contact still counts as a
    // hit, and its count is the whole disc.
    EXPECT_EQ(c.nx, 0.0);
    EXPECT_EQ(c.ny, 0.0);
    EXPECT_EQ(c.count, 349);
}

model::grid mirrored(const model::grid& g)
{
    model::grid m(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            m.set(g.w - 1 - x, y, g.get(x, y));
    return m;
}
// Turned a quarter clockwise: (x, y) goes to (h - 1 - y, x).
model::grid rotated(const model::grid& g)
{
    // Width and height change places, so a 70 x 45 grid becomes 45 x 70.
    model::grid m(g.h, g.w);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            m.set(g.h - 1 - y, x, g.get(x, y));
    return m;
}

TEST_P(Contact, MirroredAndRotatedInputsGiveExactNormals)
{
    std::mt19937_64 rng(support::seed());
    for (int round = 0; round < 20; ++round) {
        const model::grid a = support::make_grid(70, 45, support::fill::random, rng);
        const model::grid b = support::disc(9 + round);
        for (int i = 0; i < 20; ++i) {
            // The cast comes before the subtraction, which keeps the arithmetic signed; offsets
            // left of or above a would otherwise wrap.
            const int xo = static_cast<int>(rng() % 80) - b.w,
                      yo = static_cast<int>(rng() % 50) - b.h;
            model::contact_result m;
            // The model filters out the misses first, since contact_of reports a failure for them.
            if (!model::contact(a, b, xo, yo, m))
                continue;
            const pelmap_contact_t c = contact_of(a, b, xo, yo);
            // The turned or mirrored vector, except that a zero component
            // is +0 whatever turned it: the gradient has no sign of zero.
            const auto turned = [](double v) { return v == 0 ? 0.0 : v; };
            // Mirrored left to right: b's offset mirrors to a.w - b.w - xo.
            const pelmap_contact_t cm = contact_of(mirrored(a), mirrored(b), a.w - b.w - xo, yo);
            // With a.w = 70, b.w = 9 and xo = 5, b's columns 5 to 13 land on 56 to 64, and 70 - 9
            // - 5 is 56.
            EXPECT_EQ(cm.count, c.count);
            EXPECT_TRUE(same_bits(cm.nx, turned(-c.nx)));
            EXPECT_TRUE(same_bits(cm.ny, c.ny));
            // Rotated: b's (0, 0) goes to (a.h - 1 - (yo + b.h - 1), xo).
            const pelmap_contact_t cr = contact_of(rotated(a), rotated(b), a.h - yo - b.h, xo);
            EXPECT_EQ(cr.count, c.count);
            // A clockwise quarter turn takes (nx, ny) to (-ny, nx): the floor's (0, -1) becomes
            // (1, 0).
            EXPECT_TRUE(same_bits(cr.nx, turned(-c.ny)));
            EXPECT_TRUE(same_bits(cr.ny, c.nx));
        }
    }
}

TEST_P(Contact, CountsPastInt)
{
    // 65536 x 32769 pixels, all set, on itself: 2^31 + 2^16 in common.
    mask_ptr m(pelmap_create(1 << 16, (1 << 15) + 1));
    if (!m)
        GTEST_SKIP() << "no memory for a 256 MiB mask";
    // The width is a multiple of 32, so no word has tail bits that must stay clear and whole words
    // can be filled.
    std::memset(m->bits, 0xff, pelmap::detail::word_count(m.get()) * sizeof(std::uint32_t));
    pelmap_contact_t c{0, 0, 0, 0, 0};
    ASSERT_EQ(pelmap_contact(m.get(), m.get(), 0, 0, &c), 1);
    // 2147549184, just above the largest 32-bit int, 2147483647.
    EXPECT_EQ(c.count, (1LL << 31) + (1LL << 16));
    // The means of columns 0 to 65535 and of rows 0 to 32768.
    EXPECT_EQ(c.x, 32767.5);
    EXPECT_EQ(c.y, 16384.0);
    EXPECT_EQ(c.nx, 0.0);
    EXPECT_EQ(c.ny, 0.0);
}

} // namespace
