// A world's grids: a terrain's grid of occupied blocks, kept up to date by
// the edits reported for a rectangle.
#include "world_scene.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

using support::bodies_of;
using support::make;
using support::mask_ptr;
using support::pair_list;
using support::pairs_of;
using support::world_ptr;

// A terrain larger than the grid's limit: sprites over its empty parts are
// not reported, and edits reported for a rectangle take effect there.
TEST(WorldTerrain, EditsReportedByRectangle)
{
    model::grid tg(2000, 600);
    for (int y = 400; y < 600; ++y)
        for (int x = 0; x < 2000; ++x)
            tg.set(x, y, true);
    mask_ptr terrain = make(tg);
    mask_ptr sprite(pelmap_create(20, 20));
    pelmap_fill(sprite.get());
    world_ptr w(pelmap_world_create());
    const pelmap_body_t t = pelmap_world_add(w.get(), terrain.get(), -1000, 0, 1, 1, 0);
    const pelmap_body_t above = pelmap_world_add(w.get(), sprite.get(), 0, 100, 1, 1, 0);
    const pelmap_body_t on = pelmap_world_add(w.get(), sprite.get(), 300, 390, 1, 1, 0);
    EXPECT_EQ(pairs_of(w.get(), 1), (pair_list{{t, on}}));
    // Dig a hole under `on` and report it.
    for (int y = 380; y < 460; ++y)
        for (int x = 1280; x < 1340; ++x)
            pelmap_clearbit(terrain.get(), x, y);
    ASSERT_EQ(pelmap_world_mask_changed(w.get(), t, 1280, 380, 60, 80), 1);
    EXPECT_EQ(pairs_of(w.get(), 1), pair_list{});
    // Build a pillar under `above`; reported, it is found at once.
    for (int y = 110; y < 400; ++y)
        for (int x = 995; x < 1005; ++x)
            pelmap_setbit(terrain.get(), x, y);
    ASSERT_EQ(pelmap_world_mask_changed(w.get(), t, 995, 110, 10, 290), 1);
    EXPECT_EQ(pairs_of(w.get(), 4), (pair_list{{t, above}}));
    std::vector<pelmap_body_t> hit = bodies_of(
        [&](pelmap_body_t* o, std::size_t c) { return pelmap_world_at(w.get(), 0, 200, 1, o, c); });
    EXPECT_EQ(hit, std::vector<std::uint64_t>{t});
    pelmap_hit_t h{};
    ASSERT_EQ(pelmap_world_cast(w.get(), sprite.get(), 0, -500, 0, 1000, 1, &h), 1);
    EXPECT_EQ(h.body, above); // the sprite in the way, before the pillar
}

} // namespace
