// Connected components: labeling by runs.  Each row is read as runs of set
// pixels straight from the stripe words; a run joins the components of the
// runs above it that it touches (overlapping columns for 4-connectivity,
// columns one apart too for 8), with union-find on provisional labels.  A
// provisional label is made for a run that touches nothing above, so they
// are made in row-major order of first pixels, and every component keeps its
// smallest one as its root; numbering the roots in order then gives the
// final labels 1 .. n in the order of each component's first pixel.
//
// The first pass keeps two rows of runs, the union-find forest and, when an
// answer needs the pixels again, the provisional label of every run in
// order; the second pass reads the runs again and pairs them with those
// labels.  Cost: O(words + runs) time, O(runs) memory at most, whatever the
// shapes.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/error.h"
#include "internal/int128.h"
#include "internal/memory.h"
#include "internal/runs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

struct run {
    int x0, x1; // [x0, x1)
    std::uint32_t label;
};

// What the first pass gathers for each provisional label.
struct tally {
    std::uint64_t count;
    uint128 sx, sy;
    int x0, x1, y0, y1; // inclusive bounds
};

enum class gather { none, counts, full };

// Provisional labels are 32-bit; the last values are kept free.
constexpr std::uint32_t max_labels = 0xfffffff0u;

struct labeling {
    array<std::uint32_t> parent; // union-find; parent[i] <= i
    array<tally> tallies;        // per provisional label, when gathered
    array<std::uint32_t> order;  // provisional label of every run, when kept
    std::uint32_t roots = 0;     // components found

    std::uint32_t find(std::uint32_t i)
    {
        std::uint32_t* p = parent.data();
        while (p[i] != i) {
            p[i] = p[p[i]];
            i = p[i];
        }
        return i;
    }
};

// First pass.  Returns false when memory ran out or labels ran short.
template <gather G>
bool label_runs(const pelmap_t* m, int connectivity, bool keep_order, labeling& L)
{
    array<run> above, here;
    const long long reach = connectivity == 8 ? 1 : 0;
    for (int y = 0; y < m->h; ++y) {
        here.clear();
        std::size_t j = 0; // first run above that may touch the current run
        bool ok = for_each_run(m, y, [&](int x0, int x1) {
            const long long lo = x0 - reach, hi = x1 + reach;
            while (j < above.size() && above[j].x1 <= lo)
                ++j;
            std::uint32_t label = 0xffffffffu;
            for (std::size_t k = j; k < above.size() && above[k].x0 < hi; ++k) {
                std::uint32_t r = L.find(above[k].label);
                if (label == 0xffffffffu) {
                    label = r;
                } else if (r != label) {
                    // Union by smaller label keeps each component's first
                    // label as its root.
                    if (r < label) {
                        L.parent[label] = r;
                        label = r;
                    } else {
                        L.parent[r] = label;
                    }
                }
            }
            if (label == 0xffffffffu) {
                if (L.parent.size() >= max_labels)
                    return false;
                label = static_cast<std::uint32_t>(L.parent.size());
                if (!L.parent.push(label))
                    return false;
                if constexpr (G != gather::none) {
                    tally t{};
                    t.x0 = x0;
                    t.x1 = x1 - 1;
                    t.y0 = y;
                    t.y1 = y;
                    if (!L.tallies.push(t))
                        return false;
                }
            }
            if constexpr (G != gather::none) {
                tally& t = L.tallies[label];
                const auto len = static_cast<std::uint64_t>(x1 - x0);
                t.count += len;
                if constexpr (G == gather::full) {
                    // x0 + ... + (x1 - 1); the product is even and < 2^63.
                    t.sx += len *
                            (static_cast<std::uint64_t>(x0) + static_cast<std::uint64_t>(x1) - 1) /
                            2;
                    t.sy += len * static_cast<std::uint64_t>(y);
                    if (x0 < t.x0)
                        t.x0 = x0;
                    if (x1 - 1 > t.x1)
                        t.x1 = x1 - 1;
                    t.y1 = y;
                }
            }
            if (keep_order && !L.order.push(label))
                return false;
            return here.push(run{x0, x1, label});
        });
        if (!ok)
            return false;
        above.swap(here);
    }
    // Roots in label order become 1 .. n; every other label takes its
    // root's number (parent[i] < i is already numbered).
    std::uint32_t* p = L.parent.data();
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < L.parent.size(); ++i) {
        if (p[i] == i)
            p[i] = ++n;
        else
            p[i] = p[p[i]];
    }
    // After this loop parent[] holds final labels, not parents.
    L.roots = n;
    return true;
}

