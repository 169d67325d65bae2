// A world's bodies: making and releasing the world, adding, moving,
// changing and removing bodies, each call answering through the handle it
// is given.  Where the bodies are kept is in world_grid.cpp, what is asked of
// them in world_query.cpp.
#include "pelmap.h"

#include "internal/error.h"
#include "internal/world.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace pelmap::detail;
using namespace pelmap::detail::worlds;

namespace {

// The answers of pelmap_world_add that are no body: 0, the reason kept.
pelmap_body_t no_body(int code)
{
    set_error(code);
    return 0;
}

// The answer of a call that placed a body anew: 1, or out of memory.
int placed(bool ok) { return ok ? 1 : fail(PELMAP_ERROR_MEMORY); }

// The live body a handle names, or null (for a null world too).
body* find_body(const pelmap_world_t* w, pelmap_body_t h)
{
    if (!w)
        return nullptr;
    // The low 32 bits of a handle are its generation. Generation 0 is refused, so the 0 that
    // pelmap_world_add returns on failure never names a body.
    const std::uint32_t slot = slot_of(h);
    const auto gen = static_cast<std::uint32_t>(h);
    if (slot >= w->bodies.size() || gen == 0)
        return nullptr;
    body& b = const_cast<pelmap_world_t*>(w)->bodies[slot];
    // Removal raises the slot's generation, so old handles miss even after the slot is reused: a
    // body added at generation 1 leaves the slot at 2, and its handle no longer matches.
    return b.k != kind::free && w->generations[slot] == gen ? &b : nullptr;
}

// Moves live body b of the given slot; false, the body staying, when memory
// runs out.
bool move_body(pelmap_world_t* w, body* b, std::uint32_t slot, int x, int y)
{
    // Widened before subtracting, since the distance between two int positions can exceed int:
    // from -2000000000 to 2000000000 is 4000000000.
    if (b->k == kind::small) {
        // The usual case: a sprite that stays in its cells.
        const long long ddx = static_cast<long long>(x) - b->x,
                        ddy = static_cast<long long>(y) - b->y;
        const box nb{b->b.x0 + ddx, b->b.y0 + ddy, b->b.x1 + ddx, b->b.y1 + ddy};
        // With the same cells the grid entries are still right, so only the box and the position
        // change and no memory is needed.
        if (cells_of(nb) == b->cells) {
            b->b = nb;
            b->x = x;
            b->y = y;
            return true;
        }
    }
    return relocate(w, slot, b->mask, x, y, true);
}

} // namespace

pelmap_world_t::~pelmap_world_t()
{
    // The bits of large bodies are raw blocks that the array does not release itself. Masks are
    // not freed here.
    for (std::size_t i = 0; i < larges.size(); ++i)
        std::free(larges[i].bits);
    release_scratch(scratch);
}

