// A world's snapshots, restores, state hash and batch moves: a restored
// world answers as the model of that time and replays to the same handles
// and hashes; a scripted game rolled back and replayed agrees frame for
// frame; every malformed snapshot is refused with the world unchanged.
#include "world_scene.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using support::mask_ptr;
using support::pair_list;
using support::pairs_of;
using support::scene;
using support::world_ptr;

std::uint64_t hash_of(const pelmap_world_t* w, int pixels = 0)
{
    std::uint64_t h = 0;
    EXPECT_EQ(pelmap_world_hash(w, pixels, &h), 1);
    return h;
}

std::vector<unsigned char> snapshot_of(const pelmap_world_t* w)
{
    const long long n = pelmap_world_snapshot(w, nullptr, 0);
    EXPECT_GT(n, 0);
    std::vector<unsigned char> out(static_cast<std::size_t>(std::max(n, 0LL)));
    EXPECT_EQ(pelmap_world_snapshot(w, out.data(), out.size()), n);
    return out;
}

class WorldSnapshot : public support::per_kernel {};
PELMAP_PER_KERNEL(WorldSnapshot);

// Random edits, a snapshot, more edits, a restore: the world answers as the
// model did at the snapshot, and the same edits again give the same handles
// and hashes as the first time.
TEST_P(WorldSnapshot, RestoredWorldsMatchTheModelAndReplayTheSame)
{
    for (int run = 0; run < 6; ++run) {
        std::mt19937_64 rng(support::seed() + 100 + static_cast<std::uint64_t>(run));
        scene s(rng);
        for (int op = 0; op < 80; ++op)
            ASSERT_NO_FATAL_FAILURE(s.step());
        const scene::saved then = s.save();
        const std::uint64_t hash_then = hash_of(s.world(), 1);
        std::vector<std::uint64_t> hashes;
        std::vector<std::vector<std::uint64_t>> handles;
        for (int op = 0; op < 120; ++op) {
            ASSERT_NO_FATAL_FAILURE(s.step());
            hashes.push_back(hash_of(s.world(), 1));
            handles.push_back(s.handles());
        }
        ASSERT_NO_FATAL_FAILURE(s.restore(then));
        EXPECT_EQ(hash_of(s.world(), 1), hash_then) << "run " << run;
        ASSERT_NO_FATAL_FAILURE(s.check()) << "run " << run;
        // The same snapshot again, from the restored state (the checks drew
        // from the generator, which comes back too).
        ASSERT_NO_FATAL_FAILURE(s.restore(then));
        for (int op = 0; op < 120; ++op) {
            ASSERT_NO_FATAL_FAILURE(s.step());
            ASSERT_EQ(s.handles(), handles[static_cast<std::size_t>(op)]);
            ASSERT_EQ(hash_of(s.world(), 1), hashes[static_cast<std::size_t>(op)])
                << "run " << run << " op " << op;
        }
        ASSERT_NO_FATAL_FAILURE(s.check()) << "run " << run;
    }
}

// ---- a scripted game ------------------------------------------------------

// Sprites over a 640 x 480 field with a terrain under them: every frame the
// script (drawn from the frame's number alone, so that a replay draws it
// again) moves every body, now and then adds or removes some and changes
// filters.  Moves go through pelmap_world_move_many on even frames and one
// call each on odd ones.
struct game {
    std::vector<mask_ptr> masks;
    world_ptr w{pelmap_world_create()};
    std::vector<pelmap_body_t> bodies; // 0 for a removed one
    std::vector<int> xy;

    game()
    {
        std::mt19937_64 r(7);
        for (int k = 0; k < 6; ++k) {
            const model::grid g =
                support::make_grid(4 + 5 * k, 3 + 4 * k, static_cast<support::fill>(k % 4), r);
            masks.push_back(support::make(g));
        }
        mask_ptr terrain(pelmap_create(640, 64));
        for (int x = 0; x < 640; ++x)
            for (int y = 40 + (x / 16) % 20; y < 64; ++y)
                pelmap_setbit(terrain.get(), x, y);
        masks.push_back(std::move(terrain));
        EXPECT_NE(pelmap_world_add(w.get(), masks.back().get(), 0, 420, 2, 1, 99), 0u);
    }

