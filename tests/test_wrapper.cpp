// The C++ wrapper: ownership, failures as exceptions, and each member giving
// exactly the C function's answer.
#include "pelmap.hpp"
#include "support.h"

#include <climits>
#include <type_traits>
#include <vector>

namespace {

static_assert(!std::is_copy_constructible_v<pelmap::mask>);
static_assert(!std::is_copy_assignable_v<pelmap::mask>);
static_assert(std::is_nothrow_move_constructible_v<pelmap::mask>);
static_assert(std::is_nothrow_move_assignable_v<pelmap::mask>);
static_assert(sizeof(pelmap::mask) == sizeof(pelmap_t*));

TEST(Wrapper, CreationFailureThrows)
{
    EXPECT_THROW(pelmap::mask(0, 1), std::bad_alloc);
    EXPECT_THROW(pelmap::mask(1, -1), std::bad_alloc);
    EXPECT_THROW(pelmap::mask(INT_MAX, INT_MAX), std::bad_alloc);
    EXPECT_THROW(pelmap::mask(static_cast<pelmap_t*>(nullptr)), std::bad_alloc);
    pelmap::mask m(3, 3);
    EXPECT_THROW(m.scale(INT_MAX, INT_MAX), std::bad_alloc);
}

TEST(Wrapper, MovesOwnership)
{
    pelmap::mask a(70, 50);
    a.setbit(12, 17);
    pelmap_t* raw = a.native();
    pelmap::mask b(std::move(a));
    EXPECT_EQ(a.native(), nullptr);
    EXPECT_EQ(b.native(), raw);
    pelmap::mask c(1, 1);
    c = std::move(b);
    EXPECT_EQ(c.native(), raw);
    EXPECT_TRUE(c.getbit(12, 17));
    pelmap_t* taken = c.release();
    EXPECT_EQ(taken, raw);
    EXPECT_EQ(c.native(), nullptr);
    pelmap::mask back(taken);
    EXPECT_EQ(back.width(), 70);
    EXPECT_EQ(back.height(), 50);
}

TEST(Wrapper, CloneCopiesEveryWord)
{
    std::mt19937_64 rng(support::seed());
    model::grid g = support::make_grid(97, 13, support::fill::random, rng);
    pelmap::mask m(model::to_mask(g));
    pelmap::mask c = m.clone();
    EXPECT_NE(c.native(), m.native());
    EXPECT_TRUE(model::same_words(c.native(), m.native()));
}

TEST(Wrapper, MembersAnswerAsTheCFunctions)
{
    std::mt19937_64 rng(support::seed());
    pelmap::mask a(model::to_mask(support::make_grid(70, 50, support::fill::random, rng)));
    pelmap::mask b(model::to_mask(support::make_grid(33, 20, support::fill::sparse, rng)));
    for (int yo = -21; yo <= 51; yo += 3)
        for (int xo = -34; xo <= 71; xo += 5) {
            EXPECT_EQ(a.overlap_area(b, xo, yo),
                      pelmap_overlap_area(a.native(), b.native(), xo, yo));
            EXPECT_EQ(a.overlap(b, xo, yo), pelmap_overlap(a.native(), b.native(), xo, yo) == 1);
            int x = 0, y = 0;
            const int found = pelmap_overlap_pos(a.native(), b.native(), xo, yo, &x, &y);
            auto p = a.overlap_pos(b, xo, yo);
            ASSERT_EQ(p.has_value(), found == 1);
            if (p) {
                EXPECT_EQ(*p, (pelmap::point{x, y}));
            }
        }

    pelmap::mask d = a.clone();
    d.draw(b, 40, 7);
    pelmap_draw(a.native(), b.native(), 40, 7);
    EXPECT_TRUE(model::same_words(d.native(), a.native()));
    d.erase(b, -3, 2);
    pelmap_erase(a.native(), b.native(), -3, 2);
    EXPECT_TRUE(model::same_words(d.native(), a.native()));
    EXPECT_TRUE(d.check());

    pelmap::mask s = a.scale(35, 100);
    pelmap_t* want = pelmap_scale(a.native(), 35, 100);
    EXPECT_TRUE(model::same_words(s.native(), want));
    pelmap_free(want);

    d.fill();
    EXPECT_EQ(d.overlap_area(d, 0, 0), 3500);
    d.clearbit(0, 0);
    EXPECT_FALSE(d.getbit(0, 0));
    d.clear();
    EXPECT_EQ(d.overlap_area(d, 0, 0), 0);
}

TEST(Wrapper, WholeMaskMembers)
{
    pelmap::mask m(70, 50);
    EXPECT_EQ(m.bounding_rect(), std::nullopt);
    m.setbit(33, 5);
    m.setbit(40, 2);
    EXPECT_EQ(m.bounding_rect(), (pelmap::rect{33, 2, 8, 4}));
    EXPECT_EQ(m.count(), 2);
    pelmap::mask f = m.flip(true, false);
    EXPECT_TRUE(f.getbit(36, 5));
    EXPECT_TRUE(f.getbit(29, 2));
    pelmap::mask both = m.overlap_mask(f, 0, 0);
    EXPECT_EQ(both.count(), 0);
    m.invert();
    EXPECT_EQ(m.count(), 3500 - 2);
    EXPECT_TRUE(m.check());

    const unsigned char rgba[8] = {0, 0, 0, 200, 0, 0, 0, 10};
    auto from = pelmap::mask::from_pixels(rgba, 2, 1, 8, 4, 3, 127);
    ASSERT_TRUE(from.has_value());
    EXPECT_TRUE(from->getbit(0, 0));
    EXPECT_FALSE(from->getbit(1, 0));
    EXPECT_EQ(pelmap::mask::from_pixels(rgba, 2, 1, 7, 4, 3, 127), std::nullopt);

    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(from->write_pbm(file));
    std::rewind(file);
    auto back = pelmap::mask::read_pbm(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(model::same_words(back->native(), from->native()));
    const char* error = nullptr;
    EXPECT_EQ(pelmap::mask::read_pbm(file, &error), std::nullopt);
    EXPECT_STREQ(error, "not a PBM file");
    std::fclose(file);
}

// ---- collision response and motion ---------------------------------------

TEST(Wrapper, ResponseMembersGiveTheCAnswers)
{
    pelmap::mask level(64, 40), body(6, 8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            if (y >= 30 || x >= 50)
                level.setbit(x, y);
    body.fill();
    pelmap_contact_t c{};
    ASSERT_EQ(pelmap_contact(level.native(), body.native(), 10, 25, &c), 1);
    const auto touch = level.contact(body, 10, 25);
    ASSERT_TRUE(touch.has_value());
    EXPECT_EQ(touch->count, c.count);
    EXPECT_EQ(touch->ny, -1.0);
    EXPECT_EQ(level.contact(body, 10, 0), std::nullopt);

    EXPECT_EQ(level.push_out(body, 10, 25, 10), (pelmap::point{0, -3}));
    EXPECT_EQ(level.push_out(body, 10, 25, 2), std::nullopt);
    EXPECT_EQ(level.push_out_along(body, 10, 25, 0, -1, 10), 3);

    const auto shot = level.cast(body, {0, 10}, {63, 10});
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->step, 45);
    EXPECT_EQ(shot->at, (pelmap::point{45, 10}));
    EXPECT_EQ(shot->free, (pelmap::point{44, 10}));
    EXPECT_EQ(level.cast(body, {55, 10}, {0, 10})->free, std::nullopt);
    EXPECT_EQ(level.cast(body, {0, 0}, {40, 0}), std::nullopt);

    pelmap::point at{0, 22};
    EXPECT_EQ(level.move(body, at, 100, 5, 0), PELMAP_TOUCH_RIGHT | PELMAP_TOUCH_BOTTOM);
    EXPECT_EQ(at, (pelmap::point{44, 22}));

    pelmap::mask map = level.placement_map(body);
    EXPECT_EQ(map.width(), 69);
    EXPECT_EQ(map.height(), 47);
    EXPECT_EQ(map.getbit(10 + 5, 25 + 7), true);
    EXPECT_EQ(map.getbit(10 + 5, 22 + 7), false);
}

// ---- worlds ------------------------------------------------------------------

// The world's members give the C functions' answers, grow their vectors past
// any count, and report removed bodies as gone.
TEST(Wrapper, WorldMembers)
{
    pelmap::mask box(10, 10);
    box.fill();
    pelmap::world w;
    std::vector<pelmap::world::body> bodies;
    for (int i = 0; i < 40; ++i)
        bodies.push_back(w.add(box, i, 0, 1, 1, static_cast<std::uint64_t>(i)));
    EXPECT_EQ(w.size(), 40);
    std::vector<pelmap::world::pair> out(3); // too small: grown and asked again
    w.pairs(out, 3);
    const long long n = pelmap_world_pairs(w.native(), 1, nullptr, 0);
    ASSERT_EQ(static_cast<long long>(out.size()), n);
    std::vector<pelmap_pair_t> c(static_cast<std::size_t>(n));
    pelmap_world_pairs(w.native(), 1, c.data(), n);
    for (std::size_t i = 0; i < c.size(); ++i)
        EXPECT_TRUE(out[i].a == c[i].a && out[i].b == c[i].b);
    EXPECT_EQ(w.pairs().size(), out.size());
    EXPECT_EQ(w.query(box, 0, 0).size(), 10u);
    EXPECT_EQ(w.at(5, 5), (std::vector<pelmap::world::body>(bodies.begin(), bodies.begin() + 6)));
    const auto hit = w.cast(box, 100, 0, 0, 0);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, bodies.back());
    EXPECT_EQ(hit->x, 48); // the last box covers columns 39 .. 48
    EXPECT_EQ(w.user(bodies[7]), 7u);
    EXPECT_TRUE(w.move(bodies[7], -500, 3));
    EXPECT_EQ(w.position(bodies[7]), (pelmap::point{-500, 3}));
    EXPECT_TRUE(w.remove(bodies[7]));
    EXPECT_FALSE(w.remove(bodies[7]));
    EXPECT_EQ(w.position(bodies[7]), std::nullopt);
    pelmap::world moved = std::move(w);
    EXPECT_EQ(moved.size(), 39);
    EXPECT_FALSE(moved.cast(box, 0, -100, 0, -50).has_value());
}

// ---- shape analysis ---------------------------------------------------------

TEST(Wrapper, Components)
{
    pelmap::mask m(40, 3);
    for (int x : {0, 1, 5, 33, 34, 35})
        m.setbit(x, 1);
    m.setbit(6, 2);
    std::vector<std::uint32_t> labels;
    std::vector<pelmap_component_t> c = m.components(8, &labels);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(m.component_count(4), 4);
    EXPECT_EQ(c[1].count, 2);
    EXPECT_EQ(labels.size(), 120u);
    EXPECT_EQ(labels[40 + 33], 3u);
    EXPECT_EQ(m.component_at(8, 34, 1).count(), 3);
    EXPECT_EQ(m.component_largest(8).count(), 3);
    EXPECT_EQ(m.components(4).size(), 4u);
    EXPECT_THROW(m.components(6), std::invalid_argument);
    EXPECT_THROW(m.component_at(0, 0, 0), std::invalid_argument);
    EXPECT_THROW(m.component_largest(-1), std::invalid_argument);
    EXPECT_THROW(m.remove_small_components(5, 2), std::invalid_argument);
    EXPECT_EQ(m.remove_small_components(8, 3), 2);
    EXPECT_EQ(m.count(), 3);
}

TEST(Wrapper, Morphology)
{
    pelmap::mask m(9, 9);
    m.setbit(4, 4);
    EXPECT_EQ(m.dilate(1, PELMAP_SQUARE).count(), 9);
    EXPECT_EQ(m.dilate(2, PELMAP_DISC).count(), 13);
    EXPECT_EQ(m.dilate(2, PELMAP_DISC).erode(2, PELMAP_DISC).count(), 1);
    EXPECT_THROW(m.dilate(-1, PELMAP_SQUARE), std::invalid_argument);
    EXPECT_THROW(m.erode(1, 7), std::invalid_argument);
}

TEST(Wrapper, Moments)
{
    pelmap::mask m(9, 9);
    EXPECT_EQ(m.moments(), std::nullopt);
    m.setbit(2, 3);
    m.setbit(4, 3);
    auto mo = m.moments();
    ASSERT_TRUE(mo.has_value());
    EXPECT_EQ(mo->count, 2);
    EXPECT_EQ(mo->cx, 3);
    EXPECT_EQ(mo->cy, 3);
    EXPECT_EQ(mo->mu20, 2);
}

TEST(Wrapper, ConvexHull)
{
    pelmap::mask m(9, 9);
    EXPECT_TRUE(m.convex_hull().empty());
    m.setbit(2, 3);
    EXPECT_EQ(m.convex_hull(), (std::vector<pelmap::point>{{2, 3}, {2, 4}, {3, 4}, {3, 3}}));
}

} // namespace