extern "C" {

pelmap_world_t* pelmap_world_create(void)
{
    // malloc with placement new reports a lack of memory as null, not as an exception. It also
    // means pelmap_world_free must run the destructor by hand before std::free; delete would not
    // match.
    void* p = std::malloc(sizeof(pelmap_world_t));
    return p ? new (p) pelmap_world_t() : fail_null<pelmap_world_t>(PELMAP_ERROR_MEMORY);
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
    if (!w || !mask)
        return no_body(PELMAP_ERROR_ARGUMENT);
    // Removed slots form a list linked through next_free. A new slot is appended only when that
    // list is empty.
    std::uint32_t slot = w->free_head;
    const bool fresh = slot == none;
    if (fresh) {
        // Room is reserved in both arrays before either grows, so a failure leaves them equally
        // long. The size limit keeps a real slot number from equalling the end marker none.
        if (w->bodies.size() >= none || !w->bodies.reserve(w->bodies.size() + 1) ||
            !w->generations.reserve(w->bodies.size() + 1))
            return no_body(PELMAP_ERROR_MEMORY);
        slot = static_cast<std::uint32_t>(w->bodies.size());
        w->bodies.set_size(w->bodies.size() + 1);
        body& b = w->bodies[slot];
        std::memset(&b, 0, sizeof b);
        b.k = kind::free;
        w->generations.push_reserved(1);
    }
    body& b = w->bodies[slot];
    // The link is read before relocate works on the slot, and free_head takes it only after
    // success, so a failed add leaves a reused slot at the head of the list.
    const std::uint32_t next = b.next_free;
    b.category = category;
    b.collides = collides;
    b.user = user;
    if (!relocate(w, slot, mask, x, y, false)) {
        // Undoes the append in both arrays, which must stay the same length because one slot
        // number indexes both.
        if (fresh) {
            w->bodies.pop();
            w->generations.pop();
        }
        return no_body(PELMAP_ERROR_MEMORY);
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
        return fail(PELMAP_ERROR_ARGUMENT);
    const std::uint32_t slot = slot_of(h);
    // The body leaves the grid or the large list first, while its cells and large index still
    // describe where it is.
    if (b->k == kind::small) {
        w->cells.erase(slot, b->cells);
    } else if (b->k == kind::large) {
        drop_large(w, b->large);
    }
    const bool was_small = b->k == kind::small;
    b->k = kind::free;
    b->mask = nullptr;
    // A slot whose generations are used up is never handed out again.
    if (++w->generations[slot] != 0) {
        // The freed slot goes to the head, so the next add takes it first. A generation of
        // 4294967295 wraps to 0 and skips this step; find_body refuses generation 0, so the slot
        // stays retired.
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
        return fail(PELMAP_ERROR_ARGUMENT);
    return placed(move_body(w, b, slot_of(h), x, y));
}

int pelmap_world_move_many(pelmap_world_t* w, const pelmap_body_t* bodies, const int* xy,
                           std::size_t n)
{
    // Null arrays are fine when n is 0; the call then succeeds without moving anything.
    if (!w || (n && (!bodies || !xy)))
        return fail(PELMAP_ERROR_ARGUMENT);
    // Every handle first, so that a refused call moves nothing.
    for (std::size_t i = 0; i < n; ++i)
        if (!find_body(w, bodies[i]))
            return fail(PELMAP_ERROR_ARGUMENT);
    // Coordinates come in pairs: the body at index 3 takes xy[6] and xy[7]. A handle listed twice
    // ends at its later position. If memory runs out midway, the moves already made stand.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t slot = slot_of(bodies[i]);
        if (!move_body(w, &w->bodies[slot], slot, xy[2 * i], xy[2 * i + 1]))
            return fail(PELMAP_ERROR_MEMORY);
    }
    return 1;
}

int pelmap_world_set_mask(pelmap_world_t* w, pelmap_body_t h, const pelmap_t* mask)
{
    body* b = find_body(w, h);
    if (!b || !mask)
        return fail(PELMAP_ERROR_ARGUMENT);
    // The body keeps its position and its handle; only the mask and what is derived from it are
    // replaced.
    return placed(relocate(w, slot_of(h), mask, b->x, b->y, false));
}

int pelmap_world_mask_changed(pelmap_world_t* w, pelmap_body_t h, int x, int y, int rw, int rh)
{
    body* b = find_body(w, h);
    if (!b)
        return fail(PELMAP_ERROR_ARGUMENT);
    // For a body that is not large the rectangle is ignored and the whole body is placed again
    // with the mask it already has.
    if (b->k != kind::large)
        return placed(relocate(w, slot_of(h), b->mask, b->x, b->y, false));
    const pelmap_t* m = b->mask;
    // Clips the rectangle to the mask, in long long because x + rw can exceed int. On a mask 100
    // wide, x = -10 with rw = 50 gives columns 0 up to but not including 40.
    const long long x0 = std::max(0LL, static_cast<long long>(x));
    const long long y0 = std::max(0LL, static_cast<long long>(y));
    const long long x1 = std::min<long long>(m->w, static_cast<long long>(x) + rw);
    const long long y1 = std::min<long long>(m->h, static_cast<long long>(y) + rh);
    // The epoch moves on even when the clipped rectangle is empty and no block is refreshed.
    w->larges[b->large].epoch = ++w->block_epoch;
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
        return fail(PELMAP_ERROR_ARGUMENT);
    b->category = category;
    b->collides = collides;
    return 1;
}

int pelmap_world_get(const pelmap_world_t* w, pelmap_body_t h, int* x, int* y, std::uint64_t* user)
{
    const body* b = find_body(w, h);
    if (!b)
        return fail(PELMAP_ERROR_ARGUMENT);
    // Each output is optional. On a bad handle none of them is written.
    if (x)
        *x = b->x;
    if (y)
        *y = b->y;
    if (user)
        *user = b->user;
    return 1;
}

long long pelmap_world_count(const pelmap_world_t* w)
{
    // The count is kept up to date by add and remove, so no slots are scanned.
    return w ? w->live : fail<long long>(PELMAP_ERROR_ARGUMENT);
}

} // extern "C"
