// A world and the plain model side by side, for the world's tests: a pool
// of masks, bodies made from them, random edits of both, and every query
// compared.
#ifndef PELMAP_TESTS_WORLD_SCENE_H
#define PELMAP_TESTS_WORLD_SCENE_H

#include "response_cases.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace support {

using pair_list = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// unique_ptr calls a deleter only for a non-null pointer, so a world that could not be created
// never reaches pelmap_world_free.
struct world_deleter {
    void operator()(pelmap_world_t* w) const { pelmap_world_free(w); }
};
using world_ptr = std::unique_ptr<pelmap_world_t, world_deleter>;

// Asks twice: a null array of length 0 gives the count, then an array of exactly that length is
// filled, and both answers must agree. The pairs stay in the order the library wrote them, so a
// comparison with the model checks the order too.
inline pair_list pairs_of(const pelmap_world_t* w, int threads)
{
    const long long n = pelmap_world_pairs(w, threads, nullptr, 0);
    EXPECT_GE(n, 0);
    // A negative error code fails the EXPECT above but does not stop the function. Without the
    // clamp to 0 it would turn into an enormous vector size.
    std::vector<pelmap_pair_t> out(static_cast<std::size_t>(std::max(n, 0LL)));
    EXPECT_EQ(pelmap_world_pairs(w, threads, out.data(), out.size()), n);
    pair_list r;
    for (const pelmap_pair_t& p : out)
        r.emplace_back(p.a, p.b);
    return r;
}

