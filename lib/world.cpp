// A world of placed masks.  Bodies live in a slot array.  Small masks are
// listed in a hashed grid of 64 x 64 pixel cells, in every cell that the box
// of their set pixels covers; large masks (a terrain) are kept apart, each
// with a bit per 64 x 64 block of the mask that holds a pixel.  The pair
// search visits every cell and tests the pairs in it whose box intersection
// begins in that cell (so each pair is met once), then every small body
// against the large ones near it and the large ones against each other; the
// pairs found are sorted, so the order does not depend on how the work was
// shared among threads.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/memory.h"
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
#include <type_traits>

namespace pelmap::detail {
namespace {

constexpr int cell_shift = 6;   // grid cells of 64 x 64 pixels
constexpr int block_shift = 6;  // occupancy blocks of 64 x 64 pixels
constexpr int large_size = 256; // a mask wider or taller than this is large
constexpr int max_threads = 64; // more are not started
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool have_threads = false; // a WebAssembly build without threads
#else
constexpr bool have_threads = true;
#endif
constexpr long long gather_cells = 1024; // a query box covering more scans all bodies

// A half-open rectangle of world pixels; 64-bit, so a mask anywhere in the
// int range has its far edge too.
struct box {
    long long x0, y0, x1, y1;
};
PELMAP_INLINE bool meet(const box& a, const box& b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The cells a box covers, inclusive.  Coordinates of cells fit an int.
struct cell_range {
    int cx0, cy0, cx1, cy1;
    bool operator==(const cell_range&) const = default;
    bool holds(int cx, int cy) const { return cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1; }
    long long size() const
    {
        return (static_cast<long long>(cx1) - cx0 + 1) * (static_cast<long long>(cy1) - cy0 + 1);
    }
};
constexpr cell_range no_cells{0, 0, -1, -1};
PELMAP_INLINE int cell_of(long long v) { return static_cast<int>(v >> cell_shift); }
PELMAP_INLINE cell_range cells_of(const box& b)
{
    return {cell_of(b.x0), cell_of(b.y0), cell_of(b.x1 - 1), cell_of(b.y1 - 1)};
}

enum class kind : std::uint8_t { free, empty, small, large };

// What the pair search reads comes first, in one cache line.
struct alignas(64) body {
    box b; // small: the box of its set pixels; large: the whole mask
    std::uint32_t category, collides;
    int x, y;
    const pelmap_t* mask;
    std::uint64_t user;
    kind k;
    cell_range cells;        // small
    int rx, ry, rw, rh;      // small: the box of its set pixels in the mask
    std::uint32_t large;     // large: its index in world::larges
    std::uint32_t next_free; // free: the next free slot, or none
};
constexpr std::uint32_t none = 0xffffffffu;

// A large mask's occupancy: bit (i, j) is set when the 64 x 64 block at
// (64 i, 64 j) of the mask holds a pixel.
struct large_body {
    std::uint32_t slot;
    int bw, bh;            // blocks across and down
    std::size_t row_words; // 64-bit words per row of blocks
    std::uint64_t* bits;
};

// A cell lists the slots of the bodies over it; the first few in the cell
// itself, so that the usual sparse cell costs no second memory access.
constexpr std::uint32_t inline_items = 4;
struct cell {
    int cx, cy;
    std::uint32_t count, cap; // cap == inline_items: the slots are inline
    union {
        std::uint32_t inline_slots[inline_items];
        std::uint32_t* heap;
    };
    std::uint32_t* items() { return cap == inline_items ? inline_slots : heap; }
    const std::uint32_t* items() const { return cap == inline_items ? inline_slots : heap; }
};

// Cells in a hash table by coordinates.  Cells that empty stay until there
// are many of them; then the whole grid is built anew.
struct grid {
    array<cell> cells;
    array<std::uint32_t> table; // cell index + 1, 0 for none; a power of two long
    std::size_t empty = 0;

    grid() = default;
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;
    ~grid()
    {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].cap != inline_items)
                std::free(cells[i].heap);
    }
    void swap(grid& o) noexcept
    {
        cells.swap(o.cells);
        table.swap(o.table);
        std::swap(empty, o.empty);
    }

