// Connected components against the flood-fill model: counts, statistics,
// label images, the component at a pixel, the largest component and the
// removal of small ones; then the contracts on bad input and short arrays.
#include "analysis_cases.h"
#include "support.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using support::fill;
using support::make;
using support::make_grid;
using support::mask_ptr;

const int widths[] = {1, 2, 31, 32, 33, 63, 64, 65, 96, 97, 130};
const int heights[] = {0, 1, 2, 13, 40};

// Blobs with holes and thin bridges: random discs, some cut out again, and
// a few one-pixel lines, like terrain after explosions.
model::grid blobs(int w, int h, std::mt19937_64& rng)
{
    model::grid g(w, h);
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
        const long long cx = static_cast<long long>(rng() % (w + 1)),
                        cy = static_cast<long long>(rng() % (h + 1));
        const long long r = 1 + static_cast<long long>(rng() % 12);
        const bool cut = i > 1 && rng() % 3 == 0;
        for (long long y = cy - r; y <= cy + r; ++y)
            for (long long x = cx - r; x <= cx + r; ++x)
                if (g.inside(x, y) && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    g.set(x, y, !cut);
    }
    if (h > 0)
        for (int k = 0; k < 2; ++k) {
            const long long y = static_cast<long long>(rng() % h);
            for (long long x = static_cast<long long>(rng() % w); x < w; x += 1 + k)
                g.set(x, (y + x * k) % h, true);
        }
    return g;
}

std::vector<model::grid> cases(std::mt19937_64& rng)
{
    std::vector<model::grid> out;
    for (int w : widths)
        for (int h : heights) {
            for (fill f : {fill::empty, fill::full, fill::random, fill::sparse})
                out.push_back(make_grid(w, h, f, rng));
            out.push_back(blobs(w, h, rng));
            // Every other column, and the checkerboard, which 8-connectivity
            // joins: the most runs a word can hold, a transition at every
            // column.
            for (int diagonal : {0, 1}) {
                model::grid g(w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        g.set(x, y, (x + diagonal * y) % 2 == 0);
                out.push_back(g);
            }
        }
    return out;
}

void expect_stats(const pelmap_component_t& got, const model::component& want, std::uint32_t k)
{
    EXPECT_EQ(got.count, want.count) << "component " << k;
    EXPECT_EQ(got.x, want.x0) << "component " << k;
    EXPECT_EQ(got.y, want.y0) << "component " << k;
    EXPECT_EQ(got.w, want.x1 - want.x0 + 1) << "component " << k;
    EXPECT_EQ(got.h, want.y1 - want.y0 + 1) << "component " << k;
    EXPECT_EQ(got.cx, static_cast<double>(want.sx) / static_cast<double>(want.count));
    EXPECT_EQ(got.cy, static_cast<double>(want.sy) / static_cast<double>(want.count));
}

// The model comparisons run once per processor path: each has its own row
// reader.
class ComponentsByPath : public support::per_kernel {};
PELMAP_PER_KERNEL(ComponentsByPath);

TEST_P(ComponentsByPath, MatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (const model::grid& g : cases(rng)) {
        mask_ptr m = make(g);
        for (int c : {4, 8}) {
            SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " connectivity " << c);
            const model::labeling want = model::components(g, c);
            const std::vector<model::component> stats = model::component_stats(g, want);
            EXPECT_EQ(pelmap_components(m.get(), c, nullptr, 0, nullptr, 0), want.n);

            std::vector<pelmap_component_t> got(want.n + 1);
            std::vector<std::uint32_t> labels(g.px.size() + 1, 0xdeadbeef);
            ASSERT_EQ(pelmap_components(m.get(), c, got.data(), want.n, labels.data(), g.px.size()),
                      want.n);
            for (std::uint32_t k = 0; k < want.n; ++k)
                expect_stats(got[k], stats[k], k + 1);
            EXPECT_EQ(labels.back(), 0xdeadbeefu) << "written past the capacity";
            labels.pop_back();
            EXPECT_EQ(labels, want.label);
        }
    }
}

TEST(Components, AllocatedArraysMatch)
{
    std::mt19937_64 rng(support::seed());
    for (const model::grid& g : cases(rng)) {
        mask_ptr m = make(g);
        const model::labeling want = model::components(g, 8);
        pelmap_component_t* stats = nullptr;
        std::uint32_t* labels = nullptr;
        ASSERT_EQ(pelmap_components_alloc(m.get(), 8, &stats, &labels), want.n);
        EXPECT_EQ(stats == nullptr, want.n == 0);
        EXPECT_EQ(labels == nullptr, g.px.empty());
        const std::vector<model::component> s = model::component_stats(g, want);
        for (std::uint32_t k = 0; k < want.n; ++k)
            expect_stats(stats[k], s[k], k + 1);
        if (labels) {
            EXPECT_TRUE(std::equal(want.label.begin(), want.label.end(), labels));
        }
        pelmap_array_free(stats);
        pelmap_array_free(labels);
        // Either output may be left out.
        EXPECT_EQ(pelmap_components_alloc(m.get(), 4, nullptr, nullptr), model::components(g, 4).n);
    }
}

