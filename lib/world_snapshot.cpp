// A world's state for rollback: its snapshot into caller memory, the world
// made again from one, and a hash of the state that every platform agrees
// on.
//
// A snapshot is 64-bit words in the machine's own order (it names masks by
// address, so it never leaves the process): six words of header, then six
// words a slot.
//
//   header  0  magic | format << 32        3  size in bytes
//           1  slots | free_head << 32     4  sum of words 0..3 and the slots
//           2  live bodies                 5  sum of the running sums
//   slot    0  mask address (0: free)      3  category | collides << 32
//           1  user value                  4  small: rx | ry << 16 | rw << 32 | rh << 48
//           2  x | y << 32                    large: the epoch of its blocks
//                                             free: the next free slot
//                                          5  generation | kind << 32
//
// The two sums (Fletcher's check on 64-bit words, word i in lane i % 6,
// the lanes added with weights 1, 3, .. 11) catch a buffer cut short
// or changed before anything of it is believed; the checks of every field
// after them catch the rest that could harm the world.
#include "pelmap.h"

#include "internal/error.h"
#include "internal/world.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace pelmap::detail;
using namespace pelmap::detail::worlds;

namespace {

constexpr std::uint64_t magic = 0x53574d50u; // "PMWS"
constexpr std::uint64_t format = 1;
constexpr std::size_t header_words = 6, slot_words = 6;
constexpr std::size_t word_bytes = 8;

std::uint64_t low(std::uint64_t v) { return v & 0xffffffffu; }
std::uint64_t high(std::uint64_t v) { return v >> 32; }
std::uint64_t pack(std::uint32_t lo, std::uint32_t hi)
{
    return lo | static_cast<std::uint64_t>(hi) << 32;
}

// A snapshot's words, read from bytes at any alignment.
struct words_in {
    const unsigned char* p;
    std::uint64_t operator[](std::size_t i) const
    {
        std::uint64_t v;
        std::memcpy(&v, p + i * word_bytes, sizeof v);
        return v;
    }
};

// Fletcher's check on 64-bit words, in six lanes by the word's place in its
// slot (so that the lanes add up side by side), folded with odd weights.
struct fletcher {
    std::uint64_t s1[slot_words] = {}, s2[slot_words] = {};
    PELMAP_INLINE void add(std::size_t lane, std::uint64_t v)
    {
        s1[lane] += v;
        s2[lane] += s1[lane];
    }
    PELMAP_INLINE void add_slot(const words_in& r)
    {
        for (std::size_t j = 0; j < slot_words; ++j)
            add(j, r[j]);
    }
    std::uint64_t first() const { return fold(s1); }
    std::uint64_t second() const { return fold(s2); }
    static std::uint64_t fold(const std::uint64_t (&s)[slot_words])
    {
        std::uint64_t v = 0;
        for (std::size_t j = 0; j < slot_words; ++j)
            v += s[j] * (2 * j + 1);
        return v;
    }
};

bool is_large(const pelmap_t* m) { return m->w > large_size || m->h > large_size; }

// The box of a small body's set pixels in the world, from its record.
PELMAP_INLINE box small_box(const words_in& r)
{
    const std::uint64_t q = r[4], at = r[2];
    const long long x0 = static_cast<long long>(static_cast<int>(static_cast<std::uint32_t>(at))) +
                         static_cast<long long>(q & 0xffffu);
    const long long y0 =
        static_cast<long long>(static_cast<int>(static_cast<std::uint32_t>(at >> 32))) +
        static_cast<long long>(q >> 16 & 0xffffu);
    return {x0, y0, x0 + static_cast<long long>(q >> 32 & 0xffffu),
            y0 + static_cast<long long>(q >> 48)};
}

// The body slot record r describes, into b, given the slot's large index;
// its fields already checked.
PELMAP_INLINE void body_of(const words_in& r, std::uint32_t large, body& b)
{
    const auto k = static_cast<kind>(high(r[5]));
    b.k = k;
    if (k == kind::free) {
        std::memset(static_cast<void*>(&b), 0, sizeof b);
        b.k = k;
        b.next_free = static_cast<std::uint32_t>(low(r[4]));
        return;
    }
    b.mask = reinterpret_cast<const pelmap_t*>(static_cast<std::uintptr_t>(r[0]));
    b.user = r[1];
    b.x = static_cast<int>(static_cast<std::uint32_t>(low(r[2])));
    b.y = static_cast<int>(static_cast<std::uint32_t>(high(r[2])));
    b.category = static_cast<std::uint32_t>(low(r[3]));
    b.collides = static_cast<std::uint32_t>(high(r[3]));
    b.large = 0;
    b.next_free = 0;
    if (k == kind::small) {
        const std::uint64_t q = r[4];
        b.rx = static_cast<int>(q & 0xffffu);
        b.ry = static_cast<int>(q >> 16 & 0xffffu);
        b.rw = static_cast<int>(q >> 32 & 0xffffu);
        b.rh = static_cast<int>(q >> 48);
        b.b = small_box(r);
        b.cells = cells_of(b.b);
        return;
    }
    b.rx = b.ry = b.rw = b.rh = 0;
    b.cells = no_cells;
    if (k == kind::large) {
        b.b = {b.x, b.y, static_cast<long long>(b.x) + b.mask->w,
               static_cast<long long>(b.y) + b.mask->h};
        b.large = large;
    } else {
        b.b = {0, 0, 0, 0};
    }
}

// Whether a body's record agrees with the mask it names: a large kind for a
// large mask, a box of pixels inside a small one.
bool fits_mask(const words_in& r)
{
    const auto k = static_cast<kind>(high(r[5]));
    const auto* m = reinterpret_cast<const pelmap_t*>(static_cast<std::uintptr_t>(r[0]));
    if (k == kind::large || is_large(m))
        return k == kind::large && is_large(m);
    if (k != kind::small)
        return true;
    const std::uint64_t q = r[4];
    const std::uint64_t rx = q & 0xffffu, ry = q >> 16 & 0xffffu, rw = q >> 32 & 0xffffu,
                        rh = q >> 48;
    return rw && rh && rx + rw <= static_cast<std::uint64_t>(m->w) &&
           ry + rh <= static_cast<std::uint64_t>(m->h);
}

// Whether the snapshot of size bytes at p is whole and its fields agree with
// one another (fits_mask tells the rest, for each body); its slot count in
// *slots, its large bodies' in *large_count.
bool well_formed(const unsigned char* p, std::size_t size, std::size_t* slots,
                 std::size_t* large_count)
{
    if (size < header_words * word_bytes || size % word_bytes)
        return false;
    const words_in h{p};
    if (h[0] != (magic | format << 32) || h[3] != size)
        return false;
    const std::size_t n = static_cast<std::size_t>(low(h[1]));
    if ((size / word_bytes - header_words) / slot_words != n ||
        (size / word_bytes - header_words) % slot_words)
        return false;
    // The sums and the fields that need no mask, slot by slot, in one pass;
    // the masks are read only once the sums hold (fits_mask, in the restore).
    fletcher f;
    for (std::size_t i = 0; i < 4; ++i)
        f.add(i, h[i]);
    std::uint64_t live = 0, listed = 0;
    std::size_t larges = 0;
    bool ok = true;
    for (std::size_t s = 0; s < n; ++s) {
        const words_in r{p + (header_words + s * slot_words) * word_bytes};
        f.add_slot(r);
        const std::uint64_t k = high(r[5]);
        const std::uint32_t generation = static_cast<std::uint32_t>(low(r[5]));
        if (static_cast<kind>(k) == kind::free) {
            ok &= !r[0] && (!generation || low(r[4]) == none || low(r[4]) < n);
            listed += generation != 0;
        } else {
            ok &= k <= static_cast<std::uint64_t>(kind::large) && r[0] && generation;
            ++live;
            larges += static_cast<kind>(k) == kind::large;
        }
    }
    if (!ok || f.first() != h[4] || f.second() != h[5])
        return false;
    if (live != h[2])
        return false;
    // The free list: from free_head, every free slot with generations left
    // once each, then none.  A walk that ends within that many steps visits
    // no slot twice.
    std::uint64_t walked = 0;
    for (std::uint64_t s = high(h[1]); s != none; ++walked) {
        if (s >= n || walked == listed)
            return false;
        const words_in r{p +
                         (header_words + static_cast<std::size_t>(s) * slot_words) * word_bytes};
        if (static_cast<kind>(high(r[5])) != kind::free || !low(r[5]))
            return false;
        s = low(r[4]);
    }
    *slots = n;
    *large_count = larges;
    return walked == listed;
}

// The mixing of the hash: each word enters as a multiply and a rotation, the
// end is spread by the finaliser of SplitMix64.
struct state_hash {
    std::uint64_t h = 0x243f6a8885a308d3u;
    PELMAP_INLINE void add(std::uint64_t v)
    {
        h ^= v * 0x9e3779b97f4a7c15u;
        h = (h << 31 | h >> 33) * 0xbf58476d1ce4e5b9u;
    }
    std::uint64_t end() const
    {
        std::uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
};

} // namespace

extern "C" {

long long pelmap_world_snapshot(const pelmap_world_t* w, void* out, std::size_t capacity)
{
    if (!w || (!out && capacity))
        return fail<long long>(PELMAP_ERROR_ARGUMENT);
    const std::size_t n = w->bodies.size();
    const std::size_t size = (header_words + n * slot_words) * word_bytes;
    if (capacity < size)
        return static_cast<long long>(size);
    auto* o = static_cast<unsigned char*>(out);
    fletcher f;
    const std::uint64_t head[4] = {magic | format << 32,
                                   pack(static_cast<std::uint32_t>(n), w->free_head),
                                   static_cast<std::uint64_t>(w->live), size};
    for (std::size_t j = 0; j < 4; ++j)
        f.add(j, head[j]);
    std::memcpy(o, head, sizeof head);
    unsigned char* at = o + header_words * word_bytes;
    for (std::size_t s = 0; s < n; ++s, at += slot_words * word_bytes) {
        const body& b = w->bodies[s];
        std::uint64_t r[slot_words];
        r[5] = pack(w->generations[s], static_cast<std::uint32_t>(b.k));
        if (b.k == kind::free) {
            r[0] = r[1] = r[2] = r[3] = 0;
            r[4] = b.next_free;
        } else {
            r[0] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b.mask));
            r[1] = b.user;
            r[2] = pack(static_cast<std::uint32_t>(b.x), static_cast<std::uint32_t>(b.y));
            r[3] = pack(b.category, b.collides);
            if (b.k == kind::small)
                r[4] = static_cast<std::uint64_t>(b.rx) | static_cast<std::uint64_t>(b.ry) << 16 |
                       static_cast<std::uint64_t>(b.rw) << 32 |
                       static_cast<std::uint64_t>(b.rh) << 48;
            else
                r[4] = b.k == kind::large ? w->larges[b.large].epoch : 0;
        }
        for (std::size_t j = 0; j < slot_words; ++j)
            f.add(j, r[j]);
        std::memcpy(at, r, sizeof r);
    }
    const std::uint64_t s1 = f.first(), s2 = f.second();
    std::memcpy(o + 4 * word_bytes, &s1, sizeof s1);
    std::memcpy(o + 5 * word_bytes, &s2, sizeof s2);
    return static_cast<long long>(size);
}

