// The internals of a world, shared by its bodies (world.cpp), its grid of
// cells and grids of blocks (world_grid.cpp) and its queries
// (world_query.cpp).
//
// Bodies live in a slot array.  Small masks are listed in a hashed grid of
// 128 x 128 pixel cells, in every cell that the box of their set pixels
// covers: about twice a sprite's size, so that a sprite covers one or two
// cells and a cell lists a few sprites (smaller cells cost more in moves and
// in cells visited, larger ones in pairs tested); large masks (a terrain)
// are kept apart, each with a bit per 64 x 64 block of the mask that holds a
// pixel.
#ifndef PELMAP_INTERNAL_WORLD_H
#define PELMAP_INTERNAL_WORLD_H

#include "internal/bits.h"
#include "internal/memory.h"
#include "pelmap.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace pelmap::detail::worlds {

constexpr int cell_shift = 7;   // grid cells of 128 x 128 pixels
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
    std::uint64_t epoch; // when the blocks were last read from the pixels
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
    ~grid();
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

    bool rehash(std::size_t size);

    // The index of cell (cx, cy), made when missing; -1 when memory runs out.
    long long find_or_add(int cx, int cy);

    bool add_item(std::size_t c, std::uint32_t slot);
    void remove_item(std::size_t c, std::uint32_t slot);

    // Lists slot in every cell of r outside `keep` (the cells that list it
    // already); on failure nothing new is left listed.
    bool insert(std::uint32_t slot, const cell_range& r, const cell_range& keep = no_cells);

    // Takes slot out of the cells of r outside `keep`, those before (ex, ey)
    // in row order when given.
    void erase(std::uint32_t slot, const cell_range& r, const cell_range& keep = no_cells,
               int ex = INT_MIN, int ey = INT_MIN);
};

PELMAP_INLINE std::uint32_t slot_of(pelmap_body_t h) { return static_cast<std::uint32_t>(h >> 32); }
PELMAP_INLINE pelmap_body_t handle_of(std::uint32_t slot, std::uint32_t generation)
{
    return static_cast<pelmap_body_t>(slot) << 32 | generation;
}

struct pair_scratch;

} // namespace pelmap::detail::worlds

struct pelmap_world_t {
    pelmap::detail::array<pelmap::detail::worlds::body> bodies;
    // Each slot's generation, apart from the bodies so that turning the
    // slots of many results into handles stays in the cache.  A handle names
    // a slot and its generation.
    pelmap::detail::array<std::uint32_t> generations;
    pelmap::detail::array<pelmap::detail::worlds::large_body> larges;
    pelmap::detail::worlds::grid cells;
    std::uint32_t free_head = pelmap::detail::worlds::none;
    long long live = 0;
    // Counts the readings of large masks' pixels into blocks: a snapshot
    // keeps a large body's epoch, so a restore knows whether its blocks are
    // still those of that time.
    std::uint64_t block_epoch = 0;

    // The pair search's working memory, kept from call to call (large
    // blocks freshly mapped and unmapped while threads run cost more than
    // the search) and lent to one query at a time.
    mutable std::atomic<bool> scratch_busy{false};
    mutable pelmap::detail::worlds::pair_scratch* scratch = nullptr;

    pelmap_world_t() = default;
    pelmap_world_t(const pelmap_world_t&) = delete;
    pelmap_world_t& operator=(const pelmap_world_t&) = delete;
    ~pelmap_world_t();
};

namespace pelmap::detail::worlds {

// ---- world_grid.cpp --------------------------------------------------------------

// Sets or clears the occupancy bits of blocks bx0..bx1 x by0..by1 (inclusive)
// from the mask's pixels.
void refresh_blocks(large_body& l, const pelmap_t* m, int bx0, int by0, int bx1, int by1);

bool make_blocks(const pelmap_t* m, large_body& l);

// Whether any occupied block of large body a lies under box q (world
// coordinates).
inline bool blocks_meet(const large_body& l, const body& a, const box& q)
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

// Takes entry i out of the world's large bodies.
void drop_large(pelmap_world_t* w, std::uint32_t i);

// Builds the grid anew when many of its cells have emptied.
void maybe_compact(pelmap_world_t* w);

// Places body `slot` with mask m at (x, y): its box, its cells or blocks.
// keep_blocks (a move) reuses what was known of the pixels when the mask
// stays the same: a large body's blocks, a small one's box.  False, the body
// keeping its old placement, when memory runs out.
bool relocate(pelmap_world_t* w, std::uint32_t slot, const pelmap_t* m, int x, int y,
              bool keep_blocks);

// ---- world_query.cpp ---------------------------------------------------------------

// Releases a world's kept working memory of the pair search.
void release_scratch(pair_scratch* s);

// For the tests: how many more worker threads may start before starting
// one fails as it does when the system has no room for another; negative
// (the default) for no limit.
extern std::atomic<int> worker_starts_left;

} // namespace pelmap::detail::worlds

namespace pelmap::detail {

// The pair search with its pixel tests left out, for the benchmarks that
// time the grid on its own: the number of pairs whose boxes (and, for large
// masks, occupied blocks) meet and whose filters accept each other, before
// any pixel is read; PELMAP_ERROR_MEMORY when working memory cannot be
// allocated.
long long world_box_pairs(const pelmap_world_t* w, int threads);

} // namespace pelmap::detail

#endif
