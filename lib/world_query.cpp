// A world's queries.  The pair search visits every cell and tests the pairs
// in it whose box intersection begins in that cell (so each pair is met
// once), then every small body against the large ones near it and the
// large ones against each other; the pairs found are sorted, so the order
// does not depend on how the work was shared among threads.  The queries of
// one mask, one point or one cast gather the bodies near it from the cells
// and test those.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/cast_path.h"
#include "internal/error.h"
#include "internal/world.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace pelmap::detail::worlds {

// ---- the pair search -----------------------------------------------------------

// What the pair test needs of a body, gathered cell by cell.
struct entry {
    box b;
    std::uint32_t category, collides, slot;
};

// One thread's findings, a cache line of its own so that threads do not
// share one.
struct alignas(64) hits {
    array<std::uint64_t> v;
    array<entry> scratch; // a task's cells, copied out of the bodies
    array<std::uint32_t> starts;
    bool failed = false;
    PELMAP_INLINE void add(std::uint32_t a, std::uint32_t b)
    {
        const std::uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
        if (!v.push(lo << 32 | hi))
            failed = true;
    }
};

// The pair search's working memory.
struct pair_scratch {
    hits per[max_threads];
    array<std::uint64_t> all, tmp;
    array<std::size_t> count;
};

namespace {

// Whether the pixels of a and b meet; their boxes meet, so the offset fits
// an int.
PELMAP_INLINE bool pixels_meet(const body& a, const body& b)
{
    return pelmap_overlap(a.mask, b.mask, static_cast<int>(static_cast<long long>(b.x) - a.x),
                          static_cast<int>(static_cast<long long>(b.y) - a.y)) != 0;
}

PELMAP_INLINE bool accept(const body& a, const body& b)
{
    return (a.category & b.collides) && (b.category & a.collides);
}

constexpr std::size_t cells_per_task = 256;
constexpr std::size_t slots_per_task = 512;

struct pair_search {
    const pelmap_world_t* w;
    bool exact; // test pixels, or stop at boxes and blocks
    std::size_t cell_tasks, slot_tasks;

    std::size_t tasks() const { return cell_tasks + slot_tasks + 1; }

    // The bodies of the task's cells are copied out first: the copies read
    // bodies scattered in memory with loads that do not wait on one another,
    // and the pair tests then run on the copies.
    void cells(std::size_t t, hits& out) const
    {
        const grid& g = w->cells;
        const std::size_t c0 = t * cells_per_task;
        const std::size_t c1 = std::min(g.cells.size(), c0 + cells_per_task);
        out.scratch.clear();
        out.starts.clear();
        if (!out.starts.reserve(c1 - c0 + 1)) {
            out.failed = true;
            return;
        }
        constexpr std::size_t ahead = 8; // cells whose bodies are fetched early
        for (std::size_t c = c0; c < c1; ++c) {
#if defined(__GNUC__) || defined(__clang__)
            if (c + ahead < c1) {
                const cell& f = g.cells[c + ahead];
                if (f.count > 1) {
                    const std::uint32_t* fi = f.items();
                    for (std::uint32_t i = 0; i < f.count && i < inline_items; ++i)
                        __builtin_prefetch(&w->bodies[fi[i]]);
                }
            }
#endif
            const cell& e = g.cells[c];
            out.starts.push_reserved(static_cast<std::uint32_t>(out.scratch.size()));
            if (e.count < 2)
                continue;
            if (!out.scratch.reserve(out.scratch.size() + e.count)) {
                out.failed = true;
                return;
            }
            const std::uint32_t* it = e.items();
            for (std::uint32_t i = 0; i < e.count; ++i) {
                const body& b = w->bodies[it[i]];
                out.scratch.push_reserved(entry{b.b, b.category, b.collides, it[i]});
            }
        }
        out.starts.push_reserved(static_cast<std::uint32_t>(out.scratch.size()));
        for (std::size_t c = c0; c < c1; ++c) {
            const cell& e = g.cells[c];
            const std::size_t first = out.starts[c - c0], last = out.starts[c - c0 + 1];
            for (std::size_t i = first; i + 1 < last; ++i)
                for (std::size_t j = i + 1; j < last; ++j) {
                    const entry* a = &out.scratch[i];
                    const entry* b = &out.scratch[j];
                    if (!meet(a->b, b->b))
                        continue;
                    // The pair is met in every cell both cover; only the
                    // cell of its intersection's top left corner counts it.
                    if (cell_of(std::max(a->b.x0, b->b.x0)) != e.cx ||
                        cell_of(std::max(a->b.y0, b->b.y0)) != e.cy)
                        continue;
                    if ((a->category & b->collides) && (b->category & a->collides) &&
                        (!exact || pixels_meet(w->bodies[a->slot], w->bodies[b->slot])))
                        out.add(a->slot, b->slot);
                }
        }
    }

