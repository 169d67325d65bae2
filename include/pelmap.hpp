// pelmap.hpp - the C++ face of pelmap.h, header only.
//
// Objects.  pelmap::mask owns one pelmap_t (released with pelmap_free),
// pelmap::polygons one pelmap_polygons_t, pelmap::world one pelmap_world_t.
// Each moves but does not copy (mask::clone() copies the words); a moved-from
// object holds nothing, and only assignment, destruction and native() may be
// used on it.  A member calls the C function of its name (pelmap_<name>, a
// world's pelmap_world_<name>), with no copies beyond the vectors it returns;
// the others: the constructors pelmap_create, pelmap_world_create; clone
// pelmap_copy; to_pbm and from_pbm pelmap_write_pbm_memory and
// pelmap_read_pbm_memory; component_count pelmap_components; a world's get
// and contains pelmap_world_get, size pelmap_world_count.  Lists (components,
// the convex hull, a world's pairs and queries) are vectors, filled as the C
// library writes lists, so the _alloc forms are not needed.
//
// Results.  One policy for every member:
//   - an answer is returned as a value: a mask, a count, a struct, a vector;
//   - "no answer" (no overlap, no contact, no free place, no hit, an empty
//     mask's bounding rectangle or moments) is an empty std::optional, and
//     an empty list is an empty vector;
//   - a failure throws.  The failure's PELMAP_ERROR_* code (the C
//     function's negative answer, or pelmap_last_error() after a NULL or a
//     body 0) goes to pelmap::throw_error, the one place codes become
//     exceptions:
//         PELMAP_ERROR_ARGUMENT   std::invalid_argument
//         PELMAP_ERROR_MEMORY     pelmap::out_of_memory, a std::bad_alloc
//         PELMAP_ERROR_RANGE      std::overflow_error (the answer does not
//                                 fit its type: a run-time condition, not a
//                                 programming error)
//         PELMAP_ERROR_IO         pelmap::error, a std::runtime_error
//         PELMAP_ERROR_FORMAT     pelmap::error
//         any other code          pelmap::error
//     what() is pelmap_error_text(code), followed by ": " and the C
//     library's more precise reason where it gives one (the argument
//     pelmap_from_pixels refuses, what is wrong with a PBM image);
//     pelmap::error::code() gives the code back.
//   A refused argument is a failure, never "no answer": a connectivity other
//   than 4 or 8, a negative radius or distance, an affine matrix with no
//   inverse, a handle of a removed body and the like throw
//   std::invalid_argument; no member answers an empty std::optional for one.
//   The core queries (overlap, overlap_pos, overlap_area, overlap_area64,
//   count, check) and the storage members cannot fail and are noexcept.
#ifndef PELMAP_HPP
#define PELMAP_HPP

#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelmap {

// ---- failures -----------------------------------------------------------

// A failure other than a refused argument, memory or range: reading or
// writing (PELMAP_ERROR_IO), malformed data (PELMAP_ERROR_FORMAT).
class error : public std::runtime_error {
public:
    explicit error(int code, const char* detail = nullptr)
        : std::runtime_error(message(code, detail)), code_(code)
    {
    }
    int code() const noexcept { return code_; }

    // pelmap_error_text(code), then ": " and detail when there is one.
    static std::string message(int code, const char* detail)
    {
        std::string s = pelmap_error_text(code);
        if (detail && *detail)
            s.append(": ").append(detail);
        return s;
    }

private:
    int code_;
};

// Memory could not be allocated (PELMAP_ERROR_MEMORY).
class out_of_memory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return pelmap_error_text(PELMAP_ERROR_MEMORY); }
};

// Throws the exception that stands for a PELMAP_ERROR_* code (see the table
// at the top); detail, when given, is added to the message.
[[noreturn]] inline void throw_error(int code, const char* detail = nullptr)
{
    switch (code) {
    case PELMAP_ERROR_ARGUMENT:
        throw std::invalid_argument(error::message(code, detail));
    case PELMAP_ERROR_MEMORY:
        throw out_of_memory();
    case PELMAP_ERROR_RANGE:
        throw std::overflow_error(error::message(code, detail));
    default:
        throw error(code, detail);
    }
}

// r itself when it is an answer (>= 0); throws when it is a failure code.
template <class T> T check(T r)
{
    if (r < 0)
        throw_error(static_cast<int>(r));
    return r;
}