// Merges the provisional tallies into one per final label (index label-1).
bool merge_tallies(labeling& L, array<tally>& out)
{
    if (!out.reserve(L.roots ? L.roots : 1))
        return false;
    out.set_size(L.roots);
    for (std::uint32_t f = 0; f < L.roots; ++f)
        out[f].count = 0;
    for (std::size_t i = 0; i < L.parent.size(); ++i) {
        const tally& t = L.tallies[i];
        tally& o = out[L.parent[i] - 1];
        if (o.count == 0) {
            o = t;
            continue;
        }
        o.count += t.count;
        o.sx += t.sx;
        o.sy += t.sy;
        if (t.x0 < o.x0)
            o.x0 = t.x0;
        if (t.x1 > o.x1)
            o.x1 = t.x1;
        if (t.y0 < o.y0)
            o.y0 = t.y0;
        if (t.y1 > o.y1)
            o.y1 = t.y1;
    }
    return true;
}

// Second pass: f(y, x0, x1, final_label) for every run, in the first pass's
// order.
template <class F> void replay_runs(const pelmap_t* m, const labeling& L, F&& f)
{
    std::size_t i = 0;
    for (int y = 0; y < m->h; ++y)
        for_each_run(m, y, [&](int x0, int x1) {
            f(y, x0, x1, L.parent[L.order[i++]]);
            return true;
        });
}

bool valid_connectivity(int c) { return c == 4 || c == 8; }

// w * h, exact even where it passes a 32-bit size_t.
std::uint64_t pixels_of(const pelmap_t* m)
{
    return static_cast<std::uint64_t>(m->w) * static_cast<std::uint64_t>(m->h);
}

// The code of a first pass that failed: labels ran short, or memory.
int label_failure(const labeling& L)
{
    return L.parent.size() >= max_labels ? PELMAP_ERROR_RANGE : PELMAP_ERROR_MEMORY;
}

// The first `count` components' stats.
void write_stats(const array<tally>& t, std::size_t count, pelmap_component_t* stats)
{
    for (std::size_t i = 0; i < count; ++i) {
        const tally& s = t[i];
        pelmap_component_t& c = stats[i];
        c.count = static_cast<long long>(s.count);
        c.x = s.x0;
        c.y = s.y0;
        c.w = s.x1 - s.x0 + 1;
        c.h = s.y1 - s.y0 + 1;
        const auto n = static_cast<double>(s.count);
        c.cx = to_double(s.sx) / n;
        c.cy = to_double(s.sy) / n;
    }
}

void write_labels(const pelmap_t* m, const labeling& L, std::uint32_t* labels)
{
    const auto w = static_cast<std::size_t>(m->w);
    std::memset(labels, 0, static_cast<std::size_t>(pixels_of(m)) * sizeof(std::uint32_t));
    replay_runs(m, L, [&](int y, int x0, int x1, std::uint32_t label) {
        std::uint32_t* row = labels + static_cast<std::size_t>(y) * w;
        for (int x = x0; x < x1; ++x)
            row[x] = label;
    });
}

// The first pass, gathering the stats only when they are wanted.
bool label(const pelmap_t* m, int connectivity, bool stats, bool labels, labeling& L)
{
    return stats ? label_runs<gather::full>(m, connectivity, labels, L)
                 : label_runs<gather::none>(m, connectivity, labels, L);
}

// The component whose final label `pick` chooses, as a new mask; NULL, its
// reason recorded, when memory or labels run out.  pick(L) returns 0 for
// none.
template <class Pick>
pelmap_t* component_mask(const pelmap_t* m, int connectivity, bool counts, Pick&& pick)
{
    labeling L;
    const bool ok = counts ? label_runs<gather::counts>(m, connectivity, true, L)
                           : label_runs<gather::none>(m, connectivity, true, L);
    if (!ok)
        return fail_null<pelmap_t>(label_failure(L));
    const std::uint32_t want = pick(L);
    pelmap_t* r = pelmap_create(m->w, m->h);
    if (!r)
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    if (want == 0)
        return r;
    replay_runs(m, L, [&](int y, int x0, int x1, std::uint32_t label) {
        if (label == want)
            write_span(r, y, x0, x1, true);
    });
    return r;
}

// Pixel counts per final label (index label-1).
bool final_counts(const labeling& L, array<std::uint64_t>& out)
{
    if (!out.reserve(L.roots ? L.roots : 1))
        return false;
    out.set_size(L.roots);
    for (std::size_t f = 0; f < out.size(); ++f)
        out[f] = 0;
    for (std::size_t i = 0; i < L.parent.size(); ++i)
        out[L.parent[i] - 1] += L.tallies[i].count;
    return true;
}

} // namespace

