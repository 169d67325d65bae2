// A world's grids: the hashed grid of cells that lists the small bodies, the
// grids of occupied blocks of the large ones, and placing a body in them.
#include "pelmap.h"

#include "internal/bits.h"
#include "internal/world.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pelmap::detail::worlds {

// A cell owns a heap list only once its cap has moved off inline_items, so cap decides what is
// freed here.
grid::~grid()
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].cap != inline_items)
            std::free(cells[i].heap);
}

// Size must be a power of two, as the hash is masked with size - 1. The new table is filled aside
// and swapped in at the end, so a failed allocation leaves the old one in use.
bool grid::rehash(std::size_t size)
{
    array<std::uint32_t> t;
    if (!t.assign_zero(size))
        return false;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        std::size_t i = hash(cells[c].cx, cells[c].cy) & (size - 1);
        while (t[i])
            i = (i + 1) & (size - 1);
        // Entries hold the cell's index plus one, since 0 marks a free place.
        t[i] = static_cast<std::uint32_t>(c + 1);
    }
    table.swap(t);
    return true;
}

long long grid::find_or_add(int cx, int cy)
{
    // Keeps the table at most half full, so the probing below always reaches a free place: 64
    // places take 32 cells, and the 33rd doubles them to 128.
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
    // A new cell lists nobody yet; add_item takes it off this count when its first slot arrives.
    ++empty;
    return static_cast<long long>(cells.size() - 1);
}

bool grid::add_item(std::size_t c, std::uint32_t slot)
{
    cell& e = cells[c];
    if (e.count == e.cap) {
        const std::uint32_t nc = e.cap * 2;
        void* q = e.cap == inline_items ? std::malloc(nc * sizeof(std::uint32_t))
                                        : std::realloc(e.heap, nc * sizeof(std::uint32_t));
        if (!q)
            return false;
        // The first growth leaves the inline array, so its slots are copied by hand, and before
        // heap is set; later growths leave the copying to realloc. If either allocation fails, the
        // cell is unchanged.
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

// The last slot fills the gap, so a cell's list has no lasting order. A slot that is not listed
// changes nothing. An emptied cell stays in the table, keeping probe chains whole, until
// maybe_compact rebuilds the grid.
void grid::remove_item(std::size_t c, std::uint32_t slot)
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

// Cells inside keep are skipped because they already list the slot. On failure the additions are
// undone, though cells created on the way stay behind, empty.
bool grid::insert(std::uint32_t slot, const cell_range& r, const cell_range& keep)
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

// Walks in the same order as insert and stops before cell (ex, ey), so an insert that failed there
// takes back just what it had added.
void grid::erase(std::uint32_t slot, const cell_range& r, const cell_range& keep, int ex, int ey)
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
                // A stripe is stored as m->h consecutive words, one per pixel row, so r indexes
                // rows directly.
                const std::uint32_t* col = m->bits + static_cast<std::size_t>(s) * m->h;
                for (int r = r0; r < r1; ++r)
                    any |= col[r];
            }
            // Block 70 of a row, for example, is bit 6 of word 1.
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
    // At least one word is requested, so a null result means failure even for a mask of no height.
    // The caller owns the bits.
    l.bits = static_cast<std::uint64_t*>(std::calloc(words ? words : 1, sizeof(std::uint64_t)));
    if (!l.bits)
        return false;
    if (l.bh)
        refresh_blocks(l, m, 0, 0, l.bw - 1, l.bh - 1);
    return true;
}

// Takes entry i out of the world's large bodies; the last one moves there.
void drop_large(pelmap_world_t* w, std::uint32_t i)
{
    std::free(w->larges[i].bits);
    w->larges[i] = w->larges[w->larges.size() - 1];
    // The moved body must learn its new index. When i was the last entry this writes to the
    // dropped body itself, which relocate then overwrites.
    w->bodies[w->larges[i].slot].large = i;
    w->larges.pop();
}

// Rebuilds the grid from the small bodies once at least 1024 cells, and at least half of all, are
// empty: 1024 of 2048 is enough, 1024 of 2049 is not. Cell indices change.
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

// Does everything that can fail first, beside the old placement, and only then removes the old
// one. When it returns false the body is still placed as before.
bool relocate(pelmap_world_t* w, std::uint32_t slot, const pelmap_t* m, int x, int y,
              bool keep_blocks)
{
    const body old = w->bodies[slot];
    body nb = old;
    nb.mask = m;
    nb.x = x;
    nb.y = y;
    large_body nl{slot, 0, 0, 0, nullptr, ++w->block_epoch};
    const bool known = keep_blocks && old.mask == m; // a move: the pixels are as they were
    bool reuse_blocks = false, same_cells = false;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (m->w > large_size || m->h > large_size) {
        nb.k = kind::large;
        nb.b = {x, y, static_cast<long long>(x) + m->w, static_cast<long long>(y) + m->h};
        // The blocks are relative to the mask, so a move leaves them valid.
        reuse_blocks = known && old.k == kind::large;
        if (!reuse_blocks) {
            if (!make_blocks(m, nl))
                return false;
            // Room is reserved now so that the push below cannot fail. A body that is already
            // large reuses its entry and needs none.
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
        // Widened before adding, as the sum may pass the int range. With x = 100, rx = 3 and rw =
        // 5 the box runs from 103 to 108, end exclusive.
        nb.b.x0 = static_cast<long long>(x) + rx;
        nb.b.y0 = static_cast<long long>(y) + ry;
        nb.b.x1 = nb.b.x0 + rw;
        nb.b.y1 = nb.b.y0 + rh;
        nb.cells = cells_of(nb.b);
        same_cells = old.k == kind::small && old.cells == nb.cells;
        // Only cells the old range lacks are added. Going from columns 2..3 to 3..4 in one row
        // adds column 4 here, and the erase below removes column 2.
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
                // The entry keeps its index, so nb.large, copied from old, stays right.
                std::free(w->larges[old.large].bits);
                w->larges[old.large] = nl;
            }
        } else {
            drop_large(w, old.large);
        }
    } else if (nb.k == kind::large) {
        nb.large = static_cast<std::uint32_t>(w->larges.size());
        w->larges.push(nl); // reserved above
    }
    w->bodies[slot] = nb;
    // Must follow the store of nb: the rebuild reads each body's cells from w->bodies and would
    // otherwise list this one at its old place.
    if (old.k == kind::small && !same_cells)
        maybe_compact(w);
    return true;
}

} // namespace pelmap::detail::worlds
