// A world's queries.  The pair search visits every cell and tests the pairs
// in it whose box intersection begins in that cell (so each pair is met
// once), then every small body against the large ones near it and the
// large ones against each other; the pairs found are sorted, so the order
// does not depend on how the work was shared among threads.  Counting keeps
// no pair, and a short list keeps no pair beyond it: the search runs again
// to count the pairs of each first body, and once more to put in place
// those that come first.  The queries of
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
#if __has_include(<pthread.h>)
#  include <pthread.h>
#endif

namespace pelmap::detail::worlds {

// ---- the pair search -----------------------------------------------------------

// What the pair test needs of a body, gathered cell by cell.
struct entry {
    box b;
    std::uint32_t category, collides, slot;
};

// What a search does with the pairs it finds, shared by its threads.
struct pair_sink {
    enum class mode : std::uint8_t {
        keep,        // keeps them, stopping once more than `limit` are kept
        count,       // only counts them
        count_first, // counts them by first body, in `first`
        place,       // writes those whose first body a is below `cut` to
                     // out[start[a] + the number placed for a so far, counted
                     // in first[a]], and the second bodies of those of `cut`
                     // to rest[the number placed for cut so far]
    };
    mode how = mode::keep;
    std::size_t limit = SIZE_MAX;
    std::atomic<std::size_t> kept{0}; // keep: told in batches by the threads
    std::atomic<bool> stop{false};    // keep: more than limit were kept
    std::uint32_t* first = nullptr;
    const std::size_t* start = nullptr;
    std::uint32_t cut = 0;
    pelmap_pair_t* out = nullptr;
    std::uint64_t* rest = nullptr;
    const std::uint32_t* generations = nullptr;
};

// Adds 1 to a counter that other threads may add to at once; its old value.
PELMAP_INLINE std::uint32_t bump(std::uint32_t& v)
{
#if defined(__cpp_lib_atomic_ref)
    return std::atomic_ref<std::uint32_t>(v).fetch_add(1, std::memory_order_relaxed);
#else
    return __atomic_fetch_add(&v, 1u, __ATOMIC_RELAXED);
#endif
}

// Pairs a thread keeps before it tells the others.
constexpr std::size_t keep_batch = 1024;

// One thread's findings, a cache line of its own so that threads do not
// share one.
struct alignas(64) hits {
    array<std::uint64_t> v;
    array<entry> scratch; // a task's cells, copied out of the bodies
    array<std::uint32_t> starts;
    pair_sink* sink = nullptr;
    std::uint64_t found = 0; // pairs found
    std::size_t batch = 0;   // keep: pairs kept and not yet told
    bool failed = false;     // memory ran out
    bool halted = false;     // memory ran out or the sink stopped the search

