// A world's bodies: random sequences of adds, moves, mask changes and
// removals, after which every query must equal the plain model's answer
// (every pair, every body, every step of a cast); handles, and the calls a
// world refuses.
#include "world_scene.h"

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using support::mask_ptr;
using support::scene;
using support::world_ptr;

class World : public support::per_kernel {};
PELMAP_PER_KERNEL(World);

TEST_P(World, RandomSequencesMatchTheModel)
{
    for (int run = 0; run < 6; ++run) {
        // Run n starts from seed() + n, so the six runs take different sequences, and the run
        // number in a failure message tells which one to repeat.
        std::mt19937_64 rng(support::seed() + static_cast<std::uint64_t>(run));
        scene s(rng);
        for (int op = 0; op < 240; ++op) {
            // A fatal assertion inside a helper leaves only the helper. The macro ends the test
            // too, so no further step is made on a world that has already failed.
            ASSERT_NO_FATAL_FAILURE(s.step());
            // Checks follow operations 11, 23 and so on up to 239, which is 20 a run, so the last
            // operation is checked too.
            if (op % 12 == 11) {
                ASSERT_NO_FATAL_FAILURE(s.check()) << "run " << run << " op " << op;
            }
        }
    }
}

TEST(WorldHandles, RemovedHandlesStayInvalid)
{
    mask_ptr m(pelmap_create(8, 8));
    pelmap_fill(m.get());
    world_ptr w(pelmap_world_create());
    // The handles given out so far. The world holds at most one body at a time, and a new handle
    // must still differ from each earlier one; otherwise a stale handle would reach a body added
    // later.
    std::vector<pelmap_body_t> seen;
    pelmap_body_t h = pelmap_world_add(w.get(), m.get(), 0, 0, 1, 1, 7);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(h, 0u);
        for (pelmap_body_t s : seen)
            ASSERT_NE(s, h);
        seen.push_back(h);
        ASSERT_EQ(pelmap_world_remove(w.get(), h), 1);
        ASSERT_EQ(pelmap_world_count(w.get()), 0);
        // Every call on the removed handle is refused and changes nothing.
        int x = 5, y = 6;
        std::uint64_t u = 9;
        const int arg = PELMAP_ERROR_ARGUMENT;
        EXPECT_EQ(pelmap_world_remove(w.get(), h), arg);
        EXPECT_EQ(pelmap_world_move(w.get(), h, 1, 1), arg);
        EXPECT_EQ(pelmap_world_set_mask(w.get(), h, m.get()), arg);
        EXPECT_EQ(pelmap_world_mask_changed(w.get(), h, 0, 0, INT_MAX, INT_MAX), arg);
        EXPECT_EQ(pelmap_world_set_filter(w.get(), h, 1, 1), arg);
        EXPECT_EQ(pelmap_world_get(w.get(), h, &x, &y, &u), arg);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(u, 9u);
        // The body added in the last turn, i = 99, is not removed, which is why the checks after
        // the loop expect (99, -99) and the user value 99.
        h = pelmap_world_add(w.get(), m.get(), i, -i, 1, 1, static_cast<std::uint64_t>(i));
    }
    EXPECT_EQ(pelmap_world_count(w.get()), 1);
    int x = 0, y = 0;
    std::uint64_t u = 0;
    ASSERT_EQ(pelmap_world_get(w.get(), h, &x, &y, &u), 1);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, -99);
    EXPECT_EQ(u, 99u);
    // 0 is what a refused add returns. The next two differ from the live handle by one, counted in
    // the lower or in the upper 32 bits, and ~h flips each bit. None of them may reach the body.
    for (pelmap_body_t bad : {pelmap_body_t{0}, h + 1, h + (pelmap_body_t{1} << 32), ~h})
        EXPECT_EQ(pelmap_world_move(w.get(), bad, 0, 0), PELMAP_ERROR_ARGUMENT) << bad;
}