// p itself when it is an object; for NULL throws the reason the library left
// in pelmap_last_error().
template <class T> T* made(T* p, const char* detail = nullptr)
{
    if (!p)
        throw_error(pelmap_last_error(), detail);
    return p;
}

// The library's version, PELMAP_VERSION_STRING of the build it came from.
inline const char* version() noexcept { return pelmap_version(); }
// The code path the hot loops use on this processor ("avx2", "portable", ...).
inline const char* implementation() noexcept { return pelmap_implementation(); }

namespace detail {

// A list the C library writes as snprintf does: ask(data, capacity) writes
// at most capacity entries and returns the full count (or a failure code).
// Asks with out's capacity, grows out to the full count and asks again when
// that was too small; out then holds exactly the list.  per is the number of
// T one entry takes (2 ints for a vertex).  Reusing out from call to call
// keeps its memory.
template <class T, class Ask> void fill_list(std::vector<T>& out, Ask&& ask, std::size_t per = 1)
{
    out.resize(out.capacity() / per * per);
    for (;;) {
        const long long n = check(static_cast<long long>(ask(out.data(), out.size() / per)));
        if (static_cast<unsigned long long>(n) > out.max_size() / per)
            throw_error(PELMAP_ERROR_MEMORY);
        const std::size_t want = static_cast<std::size_t>(n) * per;
        const bool fitted = want <= out.size();
        out.resize(want);
        if (fitted)
            return;
    }
}

} // namespace detail

// ---- values -------------------------------------------------------------

// A pixel position, in the coordinates of the mask that reported it.
struct point {
    int x;
    int y;
    friend bool operator==(const point&, const point&) = default;
};

// A rectangle of pixels: x, y its top left, w x h its size.
struct rect {
    int x;
    int y;
    int w;
    int h;
    friend bool operator==(const rect&, const rect&) = default;
};

// Where a cast first hits, for mask::cast (body 0) and world::cast alike.
using hit = pelmap_hit_t;

// The six entries of a forward affine matrix (see pelmap_affine).
using double_matrix = double[6];
using fixed_matrix = std::int32_t[6];

// ---- polygon sets -------------------------------------------------------

