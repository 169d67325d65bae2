// Connected components: labeling by runs.  Each row is read from the stripe
// words by the processor path's row reader (label_rows.h): its runs, and
// for each run the first and the last run above that it touches, found by
// prefix bit counts of the transitions of the row above, not by a walk.
// A run joins the components of those runs with union-find on provisional
// labels.  A provisional label is made for a run that touches nothing
// above, so they are made in row-major order of first pixels, and every
// component keeps its smallest one as its root; numbering the roots in order
// then gives the final labels 1 .. n in the order of each component's first
// pixel.
//
// The first pass keeps 16 rows of words, two rows of transitions and run
// labels, the union-find forest and, when an answer needs the pixels again,
// the provisional label of every run in order; the second pass reads the
// runs again and pairs them with those labels.  Cost: O(words + runs) time,
// O(runs) memory and the words of 16 rows at most, whatever the shapes.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/dispatch.h"
#include "internal/error.h"
#include "internal/int128.h"
#include "internal/labels.h"
#include "internal/memory.h"
#include "internal/runs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace pelmap::detail;

namespace {

// What the first pass gathers for each provisional label.
struct tally {
    std::uint64_t count;
    uint128 sx, sy;
    int x0, x1, y0, y1; // inclusive bounds
};

enum class gather { none, counts, full };

// Provisional labels are 32-bit; the last values are kept free.
constexpr std::uint32_t max_labels = 0xfffffff0u;

// One row of a mask as the row reader fills it, and a provisional label
// per run.
struct row_runs {
    array<std::uint32_t> edges, before, touch, label;
    array<int> at;
    run_row row{};

    // Room for the transitions of a row w pixels wide; false when memory
    // runs out.
    bool reserve(int w)
    {
        const auto s = static_cast<std::size_t>(stripes_of(w));
        if (!edges.resize(s) || !before.resize(s))
            return false;
        point();
        return true;
    }
    // Room for the runs of `transitions`; false when memory runs out.
    bool room(std::size_t transitions)
    {
        // The row reader writes up to 8 columns past the last.
        transitions += 8;
        if (transitions <= at.size())
            return true;
        std::size_t n = at.size() + at.size() / 2;
        n = n < transitions ? transitions : n;
        if (!at.resize(n) || !touch.resize(n) || !label.resize(n / 2 + 1))
            return false;
        point();
        return true;
    }
    void point()
    {
        row.capacity = at.size();
        row.edges = edges.data();
        row.before = before.data();
        row.at = at.data();
        row.touch = touch.data();
    }
    void swap(row_runs& o)
    {
        edges.swap(o.edges);
        before.swap(o.before);
        touch.swap(o.touch);
        label.swap(o.label);
        at.swap(o.at);
        const run_row t = row;
        row = o.row;
        o.row = t;
    }
};

// The rows of a mask a block at a time, each row's words side by side,
// copied from the stripes a cache line (16 rows of a stripe) at a time: the
// row reader then reads memory in order rather than a word from each
// stripe.
struct row_block {
    static constexpr int rows = 16;
    array<std::uint32_t> words;
    int y0 = -1;

    // Room for 16 rows of m, or all of them when fewer; false when memory
    // runs out.
    bool reserve(const pelmap_t* m)
    {
        const auto n = static_cast<std::uint64_t>(m->h < rows ? m->h : rows);
        const std::uint64_t need = static_cast<std::uint64_t>(stripes_of(m->w)) * n;
        return need <= SIZE_MAX / sizeof(std::uint32_t) &&
               words.resize(static_cast<std::size_t>(need));
    }
    // The words of row y of m, rows read in order.
    const std::uint32_t* row(const pelmap_t* m, int y)
    {
        const auto stripes = static_cast<std::size_t>(stripes_of(m->w));
        if (y0 < 0 || y < y0 || y >= y0 + rows) {
            y0 = y - y % rows;
            const int n = m->h - y0 < rows ? m->h - y0 : rows;
            const auto h = static_cast<std::size_t>(m->h);
            std::uint32_t* out = words.data();
            for (std::size_t s = 0; s < stripes; ++s) {
                const std::uint32_t* in = m->bits + s * h + static_cast<std::size_t>(y0);
                for (int r = 0; r < n; ++r)
                    out[static_cast<std::size_t>(r) * stripes + s] = in[r];
            }
        }
        return words.data() + static_cast<std::size_t>(y - y0) * stripes;
    }
};

struct labeling {
    array<std::uint32_t> parent; // union-find; parent[i] <= i
    array<tally> tallies;        // per provisional label, when gathered
    array<std::uint32_t> order;  // provisional label of every run, when kept
    row_runs above, here;        // the rows of the first pass, then of the second
    row_block block;             // the mask's rows in order
    std::uint32_t roots = 0;     // components found