// A NULL world or mask is refused by every call, which writes nothing and
// changes nothing.
TEST(WorldRefusals, NullWorldsAndMasks)
{
    mask_ptr m(pelmap_create(8, 8));
    pelmap_fill(m.get());
    world_ptr w(pelmap_world_create());
    pelmap_world_t* const none = nullptr;
    const pelmap_body_t h = pelmap_world_add(w.get(), m.get(), 3, 4, 1, 1, 7);
    ASSERT_NE(h, 0u);
    // The outputs are filled with known values beforehand, so that a refused call which writes to
    // them is noticed.
    const pelmap_body_t mark = 0x5a5a5a5a5a5a5a5aull;
    int x = 5, y = 6;
    std::uint64_t u = 9;
    pelmap_pair_t pair{mark, mark};
    pelmap_body_t out = mark;
    const pelmap_hit_t hit_mark{7, 7, 7, 7, 7, 7, 7};
    pelmap_hit_t hit = hit_mark;
    // The world as it was: one body, at (3, 4), with its mask and filter.
    auto as_it_was = [&] {
        // The position is read into fresh variables because x and y hold marks of their own. The
        // closing query lays the mask over 0 to 7 in both directions while the body starts at (3,
        // 4), so they share pixels, and the count stays 1 as long as the body's mask and filter
        // are unchanged.
        int bx = 0, by = 0;
        return x == 5 && y == 6 && u == 9 && pair.a == mark && out == mark &&
               support::same_hit(hit, hit_mark) && pelmap_world_count(w.get()) == 1 &&
               pelmap_world_get(w.get(), h, &bx, &by, nullptr) == 1 && bx == 3 && by == 4 &&
               pelmap_world_query(w.get(), m.get(), 0, 0, 1, nullptr, 0) == 1;
    };
    const int arg = PELMAP_ERROR_ARGUMENT;
    // Each entry has the call, the value it must return and the error it must leave. The two adds
    // return 0, since their result is a handle; the other calls return the error code itself.
    support::expect_refusals({
        {"add to NULL", [&] { return pelmap_world_add(none, m.get(), 0, 0, 1, 1, 0); }, 0, arg,
         as_it_was},
        {"add a NULL mask", [&] { return pelmap_world_add(w.get(), nullptr, 0, 0, 1, 1, 0); }, 0,
         arg, as_it_was},
        {"remove", [&] { return pelmap_world_remove(none, h); }, arg, arg, as_it_was},
        {"move", [&] { return pelmap_world_move(none, h, 0, 0); }, arg, arg, as_it_was},
        {"set_mask", [&] { return pelmap_world_set_mask(none, h, m.get()); }, arg, arg, as_it_was},
        {"set_mask to NULL", [&] { return pelmap_world_set_mask(w.get(), h, nullptr); }, arg, arg,
         as_it_was},
        {"mask_changed", [&] { return pelmap_world_mask_changed(none, h, 0, 0, 1, 1); }, arg, arg,
         as_it_was},
        {"set_filter", [&] { return pelmap_world_set_filter(none, h, 0, 0); }, arg, arg, as_it_was},
        {"get", [&] { return pelmap_world_get(none, h, &x, &y, &u); }, arg, arg, as_it_was},
        {"count", [&] { return pelmap_world_count(none); }, arg, arg, as_it_was},
        {"pairs", [&] { return pelmap_world_pairs(none, 1, &pair, 1); }, arg, arg, as_it_was},
        {"query of NULL", [&] { return pelmap_world_query(none, m.get(), 0, 0, 1, &out, 1); }, arg,
         arg, as_it_was},
        {"query with a NULL mask",
         [&] { return pelmap_world_query(w.get(), nullptr, 0, 0, 1, &out, 1); }, arg, arg,
         as_it_was},
        {"at", [&] { return pelmap_world_at(none, 3, 4, 1, &out, 1); }, arg, arg, as_it_was},
        {"cast in NULL", [&] { return pelmap_world_cast(none, m.get(), 0, 0, 9, 9, 1, &hit); }, arg,
         arg, as_it_was},
        {"cast of a NULL mask",
         [&] { return pelmap_world_cast(w.get(), nullptr, 0, 0, 9, 9, 1, &hit); }, arg, arg,
         as_it_was},
    });
}

} // namespace