    void frame(int f)
    {
        std::mt19937_64 r(static_cast<std::uint64_t>(f) * 0x9e3779b97f4a7c15u);
        const auto below = [&](int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); };
        if (bodies.size() < 60 || below(4) == 0)
            for (int k = below(3); k >= 0; --k) {
                const int x = below(640), y = below(480);
                const pelmap_body_t b =
                    pelmap_world_add(w.get(), masks[static_cast<std::size_t>(below(6))].get(), x, y,
                                     1, 3, static_cast<std::uint64_t>(f));
                ASSERT_NE(b, 0u);
                bodies.push_back(b);
                xy.push_back(x);
                xy.push_back(y);
            }
        if (below(3) == 0) {
            const std::size_t k = static_cast<std::size_t>(below(static_cast<int>(bodies.size())));
            if (bodies[k]) {
                ASSERT_EQ(pelmap_world_remove(w.get(), bodies[k]), 1);
                bodies[k] = 0;
            }
        }
        if (below(5) == 0) {
            const std::size_t k = static_cast<std::size_t>(below(static_cast<int>(bodies.size())));
            if (bodies[k]) {
                ASSERT_EQ(
                    pelmap_world_set_filter(w.get(), bodies[k], 1u | (r() & 2), 1u | (r() & 2)), 1);
            }
        }
        std::vector<pelmap_body_t> moved;
        std::vector<int> to;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            if (!bodies[k])
                continue;
            xy[2 * k] = std::clamp(xy[2 * k] + below(9) - 4, -40, 680);
            xy[2 * k + 1] = std::clamp(xy[2 * k + 1] + below(9) - 4, -40, 520);
            moved.push_back(bodies[k]);
            to.push_back(xy[2 * k]);
            to.push_back(xy[2 * k + 1]);
        }
        if (f % 2 == 0) {
            ASSERT_EQ(pelmap_world_move_many(w.get(), moved.data(), to.data(), moved.size()), 1);
        } else {
            for (std::size_t i = 0; i < moved.size(); ++i)
                ASSERT_EQ(pelmap_world_move(w.get(), moved[i], to[2 * i], to[2 * i + 1]), 1);
        }
    }
};

struct frame_state {
    std::uint64_t hash;
    pair_list pairs;
    bool operator==(const frame_state&) const = default;
};

TEST_P(WorldSnapshot, AScriptedGameRolledBackReplaysFrameForFrame)
{
    game g;
    std::vector<frame_state> run;
    std::vector<unsigned char> at500;
    std::vector<pelmap_body_t> bodies500;
    std::vector<int> xy500;
    for (int f = 0; f < 1000; ++f) {
        if (f == 500) {
            at500 = snapshot_of(g.w.get());
            bodies500 = g.bodies;
            xy500 = g.xy;
        }
        ASSERT_NO_FATAL_FAILURE(g.frame(f));
        run.push_back({hash_of(g.w.get(), 1), pairs_of(g.w.get(), 1 + f % 3)});
    }
    // Rolled back in the same world, and in another one given the snapshot.
    game other;
    for (pelmap_world_t* w : {g.w.get(), other.w.get()}) {
        ASSERT_EQ(pelmap_world_restore(w, at500.data(), at500.size()), 1);
        game& replay = w == g.w.get() ? g : other;
        replay.bodies = bodies500;
        replay.xy = xy500;
        ASSERT_EQ(hash_of(w, 1), run[499].hash);
        for (int f = 500; f < 1000; ++f) {
            ASSERT_NO_FATAL_FAILURE(replay.frame(f));
            const frame_state now{hash_of(w, 1), pairs_of(w, 1 + f % 2)};
            ASSERT_EQ(now, run[static_cast<std::size_t>(f)]) << "frame " << f;
        }
    }
}

// ---- refusals ----------------------------------------------------------------