    // Small bodies of slots in the task's range against every large body.
    void smalls(std::size_t t, hits& out) const
    {
        const std::size_t s1 = std::min(w->bodies.size(), (t + 1) * slots_per_task);
        for (std::size_t s = t * slots_per_task; s < s1; ++s) {
            const body& b = w->bodies[s];
            if (b.k != kind::small)
                continue;
            for (std::size_t l = 0; l < w->larges.size(); ++l) {
                const large_body& lb = w->larges[l];
                const body& a = w->bodies[lb.slot];
                if (meet(a.b, b.b) && accept(a, b) && blocks_meet(lb, a, b.b) &&
                    (!exact || pixels_meet(a, b)))
                    out.add(lb.slot, static_cast<std::uint32_t>(s));
            }
        }
    }

    void larges(hits& out) const
    {
        for (std::size_t i = 0; i < w->larges.size(); ++i)
            for (std::size_t j = i + 1; j < w->larges.size(); ++j) {
                const body& a = w->bodies[w->larges[i].slot];
                const body& b = w->bodies[w->larges[j].slot];
                if (meet(a.b, b.b) && accept(a, b) && (!exact || pixels_meet(a, b)))
                    out.add(w->larges[i].slot, w->larges[j].slot);
            }
    }

    // The large bodies' tasks first, the many small tasks of cells last, so
    // that the threads run out of work at about the same time.
    void run(std::size_t t, hits& out) const
    {
        if (t == 0)
            larges(out);
        else if (t <= slot_tasks)
            smalls(t - 1, out);
        else
            cells(t - 1 - slot_tasks, out);
    }
};

// Runs every task of s on `threads` threads (the caller's among them); each
// thread collects into its own hits.
void run_search(const pair_search& s, int threads, hits* per)
{
    const std::size_t n = s.tasks();
    if (threads <= 1 || n <= 1) {
        for (std::size_t t = 0; t < n; ++t)
            s.run(t, per[0]);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&](int i) {
        for (;;) {
            const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= n)
                break;
            s.run(t, per[i]);
        }
        // Each thread sorts what it found; the sorted runs are merged after.
        std::sort(per[i].v.data(), per[i].v.data() + per[i].v.size());
    };
    std::thread pool[max_threads];
    for (int i = 1; i < threads; ++i)
        pool[i] = std::thread(work, i);
    work(0);
    for (int i = 1; i < threads; ++i)
        pool[i].join();
}

// Bodies per thread below which another thread costs more to start than it
// saves.
constexpr std::size_t bodies_per_thread = 4096;

int thread_count(int threads, std::size_t tasks, std::size_t bodies)
{
    if (threads < 1 || !have_threads)
        threads = 1;
    if (threads > max_threads)
        threads = max_threads;
    if (static_cast<std::size_t>(threads) > 1 + bodies / bodies_per_thread)
        threads = static_cast<int>(1 + bodies / bodies_per_thread);
    if (static_cast<std::size_t>(threads) > tasks)
        threads = static_cast<int>(tasks);
    return threads;
}

// The world's scratch when no other query holds it, else a fresh one; null
// when memory runs out.
class scratch_lease {
public:
    explicit scratch_lease(const pelmap_world_t* w) : w_(w)
    {
        if (!w->scratch_busy.exchange(true, std::memory_order_acquire)) {
            if (!w->scratch)
                w->scratch = make();
            s_ = w->scratch;
            if (!s_)
                w->scratch_busy.store(false, std::memory_order_release);
        } else {
            s_ = make();
            owned_ = true;
        }
    }
    scratch_lease(const scratch_lease&) = delete;
    scratch_lease& operator=(const scratch_lease&) = delete;
    ~scratch_lease()
    {
        if (owned_)
            release(s_);
        else if (s_)
            w_->scratch_busy.store(false, std::memory_order_release);
    }
    pair_scratch* get() const { return s_; }