    PELMAP_INLINE std::uint32_t find(std::uint32_t i)
    {
        std::uint32_t* p = parent.data();
        while (p[i] != i) {
            p[i] = p[p[i]];
            i = p[i];
        }
        return i;
    }
    // The root of the union of a's and b's components; the smaller root
    // stays, so each component keeps its first label.
    PELMAP_INLINE std::uint32_t unite(std::uint32_t a, std::uint32_t b)
    {
        a = find(a);
        b = find(b);
        const std::uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
        parent[hi] = lo;
        return lo;
    }
};

// Adds run [x0, x1) of row y to t, the runs of its component coming in
// row-major order.
PELMAP_INLINE void add_run(tally& t, int y, int x0, int x1)
{
    const auto len = static_cast<std::uint64_t>(x1 - x0);
    if (t.count == 0) {
        t.x0 = x0;
        t.x1 = x1 - 1;
        t.y0 = y;
    }
    t.count += len;
    // x0 + ... + (x1 - 1); the product is even and < 2^63.
    t.sx += len * (static_cast<std::uint64_t>(x0) + static_cast<std::uint64_t>(x1) - 1) / 2;
    t.sy += len * static_cast<std::uint64_t>(y);
    if (x0 < t.x0)
        t.x0 = x0;
    if (x1 - 1 > t.x1)
        t.x1 = x1 - 1;
    t.y1 = y;
}

// Room in a for `more` elements at row y of h: when it runs short, room
// for as many as the rows so far suggest for the whole mask, so that a few
// moves at most copy it.  False when memory runs out.
template <class T> bool grow(array<T>& a, std::size_t more, int y, int h)
{
    const std::size_t need = a.size() + more;
    if (need <= a.capacity())
        return true;
    const std::uint64_t guess = static_cast<std::uint64_t>(a.size()) *
                                    static_cast<std::uint64_t>(h) /
                                    static_cast<std::uint64_t>(y + 1) +
                                more;
    const std::uint64_t most = SIZE_MAX / sizeof(T) / 2;
    return a.reserve(guess > most || guess < need ? need : static_cast<std::size_t>(guess));
}

// First pass.  Returns false when memory ran out or labels ran short.
template <gather G>
bool label_runs(const pelmap_t* m, int connectivity, bool keep_order, labeling& L)
{
    row_runs &above = L.above, &here = L.here;
    if (!above.reserve(m->w) || !here.reserve(m->w) || !L.block.reserve(m))
        return false;
    const int reach = connectivity == 8 ? 1 : 0;
    const kernel_table& K = kernels();
    for (int y = 0; y < m->h; ++y) {
        const std::uint32_t* words = L.block.row(m, y);
        const run_row* up_row = y ? &above.row : nullptr;
        const std::size_t transitions = K.label_row(words, m->w, reach, up_row, here.row);
        if (transitions + 8 > here.row.capacity) {
            if (!here.room(transitions))
                return false;
            K.label_row(words, m->w, reach, up_row, here.row);
        }
        const std::size_t runs = here.row.runs;
        if (keep_order && !grow(L.order, runs, y, m->h))
            return false;
        if (!grow(L.parent, runs, y, m->h) ||
            (G != gather::none && !grow(L.tallies, runs, y, m->h)))
            return false;
        const int* at = here.row.at;
        const std::uint32_t* touch = here.row.touch;
        std::uint32_t* label = here.label.data();
        const std::uint32_t* up = above.label.data();
        for (std::size_t k = 0; k < runs; ++k) {
            const int x0 = at[2 * k], x1 = at[2 * k + 1];
            const std::size_t first = y ? touch[2 * k] : 0, end = y ? touch[2 * k + 1] : 0;
            std::uint32_t l;
            if (first < end) {
                l = up[first];
                for (std::size_t j = first + 1; j < end; ++j)
                    l = L.unite(l, up[j]);
            } else {
                if (L.parent.size() >= max_labels)
                    return false;
                l = static_cast<std::uint32_t>(L.parent.size());
                L.parent.push_reserved(l);
                if constexpr (G != gather::none)
                    L.tallies.push_reserved(tally{});
            }
            label[k] = l;
            if constexpr (G == gather::counts)
                L.tallies[l].count += static_cast<std::uint64_t>(x1 - x0);
            if constexpr (G == gather::full)
                add_run(L.tallies[l], y, x0, x1);
            if (keep_order)
                L.order.push_reserved(l);
        }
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

// Room for a tally per component, every one empty; false when memory runs
// out.
bool empty_tallies(const labeling& L, array<tally>& out)
{
    if (!out.reserve(L.roots ? L.roots : 1))
        return false;
    out.set_size(L.roots);
    for (std::uint32_t f = 0; f < L.roots; ++f)
        out[f] = tally{};
    return true;
}

// Merges the provisional tallies into one per final label (index label-1).
bool merge_tallies(labeling& L, array<tally>& out)
{
    if (!empty_tallies(L, out))
        return false;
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

// Second pass: rows(y, at, runs, labels) for every row, at[2k] .. at[2k+1]
// its runs and labels[k] their provisional labels, in the first pass's
// order; the first pass has made room for every row.
template <class F> void replay_rows(const pelmap_t* m, labeling& L, F&& rows)
{
    // The row with room for the most runs has room for every row's.
    run_row& r = L.here.at.size() < L.above.at.size() ? L.above.row : L.here.row;
    const kernel_table& K = kernels();
    const std::uint32_t* order = L.order.data();
    for (int y = 0; y < m->h; ++y) {
        K.label_row(L.block.row(m, y), m->w, 0, nullptr, r);
        rows(y, r.at, r.runs, order);
        order += r.runs;
    }
}

// Second pass: f(y, x0, x1, final_label) for every run, in the first pass's
// order.
template <class F> void replay_runs(const pelmap_t* m, labeling& L, F&& f)
{
    replay_rows(m, L, [&](int y, const int* at, std::size_t runs, const std::uint32_t* order) {
        for (std::size_t k = 0; k < runs; ++k)
            f(y, at[2 * k], at[2 * k + 1], L.parent[order[k]]);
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

// v into p[a .. b), a <= b, in blocks of 8 where a block passing b stays
// below `room`: what a block writes past b is written again later.
PELMAP_INLINE void fill_span(std::uint32_t* p, std::size_t a, std::size_t b, std::uint32_t v,
                             std::size_t room)
{
    if (b + 7 <= room) {
        for (; a < b; a += 8)
            for (std::size_t i = 0; i < 8; ++i)
                p[a + i] = v;
        return;
    }
    for (; a < b; ++a)
        p[a] = v;
}

// One row of the label image from its runs into row: every pixel written
// once (a few twice), clear spans and runs alike, no clearing before; room
// as for fill_span.
PELMAP_INLINE void label_row_of(std::uint32_t* row, std::size_t w, const int* at, std::size_t runs,
                                const std::uint32_t* order, const std::uint32_t* final_of,
                                std::size_t room)
{
    std::size_t x = 0;
    for (std::size_t k = 0; k < runs; ++k) {
        const auto x0 = static_cast<std::size_t>(at[2 * k]),
                   x1 = static_cast<std::size_t>(at[2 * k + 1]);
        fill_span(row, x, x0, 0, room);
        fill_span(row, x0, x1, final_of[order[k]], room);
        x = x1;
    }
    fill_span(row, x, w, 0, room);
}

// The second pass: the label image row by row from the runs when labels is
// not null, and with `stats` (empty_tallies) a tally per component, from
// runs whose final labels are known, so that the tallies in use are the
// components' few rather than every provisional label's.
void second_pass(const pelmap_t* m, labeling& L, std::uint32_t* labels, array<tally>* stats)
{
    const auto w = static_cast<std::size_t>(m->w);
    const auto total = static_cast<std::size_t>(pixels_of(m));
    const std::uint32_t* final_of = L.parent.data();
    replay_rows(m, L, [&](int y, const int* at, std::size_t runs, const std::uint32_t* order) {
        if (stats)
            for (std::size_t k = 0; k < runs; ++k)
                add_run((*stats)[final_of[order[k]] - 1], y, at[2 * k], at[2 * k + 1]);
        if (labels) {
            const std::size_t start = static_cast<std::size_t>(y) * w;
            // The rows below are written after this one.
            label_row_of(labels + start, w, at, runs, order, final_of, total - start);
        }
    });
}

// The first pass: with a label image to write, the union-find alone, the
// stats coming in the second pass; without one, the stats as well.
bool label(const pelmap_t* m, int connectivity, bool stats, bool labels, labeling& L)
{
    return stats && !labels ? label_runs<gather::full>(m, connectivity, false, L)
                            : label_runs<gather::none>(m, connectivity, labels, L);
}

// The stats by final label (index label-1) and the label image when labels
// is not null, after label(); false, nothing written, when memory runs out.
bool finish(const pelmap_t* m, labeling& L, bool stats, std::uint32_t* labels, array<tally>& merged)
{
    if (!labels)
        return !stats || merge_tallies(L, merged);
    if (stats && !empty_tallies(L, merged))
        return false;
    second_pass(m, L, labels, stats ? &merged : nullptr);
    return true;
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
    array<tally> merged;
    if (!finish(m, L, want_stats, labels, merged))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    if (want_stats)
        write_stats(merged, merged.size() < stats_capacity ? merged.size() : stats_capacity, stats);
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
    if (!label(m, connectivity, stats != nullptr, l != nullptr, L)) {
        std::free(l);
        return fail<long long>(label_failure(L));
    }
    array<pelmap_component_t> s;
    array<tally> merged;
    if ((stats && L.roots && !s.reserve(L.roots)) || !finish(m, L, stats != nullptr, l, merged)) {
        std::free(l);
        return fail<long long>(PELMAP_ERROR_MEMORY);
    }
    if (stats && L.roots)
        write_stats(merged, merged.size(), s.data());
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
    // Each row is read whole before its runs are cleared, so the runs still
    // to come read as before; nothing here can fail.
    const auto least = static_cast<std::uint64_t>(min_pixels);
    replay_runs(m, L, [&](int y, int x0, int x1, std::uint32_t label) {
        if (counts[label - 1] < least)
            write_span(m, y, x0, x1, false);
    });
    return removed;
}

} // extern "C"