int pelmap_world_restore(pelmap_world_t* w, const void* snapshot, std::size_t size)
{
    if (!w || !snapshot)
        return fail(PELMAP_ERROR_ARGUMENT);
    const auto* p = static_cast<const unsigned char*>(snapshot);
    std::size_t n = 0, large_count = 0;
    if (!well_formed(p, size, &n, &large_count))
        return fail(PELMAP_ERROR_FORMAT);
    const words_in h{p};
    const auto record = [&](std::size_t s) {
        return words_in{p + (header_words + s * slot_words) * word_bytes};
    };
    const auto record_kind = [&](std::size_t s) { return static_cast<kind>(high(record(s)[5])); };
    const auto record_mask = [&](std::size_t s) {
        return reinterpret_cast<const pelmap_t*>(static_cast<std::uintptr_t>(record(s)[0]));
    };
    const std::size_t old_n = w->bodies.size();
    // A large body keeps its blocks when its slot holds the same mask large
    // now, its blocks not read from the pixels since; else they are read
    // anew from the pixels, which the caller has made those of that time.
    const auto keeps_blocks = [&](std::size_t s) {
        return s < old_n && s < n && w->bodies[s].k == kind::large &&
               w->bodies[s].mask == record_mask(s) &&
               w->larges[w->bodies[s].large].epoch == record(s)[4];
    };

    // What can fail first, the world unchanged: room, the new blocks, the
    // cells the small bodies enter.
    array<large_body> larges;
    if (!w->bodies.reserve(n) || !w->generations.reserve(n) || !larges.reserve(large_count))
        return fail(PELMAP_ERROR_MEMORY);
    const auto cells_now = [&](std::size_t s) {
        return s < old_n && w->bodies[s].k == kind::small ? w->bodies[s].cells : no_cells;
    };
    // Undoes the work of slots before `end`; code is the failure.
    const auto undo = [&](std::size_t end, int code) {
        for (const large_body& l : larges)
            if (!keeps_blocks(l.slot))
                std::free(l.bits);
        for (std::size_t t = 0; t < end; ++t)
            if (record_kind(t) == kind::small) {
                const cell_range tc = cells_of(small_box(record(t))), to = cells_now(t);
                if (tc != to)
                    w->cells.erase(static_cast<std::uint32_t>(t), tc, to);
            }
        return fail(code);
    };
    for (std::size_t s = 0; s < n; ++s) {
        const kind k = record_kind(s);
        if (k != kind::free && !fits_mask(record(s)))
            return undo(s, PELMAP_ERROR_FORMAT);
        if (k == kind::small) {
            const cell_range nc = cells_of(small_box(record(s))), oc = cells_now(s);
            if (nc != oc && !w->cells.insert(static_cast<std::uint32_t>(s), nc, oc))
                return undo(s, PELMAP_ERROR_MEMORY);
        } else if (k == kind::large) {
            large_body l{static_cast<std::uint32_t>(s), 0, 0, 0, nullptr, ++w->block_epoch};
            if (keeps_blocks(s))
                l = w->larges[w->bodies[s].large];
            else if (!make_blocks(record_mask(s), l))
                return undo(s, PELMAP_ERROR_MEMORY);
            l.slot = static_cast<std::uint32_t>(s);
            larges.push_reserved(l);
        }
    }

    // Nothing fails from here on: each slot's old placement goes and the
    // slot is written.
    const std::size_t most = std::max(n, old_n);
    w->bodies.set_size(std::max(n, old_n));
    w->generations.set_size(std::max(n, old_n));
    std::uint32_t next_large = 0;
    for (std::size_t s = 0; s < most; ++s) {
        body& b = w->bodies[s];
        const kind k = s < n ? record_kind(s) : kind::free;
        if (s < old_n) {
            if (b.k == kind::small) {
                const cell_range nc = k == kind::small ? cells_of(small_box(record(s))) : no_cells;
                if (nc != b.cells)
                    w->cells.erase(static_cast<std::uint32_t>(s), b.cells, nc);
            } else if (b.k == kind::large && !keeps_blocks(s)) {
                std::free(w->larges[b.large].bits);
            }
        }
        if (s < n) {
            const words_in r = record(s);
            body_of(r, next_large, b);
            next_large += k == kind::large;
            w->generations[s] = static_cast<std::uint32_t>(low(r[5]));
        }
    }
    w->bodies.set_size(n);
    w->generations.set_size(n);
    w->larges.swap(larges);
    w->free_head = static_cast<std::uint32_t>(high(h[1]));
    w->live = static_cast<long long>(h[2]);
    maybe_compact(w);
    return 1;
}