    static pair_scratch* make()
    {
        static_assert(alignof(pair_scratch) <= cache_line);
        void* p = malloc_aligned(sizeof(pair_scratch));
        return p ? new (p) pair_scratch() : nullptr;
    }
    static void release(pair_scratch* s)
    {
        if (s) {
            s->~pair_scratch();
            free_aligned(s);
        }
    }

private:
    const pelmap_world_t* w_;
    pair_scratch* s_ = nullptr;
    bool owned_ = false;
};

// Every accepted pair, sorted, in s.all; false when memory ran out.
bool search_pairs(const pelmap_world_t* w, int threads, bool exact, pair_scratch& sc)
{
    pair_search s{w, exact, (w->cells.cells.size() + cells_per_task - 1) / cells_per_task,
                  w->larges.size() ? (w->bodies.size() + slots_per_task - 1) / slots_per_task : 0};
    threads = thread_count(threads, s.tasks(), w->bodies.size());
    hits* per = sc.per;
    for (int i = 0; i < threads; ++i) {
        per[i].v.clear();
        per[i].failed = false;
    }
    run_search(s, threads, per);
    std::size_t total = 0;
    for (int i = 0; i < threads; ++i) {
        if (per[i].failed)
            return false;
        total += per[i].v.size();
    }
    array<std::uint64_t>& all = sc.all;
    array<std::uint64_t>& tmp = sc.tmp;
    all.clear();
    if (threads > 1) {
        // Runs sorted by their threads, merged pairwise.
        if (!all.reserve(total) || !tmp.reserve(total))
            return false;
        std::size_t bounds[max_threads + 1];
        int runs = 0;
        bounds[0] = 0;
        for (int i = 0; i < threads; ++i) {
            if (!per[i].v.size())
                continue;
            std::memcpy(all.data() + all.size(), per[i].v.data(),
                        per[i].v.size() * sizeof(std::uint64_t));
            all.set_size(all.size() + per[i].v.size());
            bounds[++runs] = all.size();
        }
        tmp.set_size(all.size());
        while (runs > 1) {
            int out = 0;
            for (int r = 0; r < runs; r += 2) {
                const std::size_t lo = bounds[r], mid = bounds[r + 1];
                const std::size_t hi = r + 2 <= runs ? bounds[r + 2] : mid;
                std::merge(all.data() + lo, all.data() + mid, all.data() + mid, all.data() + hi,
                           tmp.data() + lo);
                bounds[++out] = hi;
            }
            runs = out;
            all.swap(tmp);
        }
        return true;
    }
    all.swap(per[0].v);
    // Sorted by (first, second).  With many pairs, two counting passes over
    // the slots (second, then first) beat a comparison sort.
    const std::size_t slots = w->bodies.size();
    if (all.size() < 64 || all.size() < slots / 8) {
        std::sort(all.data(), all.data() + all.size());
        return true;
    }
    array<std::size_t>& count = sc.count;
    if (!tmp.reserve(all.size()) || !count.reserve(slots + 1))
        return false;
    tmp.set_size(all.size());
    for (int pass = 0; pass < 2; ++pass) {
        const unsigned shift = pass == 0 ? 0 : 32;
        std::memset(count.data(), 0, (slots + 1) * sizeof(std::size_t));
        for (std::size_t i = 0; i < all.size(); ++i)
            ++count[static_cast<std::uint32_t>(all[i] >> shift) + 1];
        for (std::size_t i = 1; i <= slots; ++i)
            count[i] += count[i - 1];
        for (std::size_t i = 0; i < all.size(); ++i)
            tmp[count[static_cast<std::uint32_t>(all[i] >> shift)]++] = all[i];
        all.swap(tmp);
    }
    return true;
}

// ---- the queries of one mask or point ----------------------------------------