    void reset(pair_sink* s)
    {
        v.clear();
        sink = s;
        found = batch = 0;
        failed = halted = false;
    }
    void fail() { failed = halted = true; }
    PELMAP_INLINE void add(std::uint32_t a, std::uint32_t b)
    {
        const std::uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
        if (halted)
            return;
        ++found;
        switch (sink->how) {
        case pair_sink::mode::keep:
            if (!v.push(static_cast<std::uint64_t>(lo) << 32 | hi))
                fail();
            else if (++batch == keep_batch)
                tell();
            break;
        case pair_sink::mode::count:
            break;
        case pair_sink::mode::count_first:
            bump(sink->first[lo]);
            break;
        case pair_sink::mode::place:
            if (lo <= sink->cut) {
                const std::size_t i = bump(sink->first[lo]);
                if (lo < sink->cut)
                    sink->out[sink->start[lo] + i] = {handle_of(lo, sink->generations[lo]),
                                                      handle_of(hi, sink->generations[hi])};
                else
                    sink->rest[i] = hi;
            }
            break;
        }
    }
    // Keep: adds the batch to the pairs kept by all; halts past the limit.
    void tell()
    {
        if (sink->kept.fetch_add(batch, std::memory_order_relaxed) + batch > sink->limit)
            sink->stop.store(true, std::memory_order_relaxed);
        batch = 0;
        if (sink->stop.load(std::memory_order_relaxed))
            halted = true;
    }
};

// The pair search's working memory.
struct worker_pool;

struct pair_scratch {
    hits per[max_threads];
    array<std::uint64_t> all, tmp;
    array<std::size_t> count;
    array<std::uint32_t> first;  // pairs by first body
    worker_pool* pool = nullptr; // made by the first search on several threads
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
            out.fail();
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
                out.fail();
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
            for (std::size_t i = first; i + 1 < last && !out.halted; ++i)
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

// A worker thread, started without exceptions: start() says whether it
// could be, and a thread that could not is simply not there (the tasks it
// would have taken go to the others).
class worker {
public:
    bool start(void* (*f)(void*), void* arg)
    {
        if (!may_start())
            return false;
#if __has_include(<pthread.h>)
        started_ = have_threads && pthread_create(&thread_, nullptr, f, arg) == 0;
#else
        (void)f;
        (void)arg;
#endif
        return started_;
    }
    void join()
    {
#if __has_include(<pthread.h>)
        if (started_)
            pthread_join(thread_, nullptr);
#endif
        started_ = false;
    }

private:
    // Within the tests' limit, if one is set.
    static bool may_start()
    {
        int left = worker_starts_left.load(std::memory_order_relaxed);
        while (left > 0 && !worker_starts_left.compare_exchange_weak(left, left - 1,
                                                                     std::memory_order_relaxed)) {
        }
        return left != 0;
    }

#if __has_include(<pthread.h>)
    pthread_t thread_{};
#endif
    bool started_ = false;
};

// The tasks of one search, taken in turn by its threads.
struct search_run {
    const pair_search& s;
    hits* per;
    bool sort_runs; // each thread sorts the pairs it kept
    std::atomic<std::size_t> next{0};

    void work(int i)
    {
        hits& h = per[i];
        const std::size_t n = s.tasks();
        while (!h.halted && !h.sink->stop.load(std::memory_order_relaxed)) {
            const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= n)
                break;
            s.run(t, h);
        }
        // The sorted runs are merged after.
        if (sort_runs)
            std::sort(h.v.data(), h.v.data() + h.v.size());
    }
};

} // namespace

// Worker threads kept from search to search: starting threads anew for
// every search costs, at 10,000 bodies, about what they save.  Worker i
// (1 and up) waits for a round, runs its share with hits i, and says it is
// done; the pool ends its threads when the scratch is released.
struct worker_pool {
#if __has_include(<pthread.h>)
    pthread_mutex_t m;
    pthread_cond_t go, done;
#endif
    search_run* run = nullptr;
    std::uint64_t round = 0;
    int taking = 0;    // workers 1 .. taking may take part in this round
    bool open = false; // until the caller's share is done: a worker woken
                       // later (its core busy with other work) sits it out
    int busy = 0;      // workers in the round, still working
    bool quit = false;
    int started = 0; // workers 1 .. started are running
    worker threads[max_threads];
    struct seat {
        worker_pool* pool;
        int index;
        std::uint64_t from; // the round before its first
    } seats[max_threads];
};