// The same count-then-fill protocol for any query that takes an array and its length. `ask` runs
// twice, so it must give the same answer both times and must not draw from the generator.
template <class F> std::vector<std::uint64_t> bodies_of(F&& ask)
{
    const long long n = ask(nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<pelmap_body_t> out(static_cast<std::size_t>(std::max(n, 0LL)));
    EXPECT_EQ(ask(out.data(), out.size()), n);
    return {out.begin(), out.end()};
}

// A world and the model side by side: a pool of masks, some shared by
// several bodies, and the bodies made from them.
class scene {
public:
    // The generator is held by reference, so it must outlive the scene, and every draw made here
    // advances the caller's sequence.
    explicit scene(std::mt19937_64& rng) : rng_(rng), w_(pelmap_world_create())
    {
        // Widths across the stripe boundaries, heights 0 and 1, and large
        // masks that get block occupancy.
        const int sizes[][2] = {{1, 1},     {31, 5},   {32, 32}, {33, 17}, {63, 2},
                                {64, 64},   {65, 40},  {97, 30}, {20, 0},  {40, 1},
                                {300, 280}, {700, 90}, {9, 257}, {129, 3}};
        for (auto [w, h] : sizes) {
            const fill f = static_cast<fill>(rng_() % 4);
            // Grid and mask go in at the same index and start with the same pixels. Everything
            // later relies on one index naming both.
            grids_.push_back(make_grid(w, h, f, rng_));
            masks_.push_back(make(grids_.back()));
        }
    }

    pelmap_world_t* world() const { return w_.get(); }
    std::size_t size() const { return live_.size(); }

    // About one draw in twelve lies within 400 of INT_MAX and one in twelve within 400 of INT_MIN;
    // the rest fall in -150 to 549, close enough together for bodies to meet. The result is long
    // long so that callers can add offsets before clamping to int.
    long long position()
    {
        switch (rng_() % 12) {
        case 0:
            return INT_MAX - static_cast<long long>(rng_() % 400);
        case 1:
            return INT_MIN + static_cast<long long>(rng_() % 400);
        default:
            return -150 + static_cast<long long>(rng_() % 700);
        }
    }
    // Values 0 to 3, with bit 0 forced on two times out of three. Most filters therefore share a
    // bit, while 0 and 2 still turn up about once in twelve each.
    std::uint32_t bits() { return static_cast<std::uint32_t>(rng_() % 4) | (rng_() % 3 ? 1u : 0u); }

    void add()
    {
        // Braces evaluate their initializers from left to right, so the draws happen in a fixed
        // order and a seed gives the same body each time.
        body b{0,          static_cast<std::size_t>(rng_() % masks_.size()),
               position(), position(),
               bits(),     bits()};
        // Both coordinates take the x of a random live body, so crowded bodies collect on the
        // diagonal, often at the very same spot. With no live body the spot is (0, 0), which also
        // avoids a modulo by zero.
        if (rng_() % 4 == 0) // crowd them, duplicates included
            b.y = b.x = live_.empty() ? 0 : live_[rng_() % live_.size()].x;
        b.handle = pelmap_world_add(w_.get(), masks_[b.mask].get(), static_cast<int>(b.x),
                                    static_cast<int>(b.y), b.category, b.collides, live_.size());
        ASSERT_NE(b.handle, 0u);
        for (std::uint64_t h : dead_)
            ASSERT_NE(h, b.handle) << "a removed handle came back";
        live_.push_back(b);
    }

    // One random edit, made to world and model alike. An empty scene always adds. Otherwise a
    // fifth of the steps add and a fifth of the remaining four fifths remove, 20% against 16%, so
    // the scene grows by about 4 bodies in 100 steps.
    void step()
    {
        if (live_.empty() || rng_() % 5 == 0)
            return add();
        body& b = live_[rng_() % live_.size()];
        switch (rng_() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: // small moves mostly, sometimes far
            if (rng_() % 4) {
                // An offset of -20 to 20, added in 64 bits and then clamped: from INT_MAX - 5, a
                // move of +20 ends at INT_MAX instead of overflowing, and the cast to int below
                // loses nothing.
                b.x = std::clamp<long long>(b.x + static_cast<long long>(rng_() % 41) - 20, INT_MIN,
                                            INT_MAX);
                b.y = std::clamp<long long>(b.y + static_cast<long long>(rng_() % 41) - 20, INT_MIN,
                                            INT_MAX);
            } else {
                b.x = position();
                b.y = position();
            }
            ASSERT_EQ(
                pelmap_world_move(w_.get(), b.handle, static_cast<int>(b.x), static_cast<int>(b.y)),
                1);
            break;
        case 4:
            b.mask = rng_() % masks_.size();
            ASSERT_EQ(pelmap_world_set_mask(w_.get(), b.handle, masks_[b.mask].get()), 1);
            break;
        case 5:
            b.category = bits();
            b.collides = bits();
            ASSERT_EQ(pelmap_world_set_filter(w_.get(), b.handle, b.category, b.collides), 1);
            break;
        case 6:
        case 7:
            // The edit goes to the pool mask, so every other body sharing it changes as well, not
            // just the one drawn.
            change(b.mask);
            break;
        default: {
            // Copied first, because `b` is a reference into live_ and is overwritten below. A
            // second removal of the same handle has to be refused.
            const std::uint64_t h = b.handle;
            ASSERT_EQ(pelmap_world_remove(w_.get(), h), 1);
            ASSERT_EQ(pelmap_world_remove(w_.get(), h), PELMAP_ERROR_ARGUMENT);
            dead_.push_back(h);
            // The last body fills the gap, so after a removal live_ is no longer in the order of
            // adding.
            b = live_.back();
            live_.pop_back();
        }
        }
    }

    // Draws or erases a rectangle of pixels in a pool mask and tells the
    // world for every body that uses it.
    void change(std::size_t m)
    {
        model::grid& g = grids_[m];
        // A mask of height 0 has no pixel to change, and the modulo by g.h below would divide by
        // zero.
        if (g.h == 0)
            return;
        const int x = static_cast<int>(rng_() % g.w), y = static_cast<int>(rng_() % g.h);
        // Keeps the rectangle inside the mask and at least one pixel wide: with width 65 and x =
        // 60, rw is 1 to 5, so x + rw never exceeds 65.
        const int rw = 1 + static_cast<int>(rng_() % (g.w - x)),
                  rh = 1 + static_cast<int>(rng_() % (g.h - y));
        const bool set = rng_() & 1, dense = rng_() & 1;
        // Either every pixel of the rectangle is written or about one in three. Grid and mask get
        // the same write, which keeps them equal.
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i)
                if (dense || rng_() % 3 == 0) {
                    g.set(i, j, set);
                    set ? pelmap_setbit(masks_[m].get(), i, j)
                        : pelmap_clearbit(masks_[m].get(), i, j);
                }
        // Each body using the mask is reported separately, after the pixels are final. The whole
        // rectangle is passed even when only some of its pixels were written.
        for (const body& b : live_) {
            if (b.mask == m) {
                ASSERT_EQ(pelmap_world_mask_changed(w_.get(), b.handle, x, y, rw, rh), 1);
            }
        }
    }

    // The entries point into grids_, so the list must be built again after add_mask or restore,
    // which can move the grids or replace their contents. Positions and filters are copies and go
    // stale with the next edit.
    std::vector<model::world_body> model_bodies() const
    {
        std::vector<model::world_body> r;
        for (const body& b : live_)
            r.push_back({b.handle, &grids_[b.mask], b.x, b.y, b.category, b.collides});
        return r;
    }

    // Every query against the model.
    void check()
    {
        const auto bodies = model_bodies();
        ASSERT_EQ(pelmap_world_count(w_.get()), static_cast<long long>(live_.size()));
        const pair_list want = model::world_pairs(bodies);
        ASSERT_EQ(pairs_of(w_.get(), 1), want);
        // The answer, order included, must not depend on the number of threads.
        ASSERT_EQ(pairs_of(w_.get(), 3), want);
        if (want.size() > 1) { // a short list: the first pairs in order
            // Between 1 and one less than the full count: with 5 pairs, 1 to 4. The size check
            // above keeps the modulo from being zero. The call must still return the full count
            // while writing only the first pairs.
            std::vector<pelmap_pair_t> some(1 + rng_() % (want.size() - 1));
            ASSERT_EQ(pelmap_world_pairs(w_.get(), 1 + static_cast<int>(rng_() % 3), some.data(),
                                         some.size()),
                      static_cast<long long>(want.size()));
            for (std::size_t i = 0; i < some.size(); ++i)
                ASSERT_EQ(std::make_pair(some[i].a, some[i].b), want[i])
                    << i << " of " << some.size();
        }

        const std::size_t qm = rng_() % masks_.size();
        const model::grid& q = grids_[qm];
        const pelmap_t* qmask = masks_[qm].get();
        // Half the time every bit is set, so that the filter lets through more than the two low
        // bits would.
        const std::uint32_t filter = bits() | (rng_() % 2 ? 0xffffffffu : 0u);
        long long x = position(), y = position();
        if (!live_.empty() && rng_() % 2) { // near a body, so that something is hit
            const body& b = live_[rng_() % live_.size()];
            x = std::clamp<long long>(b.x + static_cast<long long>(rng_() % 60) - 30, INT_MIN,
                                      INT_MAX);
            y = std::clamp<long long>(b.y + static_cast<long long>(rng_() % 60) - 30, INT_MIN,
                                      INT_MAX);
        }
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        ASSERT_EQ(bodies_of([&](pelmap_body_t* o, std::size_t c) {
                      return pelmap_world_query(w_.get(), qmask, xi, yi, filter, o, c);
                  }),
                  model::world_query(bodies, q, x, y, filter));
        // Eight single points, each 0 to 79 to the right of and below the query position.
        for (int i = 0; i < 8; ++i) {
            const long long px =
                std::clamp<long long>(x + static_cast<long long>(rng_() % 80), INT_MIN, INT_MAX);
            const long long py =
                std::clamp<long long>(y + static_cast<long long>(rng_() % 80), INT_MIN, INT_MAX);
            ASSERT_EQ(bodies_of([&](pelmap_body_t* o, std::size_t c) {
                          return pelmap_world_at(w_.get(), static_cast<int>(px),
                                                 static_cast<int>(py), filter, o, c);
                      }),
                      model::world_at(bodies, px, py, filter))
                << px << "," << py;
        }
        // A short cast in any direction from there.
        const long long x1 =
            std::clamp<long long>(x + static_cast<long long>(rng_() % 301) - 150, INT_MIN, INT_MAX);
        // Up to 150 in either direction on each axis, clamped to int. Cast and sweep then run over
        // the same path with the same mask and filter.
        const long long y1 =
            std::clamp<long long>(y + static_cast<long long>(rng_() % 301) - 150, INT_MIN, INT_MAX);
        expect_cast(bodies, qm, xi, yi, static_cast<int>(x1), static_cast<int>(y1), filter);
        expect_sweep(bodies, qm, xi, yi, static_cast<int>(x1), static_cast<int>(y1), filter);
    }

    // Compares the world's first hit with the model's: body, step and position, then the last free
    // position, which is the one at the step before. A hit at step 0 has no step before it, so
    // has_free must be 0 and free_x and free_y are not looked at.
    void expect_sweep(const std::vector<model::world_body>& bodies, std::size_t qm, int x0, int y0,
                      int x1, int y1, std::uint32_t filter)
    {
        model::world_hit want{};
        const bool hit = model::world_sweep(bodies, grids_[qm], x0, y0, x1, y1, filter, want);
        pelmap_hit_t got{};
        const int r = pelmap_world_sweep(w_.get(), masks_[qm].get(), x0, y0, x1, y1, filter, &got);
        // Leaves the function on a mismatch, so the fields below are compared only when both sides
        // report a hit.
        ASSERT_EQ(r, hit ? 1 : 0) << "sweep (" << x0 << "," << y0 << ") to (" << x1 << "," << y1
                                  << ")";
        if (!hit)
            return;
        EXPECT_EQ(got.body, want.body);
        EXPECT_EQ(got.step, want.step);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.has_free, want.step > 0);
        if (want.step > 0) {
            const auto before = model::sweep_position(x0, y0, x1, y1, want.step - 1);
            EXPECT_EQ(got.free_x, before.first);
            EXPECT_EQ(got.free_y, before.second);
        }
    }

    // As expect_sweep, but the free position is worked out per axis. k_from and k_to go to the
    // model alone; the world's cast is called without them.
    void expect_cast(const std::vector<model::world_body>& bodies, std::size_t qm, int x0, int y0,
                     int x1, int y1, std::uint32_t filter, long long k_from = 0,
                     long long k_to = -1)
    {
        model::world_hit want{};
        const bool hit =
            model::world_cast(bodies, grids_[qm], x0, y0, x1, y1, filter, want, k_from, k_to);
        pelmap_hit_t got{};
        const int r = pelmap_world_cast(w_.get(), masks_[qm].get(), x0, y0, x1, y1, filter, &got);
        ASSERT_EQ(r, hit ? 1 : 0) << "cast (" << x0 << "," << y0 << ") to (" << x1 << "," << y1
                                  << ")";
        if (!hit)
            return;
        EXPECT_EQ(got.body, want.body);
        EXPECT_EQ(got.step, want.step);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.has_free, want.step > 0);
        if (want.step > 0) {
            // Taken in 64 bits, since the distance from INT_MIN to INT_MAX does not fit an int.
            // From (0, 0) to (10, -4), dx is 10, dy is -4 and n is 10, the longer axis; a hit at
            // step 3 expects the free position of step 2.
            const long long dx = static_cast<long long>(x1) - x0,
                            dy = static_cast<long long>(y1) - y0;
            const long long n = std::max(std::abs(dx), std::abs(dy));
            EXPECT_EQ(got.free_x, model::cast_coordinate(x0, dx, n, want.step - 1));
            EXPECT_EQ(got.free_y, model::cast_coordinate(y0, dy, n, want.step - 1));
        }
    }

    // Adds a body at a chosen place without drawing from the generator. `m` is an index into the
    // pool, such as add_mask returns.
    pelmap_body_t add_at(std::size_t m, int x, int y, std::uint32_t category = 1,
                         std::uint32_t collides = 1)
    {
        body b{0, m, x, y, category, collides};
        b.handle = pelmap_world_add(w_.get(), masks_[m].get(), x, y, category, collides, 0);
        live_.push_back(b);
        return b.handle;
    }
    // Extends both pool vectors together and returns the shared index; the constructor makes 14
    // masks, so the first one added gets 14.
    std::size_t add_mask(const model::grid& g)
    {
        grids_.push_back(g);
        masks_.push_back(make(g));
        return masks_.size() - 1;
    }

    // The world's snapshot and what the model knows then: the bodies, the
    // handles removed, the pixels of the pool (which the caller of a restore
    // brings back itself) and the generator.
    struct saved {
        std::vector<unsigned char> bytes;
        std::vector<model::grid> grids;
        std::vector<std::vector<std::uint32_t>> pixels;
        // Entry i of live, masks, xs, ys, categories and collides together describes one body, in
        // the order of live_.
        std::vector<std::uint64_t> live, dead;
        std::vector<std::size_t> masks;
        std::vector<long long> xs, ys;
        std::vector<std::uint32_t> categories, collides;
        std::mt19937_64 rng;
    };
    saved save() const
    {
        saved s;
        const long long n = pelmap_world_snapshot(w_.get(), nullptr, 0);
        EXPECT_GT(n, 0);
        s.bytes.resize(static_cast<std::size_t>(std::max(n, 0LL)));
        EXPECT_EQ(pelmap_world_snapshot(w_.get(), s.bytes.data(), s.bytes.size()), n);
        s.grids = grids_;
        for (const mask_ptr& m : masks_) {
            // Rows are whole 32-bit words: a 33 x 17 mask has 2 words a row, 34 in all, and one of
            // height 0 has none.
            const std::size_t words =
                static_cast<std::size_t>((m->w + 31) / 32) * static_cast<std::size_t>(m->h);
            s.pixels.emplace_back(m->bits, m->bits + words);
        }
        for (const body& b : live_) {
            s.live.push_back(b.handle);
            s.masks.push_back(b.mask);
            s.xs.push_back(b.x);
            s.ys.push_back(b.y);
            s.categories.push_back(b.category);
            s.collides.push_back(b.collides);
        }
        s.dead = dead_;
        // Copies the generator's state, not the reference, so later draws do not disturb the saved
        // one.
        s.rng = rng_;
        return s;
    }
    // Brings the pool's pixels, the model and the generator back and
    // restores the world from the snapshot.
    void restore(const saved& s)
    {
        grids_ = s.grids;
        for (std::size_t i = 0; i < masks_.size(); ++i)
            std::copy(s.pixels[i].begin(), s.pixels[i].end(), masks_[i]->bits);
        live_.clear();
        for (std::size_t i = 0; i < s.live.size(); ++i)
            live_.push_back(
                {s.live[i], s.masks[i], s.xs[i], s.ys[i], s.categories[i], s.collides[i]});
        dead_ = s.dead;
        // Writes through the reference into the caller's own generator, so the steps that follow
        // draw the same numbers as they did after the save.
        rng_ = s.rng;
        ASSERT_EQ(pelmap_world_restore(w_.get(), s.bytes.data(), s.bytes.size()), 1);
    }
    // In the order of live_, which removals shuffle; sort before comparing with an ordered list.
    std::vector<std::uint64_t> handles() const
    {
        std::vector<std::uint64_t> r;
        for (const body& b : live_)
            r.push_back(b.handle);
        return r;
    }

private:
    struct body {
        std::uint64_t handle;
        // Index into both grids_ and masks_; several bodies may hold the same one.
        std::size_t mask;
        // Always within the range of int, but kept wider so that offsets can be added before
        // clamping.
        long long x, y;
        std::uint32_t category, collides;
    };
    std::mt19937_64& rng_;
    world_ptr w_;
    std::vector<model::grid> grids_;
    std::vector<mask_ptr> masks_;
    std::vector<body> live_;
    // Every handle removed so far, which add() checks new ones against. restore() puts back the
    // list of the save, since handles removed later are live again or not yet given out.
    std::vector<std::uint64_t> dead_;
};

} // namespace support

#endif
