// Mask pairs for the collision-response tests: widths on both sides of the
// stripe boundaries, heights 0 and 1 among them, with the model's
// placement map of each pair made once, so that every model query at every
// offset is a lookup.
#ifndef PELMAP_TESTS_RESPONSE_CASES_H
#define PELMAP_TESTS_RESPONSE_CASES_H

#include "support.h"

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace support {

struct response_pair {
    std::string name;
    model::grid a, b;
    mask_ptr ma, mb;
    model::grid map; // model::placement_map(a, b)

    // b at (x, y) overlaps a, from the model's map.
    bool hits(long long x, long long y) const
    {
        const long long mx = x + b.w - 1, my = y + b.h - 1;
        return map.inside(mx, my) && map.get(mx, my);
    }
    auto hit_fn() const
    {
        return [this](long long x, long long y) { return hits(x, y); };
    }
};

inline response_pair make_pair(model::grid a, model::grid b, std::string name)
{
    response_pair p;
    p.name = std::move(name);
    p.ma = make(a);
    p.mb = make(b);
    p.map = model::placement_map(a, b);
    p.a = std::move(a);
    p.b = std::move(b);
    return p;
}

// A disc of diameter d, or an upward slope, as sprites and terrain are.
inline model::grid disc(int d)
{
    model::grid g(d, d);
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            const int cx = 2 * x + 1 - d, cy = 2 * y + 1 - d;
            g.set(x, y, cx * cx + cy * cy <= d * d);
        }
    return g;
}

inline std::vector<response_pair> response_pairs()
{
    std::mt19937_64 rng(seed());
    std::vector<response_pair> pairs;
    const int aw[] = {1, 31, 33, 64, 65};
    const int bw[] = {1, 32, 33, 63};
    const int ah[] = {0, 1, 9};
    const int bh[] = {1, 6};
    int n = 0;
    for (int wa : aw)
        for (int wb : bw) {
            const int ha = ah[n % 3], hb = bh[(n / 3) % 2];
            const fill fa = n % 4 == 0 ? fill::full : fill::random;
            const fill fb = n % 5 == 0 ? fill::full : n % 5 == 1 ? fill::sparse : fill::random;
            pairs.push_back(make_pair(make_grid(wa, ha, fa, rng), make_grid(wb, hb, fb, rng),
                                      std::to_string(wa) + "x" + std::to_string(ha) + " " +
                                          fill_name(fa) + ", " + std::to_string(wb) + "x" +
                                          std::to_string(hb) + " " + fill_name(fb)));
            ++n;
        }
    pairs.push_back(make_pair(make_grid(97, 12, fill::sparse, rng), disc(7), "97x12 sparse, disc"));
    pairs.push_back(make_pair(disc(40), disc(13), "disc 40, disc 13"));
    return pairs;
}

// Two hits alike in every field.
inline bool same_hit(const pelmap_hit_t& p, const pelmap_hit_t& q)
{
    return p.body == q.body && p.step == q.step && p.x == q.x && p.y == q.y &&
           p.has_free == q.has_free && p.free_x == q.free_x && p.free_y == q.free_y;
}

// A call the library must refuse: what it must answer, the code
// pelmap_last_error() must hold after it, and whether its outputs are as
// they were (no check when empty).
struct refusal {
    std::string what;
    std::function<long long()> call;
    long long answer;
    int code;
    std::function<bool()> untouched;
};

// Leaves a last error other than `code`, so that a call expected to fail
// with `code` must record it itself.
inline void other_failure(int code)
{
    if (code != PELMAP_ERROR_ARGUMENT) {
        pelmap_contact(nullptr, nullptr, 0, 0, nullptr);
        return;
    }
    static const mask_ptr wide(pelmap_create(INT_MAX, 0)), two(pelmap_create(2, 0));
    pelmap_free(pelmap_placement_map(wide.get(), two.get())); // too wide for an int
}

inline void expect_refusals(const std::vector<refusal>& rows)
{
    for (const refusal& r : rows) {
        other_failure(r.code);
        ASSERT_NE(pelmap_last_error(), r.code) << r.what;
        EXPECT_EQ(r.call(), r.answer) << r.what;
        EXPECT_EQ(pelmap_last_error(), r.code) << r.what;
        if (r.untouched) {
            EXPECT_TRUE(r.untouched()) << r.what << ": outputs written";
        }
    }
}

} // namespace support

#endif