TEST_P(ComponentsByPath, MasksMatchModel)
{
    std::mt19937_64 rng(support::seed());
    for (const model::grid& g : cases(rng)) {
        mask_ptr m = make(g);
        for (int c : {4, 8}) {
            SCOPED_TRACE(testing::Message() << g.w << "x" << g.h << " connectivity " << c);
            const model::labeling l = model::components(g, c);
            mask_ptr big(pelmap_component_largest(m.get(), c));
            ASSERT_NE(big, nullptr);
            EXPECT_TRUE(model::same_words(
                big.get(),
                make(model::component_grid(g, l, model::largest_component(g, l))).get()));
            // A few pixels, set and clear, and some outside.
            for (int i = 0; i < 6 && g.w * g.h > 0; ++i) {
                const int x = static_cast<int>(rng() % g.w), y = static_cast<int>(rng() % g.h);
                mask_ptr at(pelmap_component_at(m.get(), c, x, y));
                ASSERT_NE(at, nullptr);
                EXPECT_TRUE(model::same_words(
                    at.get(), make(model::component_grid(
                                       g, l, l.label[static_cast<std::size_t>(y) * g.w + x]))
                                  .get()))
                    << "at " << x << "," << y;
            }
            for (auto [x, y] : {std::pair{-1, 0},
                                {0, -1},
                                {g.w, 0},
                                {0, g.h},
                                {INT_MIN, INT_MIN},
                                {INT_MAX, INT_MAX}}) {
                mask_ptr at(pelmap_component_at(m.get(), c, x, y));
                ASSERT_NE(at, nullptr);
                EXPECT_EQ(at->w, g.w);
                EXPECT_EQ(at->h, g.h);
                EXPECT_EQ(pelmap_count(at.get()), 0);
            }
            for (long long least : {LLONG_MIN, 0LL, 1LL, 2LL, 3LL, 10LL, 100LL, LLONG_MAX}) {
                model::grid want = g;
                const long long removed = model::remove_small_components(want, c, least);
                mask_ptr got(pelmap_copy(m.get()));
                EXPECT_EQ(pelmap_components_remove_small(got.get(), c, least), removed) << least;
                EXPECT_TRUE(model::same_words(got.get(), make(want).get())) << least;
            }
        }
    }
}