// A world of every kind of slot: small, empty and large bodies, removed
// ones whose slots wait on the free list.
struct small_world {
    mask_ptr sprite{pelmap_create(20, 10)}, blank{pelmap_create(8, 8)},
        terrain{pelmap_create(300, 40)};
    world_ptr w{pelmap_world_create()};
    std::vector<pelmap_body_t> bodies;
    small_world()
    {
        pelmap_fill(sprite.get());
        for (int x = 0; x < 300; ++x)
            pelmap_setbit(terrain.get(), x, 30 + x % 10);
        for (int k = 0; k < 12; ++k)
            bodies.push_back(pelmap_world_add(w.get(), k % 5 == 4 ? blank.get() : sprite.get(),
                                              13 * k, 7 * k, 1, 1, static_cast<std::uint64_t>(k)));
        bodies.push_back(pelmap_world_add(w.get(), terrain.get(), -10, 40, 1, 1, 0));
        for (int k : {3, 8, 5})
            EXPECT_EQ(pelmap_world_remove(w.get(), bodies[static_cast<std::size_t>(k)]), 1);
    }
};

std::uint64_t word(const std::vector<unsigned char>& s, std::size_t i)
{
    std::uint64_t v;
    std::memcpy(&v, s.data() + 8 * i, 8);
    return v;
}
void set_word(std::vector<unsigned char>& s, std::size_t i, std::uint64_t v)
{
    std::memcpy(s.data() + 8 * i, &v, 8);
}
// Makes the two check sums (header words 4 and 5: Fletcher's sums of the
// other words, word i in lane i % 6, the lanes weighted 1, 3, .. 11) right
// again after an edit, so that the checks behind them are reached.
void resum(std::vector<unsigned char>& s)
{
    std::uint64_t s1[6] = {}, s2[6] = {};
    for (std::size_t i = 0; i < s.size() / 8; ++i)
        if (i != 4 && i != 5) {
            s1[i % 6] += word(s, i);
            s2[i % 6] += s1[i % 6];
        }
    std::uint64_t a = 0, b = 0;
    for (std::size_t j = 0; j < 6; ++j) {
        a += s1[j] * (2 * j + 1);
        b += s2[j] * (2 * j + 1);
    }
    set_word(s, 4, a);
    set_word(s, 5, b);
}