    static std::size_t hash(int cx, int cy)
    {
        std::uint64_t k = static_cast<std::uint32_t>(cx) |
                          static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy)) << 32;
        k *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(k ^ (k >> 32));
    }

    // The index of cell (cx, cy), or -1.
    long long find(int cx, int cy) const
    {
        if (!table.size())
            return -1;
        const std::size_t m = table.size() - 1;
        for (std::size_t i = hash(cx, cy) & m;; i = (i + 1) & m) {
            const std::uint32_t v = table[i];
            if (!v)
                return -1;
            const cell& c = cells[v - 1];
            if (c.cx == cx && c.cy == cy)
                return v - 1;
        }
    }

    bool rehash(std::size_t size)
    {
        array<std::uint32_t> t;
        if (!t.reserve(size))
            return false;
        std::memset(t.data(), 0, size * sizeof(std::uint32_t));
        t.set_size(size);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::size_t i = hash(cells[c].cx, cells[c].cy) & (size - 1);
            while (t[i])
                i = (i + 1) & (size - 1);
            t[i] = static_cast<std::uint32_t>(c + 1);
        }
        table.swap(t);
        return true;
    }

    // The index of cell (cx, cy), made when missing; -1 when memory runs out.
    long long find_or_add(int cx, int cy)
    {
        if ((cells.size() + 1) * 2 > table.size()) {
            if (cells.size() >= 0x7fffffffu || !rehash(table.size() ? table.size() * 2 : 64))
                return -1;
        }
        const std::size_t m = table.size() - 1;
        std::size_t i = hash(cx, cy) & m;
        for (;; i = (i + 1) & m) {
            const std::uint32_t v = table[i];
            if (!v)
                break;
            if (cells[v - 1].cx == cx && cells[v - 1].cy == cy)
                return v - 1;
        }
        cell fresh{cx, cy, 0, inline_items, {}};
        if (!cells.push(fresh))
            return -1;
        table[i] = static_cast<std::uint32_t>(cells.size());
        ++empty;
        return static_cast<long long>(cells.size() - 1);
    }

    bool add_item(std::size_t c, std::uint32_t slot)
    {
        cell& e = cells[c];
        if (e.count == e.cap) {
            const std::uint32_t nc = e.cap * 2;
            void* q = e.cap == inline_items ? std::malloc(nc * sizeof(std::uint32_t))
                                            : std::realloc(e.heap, nc * sizeof(std::uint32_t));
            if (!q)
                return false;
            if (e.cap == inline_items)
                std::memcpy(q, e.inline_slots, sizeof e.inline_slots);
            e.heap = static_cast<std::uint32_t*>(q);
            e.cap = nc;
        }
        e.items()[e.count++] = slot;
        if (e.count == 1)
            --empty;
        return true;
    }

    void remove_item(std::size_t c, std::uint32_t slot)
    {
        cell& e = cells[c];
        std::uint32_t* it = e.items();
        for (std::uint32_t i = 0; i < e.count; ++i)
            if (it[i] == slot) {
                it[i] = it[--e.count];
                if (!e.count)
                    ++empty;
                return;
            }
    }

    // Lists slot in every cell of r outside `keep` (the cells that list it
    // already); on failure nothing new is left listed.
    bool insert(std::uint32_t slot, const cell_range& r, const cell_range& keep = no_cells)
    {
        for (int cy = r.cy0; cy <= r.cy1; ++cy)
            for (int cx = r.cx0; cx <= r.cx1; ++cx) {
                if (keep.holds(cx, cy))
                    continue;
                const long long c = find_or_add(cx, cy);
                if (c < 0 || !add_item(static_cast<std::size_t>(c), slot)) {
                    erase(slot, r, keep, cx, cy);
                    return false;
                }
            }
        return true;
    }

    // Takes slot out of the cells of r outside `keep`, those before (ex, ey)
    // in row order when given.
    void erase(std::uint32_t slot, const cell_range& r, const cell_range& keep = no_cells,
               int ex = INT_MIN, int ey = INT_MIN)
    {
        for (int cy = r.cy0; cy <= r.cy1; ++cy)
            for (int cx = r.cx0; cx <= r.cx1; ++cx) {
                if (cy == ey && cx == ex)
                    return;
                if (keep.holds(cx, cy))
                    continue;
                const long long c = find(cx, cy);
                if (c >= 0)
                    remove_item(static_cast<std::size_t>(c), slot);
            }
    }
};