// Calls f(slot) once for every small body whose box meets q (and maybe for
// some whose box does not), then for every large one.  Through the cells
// when q covers few of them, else over all bodies.
template <class F> void candidates(const pelmap_world_t* w, const box& q, F&& f)
{
    const cell_range r = cells_of(q);
    if (r.size() <= gather_cells) {
        for (int cy = r.cy0; cy <= r.cy1; ++cy)
            for (int cx = r.cx0; cx <= r.cx1; ++cx) {
                const long long c = w->cells.find(cx, cy);
                if (c < 0)
                    continue;
                const cell& e = w->cells.cells[static_cast<std::size_t>(c)];
                const std::uint32_t* it = e.items();
                for (std::uint32_t i = 0; i < e.count; ++i) {
                    const body& b = w->bodies[it[i]];
                    // Once per body: in the cell of the intersection's top left.
                    if (meet(b.b, q) && cell_of(std::max(b.b.x0, q.x0)) == cx &&
                        cell_of(std::max(b.b.y0, q.y0)) == cy)
                        f(it[i]);
                }
            }
    } else {
        for (std::size_t s = 0; s < w->bodies.size(); ++s)
            if (w->bodies[s].k == kind::small && meet(w->bodies[s].b, q))
                f(static_cast<std::uint32_t>(s));
    }
    for (std::size_t l = 0; l < w->larges.size(); ++l) {
        const body& a = w->bodies[w->larges[l].slot];
        if (meet(a.b, q) && blocks_meet(w->larges[l], a, q))
            f(w->larges[l].slot);
    }
}

long long give_handles(const pelmap_world_t* w, array<std::uint32_t>& found, pelmap_body_t* out,
                       std::size_t capacity)
{
    std::sort(found.data(), found.data() + found.size());
    for (std::size_t i = 0; out && i < found.size() && i < capacity; ++i)
        out[i] = handle_of(found[i], w->generations[found[i]]);
    return static_cast<long long>(found.size());
}

// The box of m's set pixels with its (0, 0) at (x, y); false for none.
bool pixel_box(const pelmap_t* m, long long x, long long y, box& q, int& rx, int& ry, int& rw,
               int& rh)
{
    if (!pelmap_bounding_rect(m, &rx, &ry, &rw, &rh))
        return false;
    q = {x + rx, y + ry, x + rx + rw, y + ry + rh};
    return true;
}

PELMAP_INLINE bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

} // namespace

void release_scratch(pair_scratch* s) { scratch_lease::release(s); }

} // namespace pelmap::detail::worlds

namespace pelmap::detail {

long long world_box_pairs(const pelmap_world_t* w, int threads)
{
    worlds::scratch_lease lease(w);
    if (!lease.get() || !worlds::search_pairs(w, threads, false, *lease.get()))
        return PELMAP_ERROR_MEMORY;
    return static_cast<long long>(lease.get()->all.size());
}

} // namespace pelmap::detail

using namespace pelmap::detail;
using namespace pelmap::detail::worlds;