namespace {

#if __has_include(<pthread.h>)
void* pool_main(void* arg)
{
    const worker_pool::seat& me = *static_cast<worker_pool::seat*>(arg);
    worker_pool& p = *me.pool;
    pthread_mutex_lock(&p.m);
    std::uint64_t seen = me.from;
    for (;;) {
        while (!p.quit && p.round == seen)
            pthread_cond_wait(&p.go, &p.m);
        if (p.quit)
            break;
        seen = p.round;
        if (me.index > p.taking || !p.open)
            continue;
        ++p.busy;
        search_run* run = p.run;
        pthread_mutex_unlock(&p.m);
        run->work(me.index);
        pthread_mutex_lock(&p.m);
        if (--p.busy == 0)
            pthread_cond_signal(&p.done);
    }
    pthread_mutex_unlock(&p.m);
    return nullptr;
}
#endif

// The scratch's pool, made when missing; null when memory runs out or
// this build has no threads.
worker_pool* pool_of(pair_scratch& sc)
{
#if __has_include(<pthread.h>)
    if (!sc.pool && have_threads) {
        void* q = malloc_aligned(sizeof(worker_pool));
        if (!q)
            return nullptr;
        worker_pool* p = new (q) worker_pool();
        pthread_mutex_init(&p->m, nullptr);
        pthread_cond_init(&p->go, nullptr);
        pthread_cond_init(&p->done, nullptr);
        sc.pool = p;
    }
#else
    (void)sc;
#endif
    return sc.pool;
}

void end_pool(worker_pool* p)
{
    if (!p)
        return;
#if __has_include(<pthread.h>)
    pthread_mutex_lock(&p->m);
    p->quit = true;
    pthread_cond_broadcast(&p->go);
    pthread_mutex_unlock(&p->m);
    for (int i = 1; i <= p->started; ++i)
        p->threads[i].join();
    pthread_cond_destroy(&p->done);
    pthread_cond_destroy(&p->go);
    pthread_mutex_destroy(&p->m);
#endif
    p->~worker_pool();
    free_aligned(p);
}

// Runs every task of s on up to `threads` threads (the caller's among
// them, the others the pool's, started as needed); each thread collects
// into its own hits.  The number of threads that ran.
int run_search(const pair_search& s, int threads, hits* per, pair_scratch& sc)
{
    const bool several = threads > 1 && s.tasks() > 1;
    search_run run{s, per, several && per[0].sink->how == pair_sink::mode::keep};
    worker_pool* p = several ? pool_of(sc) : nullptr;
    if (!p) {
        run.work(0);
        return 1;
    }
#if __has_include(<pthread.h>)
    // Workers that could not start before are tried again; those that
    // cannot start now are done without.
    while (p->started < threads - 1) {
        const int i = p->started + 1;
        p->seats[i] = {p, i, p->round};
        if (!p->threads[i].start(pool_main, &p->seats[i]))
            break;
        p->started = i;
    }
    const int helpers = std::min(p->started, threads - 1);
    pthread_mutex_lock(&p->m);
    p->run = &run;
    p->taking = helpers;
    p->open = true;
    ++p->round;
    pthread_cond_broadcast(&p->go);
    pthread_mutex_unlock(&p->m);
    run.work(0);
    pthread_mutex_lock(&p->m);
    p->open = false;
    while (p->busy)
        pthread_cond_wait(&p->done, &p->m);
    p->run = nullptr;
    pthread_mutex_unlock(&p->m);
    return 1 + helpers;
#else
    run.work(0);
    return 1;
#endif
}

// Bodies per thread below which another thread costs more to start than it
// saves.
constexpr std::size_t bodies_per_thread = 2048;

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
            end_pool(s->pool);
            s->~pair_scratch();
            free_aligned(s);
        }
    }

private:
    const pelmap_world_t* w_;
    pair_scratch* s_ = nullptr;
    bool owned_ = false;
};

// How many threads' hits a search set up, and how many threads ran.
struct thread_use {
    int set_up = 1, ran = 1;
};

// Runs the search on up to `threads` threads, every pair found going to
// sink; the number found, or -1 when memory ran out.
long long run_pairs(const pelmap_world_t* w, int threads, bool exact, pair_scratch& sc,
                    pair_sink& sink, thread_use* used = nullptr)
{
    const pair_search s{w, exact, (w->cells.cells.size() + cells_per_task - 1) / cells_per_task,
                        w->larges.size() ? (w->bodies.size() + slots_per_task - 1) / slots_per_task
                                         : 0};
    threads = thread_count(threads, s.tasks(), w->bodies.size());
    for (int i = 0; i < threads; ++i)
        sc.per[i].reset(&sink);
    const int ran = run_search(s, threads, sc.per, sc);
    std::uint64_t total = 0;
    for (int i = 0; i < threads; ++i) {
        if (sc.per[i].failed)
            return -1;
        total += sc.per[i].found;
    }
    if (used)
        *used = {threads, ran};
    return static_cast<long long>(total);
}

