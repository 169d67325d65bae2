// The word pairs of the sweep, taken from the library's own placement, and
// the plain count the bound kernel is checked against.
#include "baselines.h"
#include "internal/arch.h"
#include "internal/placement.h"

namespace baseline {

// Words for the kernel to read, filled here so that no compiler sees them.
alignas(64) std::uint32_t bound_words_a[4 * 128];
alignas(64) std::uint32_t bound_words_b[4 * 128];

namespace {
void fill_words()
{
    std::uint32_t v = 0x9e3779b9u;
    for (unsigned i = 0; i < 4 * 128; ++i) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        bound_words_a[i] = v;
        bound_words_b[i] = v * 2654435761u;
    }
}

void add_query(bound_plan& plan, const pelmap_t* a, const pelmap_t* b, int x, int y)
{
    pelmap::detail::stripe_plan q;
    if (pelmap::detail::misses(a, b, x, y) || !pelmap::detail::plan_query(a, b, x, y, q))
        return;
    const int stripes = q.last - q.first + 1;
    plan.queries.push_back({static_cast<int>(q.rows), stripes});
    plan.pairs += q.rows * stripes;
}

void add_sweep(bound_plan& plan, const pelmap_t* a, const pelmap_t* b)
{
    for (int y = -b->h; y <= a->h; ++y)
        for (int x = -b->w; x <= a->w; ++x)
            add_query(plan, a, b, x, y);
}
} // namespace

bound_plan bound_plan::of_queries(const placement* q, std::size_t n)
{
    fill_words();
    bound_plan plan;
    for (std::size_t i = 0; i < n; ++i)
        add_query(plan, q[i].a, q[i].b, q[i].xoffset, q[i].yoffset);
    return plan;
}

bound_plan bound_plan::of_sweep(const pelmap_t* a, const pelmap_t* b)
{
    fill_words();
    bound_plan plan;
    add_sweep(plan, a, b);
    add_sweep(plan, b, a);
    return plan;
}

long long bound_expected(const bound_plan& plan)
{
    long long n = 0;
    for (const auto& q : plan.queries)
        for (int s = 0; s < q.stripes; ++s)
            for (int k = 0; k < q.rows; ++k)
                n += pelmap::detail::popcount_portable(bound_words_a[s * 128 + k] &
                                                       bound_words_b[s * 128 + k]);
    return n;
}

} // namespace baseline