TEST(WorldSnapshotRefusals, MalformedSnapshotsLeaveTheWorldUnchanged)
{
    small_world a;
    const std::vector<unsigned char> good = snapshot_of(a.w.get());
    ASSERT_EQ(good.size(), 48u + 48u * 13u);
    // The world to restore into differs, so that a partial restore shows.
    small_world b;
    ASSERT_EQ(pelmap_world_move(b.w.get(), b.bodies[0], 500, 500), 1);
    const std::uint64_t before = hash_of(b.w.get(), 1);
    const pair_list pairs_before = pairs_of(b.w.get(), 1);
    const auto refused = [&](const std::vector<unsigned char>& s, const char* what,
                             std::size_t size = SIZE_MAX) {
        EXPECT_EQ(pelmap_world_restore(b.w.get(), s.data(), std::min(size, s.size())),
                  PELMAP_ERROR_FORMAT)
            << what;
        EXPECT_EQ(pelmap_last_error(), PELMAP_ERROR_FORMAT);
        EXPECT_EQ(hash_of(b.w.get(), 1), before) << what;
    };
    // Cut short anywhere, or longer.
    for (std::size_t n = 0; n < good.size(); ++n)
        refused(good, "cut short", n);
    std::vector<unsigned char> longer = good;
    longer.resize(good.size() + 48);
    refused(longer, "longer");
    // Any bit changed.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (int bit : {0, 5}) {
            std::vector<unsigned char> s = good;
            s[i] ^= static_cast<unsigned char>(1u << bit);
            refused(s, "a bit changed");
        }
    // Edits behind right sums: each field out of what a world can hold.
    // Slots 3, 8 and 5 were removed in that order: the list is 5, 8, 3.
    const std::size_t slot0 = 6, free3 = 6 + 6 * 3, free8 = 6 + 6 * 8, large = 6 + 6 * 12,
                      empty4 = 6 + 6 * 4;
    struct edit {
        const char* what;
        std::size_t i;
        std::uint64_t v;
    };
    const std::uint64_t none = 0xffffffffu;
    const edit edits[] = {
        {"another format", 0, word(good, 0) + (std::uint64_t{1} << 32)},
        {"another magic", 0, word(good, 0) ^ 1},
        {"a size that is not the buffer's", 3, word(good, 3) - 48},
        {"more slots than there are", 1, word(good, 1) + 1},
        {"fewer live bodies", 2, word(good, 2) - 1},
        {"a free head past the slots", 1, (word(good, 1) & 0xffffffffu) | std::uint64_t{13} << 32},
        {"a free head on a live slot", 1, (word(good, 1) & 0xffffffffu) | std::uint64_t{0} << 32},
        {"no free head", 1, (word(good, 1) & 0xffffffffu) | none << 32},
        {"a kind past the last", slot0 + 5, word(good, slot0 + 5) + (std::uint64_t{9} << 32)},
        {"a live body without a mask", slot0, 0},
        {"a live body of generation 0", slot0 + 5,
         word(good, slot0 + 5) & ~std::uint64_t{0xffffffffu}},
        {"a free slot with a mask", free3, word(good, slot0)},
        {"a free list into itself", free3 + 4, 3},
        {"a free list past the slots", free3 + 4, 40},
        {"a free list cut short", free8 + 4, none},
        {"an empty pixel box", slot0 + 4, 0},
        {"a pixel box past the mask", slot0 + 4, word(good, slot0 + 4) + 1},
        {"a small kind on a large mask", large + 5, word(good, slot0 + 5)},
        {"a large kind on a small mask", slot0 + 5, word(good, large + 5)},
        {"an empty kind on a large mask", large + 5, word(good, empty4 + 5)},
    };
    for (const edit& e : edits) {
        std::vector<unsigned char> s = good;
        set_word(s, e.i, e.v);
        resum(s);
        refused(s, e.what);
    }
    EXPECT_EQ(pairs_of(b.w.get(), 1), pairs_before);
    // And the good one is taken.
    ASSERT_EQ(pelmap_world_restore(b.w.get(), good.data(), good.size()), 1);
    EXPECT_EQ(hash_of(b.w.get(), 1), hash_of(a.w.get(), 1));
    EXPECT_EQ(pairs_of(b.w.get(), 1), pairs_of(a.w.get(), 1));
}