int pelmap_world_hash(const pelmap_world_t* w, int pixels, std::uint64_t* hash)
{
    if (!w)
        return fail(PELMAP_ERROR_ARGUMENT);
    state_hash d;
    const std::size_t n = w->bodies.size();
    d.add(n);
    d.add(w->free_head);
    d.add(static_cast<std::uint64_t>(w->live));
    for (std::size_t s = 0; s < n; ++s) {
        const body& b = w->bodies[s];
        const bool free = b.k == kind::free;
        d.add(pack(w->generations[s], free));
        if (free) {
            d.add(b.next_free);
            continue;
        }
        d.add(pack(static_cast<std::uint32_t>(b.x), static_cast<std::uint32_t>(b.y)));
        d.add(pack(b.category, b.collides));
        d.add(b.user);
        const pelmap_t* m = b.mask;
        d.add(pack(static_cast<std::uint32_t>(m->w), static_cast<std::uint32_t>(m->h)));
        if (!pixels)
            continue;
        // Whole words of the stripes, two to a hashed word; the tail bits
        // are zero by the tail invariant.
        const std::size_t count =
            static_cast<std::size_t>(stripes_of(m->w)) * static_cast<std::size_t>(m->h);
        std::size_t i = 0;
        for (; i + 1 < count; i += 2)
            d.add(pack(m->bits[i], m->bits[i + 1]));
        if (i < count)
            d.add(m->bits[i]);
    }
    if (hash)
        *hash = d.end();
    return 1;
}

} // extern "C"