// Shapes whose labels a wrong merge or a wrong order would give away.
TEST_P(ComponentsByPath, Fixtures)
{
    struct row {
        int w, h;
        const char* rows;
        int connectivity;
        std::vector<std::uint32_t> labels;
    };
    const row rows[] = {
        // Diagonal neighbours join only with 8-connectivity.
        {3,
         3,
         "#.."
         ".#."
         "..#",
         4,
         {1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {3,
         3,
         "#.."
         ".#."
         "..#",
         8,
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // A U whose right arm starts first: the left arm's later label
        // merges into it when the bottom joins them.
        {5,
         3,
         "#.#.#"
         "#.#.#"
         "###.#",
         4,
         {1, 0, 1, 0, 2, 1, 0, 1, 0, 2, 1, 1, 1, 0, 2}},
        // A staircase that merges from the right into an older label.
        {6,
         3,
         ".....#"
         "...###"
         "###...",
         8,
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {6,
         3,
         ".....#"
         "...###"
         "###...",
         4,
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0}},
    };
    for (const row& r : rows) {
        model::grid g(r.w, r.h);
        for (int i = 0; i < r.w * r.h; ++i)
            g.px[static_cast<std::size_t>(i)] = r.rows[i] == '#';
        mask_ptr m = make(g);
        std::vector<std::uint32_t> labels(g.px.size());
        pelmap_components(m.get(), r.connectivity, nullptr, 0, labels.data(), labels.size());
        EXPECT_EQ(labels, r.labels) << r.rows;
    }
}

// Runs crossing many stripe boundaries, and a mask one pixel high and very
// wide.
TEST_P(ComponentsByPath, WideMasks)
{
    std::mt19937_64 rng(support::seed());
    for (int w : {4097, 100000}) {
        model::grid g = make_grid(w, 3, fill::sparse, rng);
        for (int x = 100; x < w - 100; ++x)
            g.set(x, 1, true);
        mask_ptr m = make(g);
        for (int c : {4, 8}) {
            const model::labeling l = model::components(g, c);
            std::vector<std::uint32_t> labels(g.px.size());
            ASSERT_EQ(pelmap_components(m.get(), c, nullptr, 0, labels.data(), labels.size()), l.n);
            EXPECT_EQ(labels, l.label);
        }
    }
}

// The widest mask an int allows, one row: runs at both ends and across the
// middle, coordinates near INT_MAX in the statistics.
TEST(Components, WidestMask)
{
    mask_ptr m(pelmap_create(INT_MAX, 1));
    if (!m)
        GTEST_SKIP() << "no memory for a mask INT_MAX wide";
    for (int x : {0, 1, INT_MAX - 2, INT_MAX - 1})
        pelmap_setbit(m.get(), x, 0);
    for (int x = 1 << 30; x < (1 << 30) + 70; ++x)
        pelmap_setbit(m.get(), x, 0);
    pelmap_component_t s[3];
    ASSERT_EQ(pelmap_components(m.get(), 8, s, 3, nullptr, 0), 3);
    EXPECT_EQ(s[2].x, INT_MAX - 2);
    EXPECT_EQ(s[2].w, 2);
    EXPECT_EQ(s[2].cx, INT_MAX - 1.5);
    EXPECT_EQ(s[1].count, 70);
    mask_ptr big(pelmap_component_largest(m.get(), 4));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pelmap_count(big.get()), 70);
    mask_ptr end(pelmap_component_at(m.get(), 4, INT_MAX - 1, 0));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(pelmap_count(end.get()), 2);
    EXPECT_EQ(pelmap_components_remove_small(m.get(), 8, 3), 2);
    EXPECT_EQ(pelmap_count(m.get()), 70);
}

// Every refused call: its code, the same code in pelmap_last_error(), and
// not one entry written.
TEST(Components, Refusals)
{
    using analysis::made;
    mask_ptr m(pelmap_create(10, 10));
    pelmap_fill(m.get());
    std::vector<pelmap_component_t> stats(2);
    stats[0].count = stats[1].count = -7;
    std::vector<std::uint32_t> labels(100, 9);
    auto untouched = [&] {
        return stats[0].count == -7 && stats[1].count == -7 &&
               labels == std::vector<std::uint32_t>(100, 9);
    };
    pelmap_component_t* got_stats = stats.data();
    std::uint32_t* got_labels = labels.data();
    auto alloc_cleared = [&] { return got_stats == nullptr && got_labels == nullptr; };
    const int A = PELMAP_ERROR_ARGUMENT;
    std::vector<analysis::refusal> rows = {
        {"components of NULL",
         [&] { return pelmap_components(nullptr, 8, stats.data(), 2, labels.data(), 100); }, A, A,
         untouched},
        {"label image one short",
         [&] { return pelmap_components(m.get(), 8, stats.data(), 2, labels.data(), 99); }, A, A,
         untouched},
        {"label image of no entries",
         [&] { return pelmap_components(m.get(), 4, nullptr, 0, labels.data(), 0); }, A, A,
         untouched},
        {"components_alloc of NULL",
         [&] { return pelmap_components_alloc(nullptr, 8, &got_stats, &got_labels); }, A, A,
         alloc_cleared},
        {"component_at of NULL", [&] { return made(pelmap_component_at(nullptr, 8, 0, 0)); }, 0, A},
        {"component_largest of NULL", [&] { return made(pelmap_component_largest(nullptr, 4)); }, 0,
         A},
        {"remove_small of NULL", [&] { return pelmap_components_remove_small(nullptr, 8, 5); }, A,
         A},
    };
    for (int c : {0, 1, 3, 5, 6, 9, -4, INT_MIN, INT_MAX}) {
        rows.push_back(
            {"components, connectivity",
             [&, c] { return pelmap_components(m.get(), c, stats.data(), 2, labels.data(), 100); },
             A, A, untouched});
        rows.push_back({"components_alloc, connectivity",
                        [&, c] {
                            got_stats = stats.data();
                            got_labels = labels.data();
                            return pelmap_components_alloc(m.get(), c, &got_stats, &got_labels);
                        },
                        A, A, alloc_cleared});
        rows.push_back({"component_at, connectivity",
                        [&, c] { return made(pelmap_component_at(m.get(), c, 0, 0)); }, 0, A});
        rows.push_back({"component_largest, connectivity",
                        [&, c] { return made(pelmap_component_largest(m.get(), c)); }, 0, A});
        rows.push_back({"remove_small, connectivity",
                        [&, c] { return pelmap_components_remove_small(m.get(), c, 5); }, A, A,
                        [&] { return pelmap_count(m.get()) == 100; }});
    }
    analysis::expect_refusals(rows);
}

// Label images of 2^32 entries or more: 16 GiB, which a 32-bit size_t
// cannot count, and 2^64 bytes, which no size_t can.  Each is refused before
// a pixel is read (a size that wrapped would label into a short block), so
// a mask's header with no words behind it shows it.  65536 x 65536 is
// asked only where the label image cannot be allocated at all.
TEST(Components, LabelImagesNoSizeCanHoldAreRefused)
{
    struct free_block {
        void operator()(void* p) const { std::free(p); }
    };
    auto header = [](int w, int h) {
        auto* m = static_cast<pelmap_t*>(std::malloc(sizeof(pelmap_t) + sizeof(std::uint32_t)));
        m->w = w;
        m->h = h;
        return std::unique_ptr<pelmap_t, free_block>(m);
    };
    std::vector<std::pair<int, int>> sizes = {{INT_MAX, INT_MAX}};
    if (SIZE_MAX / sizeof(std::uint32_t) < (std::uint64_t{1} << 32))
        sizes.push_back({65536, 65536});
    std::uint32_t label = 9;
    pelmap_component_t* got_stats = nullptr;
    std::uint32_t* got_labels = nullptr;
    std::vector<analysis::refusal> rows;
    for (auto [w, h] : sizes) {
        const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
        auto m = header(w, h);
        // The largest capacity a caller could claim, when it is short.
        const std::size_t claimed =
            pixels - 1 < SIZE_MAX ? static_cast<std::size_t>(pixels - 1) : SIZE_MAX;
        const pelmap_t* mp = m.get();
        rows.push_back({"label image of the most entries a size_t counts",
                        [mp, claimed, &label] {
                            return pelmap_components(mp, 4, nullptr, 0, &label, claimed);
                        },
                        PELMAP_ERROR_ARGUMENT, PELMAP_ERROR_ARGUMENT,
                        [&label] { return label == 9; }});
        rows.push_back({"allocated label image",
                        [mp, &got_stats, &got_labels, &label] {
                            got_stats = nullptr;
                            got_labels = &label;
                            return pelmap_components_alloc(mp, 8, &got_stats, &got_labels);
                        },
                        PELMAP_ERROR_MEMORY, PELMAP_ERROR_MEMORY,
                        [&got_labels] { return got_labels == nullptr; }});
        rows.push_back(
            {"allocated label image and stats",
             [mp, &got_stats, &got_labels, &label] {
                 got_stats = reinterpret_cast<pelmap_component_t*>(&label);
                 got_labels = &label;
                 return pelmap_components_alloc(mp, 4, &got_stats, &got_labels);
             },
             PELMAP_ERROR_MEMORY, PELMAP_ERROR_MEMORY,
             [&got_stats, &got_labels] { return got_stats == nullptr && got_labels == nullptr; }});
        analysis::expect_refusals(rows);
        rows.clear();
    }
}

// A stats array too short is a list: the first entries written, the full
// count returned, nothing past the capacity touched; the label image is
// still written whole.
TEST(Components, ShortStatsArePartial)
{
    model::grid g(5, 2);
    g.px = {1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    mask_ptr m = make(g);
    const model::labeling want = model::components(g, 8);
    const std::vector<model::component> full = model::component_stats(g, want);
    for (std::size_t capacity : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        std::vector<pelmap_component_t> stats(4);
        for (auto& s : stats)
            s.count = -7;
        std::vector<std::uint32_t> labels(11, 9);
        EXPECT_EQ(pelmap_components(m.get(), 8, stats.data(), capacity, labels.data(), 10), 3);
        for (std::size_t k = 0; k < capacity; ++k)
            expect_stats(stats[k], full[k], static_cast<std::uint32_t>(k + 1));
        for (std::size_t k = capacity; k < stats.size(); ++k)
            EXPECT_EQ(stats[k].count, -7) << "entry " << k;
        EXPECT_EQ(labels.back(), 9u);
        labels.pop_back();
        EXPECT_EQ(labels, want.label);
    }
    // NULL with any capacity only counts; a longer label image is fine.
    std::vector<std::uint32_t> labels(50, 9);
    EXPECT_EQ(pelmap_components(m.get(), 8, nullptr, 5, labels.data(), labels.size()), 3);
    EXPECT_EQ(labels[10], 9u);
}

// The largest of equals is the first; a lone pixel is its own component.
TEST(Components, LargestTiesAndEmpty)
{
    model::grid g(9, 1);
    g.px = {0, 1, 1, 0, 1, 1, 0, 1, 0};
    mask_ptr m = make(g);
    mask_ptr big(pelmap_component_largest(m.get(), 4));
    EXPECT_EQ(model::from_mask(big.get()).px,
              (std::vector<unsigned char>{0, 1, 1, 0, 0, 0, 0, 0, 0}));
    mask_ptr empty(pelmap_create(40, 0));
    mask_ptr none(pelmap_component_largest(empty.get(), 8));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->w, 40);
    EXPECT_EQ(none->h, 0);
    EXPECT_EQ(pelmap_components(empty.get(), 8, nullptr, 0, nullptr, 0), 0);
}

} // namespace
