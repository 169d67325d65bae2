// Fuzz target: a pool of masks (large ones included) and a sequence of world
// operations read from the input (add, move, change of mask, pixel edits
// reported by rectangle, filters, removal), with every query compared with
// the model's plain answer along the way: all pairs (with one and with
// several threads), a mask query, a point query, a cast and a sweep; at each
// check the world's snapshot restored elsewhere and in place, and at the end
// a rollback to a snapshot taken on the way, checked against the model then.
#include "../tests/model.h"
#include "fuzz_support.h"
#include "pelmap.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The model's record of one body in the world. The mask is an index into the pool, not a pointer,
// because it has to find both the model's grid and the library's mask.
struct body {
    pelmap_body_t handle;
    std::size_t mask;
    long long x, y;
    std::uint32_t category, collides;
};

// Holds the library's world and the model of it side by side. Each operation changes both, and the
// checks then ask both the same question. It owns the world and the masks, hence no copying.
struct state {
    explicit state(fuzz::reader r) : in(r) {}
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    fuzz::reader in;
    // grids[i] and masks[i] hold the same pixels at all times between operations. Whatever changes
    // one must change the other, as make_mask, edit and roll_back do.
    std::vector<model::grid> grids;
    std::vector<pelmap_t*> masks;
    pelmap_world_t* w = pelmap_world_create();
    std::vector<body> live;
    // Handles of removed bodies, kept to test that an add never returns one again. roll_back
    // leaves this list alone, which works because no body is added after it.
    std::vector<pelmap_body_t> dead;

    ~state()
    {
        // The world goes first, so no mask is released while bodies in the world still refer to
        // it.
        pelmap_world_free(w);
        for (pelmap_t* m : masks)
            pelmap_free(m);
    }

    // Mostly even numbers from -100 to 378, close enough for bodies to meet; 16 of the 256 byte
    // values give a place within 199 of an end of int. The result fits int, so the casts at the
    // library calls lose nothing.
    long long coordinate()
    {
        const std::uint8_t b = in.byte();
        if (b >= 0xf8)
            return INT_MAX - static_cast<long long>(in.byte() % 200);
        if (b >= 0xf0)
            return INT_MIN + static_cast<long long>(in.byte() % 200);
        return static_cast<long long>(b) * 2 - 100;
    }
    // Only three bits, so that categories and filters often match and often do not.
    std::uint32_t bits() { return in.byte() & 7u; }