// A polygon set (pelmap_polygons_t) owned and released with
// pelmap_polygons_free.  See pelmap.h for the layout, orientation and order
// of the rings.
class polygons {
public:
    // Takes ownership of p; NULL (a failed C call) throws its reason.
    explicit polygons(pelmap_polygons_t* p) : p_(made(p)) {}
    polygons(polygons&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    polygons& operator=(polygons&& o) noexcept
    {
        if (this != &o) {
            pelmap_polygons_free(p_);
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    polygons(const polygons&) = delete;
    polygons& operator=(const polygons&) = delete;
    ~polygons() { pelmap_polygons_free(p_); }

    // One ring: `size` vertices at xy[0], xy[1], ... xy[2 * size - 1].
    struct ring {
        const int* xy;
        int size;
        bool hole;
        int parent;
    };
    int size() const noexcept { return p_->ring_count; }
    ring operator[](int i) const noexcept
    {
        const int s = p_->ring_start[i];
        return ring{p_->xy + 2 * s, p_->ring_start[i + 1] - s, p_->ring_kind[i] == PELMAP_RING_HOLE,
                    p_->ring_parent[i]};
    }
    const pelmap_polygons_t* native() const noexcept { return p_; }

    // Simplified within epsilon pixels of each chord, each part's area kept,
    // rings under min_area pixels dropped (see pelmap_simplify); epsilon < 0
    // or not a number throws.
    polygons simplify(double epsilon, long long min_area = 0) const
    {
        return polygons(pelmap_simplify(p_, epsilon, min_area));
    }
    // Strictly convex pieces of at most max_vertices vertices covering the
    // region exactly (see pelmap_convex_pieces); max_vertices < 3 throws.
    polygons convex_pieces(int max_vertices = 8) const
    {
        return polygons(pelmap_convex_pieces(p_, max_vertices));
    }

private:
    pelmap_polygons_t* p_;
};

// ---- masks --------------------------------------------------------------

class mask {
public:
    // A w x h mask with every pixel clear; w < 1 or h < 0 throws
    // std::invalid_argument, a size that cannot be allocated its failure.
    mask(int w, int h) : m_(made(pelmap_create(w, h))) {}

    // Takes ownership of m, which must come from this library; NULL (a
    // failed C call) throws the reason in pelmap_last_error().
    explicit mask(pelmap_t* m) : m_(made(m)) {}

    mask(mask&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    mask& operator=(mask&& o) noexcept
    {
        if (this != &o) {
            pelmap_free(m_);
            m_ = std::exchange(o.m_, nullptr);
        }
        return *this;
    }
    mask(const mask&) = delete;
    mask& operator=(const mask&) = delete;
    ~mask() { pelmap_free(m_); }

    // A new mask with the same size and words (pelmap_copy).
    mask clone() const { return mask(pelmap_copy(m_)); }

    int width() const noexcept { return m_->w; }
    int height() const noexcept { return m_->h; }
    pelmap_t* native() noexcept { return m_; }
    const pelmap_t* native() const noexcept { return m_; }
    // Gives up ownership; the caller frees the result with pelmap_free.
    pelmap_t* release() noexcept { return std::exchange(m_, nullptr); }

    // ---- storage
    // Single pixels: 0 <= x < width(), 0 <= y < height(), not checked.
    bool getbit(int x, int y) const noexcept { return pelmap_getbit(m_, x, y) != 0; }
    void setbit(int x, int y) noexcept { pelmap_setbit(m_, x, y); }
    void clearbit(int x, int y) noexcept { pelmap_clearbit(m_, x, y); }

    void clear() noexcept { pelmap_clear(m_); }
    void fill() noexcept { pelmap_fill(m_); }
    void invert() noexcept { pelmap_invert(m_); }
    void print() const noexcept { pelmap_print(m_); }
    bool check() const noexcept { return pelmap_check(m_) != 0; }

    // ---- overlap queries: b placed on this mask with its (0, 0) on
    // (xoffset, yoffset); any offsets.
    bool overlap(const mask& b, int xoffset, int yoffset) const noexcept
    {
        return pelmap_overlap(m_, b.m_, xoffset, yoffset) != 0;
    }
    // The count must fit an int; overlap_area64 has no such limit.
    int overlap_area(const mask& b, int xoffset, int yoffset) const noexcept
    {
        return pelmap_overlap_area(m_, b.m_, xoffset, yoffset);
    }
    long long overlap_area64(const mask& b, int xoffset, int yoffset) const noexcept
    {
        return pelmap_overlap_area64(m_, b.m_, xoffset, yoffset);
    }
    // The first overlapping pixel in this mask's coordinates; none when the
    // masks do not meet.
    std::optional<point> overlap_pos(const mask& b, int xoffset, int yoffset) const noexcept
    {
        point p{0, 0};
        if (pelmap_overlap_pos(m_, b.m_, xoffset, yoffset, &p.x, &p.y))
            return p;
        return std::nullopt;
    }
    // The pixels set in both, in this mask's coordinates.
    mask overlap_mask(const mask& b, int xoffset, int yoffset) const
    {
        return mask(pelmap_overlap_mask(m_, b.m_, xoffset, yoffset));
    }

    // ---- drawing; b must be another mask than this one.
    void draw(const mask& b, int xoffset, int yoffset) noexcept
    {
        pelmap_draw(m_, b.m_, xoffset, yoffset);
    }
    void erase(const mask& b, int xoffset, int yoffset) noexcept
    {
        pelmap_erase(m_, b.m_, xoffset, yoffset);
    }

    // ---- measures
    long long count() const noexcept { return pelmap_count(m_); }
    // The smallest rectangle holding every set pixel; none for an empty mask.
    std::optional<rect> bounding_rect() const
    {
        rect r{0, 0, 0, 0};
        if (pelmap::check(pelmap_bounding_rect(m_, &r.x, &r.y, &r.w, &r.h)))
            return r;
        return std::nullopt;
    }

    // ---- transforms (see pelmap.h).  The members that resample write to
    // *offset, when given, where the result's (0, 0) lies in this mask's
    // coordinates.
    // A new w x h mask resampled from this one (1 x 1 and clear when a size
    // is not positive).
    mask scale(int w, int h) const { return mask(pelmap_scale(m_, w, h)); }
    mask flip(bool horizontal, bool vertical) const
    {
        return mask(pelmap_flip(m_, horizontal, vertical));
    }
    mask rotate_quarter(int turns) const { return mask(pelmap_rotate_quarter(m_, turns)); }
    mask transpose() const { return mask(pelmap_transpose(m_)); }
    // Rotated about the centre.
    mask rotate(int millidegrees, point* offset = nullptr) const
    {
        point p{0, 0};
        pelmap_t* r = pelmap_rotate(m_, millidegrees, &p.x, &p.y);
        return placed(r, p, offset);
    }
    // Rotated about (pivot_x2 / 2, pivot_y2 / 2), in half pixels.
    mask rotate_about(int millidegrees, int pivot_x2, int pivot_y2, point* offset = nullptr) const
    {
        point p{0, 0};
        pelmap_t* r = pelmap_rotate_about(m_, millidegrees, pivot_x2, pivot_y2, &p.x, &p.y);
        return placed(r, p, offset);
    }
    // Through a forward affine matrix; one with no usable inverse throws.
    mask affine(const double_matrix& matrix, point* offset = nullptr) const
    {
        point p{0, 0};
        pelmap_t* r = pelmap_affine(m_, matrix, &p.x, &p.y);
        return placed(r, p, offset);
    }
    mask affine_fixed(const fixed_matrix& matrix, point* offset = nullptr) const
    {
        point p{0, 0};
        pelmap_t* r = pelmap_affine_fixed(m_, matrix, &p.x, &p.y);
        return placed(r, p, offset);
    }

    // ---- images and files
    // A mask from one channel of an image (see pelmap_from_pixels); the
    // message of a refusal names the argument refused.
    static mask from_pixels(const void* pixels, int w, int h, int pitch, int bytes_per_pixel,
                            int channel, int threshold)
    {
        if (pelmap_t* m =
                pelmap_from_pixels(pixels, w, h, pitch, bytes_per_pixel, channel, threshold))
            return mask(m);
        const int code = pelmap_last_error();
        throw_error(code, code == PELMAP_ERROR_ARGUMENT
                              ? from_pixels_error(pixels, w, h, pitch, bytes_per_pixel, channel)
                              : nullptr);
    }
    // Null when from_pixels accepts these arguments, else which it refuses.
    static const char* from_pixels_error(const void* pixels, int w, int h, int pitch,
                                         int bytes_per_pixel, int channel) noexcept
    {
        return pelmap_from_pixels_error(pixels, w, h, pitch, bytes_per_pixel, channel);
    }

    // Binary PBM to f, which stays open; a failed write throws pelmap::error.
    void write_pbm(FILE* f) const { pelmap::check(pelmap_write_pbm(m_, f)); }
    // Binary PBM in memory.
    std::vector<unsigned char> to_pbm() const
    {
        std::vector<unsigned char> out;
        detail::fill_list(out, [&](unsigned char* p, std::size_t capacity) {
            return pelmap_write_pbm_memory(m_, p, capacity);
        });
        return out;
    }
    // One PBM image from f, f left just past it; a malformed or truncated
    // image or a read error throws pelmap::error, its message saying what is
    // wrong.
    static mask read_pbm(FILE* f)
    {
        const char* why = nullptr;
        pelmap_t* m = pelmap_read_pbm(f, &why);
        return mask(made(m, why));
    }
    // One PBM image from the size bytes at data; *used, when given, gets how
    // many bytes it took.  Failures as read_pbm.
    static mask from_pbm(const void* data, std::size_t size, std::size_t* used = nullptr)
    {
        const char* why = nullptr;
        pelmap_t* m = pelmap_read_pbm_memory(data, size, used, &why);
        return mask(made(m, why));
    }

    // ---- collision response and motion (see pelmap.h for the definitions)

    // Where b at (xoffset, yoffset) touches this mask; none when it does not.
    std::optional<pelmap_contact_t> contact(const mask& b, int xoffset, int yoffset) const
    {
        pelmap_contact_t c{};
        if (pelmap::check(pelmap_contact(m_, b.m_, xoffset, yoffset, &c)))
            return c;
        return std::nullopt;
    }
    // The shortest translation within max_distance that frees b; none when
    // there is none.  max_distance < 0 throws.
    std::optional<point> push_out(const mask& b, int xoffset, int yoffset, int max_distance) const
    {
        point d{0, 0};
        if (pelmap::check(pelmap_push_out(m_, b.m_, xoffset, yoffset, max_distance, &d.x, &d.y)))
            return d;
        return std::nullopt;
    }
    // The least number of (dx, dy) steps, up to max_steps, that frees b; none
    // when there is none.  max_steps < 0 throws.
    std::optional<int> push_out_along(const mask& b, int xoffset, int yoffset, int dx, int dy,
                                      int max_steps) const
    {
        int k = 0;
        if (pelmap::check(pelmap_push_out_along(m_, b.m_, xoffset, yoffset, dx, dy, max_steps, &k)))
            return k;
        return std::nullopt;
    }
    // The first point from `from` to `to` where b overlaps (body 0); none
    // when b passes.
    std::optional<hit> cast(const mask& b, point from, point to) const
    {
        hit h{};
        if (pelmap::check(pelmap_cast(m_, b.m_, from.x, from.y, to.x, to.y, &h)))
            return h;
        return std::nullopt;
    }
    // As cast, through positions one pixel apart in x or in y (pelmap_sweep):
    // b passes no wall a step of its path touches.
    std::optional<hit> sweep(const mask& b, point from, point to) const
    {
        hit h{};
        if (pelmap::check(pelmap_sweep(m_, b.m_, from.x, from.y, to.x, to.y, &h)))
            return h;
        return std::nullopt;
    }
    // Moves b at `pos` by (dx, dy) with steps up to step_up pixels high and
    // down to step_down pixels deep; returns the PELMAP_TOUCH_* bits.
    int move(const mask& b, point& pos, int dx, int dy, int step_up,
             int step_down = 0) const noexcept
    {
        return pelmap_move(m_, b.m_, &pos.x, &pos.y, dx, dy, step_up, step_down);
    }
    // Every placement of b that overlaps this mask.
    mask placement_map(const mask& b) const { return mask(pelmap_placement_map(m_, b.m_)); }

    // ---- shape analysis; connectivity is 4 or 8, any other throws.

    // The components, numbered 1 .. n by first pixel in row-major order:
    // entry k - 1 describes component k; *labels, when given, becomes the
    // label image (row-major, 0 for clear pixels).
    std::vector<pelmap_component_t> components(int connectivity,
                                               std::vector<std::uint32_t>* labels = nullptr) const
    {
        std::uint32_t* l = nullptr;
        std::size_t lcap = 0;
        if (labels) {
            const unsigned long long n =
                static_cast<unsigned long long>(m_->w) * static_cast<unsigned long long>(m_->h);
            if (n > labels->max_size())
                throw_error(PELMAP_ERROR_MEMORY);
            labels->resize(static_cast<std::size_t>(n));
            l = labels->data();
            lcap = labels->size();
        }
        std::vector<pelmap_component_t> out;
        // The label image is complete after the first ask; a second one only
        // fetches the statistics.
        detail::fill_list(out, [&](pelmap_component_t* p, std::size_t capacity) {
            const long long r = pelmap_components(m_, connectivity, p, capacity, l, lcap);
            l = nullptr;
            lcap = 0;
            return r;
        });
        return out;
    }
    long long component_count(int connectivity) const
    {
        return pelmap::check(pelmap_components(m_, connectivity, nullptr, 0, nullptr, 0));
    }
    // The component holding (x, y); all clear when that pixel is clear or
    // outside.
    mask component_at(int connectivity, int x, int y) const
    {
        return mask(pelmap_component_at(m_, connectivity, x, y));
    }
    // The component with the most pixels (the first of equals).
    mask component_largest(int connectivity) const
    {
        return mask(pelmap_component_largest(m_, connectivity));
    }
    // Clears the components of fewer than min_pixels pixels; how many.
    long long components_remove_small(int connectivity, long long min_pixels)
    {
        return pelmap::check(pelmap_components_remove_small(m_, connectivity, min_pixels));
    }

    // Dilated or eroded by the element (PELMAP_ELEMENT_SQUARE or
    // PELMAP_ELEMENT_DISC) of this radius: a new mask of the same size.  A
    // negative radius or another element throws.
    mask dilate(int radius, int element) const { return mask(pelmap_dilate(m_, radius, element)); }
    mask erode(int radius, int element) const { return mask(pelmap_erode(m_, radius, element)); }

    // Count, centroid, central moments, axis and eccentricity; none for a
    // mask with no set pixel.
    std::optional<pelmap_moments_t> moments() const
    {
        pelmap_moments_t r{};
        if (pelmap::check(pelmap_moments(m_, &r)))
            return r;
        return std::nullopt;
    }

    // The convex hull of the pixel squares, vertices on pixel corners, from
    // the topmost-leftmost counter-clockwise on screen; empty for an empty
    // mask.
    std::vector<point> convex_hull() const
    {
        std::vector<int> xy;
        detail::fill_list(
            xy, [&](int* p, std::size_t capacity) { return pelmap_convex_hull(m_, p, capacity); },
            2);
        std::vector<point> r(xy.size() / 2);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = point{xy[2 * i], xy[2 * i + 1]};
        return r;
    }

    // The exact outline of every component (see pelmap_outline).
    polygons outline(int connectivity = 8) const
    {
        return polygons(pelmap_outline(m_, connectivity));
    }

    // The shapes as pelmap's JSON document (see pelmap_shapes_json); a field
    // of opt outside its range throws.
    std::string shapes_json(const pelmap_shapes_options_t& opt = {}) const
    {
        std::string out(4096, '\0');
        for (;;) {
            // The string's own terminator is the writer's last byte.
            const long long n =
                pelmap::check(pelmap_shapes_json(m_, &opt, out.data(), out.size() + 1));
            const bool fitted = static_cast<unsigned long long>(n) <= out.size();
            out.resize(static_cast<std::size_t>(n));
            if (fitted)
                return out;
        }
    }

private:
    // The result of a resampling transform with its offset, written to
    // *offset only when there is a result.
    static mask placed(pelmap_t* r, point p, point* offset)
    {
        mask m(r);
        if (offset)
            *offset = p;
        return m;
    }

    pelmap_t* m_;
};

// ---- worlds of placed masks -------------------------------------------------

// pelmap::world owns one pelmap_world_t; it moves but does not copy.  Its
// bodies borrow masks: keep each mask alive while a body uses it and call
// mask_changed after changing its pixels.  A handle that is not live (never
// given, or removed) is a refused argument: every member given one throws
// std::invalid_argument; contains() tells beforehand.
class world {
public:
    using body = pelmap_body_t;
    using pair = pelmap_pair_t;
    using hit = pelmap::hit;

    // A body's position (its mask's (0, 0) in the world) and user value.
    struct body_info {
        point position;
        std::uint64_t user;
        friend bool operator==(const body_info&, const body_info&) = default;
    };

    world() : w_(made(pelmap_world_create())) {}
    world(world&& o) noexcept : w_(std::exchange(o.w_, nullptr)) {}
    world& operator=(world&& o) noexcept
    {
        if (this != &o) {
            pelmap_world_free(w_);
            w_ = std::exchange(o.w_, nullptr);
        }
        return *this;
    }
    world(const world&) = delete;
    world& operator=(const world&) = delete;
    ~world() { pelmap_world_free(w_); }

    pelmap_world_t* native() noexcept { return w_; }
    const pelmap_world_t* native() const noexcept { return w_; }

    // A new body with m's (0, 0) at (x, y); m is borrowed.
    body add(const mask& m, int x, int y, std::uint32_t category = 1,
             std::uint32_t collides = 0xffffffffu, std::uint64_t user = 0)
    {
        const body b = pelmap_world_add(w_, m.native(), x, y, category, collides, user);
        if (!b)
            throw_error(pelmap_last_error());
        return b;
    }
    void remove(body b) { check(pelmap_world_remove(w_, b)); }
    // On a failure the body stays as it was.
    void move(body b, int x, int y) { check(pelmap_world_move(w_, b, x, y)); }
    // Moves bodies[i] to positions[i], in order; nothing moves when a handle
    // is not live (invalid_argument).  On running out of memory the bodies
    // before the one that failed are moved, and the same call finishes it.
    void move_many(std::span<const body> bodies, std::span<const point> positions)
    {
        if (bodies.size() != positions.size())
            throw std::invalid_argument("pelmap::world::move_many: as many positions as bodies");
        static_assert(sizeof(point) == 2 * sizeof(int) && offsetof(point, y) == sizeof(int));
        check(pelmap_world_move_many(
            w_, bodies.data(), reinterpret_cast<const int*>(positions.data()), bodies.size()));
    }
    void set_mask(body b, const mask& m) { check(pelmap_world_set_mask(w_, b, m.native())); }
    void mask_changed(body b, rect r = {0, 0, INT_MAX, INT_MAX})
    {
        check(pelmap_world_mask_changed(w_, b, r.x, r.y, r.w, r.h));
    }
    void set_filter(body b, std::uint32_t category, std::uint32_t collides)
    {
        check(pelmap_world_set_filter(w_, b, category, collides));
    }
    body_info get(body b) const
    {
        body_info i{{0, 0}, 0};
        check(pelmap_world_get(w_, b, &i.position.x, &i.position.y, &i.user));
        return i;
    }
    // Whether b is a live body of this world.
    bool contains(body b) const noexcept
    {
        return pelmap_world_get(w_, b, nullptr, nullptr, nullptr) == 1;
    }
    long long size() const { return check(pelmap_world_count(w_)); }

    // Every touching pair once, a < b, in increasing order; into out, whose
    // memory is reused from frame to frame.
    void pairs(std::vector<pair>& out, int threads = 1) const
    {
        detail::fill_list(out, [&](pair* p, std::size_t capacity) {
            return pelmap_world_pairs(w_, threads, p, capacity);
        });
    }
    std::vector<pair> pairs(int threads = 1) const
    {
        std::vector<pair> out;
        pairs(out, threads);
        return out;
    }
    // The bodies m at (x, y) overlaps, in increasing handle order.
    std::vector<body> query(const mask& m, int x, int y, std::uint32_t filter = 0xffffffffu) const
    {
        std::vector<body> out;
        detail::fill_list(out, [&](body* p, std::size_t capacity) {
            return pelmap_world_query(w_, m.native(), x, y, filter, p, capacity);
        });
        return out;
    }
    // The bodies with a set pixel at (x, y), in increasing handle order.
    std::vector<body> at(int x, int y, std::uint32_t filter = 0xffffffffu) const
    {
        std::vector<body> out;
        detail::fill_list(out, [&](body* p, std::size_t capacity) {
            return pelmap_world_at(w_, x, y, filter, p, capacity);
        });
        return out;
    }
    // The first hit of m moved from (x0, y0) to (x1, y1); none when it passes.
    std::optional<hit> cast(const mask& m, int x0, int y0, int x1, int y1,
                            std::uint32_t filter = 0xffffffffu) const
    {
        hit h{};
        if (check(pelmap_world_cast(w_, m.native(), x0, y0, x1, y1, filter, &h)))
            return h;
        return std::nullopt;
    }
    // As cast, through the positions of pelmap_sweep.
    std::optional<hit> sweep(const mask& m, int x0, int y0, int x1, int y1,
                             std::uint32_t filter = 0xffffffffu) const
    {
        hit h{};
        if (check(pelmap_world_sweep(w_, m.native(), x0, y0, x1, y1, filter, &h)))
            return h;
        return std::nullopt;
    }

    // The world's state (see pelmap_world_snapshot): the masks it names must
    // stay alive and unchanged while it may be restored.  Into out, whose
    // memory is reused from frame to frame.
    void snapshot(std::vector<std::byte>& out) const
    {
        const std::size_t n =
            static_cast<std::size_t>(check(pelmap_world_snapshot(w_, nullptr, 0)));
        out.resize(n);
        check(pelmap_world_snapshot(w_, out.data(), out.size()));
    }
    std::vector<std::byte> snapshot() const
    {
        std::vector<std::byte> out;
        snapshot(out);
        return out;
    }
    // The world as the snapshot was taken; a malformed one throws
    // pelmap::error (PELMAP_ERROR_FORMAT), the world unchanged.
    void restore(std::span<const std::byte> snapshot)
    {
        check(pelmap_world_restore(w_, snapshot.data(), snapshot.size()));
    }
    // The hash of the state, the same on every platform; with pixels, of
    // the bodies' mask pixels too.
    std::uint64_t hash(bool pixels = false) const
    {
        std::uint64_t h = 0;
        check(pelmap_world_hash(w_, pixels ? 1 : 0, &h));
        return h;
    }

private:
    pelmap_world_t* w_;
};

} // namespace pelmap

#endif