// The pairs the threads kept, sorted, in sc.all; false when memory ran out.
bool sort_kept(const pelmap_world_t* w, int threads, pair_scratch& sc)
{
    hits* per = sc.per;
    std::size_t total = 0;
    for (int i = 0; i < threads; ++i)
        total += per[i].v.size();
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

// Every accepted pair, sorted, in sc.all; false when memory ran out.
bool search_pairs(const pelmap_world_t* w, int threads, bool exact, pair_scratch& sc)
{
    pair_sink keep;
    thread_use used;
    return run_pairs(w, threads, exact, sc, keep, &used) >= 0 && sort_kept(w, used.set_up, sc);
}

// Makes room in the threads' hits for the biggest task of cells, so that a
// search run after cannot run out of memory.
bool room_for_tasks(const pelmap_world_t* w, pair_scratch& sc, int threads)
{
    const array<cell>& cells = w->cells.cells;
    std::size_t most = 0;
    for (std::size_t c0 = 0; c0 < cells.size(); c0 += cells_per_task) {
        std::size_t n = 0;
        for (std::size_t c = c0; c < cells.size() && c < c0 + cells_per_task; ++c)
            n += cells[c].count < 2 ? 0 : cells[c].count;
        most = std::max(most, n);
    }
    for (int i = 0; i < threads; ++i)
        if (!sc.per[i].scratch.reserve(most) || !sc.per[i].starts.reserve(cells_per_task + 1))
            return false;
    return true;
}

// The first `capacity` pairs in out when there are more, keeping none
// beyond them: a search counts the pairs of each first body, and another
// writes those of the first bodies whose pairs fit to their places in out,
// keeping aside only those of the body where out ends.  The full count, or
// -1 when memory ran out (out then untouched).
long long short_list(const pelmap_world_t* w, int threads, pair_scratch& sc, pelmap_pair_t* out,
                     std::size_t capacity)
{
    const std::size_t slots = w->bodies.size();
    array<std::uint32_t>& first = sc.first;
    array<std::size_t>& start = sc.count;
    if (!first.reserve(slots) || !start.reserve(slots))
        return -1;
    std::memset(first.data(), 0, slots * sizeof(std::uint32_t));
    pair_sink by_first;
    by_first.how = pair_sink::mode::count_first;
    by_first.first = first.data();
    thread_use used;
    const long long total = run_pairs(w, threads, true, sc, by_first, &used);
    if (total < 0)
        return -1;
    // The pairs of the first bodies below cut fill out up to start[cut];
    // those of cut pass its end.  There are more than capacity pairs, so
    // cut is a body.
    std::uint32_t cut = 0;
    for (std::size_t placed = 0;; placed += first[cut++]) {
        start[cut] = placed;
        if (first[cut] > capacity - placed)
            break;
    }
    array<std::uint64_t>& rest = sc.tmp;
    // As many threads as could start the last time, each with room for its
    // tasks, so that nothing can fail once out is being written.
    if (!rest.reserve(first[cut]) || !room_for_tasks(w, sc, used.ran))
        return -1;
    const std::size_t fill = capacity - start[cut];
    std::memset(first.data(), 0, (static_cast<std::size_t>(cut) + 1) * sizeof(std::uint32_t));
    pair_sink place;
    place.how = pair_sink::mode::place;
    place.first = first.data();
    place.start = start.data();
    place.cut = cut;
    place.out = out;
    place.rest = rest.data();
    place.generations = w->generations.data();
    run_pairs(w, used.ran, true, sc, place);
    for (std::uint32_t a = 0; a < cut; ++a)
        std::sort(out + start[a], out + start[a] + first[a],
                  [](const pelmap_pair_t& p, const pelmap_pair_t& q) { return p.b < q.b; });
    std::partial_sort(rest.data(), rest.data() + fill, rest.data() + first[cut]);
    for (std::size_t i = 0; i < fill; ++i) {
        const auto b = static_cast<std::uint32_t>(rest[i]);
        out[start[cut] + i] = {handle_of(cut, w->generations[cut]),
                               handle_of(b, w->generations[b])};
    }
    return total;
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

// The world's cast (Corners false) and sweep (Corners true): the positions
// of lib/internal/cast_path.h tested against the bodies near the path.
// best is the first hit's index (k for a cast, the position's distance
// from the start for a sweep).
template <bool Corners>
int world_walk(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0, int x1, int y1,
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
    // The steps at which the moving box meets body s's box, on each axis; a
    // sweep's corners in reach are those of first_k .. end.
    const auto reach = [&](std::uint32_t s, long long& first_k, long long& last) {
        const body& b = w->bodies[s];
        long long xa, xe, ya, ye;
        p.x.within(b.b.x0 - rx - rw, b.b.x1 - rx, xa, xe);
        p.y.within(b.b.y0 - ry - rh, b.b.y1 - ry, ya, ye);
        first_k = std::max(xa, ya);
        last = std::min(xe, ye);
    };
    // Nearest first: the bodies in the order the moving box first meets
    // theirs, so that a near hit cuts the walks of the bodies behind it
    // short, and those whose box it meets only after the best hit are not
    // looked at.  Of the bodies first hit at the same step the smallest
    // handle wins.
    struct entry {
        long long first_k, last;
        std::uint32_t slot;
    };
    array<entry> order;
    if (!order.reserve(found.size()))
        return fail(PELMAP_ERROR_MEMORY);
    for (std::size_t i = 0; i < found.size(); ++i) {
        long long first_k, last;
        reach(found[i], first_k, last);
        if (first_k < last + (Corners ? 1 : 0) && first_k <= p.n)
            order.push_reserved({first_k, last, found[i]});
    }
    std::sort(order.data(), order.data() + order.size(), [](const entry& a, const entry& b) {
        return a.first_k != b.first_k ? a.first_k < b.first_k : a.slot < b.slot;
    });
    const long long none = Corners ? p.index(p.x.at(p.n), p.y.at(p.n)) + 1 : p.n + 1;
    long long best = none, best_k = 0;
    bool best_corner = false, from_body = false;
    pelmap_hit_t best_hit{};
    std::uint32_t best_slot = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t slot = order[i].slot;
        const body& b = w->bodies[slot];
        const long long first_k = order[i].first_k, last = order[i].last;
        // A hit wins by its index, then by the smaller slot: positions
        // past limit cannot win, nor, as a sweep's index is at least k,
        // can any body whose box is first met after it.
        const long long limit = best + (slot < best_slot ? 1 : 0);
        if (first_k >= limit) {
            if (first_k > best)
                break;
            continue;
        }
        const long long end = std::min(last, limit);
        const long long stop = Corners ? std::min(end, p.n) + 1 : end;
        if (first_k >= stop)
            continue;
        // A large body (a terrain) may meet the moving box over many steps:
        // the two-mask walk answers those faster, when the whole path fits
        // an int in the body's coordinates (the same dx, dy and n, so the
        // same positions).
        const long long rx0 = x0 - static_cast<long long>(b.x),
                        ry0 = y0 - static_cast<long long>(b.y);
        if (b.k == kind::large && stop - first_k > 65 && fits_int(rx0) && fits_int(ry0) &&
            fits_int(rx0 + dx) && fits_int(ry0 + dy)) {
            pelmap_hit_t h;
            const int r0 = static_cast<int>(rx0), r1 = static_cast<int>(ry0);
            const int e0 = static_cast<int>(rx0 + dx), e1 = static_cast<int>(ry0 + dy);
            if ((Corners ? pelmap_sweep(b.mask, mask, r0, r1, e0, e1, &h)
                         : pelmap_cast(b.mask, mask, r0, r1, e0, e1, &h)) == 1 &&
                h.step < limit) {
                best = h.step;
                best_slot = slot;
                // Back in the world's coordinates: the same path moved by
                // the body's position.
                best_hit = h;
                best_hit.x = static_cast<int>(h.x + static_cast<long long>(b.x));
                best_hit.y = static_cast<int>(h.y + static_cast<long long>(b.y));
                best_hit.free_x =
                    h.has_free ? static_cast<int>(h.free_x + static_cast<long long>(b.x)) : 0;
                best_hit.free_y =
                    h.has_free ? static_cast<int>(h.free_y + static_cast<long long>(b.y)) : 0;
                from_body = true;
            }
            continue;
        }
        // The points of first_k .. end - 1 meet b's box; a corner may not.
        auto touches = [&](long long px, long long py) {
            const box q{px + rx, py + ry, px + rx + rw, py + ry + rh};
            return (!Corners || meet(b.b, q)) &&
                   (b.k != kind::large || blocks_meet(w->larges[b.large], b, q)) &&
                   pelmap_overlap(b.mask, mask, static_cast<int>(px - b.x),
                                  static_cast<int>(py - b.y));
        };
        for (long long k = first_k; k < stop; ++k) {
            if (Corners && k > 0 && p.diagonal(k)) {
                long long cx, cy;
                p.corner(k, cx, cy);
                const long long j = p.index(cx, cy);
                if (j >= limit)
                    break;
                if (touches(cx, cy)) {
                    best = j;
                    best_k = k;
                    best_corner = true;
                    best_slot = slot;
                    from_body = false;
                    break;
                }
            }
            if (k >= end)
                break;
            const long long px = p.x.at(k), py = p.y.at(k);
            const long long j = Corners ? p.index(px, py) : k;
            if (j >= limit)
                break;
            if (touches(px, py)) {
                best = j;
                best_k = k;
                best_corner = false;
                best_slot = slot;
                from_body = false;
                break;
            }
        }
    }
    if (best == none)
        return 0;
    const std::uint64_t handle = handle_of(best_slot, w->generations[best_slot]);
    if (from_body) {
        if (hit) {
            *hit = best_hit;
            hit->body = handle;
        }
        return 1;
    }
    return Corners ? p.give_sweep(hit, handle, best_k, best_corner) : p.give(hit, handle, best);
}

} // namespace

