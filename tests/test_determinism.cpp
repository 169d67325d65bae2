// The same bits on every platform: each deterministic result of the library
// (transforms, moments, contacts, components, morphology and the hull,
// outlines, simplified outlines, convex pieces, a world's pairs over a
// scripted run of frames and the hash of its state), computed over fixed
// inputs and reduced to a 64-bit hash that must equal the one pinned in
// pinned_hashes.txt.  It runs natively on every processor path, under
// emulation for the cross-compiled targets, and web/test/determinism.test.mjs
// computes the same hashes through the WebAssembly package, so a difference
// anywhere fails.
//
// The inputs come from a 32-bit xorshift generator and integer arithmetic
// only (no std:: distributions, whose draws differ between C++ libraries).
// Every value enters the hash as 8 little-endian bytes of FNV-1a 64: an
// integer as its 64-bit two's complement, a double as its IEEE bits.  The
// JavaScript test feeds the same values in the same order; a change here is
// a change there.
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::mask_ptr;
using support::polygons_ptr;

// ---- the generator and the hash -------------------------------------------

struct xorshift32 {
    std::uint32_t s;
    std::uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct fnv1a64 {
    std::uint64_t h = 0xcbf29ce484222325u;
    void bits(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 0x100000001b3u;
        }
    }
    void integer(long long v) { bits(static_cast<std::uint64_t>(v)); }
    void real(double d)
    {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        bits(u);
    }
    // Size, then the words in the documented stripe layout.
    void mask(const pelmap_t* m)
    {
        ASSERT_NE(m, nullptr);
        integer(m->w);
        integer(m->h);
        const long long words = (m->w + PELMAP_STRIPE_BITS - 1) / PELMAP_STRIPE_BITS * 1ll * m->h;
        for (long long i = 0; i < words; ++i)
            integer(m->bits[i]);
    }
    // A result placed at an offset: the offset, then the mask.
    void placed(const pelmap_t* m, int x, int y)
    {
        integer(x);
        integer(y);
        mask(m);
    }
    // Rings with their kind and parent, or (pieces) without.
    void rings(const pelmap_polygons_t* p, bool with_kinds)
    {
        ASSERT_NE(p, nullptr);
        integer(p->ring_count);
        for (int i = 0; i < p->ring_count; ++i) {
            if (with_kinds) {
                integer(p->ring_kind[i]);
                integer(p->ring_parent[i]);
            }
            integer(p->ring_start[i + 1] - p->ring_start[i]);
            for (int k = p->ring_start[i]; k < p->ring_start[i + 1]; ++k) {
                integer(p->xy[2 * k]);
                integer(p->xy[2 * k + 1]);
            }
        }
    }
};

// ---- the inputs ------------------------------------------------------------

// A few discs, one disc cleared, and one pixel in 40 flipped: shapes with
// holes, corners and stray pixels.
mask_ptr blobs(int w, int h, xorshift32& r)
{
    mask_ptr m(pelmap_create(w, h));
    const int reach = std::max(2, std::min(w, h) / 3);
    const int discs = 2 + r.below(4);
    for (int d = 0; d <= discs; ++d) {
        const int cx = r.below(w), cy = r.below(h), rad = 1 + r.below(reach);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad) {
                    if (d < discs)
                        pelmap_setbit(m.get(), x, y);
                    else
                        pelmap_clearbit(m.get(), x, y);
                }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (r.below(40) == 0) {
                if (pelmap_getbit(m.get(), x, y))
                    pelmap_clearbit(m.get(), x, y);
                else
                    pelmap_setbit(m.get(), x, y);
            }
    return m;
}