PELMAP_INLINE std::uint32_t slot_of(pelmap_body_t h) { return static_cast<std::uint32_t>(h >> 32); }
PELMAP_INLINE pelmap_body_t handle_of(std::uint32_t slot, std::uint32_t generation)
{
    return static_cast<pelmap_body_t>(slot) << 32 | generation;
}

struct pair_scratch;

} // namespace
} // namespace pelmap::detail

using namespace pelmap::detail;

struct pelmap_world_t {
    array<body> bodies;
    // Each slot's generation, apart from the bodies so that turning the
    // slots of many results into handles stays in the cache.  A handle names
    // a slot and its generation.
    array<std::uint32_t> generations;
    array<large_body> larges;
    grid cells;
    std::uint32_t free_head = none;
    long long live = 0;

    // The pair search's working memory, kept from call to call (large
    // blocks freshly mapped and unmapped while threads run cost more than
    // the search) and lent to one query at a time.
    mutable std::atomic<bool> scratch_busy{false};
    mutable pair_scratch* scratch = nullptr;

    pelmap_world_t() = default;
    pelmap_world_t(const pelmap_world_t&) = delete;
    pelmap_world_t& operator=(const pelmap_world_t&) = delete;
    ~pelmap_world_t();
};

namespace pelmap::detail {
namespace {

// The live body a handle names, or null.
body* find_body(const pelmap_world_t* w, pelmap_body_t h)
{
    const std::uint32_t slot = slot_of(h);
    const auto gen = static_cast<std::uint32_t>(h);
    if (slot >= w->bodies.size() || gen == 0)
        return nullptr;
    body& b = const_cast<pelmap_world_t*>(w)->bodies[slot];
    return b.k != kind::free && w->generations[slot] == gen ? &b : nullptr;
}

// Sets or clears the occupancy bits of blocks bx0..bx1 x by0..by1 (inclusive)
// from the mask's pixels.
void refresh_blocks(large_body& l, const pelmap_t* m, int bx0, int by0, int bx1, int by1)
{
    const int stripes = stripes_of(m->w);
    for (int j = by0; j <= by1; ++j) {
        const int r0 = j << block_shift;
        const int r1 = std::min(m->h, r0 + (1 << block_shift));
        std::uint64_t* row = l.bits + static_cast<std::size_t>(j) * l.row_words;
        for (int i = bx0; i <= bx1; ++i) {
            std::uint32_t any = 0;
            const int s0 = i << (block_shift - stripe_shift);
            const int s1 = std::min(stripes, s0 + (1 << (block_shift - stripe_shift)));
            for (int s = s0; s < s1 && !any; ++s) {
                const std::uint32_t* col = m->bits + static_cast<std::size_t>(s) * m->h;
                for (int r = r0; r < r1; ++r)
                    any |= col[r];
            }
            const std::uint64_t bit = std::uint64_t{1} << (i & 63);
            if (any)
                row[i >> 6] |= bit;
            else
                row[i >> 6] &= ~bit;
        }
    }
}

bool make_blocks(const pelmap_t* m, large_body& l)
{
    l.bw = ((m->w - 1) >> block_shift) + 1;
    l.bh = m->h ? ((m->h - 1) >> block_shift) + 1 : 0;
    l.row_words = static_cast<std::size_t>((l.bw - 1) / 64 + 1);
    const std::size_t words = l.row_words * static_cast<std::size_t>(l.bh);
    l.bits = static_cast<std::uint64_t*>(std::calloc(words ? words : 1, sizeof(std::uint64_t)));
    if (!l.bits)
        return false;
    if (l.bh)
        refresh_blocks(l, m, 0, 0, l.bw - 1, l.bh - 1);
    return true;
}

// Whether any occupied block of large body a lies under box q (world
// coordinates).
bool blocks_meet(const large_body& l, const body& a, const box& q)
{
    const long long x0 = std::max(q.x0 - a.x, 0LL);
    const long long y0 = std::max(q.y0 - a.y, 0LL);
    const long long x1 = std::min<long long>(q.x1 - a.x, a.mask->w);
    const long long y1 = std::min<long long>(q.y1 - a.y, a.mask->h);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const long long i0 = x0 >> block_shift, i1 = (x1 - 1) >> block_shift;
    for (long long j = y0 >> block_shift; j <= (y1 - 1) >> block_shift; ++j) {
        const std::uint64_t* row = l.bits + static_cast<std::size_t>(j) * l.row_words;
        for (long long i = i0; i <= i1; ++i)
            if ((row[i >> 6] >> (i & 63)) & 1u)
                return true;
    }
    return false;
}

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

void maybe_compact(pelmap_world_t* w)
{
    grid& g = w->cells;
    if (g.empty < 1024 || g.empty * 2 < g.cells.size())
        return;
    grid fresh;
    for (std::size_t s = 0; s < w->bodies.size(); ++s)
        if (w->bodies[s].k == kind::small &&
            !fresh.insert(static_cast<std::uint32_t>(s), w->bodies[s].cells))
            return; // keep the old one, which is still right
    g.swap(fresh);
}

// Places body `slot` with mask m at (x, y): its box, its cells or blocks.
// keep_blocks (a move) reuses what was known of the pixels when the mask
// stays the same: a large body's blocks, a small one's box.
// On failure the body keeps its old placement.
bool relocate(pelmap_world_t* w, std::uint32_t slot, const pelmap_t* m, int x, int y,
              bool keep_blocks)
{
    const body old = w->bodies[slot];
    body nb = old;
    nb.mask = m;
    nb.x = x;
    nb.y = y;
    large_body nl{slot, 0, 0, 0, nullptr};
    const bool known = keep_blocks && old.mask == m; // a move: the pixels are as they were
    bool reuse_blocks = false, same_cells = false;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (m->w > large_size || m->h > large_size) {
        nb.k = kind::large;
        nb.b = {x, y, static_cast<long long>(x) + m->w, static_cast<long long>(y) + m->h};
        reuse_blocks = known && old.k == kind::large;
        if (!reuse_blocks) {
            if (!make_blocks(m, nl))
                return false;
            if (old.k != kind::large && !w->larges.reserve(w->larges.size() + 1)) {
                std::free(nl.bits);
                return false;
            }
        }
    } else if (known && old.k == kind::empty) {
        // Still no pixels.
    } else if (known ? old.k == kind::small : pelmap_bounding_rect(m, &rx, &ry, &rw, &rh) != 0) {
        if (known) {
            rx = old.rx;
            ry = old.ry;
            rw = old.rw;
            rh = old.rh;
        }
        nb.k = kind::small;
        nb.rx = rx;
        nb.ry = ry;
        nb.rw = rw;
        nb.rh = rh;
        nb.b.x0 = static_cast<long long>(x) + rx;
        nb.b.y0 = static_cast<long long>(y) + ry;
        nb.b.x1 = nb.b.x0 + rw;
        nb.b.y1 = nb.b.y0 + rh;
        nb.cells = cells_of(nb.b);
        same_cells = old.k == kind::small && old.cells == nb.cells;
        if (!same_cells &&
            !w->cells.insert(slot, nb.cells, old.k == kind::small ? old.cells : no_cells))
            return false;
    } else {
        nb.k = kind::empty;
        nb.b = {0, 0, 0, 0};
    }
    // Nothing can fail from here on: drop the old placement, keep the new.
    if (old.k == kind::small && !same_cells)
        w->cells.erase(slot, old.cells, nb.k == kind::small ? nb.cells : no_cells);
    if (old.k == kind::large) {
        if (nb.k == kind::large) {
            if (!reuse_blocks) {
                std::free(w->larges[old.large].bits);
                w->larges[old.large] = nl;
            }
        } else {
            std::free(w->larges[old.large].bits);
            w->larges[old.large] = w->larges[w->larges.size() - 1];
            w->bodies[w->larges[old.large].slot].large = old.large;
            w->larges.pop();
        }
    } else if (nb.k == kind::large) {
        nb.large = static_cast<std::uint32_t>(w->larges.size());
        w->larges.push(nl); // reserved above
    }
    w->bodies[slot] = nb;
    if (old.k == kind::small && !same_cells)
        maybe_compact(w);
    return true;
}

// ---- the pair search ---------------------------------------------------------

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

struct pair_scratch {
    hits per[max_threads];
    array<std::uint64_t> all, tmp;
    array<std::size_t> count;
};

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
                       long long capacity)
{
    std::sort(found.data(), found.data() + found.size());
    for (std::size_t i = 0; i < found.size() && static_cast<long long>(i) < capacity; ++i)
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

// ---- casts ----------------------------------------------------------------------

PELMAP_INLINE bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// One coordinate of p_k: start + round(k * d / n), halves away from zero.
// k * |d| <= n * n < 2^64, so the product is exact in unsigned 64 bits.
struct axis {
    long long start, d;
    std::uint64_t n;
    long long at(std::uint64_t k) const
    {
        if (!n)
            return start;
        const std::uint64_t m =
            d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
        const std::uint64_t t = k * m;
        std::uint64_t q = t / n;
        const std::uint64_t r = t % n;
        if (r >= n - r)
            ++q;
        return d < 0 ? start - static_cast<long long>(q) : start + static_cast<long long>(q);
    }
    // The first k in 0 .. n at which pred(at(k)) holds, pred being false
    // then true along k; n + 1 when it never holds.
    template <class P> std::uint64_t first(P&& pred) const
    {
        std::uint64_t lo = 0, hi = n + 1;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (pred(at(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    // The steps [ka, kb] at which lo < at(k) < hi; ka > kb when none.
    void within(long long lo, long long hi, std::uint64_t& ka, std::uint64_t& kb) const
    {
        std::uint64_t end;
        if (d >= 0) {
            ka = first([&](long long v) { return v > lo; });
            end = first([&](long long v) { return v >= hi; });
        } else {
            ka = first([&](long long v) { return v < hi; });
            end = first([&](long long v) { return v <= lo; });
        }
        if (end == 0) {
            ka = 1;
            kb = 0;
        } else {
            kb = end - 1;
        }
    }
};

} // namespace

long long world_box_pairs(const pelmap_world_t* w, int threads)
{
    scratch_lease lease(w);
    if (!lease.get() || !search_pairs(w, threads, false, *lease.get()))
        return -1;
    return static_cast<long long>(lease.get()->all.size());
}

} // namespace pelmap::detail

pelmap_world_t::~pelmap_world_t()
{
    for (std::size_t i = 0; i < larges.size(); ++i)
        std::free(larges[i].bits);
    scratch_lease::release(scratch);
}

extern "C" {

pelmap_world_t* pelmap_world_create(void)
{
    void* p = std::malloc(sizeof(pelmap_world_t));
    return p ? new (p) pelmap_world_t() : nullptr;
}

void pelmap_world_free(pelmap_world_t* w)
{
    if (!w)
        return;
    w->~pelmap_world_t();
    std::free(w);
}

pelmap_body_t pelmap_world_add(pelmap_world_t* w, const pelmap_t* mask, int x, int y,
                               std::uint32_t category, std::uint32_t collides, std::uint64_t user)
{
    if (!mask)
        return 0;
    std::uint32_t slot = w->free_head;
    const bool fresh = slot == none;
    if (fresh) {
        if (w->bodies.size() >= none || !w->bodies.reserve(w->bodies.size() + 1) ||
            !w->generations.reserve(w->bodies.size() + 1))
            return 0;
        slot = static_cast<std::uint32_t>(w->bodies.size());
        w->bodies.set_size(w->bodies.size() + 1);
        body& b = w->bodies[slot];
        std::memset(&b, 0, sizeof b);
        b.k = kind::free;
        w->generations.push_reserved(1);
    }
    body& b = w->bodies[slot];
    const std::uint32_t next = b.next_free;
    b.category = category;
    b.collides = collides;
    b.user = user;
    if (!relocate(w, slot, mask, x, y, false)) {
        if (fresh) {
            w->bodies.pop();
            w->generations.pop();
        }
        return 0;
    }
    if (!fresh)
        w->free_head = next;
    ++w->live;
    return handle_of(slot, w->generations[slot]);
}

int pelmap_world_remove(pelmap_world_t* w, pelmap_body_t h)
{
    body* b = find_body(w, h);
    if (!b)
        return 0;
    const std::uint32_t slot = slot_of(h);
    if (b->k == kind::small) {
        w->cells.erase(slot, b->cells);
    } else if (b->k == kind::large) {
        std::free(w->larges[b->large].bits);
        w->larges[b->large] = w->larges[w->larges.size() - 1];
        w->bodies[w->larges[b->large].slot].large = b->large;
        w->larges.pop();
    }
    const bool was_small = b->k == kind::small;
    b->k = kind::free;
    b->mask = nullptr;
    // A slot whose generations are used up is never handed out again.
    if (++w->generations[slot] != 0) {
        b->next_free = w->free_head;
        w->free_head = slot;
    }
    --w->live;
    if (was_small)
        maybe_compact(w);
    return 1;
}

int pelmap_world_move(pelmap_world_t* w, pelmap_body_t h, int x, int y)
{
    body* b = find_body(w, h);
    if (!b)
        return 0;
    if (b->k == kind::small) {
        // The usual case: a sprite that stays in its cells.
        const long long ddx = static_cast<long long>(x) - b->x,
                        ddy = static_cast<long long>(y) - b->y;
        const box nb{b->b.x0 + ddx, b->b.y0 + ddy, b->b.x1 + ddx, b->b.y1 + ddy};
        if (cells_of(nb) == b->cells) {
            b->b = nb;
            b->x = x;
            b->y = y;
            return 1;
        }
    }
    return relocate(w, slot_of(h), b->mask, x, y, true) ? 1 : 0;
}

int pelmap_world_set_mask(pelmap_world_t* w, pelmap_body_t h, const pelmap_t* mask)
{
    body* b = find_body(w, h);
    if (!b || !mask)
        return 0;
    return relocate(w, slot_of(h), mask, b->x, b->y, false) ? 1 : 0;
}

int pelmap_world_mask_changed(pelmap_world_t* w, pelmap_body_t h, int x, int y, int rw, int rh)
{
    body* b = find_body(w, h);
    if (!b)
        return 0;
    if (b->k != kind::large)
        return relocate(w, slot_of(h), b->mask, b->x, b->y, false) ? 1 : 0;
    const pelmap_t* m = b->mask;
    const long long x0 = std::max(0LL, static_cast<long long>(x));
    const long long y0 = std::max(0LL, static_cast<long long>(y));
    const long long x1 = std::min<long long>(m->w, static_cast<long long>(x) + rw);
    const long long y1 = std::min<long long>(m->h, static_cast<long long>(y) + rh);
    if (x0 < x1 && y0 < y1)
        refresh_blocks(w->larges[b->large], m, static_cast<int>(x0 >> block_shift),
                       static_cast<int>(y0 >> block_shift),
                       static_cast<int>((x1 - 1) >> block_shift),
                       static_cast<int>((y1 - 1) >> block_shift));
    return 1;
}

int pelmap_world_set_filter(pelmap_world_t* w, pelmap_body_t h, std::uint32_t category,
                            std::uint32_t collides)
{
    body* b = find_body(w, h);
    if (!b)
        return 0;
    b->category = category;
    b->collides = collides;
    return 1;
}

int pelmap_world_get(const pelmap_world_t* w, pelmap_body_t h, int* x, int* y, std::uint64_t* user)
{
    const body* b = find_body(w, h);
    if (!b)
        return 0;
    if (x)
        *x = b->x;
    if (y)
        *y = b->y;
    if (user)
        *user = b->user;
    return 1;
}

long long pelmap_world_count(const pelmap_world_t* w) { return w->live; }

long long pelmap_world_pairs(const pelmap_world_t* w, int threads, pelmap_pair_t* out,
                             long long capacity)
{
    scratch_lease lease(w);
    if (!lease.get() || !search_pairs(w, threads, true, *lease.get()))
        return -1;
    const array<std::uint64_t>& all = lease.get()->all;
    for (std::size_t i = 0; i < all.size() && static_cast<long long>(i) < capacity; ++i) {
        const auto a = static_cast<std::uint32_t>(all[i] >> 32);
        const auto b = static_cast<std::uint32_t>(all[i]);
        out[i].a = handle_of(a, w->generations[a]);
        out[i].b = handle_of(b, w->generations[b]);
    }
    return static_cast<long long>(all.size());
}

long long pelmap_world_query(const pelmap_world_t* w, const pelmap_t* mask, int x, int y,
                             std::uint32_t filter, pelmap_body_t* out, long long capacity)
{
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
    return failed ? -1 : give_handles(w, found, out, capacity);
}

long long pelmap_world_at(const pelmap_world_t* w, int x, int y, std::uint32_t filter,
                          pelmap_body_t* out, long long capacity)
{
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
    return failed ? -1 : give_handles(w, found, out, capacity);
}

int pelmap_world_cast(const pelmap_world_t* w, const pelmap_t* mask, int x0, int y0, int x1, int y1,
                      std::uint32_t filter, pelmap_world_hit_t* hit)
{
    const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const std::uint64_t n =
        static_cast<std::uint64_t>(std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy));
    const axis ax{x0, dx, n}, ay{y0, dy, n};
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
        return -1;
    // In slot order, so that of the bodies first hit at the same step the
    // smallest handle wins.
    std::sort(found.data(), found.data() + found.size());
    std::uint64_t best = n + 1;
    std::uint32_t best_slot = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const body& b = w->bodies[found[i]];
        // The steps at which the moving box meets b's box, on each axis.
        std::uint64_t xa, xb, ya, yb;
        ax.within(b.b.x0 - rx - rw, b.b.x1 - rx, xa, xb);
        ay.within(b.b.y0 - ry - rh, b.b.y1 - ry, ya, yb);
        if (best == 0)
            break;
        const std::uint64_t first_k = std::max(xa, ya), end = std::min({xb, yb, best - 1});
        if (first_k > end)
            continue;
        // A large body (a terrain) may meet the moving box over many steps:
        // the two-mask cast answers those faster, when the whole path fits
        // an int in the body's coordinates (the same dx, dy and n, so the
        // same points).
        const long long rx0 = x0 - static_cast<long long>(b.x),
                        ry0 = y0 - static_cast<long long>(b.y);
        if (b.k == kind::large && end - first_k > 64 && fits_int(rx0) && fits_int(ry0) &&
            fits_int(rx0 + dx) && fits_int(ry0 + dy)) {
            const long long k =
                pelmap_cast(b.mask, mask, static_cast<int>(rx0), static_cast<int>(ry0),
                            static_cast<int>(rx0 + dx), static_cast<int>(ry0 + dy), nullptr,
                            nullptr, nullptr, nullptr);
            if (k >= 0 && static_cast<std::uint64_t>(k) < best) {
                best = static_cast<std::uint64_t>(k);
                best_slot = found[i];
            }
            continue;
        }
        for (std::uint64_t k = first_k; k <= end; ++k) {
            const long long px = ax.at(k), py = ay.at(k);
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
    if (best > n)
        return 0;
    hit->body = handle_of(best_slot, w->generations[best_slot]);
    hit->step = static_cast<long long>(best);
    hit->x = static_cast<int>(ax.at(best));
    hit->y = static_cast<int>(ay.at(best));
    hit->has_free = best > 0;
    hit->free_x = best > 0 ? static_cast<int>(ax.at(best - 1)) : 0;
    hit->free_y = best > 0 ? static_cast<int>(ay.at(best - 1)) : 0;
    return 1;
}

} // extern "C"