TEST(WorldSnapshotRefusals, ArgumentsAndSizes)
{
    small_world a;
    const long long n = pelmap_world_snapshot(a.w.get(), nullptr, 0);
    ASSERT_EQ(n, 48 + 48 * 13);
    // Too small: the size, nothing written.
    std::vector<unsigned char> s(static_cast<std::size_t>(n), 0xab);
    EXPECT_EQ(pelmap_world_snapshot(a.w.get(), s.data(), s.size() - 1), n);
    for (unsigned char c : s)
        ASSERT_EQ(c, 0xab);
    EXPECT_EQ(pelmap_world_snapshot(nullptr, s.data(), s.size()), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_world_snapshot(a.w.get(), nullptr, 8), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_world_snapshot(a.w.get(), s.data(), s.size()), n);
    EXPECT_EQ(pelmap_world_restore(nullptr, s.data(), s.size()), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_world_restore(a.w.get(), nullptr, s.size()), PELMAP_ERROR_ARGUMENT);
    std::uint64_t h = 5;
    EXPECT_EQ(pelmap_world_hash(nullptr, 0, &h), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(pelmap_world_hash(a.w.get(), 0, nullptr), 1);
    // An empty world's snapshot empties a world; its handles start again.
    world_ptr empty(pelmap_world_create());
    const std::vector<unsigned char> e = snapshot_of(empty.get());
    EXPECT_EQ(e.size(), 48u);
    ASSERT_EQ(pelmap_world_restore(a.w.get(), e.data(), e.size()), 1);
    EXPECT_EQ(pelmap_world_count(a.w.get()), 0);
    EXPECT_EQ(pairs_of(a.w.get(), 1), pair_list{});
    EXPECT_EQ(hash_of(a.w.get()), hash_of(empty.get()));
    EXPECT_EQ(pelmap_world_add(a.w.get(), a.sprite.get(), 0, 0, 1, 1, 0),
              pelmap_world_add(empty.get(), a.sprite.get(), 0, 0, 1, 1, 0));
}

// Handles given out after a snapshot are not live after its restore, and
// the adds after it give them again, in the same order.
TEST(WorldSnapshotHandles, RestoreRewindsTheHandles)
{
    small_world a;
    const std::vector<unsigned char> s = snapshot_of(a.w.get());
    std::vector<pelmap_body_t> later;
    for (int k = 0; k < 6; ++k)
        later.push_back(pelmap_world_add(a.w.get(), a.sprite.get(), k, k, 1, 1, 0));
    ASSERT_EQ(pelmap_world_remove(a.w.get(), a.bodies[0]), 1);
    ASSERT_EQ(pelmap_world_restore(a.w.get(), s.data(), s.size()), 1);
    EXPECT_EQ(pelmap_world_count(a.w.get()), 10);
    EXPECT_EQ(pelmap_world_get(a.w.get(), a.bodies[0], nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pelmap_world_get(a.w.get(), a.bodies[3], nullptr, nullptr, nullptr),
              PELMAP_ERROR_ARGUMENT);
    for (pelmap_body_t h : later)
        EXPECT_EQ(pelmap_world_get(a.w.get(), h, nullptr, nullptr, nullptr), PELMAP_ERROR_ARGUMENT);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(pelmap_world_add(a.w.get(), a.sprite.get(), k, k, 1, 1, 0),
                  later[static_cast<std::size_t>(k)]);
}

// A large body whose blocks were read again after the snapshot (its mask
// changed, then brought back by the caller) gets the blocks of the restored
// pixels.
TEST(WorldSnapshotHandles, LargeBodiesGetTheBlocksOfTheRestoredPixels)
{
    mask_ptr terrain(pelmap_create(400, 300)), dot(pelmap_create(1, 1));
    pelmap_fill(dot.get());
    pelmap_setbit(terrain.get(), 200, 200);
    world_ptr w(pelmap_world_create());
    const pelmap_body_t t = pelmap_world_add(w.get(), terrain.get(), 0, 0, 1, 1, 0);
    const pelmap_body_t d = pelmap_world_add(w.get(), dot.get(), 200, 200, 1, 1, 0);
    const std::vector<unsigned char> s = snapshot_of(w.get());
    pelmap_clearbit(terrain.get(), 200, 200);
    ASSERT_EQ(pelmap_world_mask_changed(w.get(), t, 0, 0, INT_MAX, INT_MAX), 1);
    ASSERT_EQ(pairs_of(w.get(), 1), pair_list{});
    pelmap_setbit(terrain.get(), 200, 200); // the caller brings the pixels back
    ASSERT_EQ(pelmap_world_restore(w.get(), s.data(), s.size()), 1);
    EXPECT_EQ(pairs_of(w.get(), 1), (pair_list{{t, d}}));
}

// ---- the hash ---------------------------------------------------------------

TEST(WorldHash, EveryPartOfTheStateChangesIt)
{
    struct change {
        const char* what;
        int pixels;
        void (*apply)(small_world&);
    };
    const change changes[] = {
        {"a move in x", 0, [](small_world& a) { pelmap_world_move(a.w.get(), a.bodies[0], 1, 0); }},
        {"a move in y", 0, [](small_world& a) { pelmap_world_move(a.w.get(), a.bodies[0], 0, 1); }},
        {"a category", 0,
         [](small_world& a) { pelmap_world_set_filter(a.w.get(), a.bodies[1], 2, 1); }},
        {"a collides set", 0,
         [](small_world& a) { pelmap_world_set_filter(a.w.get(), a.bodies[1], 1, 3); }},
        {"a removal", 0, [](small_world& a) { pelmap_world_remove(a.w.get(), a.bodies[2]); }},
        {"an add", 0,
         [](small_world& a) { pelmap_world_add(a.w.get(), a.sprite.get(), 0, 0, 1, 1, 0); }},
        {"a user value", 0,
         [](small_world& a) {
             pelmap_world_remove(a.w.get(), a.bodies[12]);
             pelmap_world_add(a.w.get(), a.terrain.get(), -10, 40, 1, 1, 1);
         }},
        {"another mask of another size", 0,
         [](small_world& a) { pelmap_world_set_mask(a.w.get(), a.bodies[1], a.blank.get()); }},
        {"a pixel", 1, [](small_world& a) { pelmap_setbit(a.terrain.get(), 5, 5); }},
    };
    for (const change& c : changes) {
        small_world a, b;
        const std::uint64_t h = hash_of(b.w.get(), c.pixels);
        EXPECT_EQ(hash_of(a.w.get(), c.pixels), h) << c.what;
        c.apply(a);
        EXPECT_NE(hash_of(a.w.get(), c.pixels), h) << c.what;
    }
    // The same slots free, listed in another order.
    small_world a, b;
    for (int k : {6, 7})
        pelmap_world_remove(a.w.get(), a.bodies[static_cast<std::size_t>(k)]);
    for (int k : {7, 6})
        pelmap_world_remove(b.w.get(), b.bodies[static_cast<std::size_t>(k)]);
    EXPECT_EQ(pelmap_world_count(a.w.get()), pelmap_world_count(b.w.get()));
    EXPECT_NE(hash_of(a.w.get()), hash_of(b.w.get()));
    // Pixels enter only when asked for.
    small_world c, d;
    pelmap_setbit(c.terrain.get(), 5, 5);
    EXPECT_EQ(hash_of(c.w.get(), 0), hash_of(d.w.get(), 0));
    EXPECT_NE(hash_of(c.w.get(), 0), hash_of(c.w.get(), 1));
}

// ---- batch moves ------------------------------------------------------------

TEST_P(WorldSnapshot, MoveManyIsOneMoveEach)
{
    std::mt19937_64 rng(support::seed() + 7);
    for (int run = 0; run < 20; ++run) {
        small_world a, b;
        std::vector<pelmap_body_t> live;
        for (std::size_t k = 0; k < a.bodies.size(); ++k)
            if (pelmap_world_get(a.w.get(), a.bodies[k], nullptr, nullptr, nullptr) == 1)
                live.push_back(a.bodies[k]);
        // Handles in any order, some twice; far moves too, across cells.
        std::vector<pelmap_body_t> hs;
        std::vector<int> xy;
        for (int i = 0; i < 30; ++i) {
            hs.push_back(live[rng() % live.size()]);
            const bool far = rng() % 4 == 0;
            xy.push_back(far ? static_cast<int>(rng()) : static_cast<int>(rng() % 200) - 50);
            xy.push_back(far ? static_cast<int>(rng()) : static_cast<int>(rng() % 200) - 50);
        }
        ASSERT_EQ(pelmap_world_move_many(a.w.get(), hs.data(), xy.data(), hs.size()), 1);
        for (std::size_t i = 0; i < hs.size(); ++i)
            ASSERT_EQ(pelmap_world_move(b.w.get(), hs[i], xy[2 * i], xy[2 * i + 1]), 1);
        ASSERT_EQ(hash_of(a.w.get()), hash_of(b.w.get()));
        ASSERT_EQ(pairs_of(a.w.get(), 1), pairs_of(b.w.get(), 1));
        // A handle that is not live anywhere in the list: nothing moves.
        const std::uint64_t before = hash_of(a.w.get());
        hs[rng() % hs.size()] = a.bodies[3];
        EXPECT_EQ(pelmap_world_move_many(a.w.get(), hs.data(), xy.data(), hs.size()),
                  PELMAP_ERROR_ARGUMENT);
        EXPECT_EQ(hash_of(a.w.get()), before);
    }
    small_world a;
    EXPECT_EQ(pelmap_world_move_many(a.w.get(), nullptr, nullptr, 0), 1);
    const pelmap_body_t h = a.bodies[0];
    const int xy[2] = {1, 2};
    EXPECT_EQ(pelmap_world_move_many(a.w.get(), nullptr, xy, 1), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_world_move_many(a.w.get(), &h, nullptr, 1), PELMAP_ERROR_ARGUMENT);
    EXPECT_EQ(pelmap_world_move_many(nullptr, &h, xy, 1), PELMAP_ERROR_ARGUMENT);
}

} // namespace
