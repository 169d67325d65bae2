// Shared pieces of the tests: the random seed, masks of given contents, and
// running a test once for every word-loop table this processor can run.
#ifndef PELMAP_TESTS_SUPPORT_H
#define PELMAP_TESTS_SUPPORT_H

#include "internal/dispatch.h"
#include "model.h"
#include "pelmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace support {

// PELMAP_SEED picks the seed; otherwise one is drawn and printed, so a
// failure can be replayed.
inline std::uint64_t seed()
{
    static const std::uint64_t s = [] {
        if (const char* e = std::getenv("PELMAP_SEED"))
            return static_cast<std::uint64_t>(std::strtoull(e, nullptr, 0));
        return static_cast<std::uint64_t>(std::random_device{}()) << 32 | std::random_device{}();
    }();
    return s;
}

struct mask_deleter {
    void operator()(pelmap_t* m) const { pelmap_free(m); }
};
using mask_ptr = std::unique_ptr<pelmap_t, mask_deleter>;

struct polygons_deleter {
    void operator()(pelmap_polygons_t* p) const { pelmap_polygons_free(p); }
};
using polygons_ptr = std::unique_ptr<pelmap_polygons_t, polygons_deleter>;

// Rows of text, '#' for a set pixel.
inline model::grid picture(const std::vector<std::string>& rows)
{
    model::grid g(static_cast<int>(rows.empty() ? 1 : rows[0].size()),
                  static_cast<int>(rows.size()));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            g.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    return g;
}

enum class fill { empty, full, random, sparse };

inline model::grid make_grid(int w, int h, fill f, std::mt19937_64& rng)
{
    model::grid g(w, h);
    for (auto& p : g.px) {
        switch (f) {
        case fill::empty:
            p = 0;
            break;
        case fill::full:
            p = 1;
            break;
        case fill::random:
            p = rng() & 1;
            break;
        case fill::sparse:
            p = (rng() % 23) == 0;
            break;
        }
    }
    return g;
}

inline mask_ptr make(const model::grid& g) { return mask_ptr(model::to_mask(g)); }

// The two masks of the test program: a 70 x 50 triangle (x > y) and a
// 32 x 100 checkerboard.
inline mask_ptr triangle()
{
    mask_ptr m(pelmap_create(70, 50));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 70; ++x)
            if (y < x)
                pelmap_setbit(m.get(), x, y);
    return m;
}
inline mask_ptr checkerboard()
{
    mask_ptr m(pelmap_create(32, 100));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 32; ++x)
            if ((x + y) & 1)
                pelmap_setbit(m.get(), x, y);
    return m;
}
// Set pixels, counted by the library's own area query.
inline int count(const pelmap_t* m) { return pelmap_overlap_area(m, m, 0, 0); }

inline std::string fill_name(fill f)
{
    switch (f) {
    case fill::empty:
        return "empty";
    case fill::full:
        return "full";
    case fill::random:
        return "random";
    case fill::sparse:
        return "sparse";
    }
    return "?";
}

// Names of the tables this processor runs, best first, portable last.
inline std::vector<std::string> kernel_names()
{
    std::vector<std::string> names;
    pelmap::detail::kernel_list l = pelmap::detail::available_kernels();
    for (int i = 0; i < l.count; ++i)
        names.push_back(l.table[i]->name);
    return names;
}

// A test fixture parameterised by table name, which it puts in use.
class per_kernel : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        pelmap::detail::use_kernels(pelmap::detail::find_kernels(GetParam().c_str()));
        ASSERT_STREQ(pelmap_implementation(), GetParam().c_str());
        std::printf("[ seed     ] PELMAP_SEED=%llu\n", static_cast<unsigned long long>(seed()));
    }
    void TearDown() override { pelmap::detail::use_kernels(nullptr); }
};

#define PELMAP_PER_KERNEL(fixture)                                                                 \
  INSTANTIATE_TEST_SUITE_P(kernels, fixture, ::testing::ValuesIn(::support::kernel_names()),       \
                           [](const auto& info) { return info.param; })

} // namespace support

#endif