extern "C" {

long long pelmap_world_pairs(const pelmap_world_t* w, int threads, pelmap_pair_t* out,
                             std::size_t capacity)
{
    if (!w)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    scratch_lease lease(w);
    if (!lease.get() || !search_pairs(w, threads, true, *lease.get()))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    const array<std::uint64_t>& all = lease.get()->all;
    for (std::size_t i = 0; out && i < all.size() && i < capacity; ++i) {
        const auto a = static_cast<std::uint32_t>(all[i] >> 32);
        const auto b = static_cast<std::uint32_t>(all[i]);
        out[i].a = handle_of(a, w->generations[a]);
        out[i].b = handle_of(b, w->generations[b]);
    }
    return static_cast<long long>(all.size());
}

long long pelmap_world_query(const pelmap_world_t* w, const pelmap_t* mask, int x, int y,
                             std::uint32_t filter, pelmap_body_t* out, std::size_t capacity)
{
    if (!w || !mask)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    box q;
    int rx, ry, rw, rh;
    if (!pixel_box(mask, x, y, q, rx, ry, rw, rh))
        return 0;
    array<std::uint32_t> found;
    bool failed = false;
    candidates(w, q, [&](std::uint32_t s) {
        const body& b = w->bodies[s];
        if ((b.category & filter) &&
            pelmap_overlap(b.mask, mask, static_cast<int>(static_cast<long long>(x) - b.x),
                           static_cast<int>(static_cast<long long>(y) - b.y)) &&
            !found.push(s))
            failed = true;
    });
    return failed ? fail<long long>(PELMAP_ERROR_MEMORY) : give_handles(w, found, out, capacity);
}

long long pelmap_world_at(const pelmap_world_t* w, int x, int y, std::uint32_t filter,
                          pelmap_body_t* out, std::size_t capacity)
{
    if (!w)
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    const box q{x, y, static_cast<long long>(x) + 1, static_cast<long long>(y) + 1};
    array<std::uint32_t> found;
    bool failed = false;
    candidates(w, q, [&](std::uint32_t s) {
        const body& b = w->bodies[s];
        // The box holds the point, so it lies inside the mask.
        if ((b.category & filter) &&
            pelmap_getbit(b.mask, static_cast<int>(static_cast<long long>(x) - b.x),
                          static_cast<int>(static_cast<long long>(y) - b.y)) &&
            !found.push(s))
            failed = true;
    });
    return failed ? fail<long long>(PELMAP_ERROR_MEMORY) : give_handles(w, found, out, capacity);
}

int pelmap_world_cast(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0, int x1, int y1,
                      std::uint32_t filter, pelmap_hit_t* hit)
{
    if (!w || !mask)
        return fail(PELMAP_ERROR_ARGUMENT);
    const cast_path p(x0, y0, x1, y1);
    const long long dx = p.x.d, dy = p.y.d;
    box first;
    int rx, ry, rw, rh;
    if (!pixel_box(mask, x0, y0, first, rx, ry, rw, rh))
        return 0;
    const box last{first.x0 + dx, first.y0 + dy, first.x1 + dx, first.y1 + dy};
    const box swept{std::min(first.x0, last.x0), std::min(first.y0, last.y0),
                    std::max(first.x1, last.x1), std::max(first.y1, last.y1)};
    array<std::uint32_t> found;
    bool failed = false;
    candidates(w, swept, [&](std::uint32_t s) {
        if ((w->bodies[s].category & filter) && !found.push(s))
            failed = true;
    });
    if (failed)
        return fail(PELMAP_ERROR_MEMORY);
    // In slot order, so that of the bodies first hit at the same step the
    // smallest handle wins.
    std::sort(found.data(), found.data() + found.size());
    long long best = p.n + 1;
    std::uint32_t best_slot = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const body& b = w->bodies[found[i]];
        // The steps at which the moving box meets b's box, on each axis.
        long long xa, xe, ya, ye;
        p.x.within(b.b.x0 - rx - rw, b.b.x1 - rx, xa, xe);
        p.y.within(b.b.y0 - ry - rh, b.b.y1 - ry, ya, ye);
        if (best == 0)
            break;
        const long long first_k = std::max(xa, ya), end = std::min({xe, ye, best});
        if (first_k >= end)
            continue;
        // A large body (a terrain) may meet the moving box over many steps:
        // the two-mask cast answers those faster, when the whole path fits
        // an int in the body's coordinates (the same dx, dy and n, so the
        // same points).
        const long long rx0 = x0 - static_cast<long long>(b.x),
                        ry0 = y0 - static_cast<long long>(b.y);
        if (b.k == kind::large && end - first_k > 65 && fits_int(rx0) && fits_int(ry0) &&
            fits_int(rx0 + dx) && fits_int(ry0 + dy)) {
            pelmap_hit_t h;
            if (pelmap_cast(b.mask, mask, static_cast<int>(rx0), static_cast<int>(ry0),
                            static_cast<int>(rx0 + dx), static_cast<int>(ry0 + dy), &h) == 1 &&
                h.step < best) {
                best = h.step;
                best_slot = found[i];
            }
            continue;
        }
        for (long long k = first_k; k < end; ++k) {
            const long long px = p.x.at(k), py = p.y.at(k);
            if (b.k == kind::large) {
                const box q{px + rx, py + ry, px + rx + rw, py + ry + rh};
                if (!blocks_meet(w->larges[b.large], b, q))
                    continue;
            }
            if (pelmap_overlap(b.mask, mask, static_cast<int>(px - b.x),
                               static_cast<int>(py - b.y))) {
                best = k;
                best_slot = found[i];
                break;
            }
        }
    }
    if (best > p.n)
        return 0;
    return p.give(hit, handle_of(best_slot, w->generations[best_slot]), best);
}

} // extern "C"