    void make_mask()
    {
        // One byte describes the mask: the top two bits its size class, the next four the density,
        // the low two the kind of filling.
        const std::uint8_t shape = in.byte();
        // Large masks are wide or tall, not both, to keep the model quick.
        const int w = shape & 0x80 ? 257 + in.byte() % 64 : 1 + in.byte() % 100;
        const int h = (shape & 0xc0) == 0x40 ? 257 + in.byte() % 40 : in.byte() % 101;
        model::grid g(w, h);
        std::uint32_t s = in.word() | 1;
        // Density is 1 to 16 sixteenths, used for kinds 2 and 3. A shape of 0x0e gives kind 2 and
        // density 4, so about a quarter of the pixels are set.
        const unsigned kind = shape & 3u, density = 1 + (shape >> 2 & 15u);
        for (auto& p : g.px) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            p = kind == 0 ? 0 : kind == 1 ? 1 : (s % 16 < density);
        }
        grids.push_back(g);
        masks.push_back(model::to_mask(g));
    }

    // The result points into grids, so it is good only until grids is next changed. Each check
    // builds a new one.
    std::vector<model::world_body> bodies() const
    {
        std::vector<model::world_body> r;
        for (const body& b : live)
            r.push_back({b.handle, &grids[b.mask], b.x, b.y, b.category, b.collides});
        return r;
    }

    void check_pairs(int threads) { check_pairs_of(w, threads); }

    void check_pairs_of(const pelmap_world_t* on, int threads)
    {
        const auto want = model::world_pairs(bodies());
        // Without a buffer the call only counts. The count is compared first because the second
        // call is given room for exactly that many.
        const long long n = pelmap_world_pairs(on, threads, nullptr, 0);
        if (n != static_cast<long long>(want.size()))
            fuzz::fail("pair count", n, static_cast<long long>(want.size()));
        // One entry more than the capacity passed on, filled with a marker, so a write past the
        // end is seen and data() is not null even when no pairs are expected.
        std::vector<pelmap_pair_t> got(want.size() + 1, pelmap_pair_t{7, 7});
        fuzz::expect(pelmap_world_pairs(on, threads, got.data(), want.size()) == n,
                     "pair count again");
        for (std::size_t i = 0; i < want.size(); ++i)
            fuzz::expect(got[i].a == want[i].first && got[i].b == want[i].second, "pair");
        fuzz::expect(got[want.size()].a == 7, "pair written past the capacity");
    }

    void check_bodies(const std::vector<std::uint64_t>& want, long long n,
                      const std::vector<pelmap_body_t>& got, const char* what)
    {
        // The count has to be settled before the loop: fail() does not return, so the entries read
        // below are ones the library reported.
        if (n != static_cast<long long>(want.size()))
            fuzz::fail(what, n, static_cast<long long>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i)
            fuzz::expect(got[i] == want[i], what);
    }

    void check_queries()
    {
        const auto all = bodies();
        const std::size_t qm = in.byte() % masks.size();
        const long long x = coordinate(), y = coordinate();
        // Either the three small bits alone or every bit set, which lets any non-zero category
        // through.
        const std::uint32_t filter = bits() | (in.bit() ? 0xffffffffu : 0u);
        // A body can be found at most once, so one entry per live body is enough and no answer is
        // cut short.
        std::vector<pelmap_body_t> got(live.size() + 1);
        const std::size_t cap = got.size();
        const long long nq = pelmap_world_query(w, masks[qm], static_cast<int>(x),
                                                static_cast<int>(y), filter, got.data(), cap);
        check_bodies(model::world_query(all, grids[qm], x, y, filter), nq, got, "mask query");
        // The sum is made in long long and then held to int: from INT_MAX - 10 a step of 63 stops
        // at INT_MAX instead of wrapping in the cast below.
        const long long px = std::clamp(x + in.byte() % 64, static_cast<long long>(INT_MIN),
                                        static_cast<long long>(INT_MAX));
        const long long py = std::clamp(y + in.byte() % 64, static_cast<long long>(INT_MIN),
                                        static_cast<long long>(INT_MAX));
        const long long np =
            pelmap_world_at(w, static_cast<int>(px), static_cast<int>(py), filter, got.data(), cap);
        check_bodies(model::world_at(all, px, py, filter), np, got, "point query");
        // A cast of up to 127 steps each way.
        const long long x1 =
            std::clamp(x + static_cast<std::int8_t>(in.byte()), static_cast<long long>(INT_MIN),
                       static_cast<long long>(INT_MAX));
        const long long y1 =
            std::clamp(y + static_cast<std::int8_t>(in.byte()), static_cast<long long>(INT_MIN),
                       static_cast<long long>(INT_MAX));
        model::world_hit want{};
        const bool hit = model::world_cast(all, grids[qm], x, y, x1, y1, filter, want);
        pelmap_hit_t h{};
        const int r = pelmap_world_cast(w, masks[qm], static_cast<int>(x), static_cast<int>(y),
                                        static_cast<int>(x1), static_cast<int>(y1), filter, &h);
        // The result must be exactly 0 or 1; an error code counts as a mismatch too.
        if (r != (hit ? 1 : 0))
            fuzz::fail("cast hit", r, hit);
        if (hit) {
            fuzz::expect(h.body == want.body, "cast body");
            if (h.step != want.step)
                fuzz::fail("cast step", h.step, want.step);
            fuzz::expect(h.x == want.x && h.y == want.y, "cast point");
            fuzz::expect(h.has_free == (want.step > 0), "cast free point");
        }
        // The same path swept through its corners.
        const bool swept = model::world_sweep(all, grids[qm], x, y, x1, y1, filter, want);
        pelmap_hit_t sh{};
        const int rs = pelmap_world_sweep(w, masks[qm], static_cast<int>(x), static_cast<int>(y),
                                          static_cast<int>(x1), static_cast<int>(y1), filter, &sh);
        if (rs != (swept ? 1 : 0))
            fuzz::fail("sweep hit", rs, swept);
        if (swept) {
            fuzz::expect(sh.body == want.body, "sweep body");
            if (sh.step != want.step)
                fuzz::fail("sweep step", sh.step, want.step);
            fuzz::expect(sh.x == want.x && sh.y == want.y, "sweep point");
            // The last free position has to be the one a step before the hit. For a hit at step 0
            // there is none, and the value computed here is not used.
            const auto before = model::sweep_position(x, y, x1, y1, want.step - 1);
            fuzz::expect(
                sh.has_free == (want.step > 0) &&
                    (want.step == 0 || (sh.free_x == before.first && sh.free_y == before.second)),
                "sweep free point");
        }
    }

    // ---- snapshots: a world made again from one answers as the model does

    std::vector<unsigned char> snapshot() const
    {
        // The first call gives the size and the second fills a buffer of exactly that size, so the
        // world must not change between them. The check on n also keeps a negative result out of
        // the cast to size_t.
        const long long n = pelmap_world_snapshot(w, nullptr, 0);
        fuzz::expect(n >= 48, "snapshot size");
        std::vector<unsigned char> out(static_cast<std::size_t>(n));
        fuzz::expect(pelmap_world_snapshot(w, out.data(), out.size()) == n, "snapshot");
        return out;
    }
    std::uint64_t hash_of(const pelmap_world_t* on) const
    {
        std::uint64_t h = 0;
        fuzz::expect(pelmap_world_hash(on, 1, &h) == 1, "hash");
        return h;
    }

    // The world restored into another world and into itself: the same
    // pairs as the model, the same hash, nothing of the state changed.
    void check_restores()
    {
        // Snapshot and hash are both taken before any restore, so they describe the state that
        // each restore has to reproduce.
        const std::vector<unsigned char> now = snapshot();
        const std::uint64_t h = hash_of(w);
        pelmap_world_t* other = pelmap_world_create();
        if (!other)
            return;
        fuzz::expect(pelmap_world_restore(other, now.data(), now.size()) == 1, "restore elsewhere");
        fuzz::expect(hash_of(other) == h, "hash restored elsewhere");
        check_pairs_of(other, 1);
        pelmap_world_free(other);
        // Later steps go on with this world and the handles in live, so a handle that did not
        // survive the restore would fail there.
        fuzz::expect(pelmap_world_restore(w, now.data(), now.size()) == 1, "restore in place");
        fuzz::expect(hash_of(w) == h, "hash restored in place");
    }

    // What a rollback needs: the snapshot, the model's bodies and handles,
    // and the pool's pixels, which the caller brings back.
    struct saved_state {
        std::vector<unsigned char> bytes;
        std::vector<body> live;
        std::vector<model::grid> grids;
        // The raw words of each mask, besides the model's grids, so that roll_back can copy them
        // straight into the existing masks.
        std::vector<std::vector<std::uint32_t>> pixels;
        std::uint64_t hash;
    };
    saved_state save() const
    {
        saved_state t{snapshot(), live, grids, {}, hash_of(w)};
        // A row takes (w + 31) / 32 words: 257 pixels need 9, so 40 such rows are 360 words. A
        // mask without rows adds an empty entry, which keeps the indexes in step with masks.
        for (const pelmap_t* m : masks)
            t.pixels.emplace_back(m->bits, m->bits + static_cast<std::size_t>((m->w + 31) / 32) *
                                                         static_cast<std::size_t>(m->h));
        return t;
    }
    void roll_back(const saved_state& t)
    {
        // The pixels are written into the masks' own storage, since the bodies were added with
        // these pointers. This comes before the restore, so the world is restored over the pixels
        // it had when saved.
        for (std::size_t i = 0; i < masks.size(); ++i)
            std::copy(t.pixels[i].begin(), t.pixels[i].end(), masks[i]->bits);
        grids = t.grids;
        live = t.live;
        fuzz::expect(pelmap_world_restore(w, t.bytes.data(), t.bytes.size()) == 1, "roll back");
        fuzz::expect(hash_of(w) == t.hash, "hash rolled back");
    }

    // Sets or clears one rectangle in a pool mask and its grid, then reports it for each body that
    // uses the mask.
    void edit(std::size_t m)
    {
        model::grid& g = grids[m];
        // Without rows there is no pixel to pick, and the remainder by g.h would divide by zero.
        // The width is at least 1.
        if (g.h == 0)
            return;
        const int x = static_cast<int>(in.word() % static_cast<unsigned>(g.w));
        const int y = static_cast<int>(in.word() % static_cast<unsigned>(g.h));
        // The rectangle stays inside the mask: with a width of 100 and x at 90, rw is 1 to 10.
        const int rw = 1 + static_cast<int>(in.byte() % static_cast<unsigned>(g.w - x));
        const int rh = 1 + static_cast<int>(in.byte() % static_cast<unsigned>(g.h - y));
        const bool set = in.bit();
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i) {
                g.set(i, j, set);
                set ? pelmap_setbit(masks[m], i, j) : pelmap_clearbit(masks[m], i, j);
            }
        // Several bodies can share a mask, and the report is made per body, so telling only the
        // one that was picked would leave the others out.
        for (const body& b : live)
            if (b.mask == m)
                fuzz::expect(pelmap_world_mask_changed(w, b.handle, x, y, rw, rh) == 1,
                             "mask changed");
    }

    // Runs one operation chosen by the low three bits of a byte. With no live body it adds one
    // whatever the byte says, because the other operations need a body to pick.
    void step()
    {
        const std::uint8_t op = in.byte();
        if (live.empty() || op % 8 == 0) {
            // A braced list is evaluated from left to right, so the input is read in a fixed order
            // and the same input repeats the same run. The handle is 0 until the add returns one.
            body b{0, in.byte() % masks.size(), coordinate(), coordinate(), bits(), bits()};
            b.handle = pelmap_world_add(w, masks[b.mask], static_cast<int>(b.x),
                                        static_cast<int>(b.y), b.category, b.collides, 0);
            fuzz::expect(b.handle != 0, "add");
            for (pelmap_body_t d : dead)
                fuzz::expect(d != b.handle, "a removed handle came back");
            live.push_back(b);
            return;
        }
        // A reference, so the changes below update the model's record itself; the library is then
        // given the values from it.
        body& b = live[in.byte() % live.size()];
        switch (op % 8) {
        case 1:
            b.x = coordinate();
            b.y = coordinate();
            fuzz::expect(
                pelmap_world_move(w, b.handle, static_cast<int>(b.x), static_cast<int>(b.y)) == 1,
                "move");
            break;
        case 2: { // the same move through the batch call
            b.x = coordinate();
            b.y = coordinate();
            const int xy[2] = {static_cast<int>(b.x), static_cast<int>(b.y)};
            fuzz::expect(pelmap_world_move_many(w, &b.handle, xy, 1) == 1, "move many");
            break;
        }
        case 3:
            b.mask = in.byte() % masks.size();
            fuzz::expect(pelmap_world_set_mask(w, b.handle, masks[b.mask]) == 1, "set mask");
            break;
        case 4:
            edit(b.mask);
            break;
        case 5:
            b.category = bits();
            b.collides = bits();
            fuzz::expect(pelmap_world_set_filter(w, b.handle, b.category, b.collides) == 1,
                         "set filter");
            break;
        case 6: {
            // Copied out because b is overwritten further down, while the handle is still needed
            // to test that it is now refused.
            const pelmap_body_t h = b.handle;
            fuzz::expect(pelmap_world_remove(w, h) == 1, "remove");
            fuzz::expect(pelmap_world_remove(w, h) == PELMAP_ERROR_ARGUMENT &&
                             pelmap_world_move(w, h, 0, 0) == PELMAP_ERROR_ARGUMENT,
                         "removed handle");
            dead.push_back(h);
            // The last record fills the gap, so removal does not keep the order of live. If b is
            // itself the last, it is assigned to itself and then dropped.
            b = live.back();
            live.pop_back();
            break;
        }
        default:
            // The top bit picks one or two threads: 0x07 checks with one, 0x87 with two.
            check_pairs(1 + (op >> 7));
            check_queries();
            check_restores();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    state s(fuzz::reader{data, size});
    if (!s.w)
        return 0;
    const int pool = 1 + s.in.byte() % 5;
    for (int i = 0; i < pool; ++i)
        s.make_mask();
    std::unique_ptr<state::saved_state> halfway;
    // Stops when the input is spent, since zeros alone would only add more bodies, and at 200
    // operations to bound the time.
    for (int op = 0; op < 200 && s.in.n; ++op) {
        // Saved before operation 60 runs, so it holds the result of the first 60. A shorter input
        // leaves halfway null and skips the rollback.
        if (op == 60)
            halfway = std::make_unique<state::saved_state>(s.save());
        s.step();
    }
    // The final state is checked even if no operation asked for a check, with one thread and with
    // three against the same model answer.
    s.check_pairs(1);
    s.check_pairs(3);
    if (!s.live.empty())
        s.check_queries();
    // Back to op 60: the world answers as the model did then.
    if (halfway) {
        // Model and world go back together, so the checks after it compare the restored world with
        // the saved bodies and pixels, not with the final ones.
        s.roll_back(*halfway);
        s.check_pairs(1);
        if (!s.live.empty())
            s.check_queries();
    }
    return 0;
}