// Each pixel set with probability 1 / every.
mask_ptr noise(int w, int h, int every, xorshift32& r)
{
    mask_ptr m(pelmap_create(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (r.below(every) == 0)
                pelmap_setbit(m.get(), x, y);
    return m;
}

// Widths on both sides of the stripe boundaries.
struct size {
    int w, h;
};
const size sizes[] = {{31, 17}, {33, 29}, {64, 40}, {70, 50}, {97, 33}, {1, 9}, {130, 7}};

std::vector<mask_ptr> shapes()
{
    xorshift32 r{0x2545f491u};
    std::vector<mask_ptr> out;
    for (const size& s : sizes)
        out.push_back(blobs(s.w, s.h, r));
    return out;
}

// ---- the results, a hash per family -----------------------------------------

void transforms(fnv1a64& d)
{
    xorshift32 r{0x6b43a9b5u};
    const int angles[] = {1000,   12345,  30000,  45000,  90000, 135000,
                          180000, 200000, 270000, 347655, 359999};
    const std::int32_t fixed[][6] = {
        {65536, 0, 5 * 65536 + 12345, 0, 65536, -3 * 65536},
        {98304, 0, 0, 0, 45000, 0},
        {46341, -46341, 0, 46341, 46341, 0},
        {65536, 30000, 0, -20000, 65536, 7000},
        {-65536, 0, 0, 0, 65536, 0},
        {0, 65536, 0, -65536, 0, 0},
    };
    const double reals[][6] = {{0.8, -0.6, 1.25, 0.6, 0.8, -3.5},
                               {1.0 / 3.0, 0.25, 0, -0.125, 2.5, 0.75}};
    for (const mask_ptr& m : shapes()) {
        const int w = m->w, h = m->h;
        for (int t = 1; t <= 3; ++t)
            d.mask(mask_ptr(pelmap_rotate_quarter(m.get(), t)).get());
        d.mask(mask_ptr(pelmap_transpose(m.get())).get());
        d.mask(mask_ptr(pelmap_flip(m.get(), 1, 0)).get());
        d.mask(mask_ptr(pelmap_flip(m.get(), 0, 1)).get());
        d.mask(mask_ptr(pelmap_scale(m.get(), w * 3 / 2 + 1, h * 2 / 3 + 1)).get());
        int x = 0, y = 0;
        for (int a : angles) {
            mask_ptr t(pelmap_rotate(m.get(), a, &x, &y));
            d.placed(t.get(), x, y);
        }
        for (int k = 0; k < 4; ++k) {
            const int a = r.below(360000);
            const int px2 = r.below(4 * w + 1) - w, py2 = r.below(4 * h + 1) - h;
            mask_ptr t(pelmap_rotate_about(m.get(), a, px2, py2, &x, &y));
            d.placed(t.get(), x, y);
        }
        for (const auto& f : fixed) {
            mask_ptr t(pelmap_affine_fixed(m.get(), f, &x, &y));
            d.placed(t.get(), x, y);
        }
        for (const auto& f : reals) {
            mask_ptr t(pelmap_affine(m.get(), f, &x, &y));
            d.placed(t.get(), x, y);
        }
    }
}

void moments(fnv1a64& d)
{
    xorshift32 r{0x1b873593u};
    std::vector<mask_ptr> masks = shapes();
    masks.push_back(noise(300, 200, 2, r));
    masks.push_back(noise(65, 65, 7, r));
    // Nearly round: a 4 x 4 square with two pixels cleared.
    mask_ptr round(pelmap_create(4, 4));
    pelmap_fill(round.get());
    pelmap_clearbit(round.get(), 2, 1);
    pelmap_clearbit(round.get(), 2, 2);
    masks.push_back(std::move(round));
    for (const mask_ptr& m : masks) {
        pelmap_moments_t o{};
        ASSERT_EQ(pelmap_moments(m.get(), &o), 1);
        d.integer(o.count);
        for (double v : {o.cx, o.cy, o.mu20, o.mu02, o.mu11, o.angle, o.eccentricity})
            d.real(v);
    }
}

void contacts(fnv1a64& d)
{
    std::vector<mask_ptr> masks = shapes();
    // A floor and a square, and both turned: the normals of flat contacts.
    mask_ptr floor(pelmap_create(40, 10));
    for (int y = 6; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            pelmap_setbit(floor.get(), x, y);
    mask_ptr square(pelmap_create(5, 5));
    pelmap_fill(square.get());
    for (int t = 0; t < 4; ++t)
        masks.push_back(mask_ptr(pelmap_rotate_quarter(floor.get(), t)));
    masks.push_back(std::move(square));
    const int pairs[][2] = {{0, 1},  {2, 3},  {3, 0},  {4, 2},  {6, 1},
                            {7, 11}, {8, 11}, {9, 11}, {10, 11}};
    for (const auto& p : pairs) {
        const pelmap_t* a = masks[static_cast<std::size_t>(p[0])].get();
        const pelmap_t* b = masks[static_cast<std::size_t>(p[1])].get();
        for (int yo = 1 - b->h; yo < a->h; yo += 2)
            for (int xo = 1 - b->w; xo < a->w; xo += 3) {
                pelmap_contact_t c{};
                const int found = pelmap_contact(a, b, xo, yo, &c);
                d.integer(found);
                if (found == 1) {
                    d.integer(c.count);
                    for (double v : {c.x, c.y, c.nx, c.ny})
                        d.real(v);
                }
            }
    }
}

void components(fnv1a64& d)
{
    xorshift32 r{0x85ebca6bu};
    std::vector<mask_ptr> masks = shapes();
    masks.push_back(noise(64, 40, 2, r));
    for (const mask_ptr& m : masks)
        for (int connectivity : {4, 8}) {
            const std::size_t pixels =
                static_cast<std::size_t>(m->w) * static_cast<std::size_t>(m->h);
            std::vector<std::uint32_t> labels(pixels);
            std::vector<pelmap_component_t> stats(pixels);
            const long long n = pelmap_components(m.get(), connectivity, stats.data(), stats.size(),
                                                  labels.data(), labels.size());
            ASSERT_GE(n, 0);
            d.integer(n);
            for (long long i = 0; i < n; ++i) {
                const pelmap_component_t& s = stats[static_cast<std::size_t>(i)];
                for (long long v : {s.count, 0ll + s.x, 0ll + s.y, 0ll + s.w, 0ll + s.h})
                    d.integer(v);
                d.real(s.cx);
                d.real(s.cy);
            }
            for (std::uint32_t l : labels)
                d.integer(l);
        }
}

void morphology_and_hull(fnv1a64& d)
{
    for (const mask_ptr& m : shapes()) {
        for (int radius : {1, 2, 5})
            for (int element : {PELMAP_ELEMENT_SQUARE, PELMAP_ELEMENT_DISC}) {
                d.mask(mask_ptr(pelmap_dilate(m.get(), radius, element)).get());
                d.mask(mask_ptr(pelmap_erode(m.get(), radius, element)).get());
            }
        int* xy = nullptr;
        const long long n = pelmap_convex_hull_alloc(m.get(), &xy);
        ASSERT_GE(n, 0);
        d.integer(n);
        for (long long i = 0; i < 2 * n; ++i)
            d.integer(xy[i]);
        pelmap_array_free(xy);
    }
}

void outlines(fnv1a64& d)
{
    for (const mask_ptr& m : shapes())
        for (int connectivity : {4, 8})
            d.rings(polygons_ptr(pelmap_outline(m.get(), connectivity)).get(), true);
}

// Outlines simplified, and their convex pieces.
const double epsilons[] = {0, 0.5, 1.5, 3};
const long long min_areas[] = {0, 6};

void simplified(fnv1a64& d)
{
    for (const mask_ptr& m : shapes())
        for (int connectivity : {4, 8}) {
            polygons_ptr o(pelmap_outline(m.get(), connectivity));
            for (double e : epsilons)
                for (long long a : min_areas)
                    d.rings(polygons_ptr(pelmap_simplify(o.get(), e, a)).get(), true);
        }
}

void pieces(fnv1a64& d)
{
    for (const mask_ptr& m : shapes())
        for (int connectivity : {4, 8}) {
            polygons_ptr o(pelmap_outline(m.get(), connectivity));
            for (double e : epsilons) {
                polygons_ptr s(pelmap_simplify(o.get(), e, 0));
                for (int most : {3, 8})
                    d.rings(polygons_ptr(pelmap_convex_pieces(s.get(), most)).get(), false);
            }
        }
}

// Bodies of the shapes and small sprites wandering over a 200 x 150 field:
// every frame each moves by up to 3 pixels each way, every fifth frame one
// is removed and another added, on frame 10 some change their filters.  The
// pairs and a query's bodies enter the hash as the bodies' places in the
// order of adding, not as handles, whose values the header leaves open.
void world(fnv1a64& d, int threads, bool state = false)
{
    xorshift32 r{0xc2b2ae35u};
    std::vector<mask_ptr> masks = shapes();
    for (int k = 0; k < 4; ++k) {
        // In sequence: the order of evaluating arguments is unspecified.
        const int sw = 3 + r.below(12);
        const int sh = 3 + r.below(12);
        masks.push_back(blobs(sw, sh, r));
    }
    std::unique_ptr<pelmap_world_t, void (*)(pelmap_world_t*)> w(pelmap_world_create(),
                                                                 pelmap_world_free);
    std::vector<pelmap_body_t> bodies;
    std::vector<std::pair<int, int>> at;
    std::map<pelmap_body_t, long long> place;
    const auto add = [&] {
        const int x = r.below(200) - 20, y = r.below(150) - 20;
        const pelmap_body_t b = pelmap_world_add(
            w.get(), masks[static_cast<std::size_t>(r.below(11))].get(), x, y, 1, 0xffffffffu, 0);
        ASSERT_NE(b, 0u);
        place[b] = static_cast<long long>(bodies.size());
        bodies.push_back(b);
        at.emplace_back(x, y);
    };
    for (int k = 0; k < 40; ++k)
        add();
    std::vector<pelmap_pair_t> pairs;
    std::vector<pelmap_body_t> found;
    std::vector<unsigned char> at10;
    for (int frame = 0; frame < 30; ++frame) {
        if (state && frame == 10) {
            at10.resize(static_cast<std::size_t>(pelmap_world_snapshot(w.get(), nullptr, 0)));
            ASSERT_EQ(pelmap_world_snapshot(w.get(), at10.data(), at10.size()),
                      static_cast<long long>(at10.size()));
        }
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            if (bodies[k] == 0)
                continue;
            at[k].first += r.below(7) - 3;
            at[k].second += r.below(7) - 3;
            ASSERT_EQ(pelmap_world_move(w.get(), bodies[k], at[k].first, at[k].second), 1);
        }
        if (frame % 5 == 4) {
            const std::size_t k =
                static_cast<std::size_t>(r.below(static_cast<int>(bodies.size())));
            if (bodies[k] != 0) {
                ASSERT_EQ(pelmap_world_remove(w.get(), bodies[k]), 1);
                bodies[k] = 0;
            }
            add();
        }
        if (frame == 10)
            for (std::size_t k = 0; k < bodies.size(); k += 3) {
                if (bodies[k] != 0) {
                    ASSERT_EQ(pelmap_world_set_filter(w.get(), bodies[k], 2, 2 | (k % 2)), 1);
                }
            }
        if (state) { // the state's own hash, the pixels in it
            std::uint64_t h = 0;
            ASSERT_EQ(pelmap_world_hash(w.get(), 1, &h), 1);
            d.bits(h);
            continue;
        }
        const long long n = pelmap_world_pairs(w.get(), threads, nullptr, 0);
        ASSERT_GE(n, 0);
        pairs.resize(static_cast<std::size_t>(n));
        ASSERT_EQ(pelmap_world_pairs(w.get(), threads, pairs.data(), pairs.size()), n);
        d.integer(frame);
        d.integer(n);
        for (const pelmap_pair_t& p : pairs) {
            d.integer(place.at(p.a));
            d.integer(place.at(p.b));
        }
        const pelmap_t* probe = masks[3].get();
        const long long q = pelmap_world_query(w.get(), probe, 60, 40, 1, nullptr, 0);
        ASSERT_GE(q, 0);
        found.resize(static_cast<std::size_t>(q));
        ASSERT_EQ(pelmap_world_query(w.get(), probe, 60, 40, 1, found.data(), found.size()), q);
        d.integer(q);
        for (pelmap_body_t b : found)
            d.integer(place.at(b));
    }
    if (state) { // back to frame 10, and the hash of that state again
        ASSERT_EQ(pelmap_world_restore(w.get(), at10.data(), at10.size()), 1);
        std::uint64_t h = 0;
        ASSERT_EQ(pelmap_world_hash(w.get(), 1, &h), 1);
        d.bits(h);
    }
}

void world_one_thread(fnv1a64& d) { world(d, 1); }
void world_four_threads(fnv1a64& d) { world(d, 4); }
void world_state(fnv1a64& d) { world(d, 1, true); }

struct family {
    const char* name;
    void (*run)(fnv1a64&);
};
const family families[] = {
    {"transforms", transforms},
    {"moments", moments},
    {"contacts", contacts},
    {"components", components},
    {"morphology_hull", morphology_and_hull},
    {"outlines", outlines},
    {"simplified", simplified},
    {"pieces", pieces},
    {"world", world_one_thread},
    {"world", world_four_threads},
    {"world_state", world_state},
};

// name -> hash, from the lines "name 0x..." of the pinned file.
std::map<std::string, std::uint64_t> pinned()
{
    std::map<std::string, std::uint64_t> out;
    std::ifstream f(PELMAP_PINNED_HASHES);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string name, hash;
        if (line.empty() || line[0] == '#' || !(s >> name >> hash))
            continue;
        out[name] = std::stoull(hash, nullptr, 16);
    }
    return out;
}

std::string hex(std::uint64_t v)
{
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

class Determinism : public support::per_kernel {};

TEST_P(Determinism, ResultsHashToThePinnedValues)
{
    const std::map<std::string, std::uint64_t> want = pinned();
    ASSERT_FALSE(want.empty()) << "cannot read " << PELMAP_PINNED_HASHES;
    std::string got;
    for (const family& f : families) {
        fnv1a64 d;
        f.run(d);
        if (HasFatalFailure())
            return;
        got += std::string(f.name) + " " + hex(d.h) + "\n";
        const auto w = want.find(f.name);
        ASSERT_NE(w, want.end()) << f.name << " is not pinned";
        EXPECT_EQ(hex(d.h), hex(w->second)) << f.name;
    }
    if (HasFailure())
        std::printf("the hashes computed here:\n%s", got.c_str());
}
PELMAP_PER_KERNEL(Determinism);

} // namespace