extern "C" {

long long pelmap_components(const pelmap_t* m, int connectivity, pelmap_component_t* stats,
                            size_t stats_capacity, uint32_t* labels, size_t label_capacity)
{
    if (!m || !valid_connectivity(connectivity))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    if (labels && label_capacity < pixels_of(m))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    const bool want_stats = stats && stats_capacity > 0;
    labeling L;
    if (!label(m, connectivity, want_stats, labels != nullptr, L))
        return fail<long long>(label_failure(L));
    if (want_stats) {
        array<tally> merged;
        if (!merge_tallies(L, merged))
            return fail<long long>(PELMAP_ERROR_MEMORY);
        write_stats(merged, merged.size() < stats_capacity ? merged.size() : stats_capacity, stats);
    }
    if (labels)
        write_labels(m, L, labels);
    return L.roots;
}

long long pelmap_components_alloc(const pelmap_t* m, int connectivity, pelmap_component_t** stats,
                                  uint32_t** labels)
{
    if (stats)
        *stats = nullptr;
    if (labels)
        *labels = nullptr;
    if (!m || !valid_connectivity(connectivity))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    std::uint32_t* l = nullptr;
    if (labels && pixels_of(m)) {
        if (pixels_of(m) > SIZE_MAX / sizeof(std::uint32_t))
            return fail<long long>(PELMAP_ERROR_MEMORY);
        l = static_cast<std::uint32_t*>(
            std::malloc(static_cast<std::size_t>(pixels_of(m)) * sizeof(std::uint32_t)));
        if (!l)
            return fail<long long>(PELMAP_ERROR_MEMORY);
    }
    labeling L;
    if (!label(m, connectivity, stats != nullptr, labels != nullptr, L)) {
        std::free(l);
        return fail<long long>(label_failure(L));
    }
    array<pelmap_component_t> s;
    if (stats && L.roots) {
        array<tally> merged;
        if (!s.reserve(L.roots) || !merge_tallies(L, merged)) {
            std::free(l);
            return fail<long long>(PELMAP_ERROR_MEMORY);
        }
        write_stats(merged, merged.size(), s.data());
    }
    if (l)
        write_labels(m, L, l);
    if (stats)
        *stats = s.release();
    if (labels)
        *labels = l;
    return L.roots;
}

void pelmap_array_free(void* p) { std::free(p); }

pelmap_t* pelmap_component_at(const pelmap_t* m, int connectivity, int x, int y)
{
    if (!m || !valid_connectivity(connectivity))
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    if (x < 0 || y < 0 || x >= m->w || y >= m->h || !pelmap_getbit(m, x, y)) {
        pelmap_t* r = pelmap_create(m->w, m->h);
        return r ? r : fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
    return component_mask(m, connectivity, false, [&](const labeling& L) -> std::uint32_t {
        // The run holding (x, y): count the runs before it.
        std::size_t i = 0;
        for (int r = 0; r < y; ++r)
            for_each_run(m, r, [&](int, int) {
                ++i;
                return true;
            });
        std::uint32_t found = 0;
        for_each_run(m, y, [&](int x0, int x1) {
            if (x < x0)
                return false;
            if (x < x1) {
                found = L.parent[L.order[i]];
                return false;
            }
            ++i;
            return true;
        });
        return found;
    });
}

pelmap_t* pelmap_component_largest(const pelmap_t* m, int connectivity)
{
    if (!m || !valid_connectivity(connectivity))
        return fail_null<pelmap_t>(PELMAP_ERROR_ARGUMENT);
    bool failed = false;
    pelmap_t* r = component_mask(m, connectivity, true, [&](const labeling& L) -> std::uint32_t {
        array<std::uint64_t> counts;
        if (!final_counts(L, counts)) {
            failed = true;
            return 0;
        }
        std::uint32_t best = 0;
        for (std::size_t f = 0; f < counts.size(); ++f)
            if (best == 0 || counts[f] > counts[best - 1])
                best = static_cast<std::uint32_t>(f + 1);
        return best;
    });
    if (failed) {
        pelmap_free(r);
        return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);
    }
    return r;
}

long long pelmap_components_remove_small(pelmap_t* m, int connectivity, long long min_pixels)
{
    if (!m || !valid_connectivity(connectivity))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    if (min_pixels <= 1)
        return 0;
    labeling L;
    array<std::uint64_t> counts;
    if (!label_runs<gather::counts>(m, connectivity, true, L))
        return fail<long long>(label_failure(L));
    if (!final_counts(L, counts))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    long long removed = 0;
    for (std::size_t f = 0; f < counts.size(); ++f)
        removed += counts[f] < static_cast<std::uint64_t>(min_pixels);
    if (removed == 0)
        return 0;
    // Clearing a run touches only words the run reader has passed, so the
    // runs still to come read as before; nothing here can fail.
    const auto least = static_cast<std::uint64_t>(min_pixels);
    std::size_t i = 0;
    for (int y = 0; y < m->h; ++y)
        for_each_run(m, y, [&](int x0, int x1) {
            if (counts[L.parent[L.order[i++]] - 1] < least)
                write_span(m, y, x0, x1, false);
            return true;
        });
    return removed;
}

} // extern "C"