void release_scratch(pair_scratch* s) { scratch_lease::release(s); }

std::atomic<int> worker_starts_left{-1};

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
    if (!lease.get())
        return fail<long long>(PELMAP_ERROR_MEMORY);
    pair_scratch& sc = *lease.get();
    if (!out || capacity == 0) {
        pair_sink count;
        count.how = pair_sink::mode::count;
        const long long n = run_pairs(w, threads, true, sc, count);
        return n < 0 ? fail<long long>(PELMAP_ERROR_MEMORY) : n;
    }
    // The pairs are kept while they fit out; past that, out is filled by
    // the searches of a short list.
    pair_sink keep;
    keep.limit = capacity;
    thread_use used;
    if (run_pairs(w, threads, true, sc, keep, &used) < 0)
        return fail<long long>(PELMAP_ERROR_MEMORY);
    if (keep.stop.load(std::memory_order_relaxed)) {
        const long long n = short_list(w, threads, sc, out, capacity);
        return n < 0 ? fail<long long>(PELMAP_ERROR_MEMORY) : n;
    }
    if (!sort_kept(w, used.set_up, sc))
        return fail<long long>(PELMAP_ERROR_MEMORY);
    const array<std::uint64_t>& all = sc.all;
    for (std::size_t i = 0; i < all.size() && i < capacity; ++i) {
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
    return world_walk<false>(w, mask, x0, y0, x1, y1, filter, hit);
}

int pelmap_world_sweep(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0, int x1,
                       int y1, std::uint32_t filter, pelmap_hit_t* hit)
{
    return world_walk<true>(w, mask, x0, y0, x1, y1, filter, hit);
}

} // extern "C"
