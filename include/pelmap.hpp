// pelmap.hpp - a thin C++ face for pelmap.h, header only.
//
// pelmap::mask owns one pelmap_t (released with pelmap_free), moves but does
// not copy implicitly (clone() copies the words), and throws std::bad_alloc
// when a mask cannot be made.  Every member is a direct call of the C
// function of the same name, with no copies and no other cost.  A moved-from
// mask holds no pelmap_t; only assignment, destruction and native() may be
// used on it.
#ifndef PELMAP_HPP
#define PELMAP_HPP

#include "pelmap.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmap {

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

// The first point of a cast where b overlaps: its index along the path, the
// point, and the last free point before it (none when the start overlaps).
struct cast_hit {
    long long step;
    point at;
    std::optional<point> free;
};
// The six entries of a forward affine matrix (see pelmap_affine).
using double_matrix = double[6];
using fixed_matrix = std::int32_t[6];

// A polygon set (pelmap_polygons_t) owned and released with
// pelmap_polygons_free; moves, does not copy.  See pelmap.h for the layout,
// orientation and order of the rings.
class polygons {
public:
    explicit polygons(pelmap_polygons_t* p) : p_(p)
    {
        if (!p_)
            throw std::bad_alloc();
    }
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

    // Simplified within epsilon pixels, rings under min_area pixels dropped;
    // none for epsilon < 0 or not a number; throws std::bad_alloc.
    std::optional<polygons> simplify(double epsilon, long long min_area = 0) const
    {
        if (!(epsilon >= 0))
            return std::nullopt;
        return polygons(pelmap_simplify(p_, epsilon, min_area));
    }
    // Strictly convex counter-clockwise pieces of at most max_vertices,
    // rings touching at corners included; none only for max_vertices < 3 or
    // when memory runs out (see pelmap_convex_pieces).
    std::optional<polygons> convex_pieces(int max_vertices = 8) const
    {
        if (pelmap_polygons_t* p = pelmap_convex_pieces(p_, max_vertices))
            return polygons(p);
        return std::nullopt;
    }

private:
    pelmap_polygons_t* p_;
};
// The six entries of a forward affine matrix (see pelmap_affine).
using double_matrix = double[6];
using fixed_matrix = std::int32_t[6];

class mask {
public:
    // A w x h mask with every pixel clear; throws std::bad_alloc when w < 1,
    // h < 0 or the block cannot be allocated.
    mask(int w, int h) : m_(pelmap_create(w, h))
    {
        if (!m_)
            throw std::bad_alloc();
    }

    // Takes ownership of m, which must come from this library (or be null,
    // which throws std::bad_alloc, so a failed C call cannot slip through).
    explicit mask(pelmap_t* m) : m_(m)
    {
        if (!m_)
            throw std::bad_alloc();
    }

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

    // A new mask with the same size and words; throws std::bad_alloc.
    mask clone() const { return mask(pelmap_copy(m_)); }

    int width() const noexcept { return m_->w; }
    int height() const noexcept { return m_->h; }
    pelmap_t* native() noexcept { return m_; }
    const pelmap_t* native() const noexcept { return m_; }
    // Gives up ownership; the caller frees the result with pelmap_free.
    pelmap_t* release() noexcept { return std::exchange(m_, nullptr); }

    // Single pixels: 0 <= x < width(), 0 <= y < height(), not checked.
    bool getbit(int x, int y) const noexcept { return pelmap_getbit(m_, x, y) != 0; }
    void setbit(int x, int y) noexcept { pelmap_setbit(m_, x, y); }
    void clearbit(int x, int y) noexcept { pelmap_clearbit(m_, x, y); }

    void clear() noexcept { pelmap_clear(m_); }
    void fill() noexcept { pelmap_fill(m_); }
    void print() const noexcept { pelmap_print(m_); }
    bool check() const noexcept { return pelmap_check(m_) != 0; }

    // b placed on this mask with its (0, 0) on (xoffset, yoffset); any offsets.
    bool overlap(const mask& b, int xoffset, int yoffset) const noexcept
    {
        return pelmap_overlap(m_, b.m_, xoffset, yoffset) != 0;
    }
    int overlap_area(const mask& b, int xoffset, int yoffset) const noexcept
    {
        return pelmap_overlap_area(m_, b.m_, xoffset, yoffset);
    }
    // The first overlapping pixel in this mask's coordinates, if any.
    std::optional<point> overlap_pos(const mask& b, int xoffset, int yoffset) const noexcept
    {
        point p{0, 0};
        if (pelmap_overlap_pos(m_, b.m_, xoffset, yoffset, &p.x, &p.y))
            return p;
        return std::nullopt;
    }

    // b must be another mask than this one.
    void draw(const mask& b, int xoffset, int yoffset) noexcept
    {
        pelmap_draw(m_, b.m_, xoffset, yoffset);
    }
    void erase(const mask& b, int xoffset, int yoffset) noexcept
    {
        pelmap_erase(m_, b.m_, xoffset, yoffset);
    }

    // A new w x h mask resampled from this one (1 x 1 and clear when a size is
    // not positive); throws std::bad_alloc.
    mask scale(int w, int h) const { return mask(pelmap_scale(m_, w, h)); }

    long long count() const noexcept { return pelmap_count(m_); }
    // The smallest rectangle holding every set pixel; none for an empty mask.
    std::optional<rect> bounding_rect() const noexcept
    {
        rect r{0, 0, 0, 0};
        if (pelmap_bounding_rect(m_, &r.x, &r.y, &r.w, &r.h))
            return r;
        return std::nullopt;
    }
    void invert() noexcept { pelmap_invert(m_); }
    // The pixels set in both, in this mask's coordinates; throws std::bad_alloc.
    mask overlap_mask(const mask& b, int xoffset, int yoffset) const
    {
        return mask(pelmap_overlap_mask(m_, b.m_, xoffset, yoffset));
    }
    // A mirrored copy; throws std::bad_alloc.
    mask flip(bool horizontal, bool vertical) const
    {
        return mask(pelmap_flip(m_, horizontal, vertical));
    }

    // ---- turning and transforming (see pelmap.h); each throws
    // std::bad_alloc when the result cannot be made, except affine, which
    // answers none for a matrix it refuses as well.
    mask rotate_quarter(int turns) const { return mask(pelmap_rotate_quarter(m_, turns)); }
    mask transpose() const { return mask(pelmap_transpose(m_)); }
    // Rotated about the centre; *offset, when given, receives where the
    // result's (0, 0) lies in this mask's coordinates.
    mask rotate(int millidegrees, point* offset = nullptr) const
    {
        point p{0, 0};
        mask r(pelmap_rotate(m_, millidegrees, &p.x, &p.y));
        if (offset)
            *offset = p;
        return r;
    }
    // Rotated about (pivot_x2 / 2, pivot_y2 / 2), in half pixels.
    mask rotate_about(int millidegrees, int pivot_x2, int pivot_y2, point* offset = nullptr) const
    {
        point p{0, 0};
        mask r(pelmap_rotate_about(m_, millidegrees, pivot_x2, pivot_y2, &p.x, &p.y));
        if (offset)
            *offset = p;
        return r;
    }
    std::optional<mask> affine(const double_matrix& matrix, point* offset = nullptr) const
    {
        point p{0, 0};
        if (pelmap_t* r = pelmap_affine(m_, matrix, &p.x, &p.y)) {
            if (offset)
                *offset = p;
            return mask(r);
        }
        return std::nullopt;
    }
    std::optional<mask> affine_fixed(const fixed_matrix& matrix, point* offset = nullptr) const
    {
        point p{0, 0};
        if (pelmap_t* r = pelmap_affine_fixed(m_, matrix, &p.x, &p.y)) {
            if (offset)
                *offset = p;
            return mask(r);
        }
        return std::nullopt;
    }

    // A mask from one channel of an image (see pelmap_from_pixels); none for
    // arguments it rejects; throws std::bad_alloc when allocation fails.
    static std::optional<mask> from_pixels(const void* pixels, int w, int h, int pitch,
                                           int bytes_per_pixel, int channel, int threshold)
    {
        pelmap_t* m = pelmap_from_pixels(pixels, w, h, pitch, bytes_per_pixel, channel, threshold);
        if (m)
            return mask(m);
        if (pelmap_pixels_error(pixels, w, h, pitch, bytes_per_pixel, channel))
            return std::nullopt;
        throw std::bad_alloc();
    }

    // Binary PBM to f; false when writing fails.
    bool write_pbm(FILE* f) const noexcept { return pelmap_write_pbm(m_, f) != 0; }
    // One PBM image from f; none, with the reason in *error if given, for a
    // file that is malformed, truncated or too large.
    static std::optional<mask> read_pbm(FILE* f, const char** error = nullptr)
    {
        if (pelmap_t* m = pelmap_read_pbm(f, error))
            return mask(m);
        return std::nullopt;
    }

    // ---- collision response and motion (see pelmap.h for the definitions) --

    // Where b at (xoffset, yoffset) touches this mask; none when it does not.
    std::optional<pelmap_contact_t> contact(const mask& b, int xoffset, int yoffset) const noexcept
    {
        pelmap_contact_t c{};
        if (pelmap_contact(m_, b.m_, xoffset, yoffset, &c))
            return c;
        return std::nullopt;
    }
    // The shortest translation within max_distance that frees b; none when
    // there is none.
    std::optional<point> push_out(const mask& b, int xoffset, int yoffset,
                                  int max_distance) const noexcept
    {
        point d{0, 0};
        if (pelmap_push_out(m_, b.m_, xoffset, yoffset, max_distance, &d.x, &d.y))
            return d;
        return std::nullopt;
    }
    // The least number of (dx, dy) steps, up to max_steps, that frees b; -1
    // for none.
    int push_out_along(const mask& b, int xoffset, int yoffset, int dx, int dy,
                       int max_steps) const noexcept
    {
        return pelmap_push_out_along(m_, b.m_, xoffset, yoffset, dx, dy, max_steps);
    }
    // The first point from `from` to `to` where b overlaps; none when b
    // passes.
    std::optional<cast_hit> cast(const mask& b, point from, point to) const noexcept
    {
        point at{0, 0}, free{0, 0};
        const long long k =
            pelmap_cast(m_, b.m_, from.x, from.y, to.x, to.y, &at.x, &at.y, &free.x, &free.y);
        if (k < 0)
            return std::nullopt;
        return cast_hit{k, at, k > 0 ? std::optional<point>(free) : std::nullopt};
    }
    // Moves b at `pos` by (dx, dy) with steps up to step_up pixels high;
    // returns the PELMAP_TOUCH_ and PELMAP_STUCK bits.
    int move(const mask& b, point& pos, int dx, int dy, int step_up) const noexcept
    {
        return pelmap_move(m_, b.m_, &pos.x, &pos.y, dx, dy, step_up);
    }
    // Every placement of b that overlaps this mask; throws std::bad_alloc.
    mask placement_map(const mask& b) const { return mask(pelmap_placement_map(m_, b.m_)); }

    // ---- shape analysis ------------------------------------------------------
    // connectivity is 4 or 8; any other value throws std::invalid_argument,
    // and memory running out throws std::bad_alloc.

    // The components, numbered 1 .. n by first pixel in row-major order:
    // entry k - 1 describes component k; *labels, when given, becomes the
    // label image (row-major, 0 for clear pixels).
    std::vector<pelmap_component_t> components(int connectivity,
                                               std::vector<std::uint32_t>* labels = nullptr) const
    {
        pelmap_component_t* s = nullptr;
        std::uint32_t* l = nullptr;
        const long long n =
            checked(pelmap_components_alloc(m_, connectivity, &s, labels ? &l : nullptr));
        struct holder {
            void* p;
            ~holder() { pelmap_free_array(p); }
        } hs{s}, hl{l};
        std::vector<pelmap_component_t> r(s, s + n);
        if (labels)
            labels->assign(l,
                           l + static_cast<std::size_t>(m_->w) * static_cast<std::size_t>(m_->h));
        return r;
    }
    long long component_count(int connectivity) const
    {
        return checked(pelmap_components(m_, connectivity, nullptr, 0, nullptr, 0));
    }
    // The component holding (x, y); all clear when that pixel is clear or
    // outside.
    mask component_at(int connectivity, int x, int y) const
    {
        valid(connectivity);
        return mask(pelmap_component_at(m_, connectivity, x, y));
    }
    // The component with the most pixels (the first of equals).
    mask component_largest(int connectivity) const
    {
        valid(connectivity);
        return mask(pelmap_component_largest(m_, connectivity));
    }
    // Clears the components of fewer than min_pixels pixels; how many.
    long long remove_small_components(int connectivity, long long min_pixels)
    {
        return checked(pelmap_remove_small_components(m_, connectivity, min_pixels));
    }

    // Dilated or eroded by the element (PELMAP_SQUARE or PELMAP_DISC) of
    // this radius: a new mask of the same size.  A negative radius or
    // another element throws std::invalid_argument.
    mask dilate(int radius, int element) const
    {
        valid_element(radius, element);
        return mask(pelmap_dilate(m_, radius, element));
    }
    mask erode(int radius, int element) const
    {
        valid_element(radius, element);
        return mask(pelmap_erode(m_, radius, element));
    }

    // Count, centroid, central moments, axis and eccentricity; none for a
    // mask with no set pixel.
    std::optional<pelmap_moments_t> moments() const noexcept
    {
        pelmap_moments_t r;
        if (pelmap_moments(m_, &r))
            return r;
        return std::nullopt;
    }

    // The convex hull of the pixel squares, vertices on pixel corners, from
    // the topmost-leftmost counter-clockwise on screen; empty for an empty
    // mask.  Throws std::bad_alloc when memory runs out.
    std::vector<point> convex_hull() const
    {
        int* xy = nullptr;
        const long long n = checked(pelmap_convex_hull_alloc(m_, &xy));
        std::vector<point> r;
        r.reserve(static_cast<std::size_t>(n));
        for (long long i = 0; i < n; ++i)
            r.push_back(point{xy[2 * i], xy[2 * i + 1]});
        pelmap_free_array(xy);
        return r;
    }

    // The exact outline of every component (see pelmap_outline); none for a
    // connectivity other than 4 or 8; throws std::bad_alloc.
    std::optional<polygons> outline(int connectivity = 8) const
    {
        if (connectivity != 4 && connectivity != 8)
            return std::nullopt;
        return polygons(pelmap_outline(m_, connectivity));
    }

private:
    static void valid_element(int radius, int element)
    {
        if (radius < 0 || (element != PELMAP_SQUARE && element != PELMAP_DISC))
            checked(PELMAP_ERROR_ARGUMENT);
    }
    // The answer of a C analysis function, its errors as exceptions.
    static long long checked(long long r)
    {
        if (r == PELMAP_ERROR_ARGUMENT)
            throw std::invalid_argument("pelmap: argument out of range");
        if (r == PELMAP_ERROR_CAPACITY)
            throw std::length_error("pelmap: answer too large");
        if (r < 0)
            throw std::bad_alloc();
        return r;
    }
    static void valid(int connectivity)
    {
        if (connectivity != 4 && connectivity != 8)
            checked(PELMAP_ERROR_ARGUMENT);
    }

    pelmap_t* m_;
};

// ---- worlds of placed masks -------------------------------------------------

// pelmap::world owns one pelmap_world_t; it moves but does not copy.  Its
// bodies borrow masks: keep each mask alive while a body uses it and call
// mask_changed after changing its pixels.  Creation and adding throw
// std::bad_alloc when memory runs out; the queries return vectors and throw
// std::bad_alloc likewise.
class world {
public:
    using body = pelmap_body_t;
    using pair = pelmap_pair_t;
    using hit = pelmap_world_hit_t;

    world() : w_(pelmap_world_create())
    {
        if (!w_)
            throw std::bad_alloc();
    }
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
        body b = pelmap_world_add(w_, m.native(), x, y, category, collides, user);
        if (!b)
            throw std::bad_alloc();
        return b;
    }
    // False for a body that is not live (or, for move, set_mask and
    // mask_changed, when memory runs out; nothing changed then).
    bool remove(body b) noexcept { return pelmap_world_remove(w_, b) != 0; }
    bool move(body b, int x, int y) noexcept { return pelmap_world_move(w_, b, x, y) != 0; }
    bool set_mask(body b, const mask& m) noexcept
    {
        return pelmap_world_set_mask(w_, b, m.native()) != 0;
    }
    bool mask_changed(body b, rect r = {0, 0, INT_MAX, INT_MAX}) noexcept
    {
        return pelmap_world_mask_changed(w_, b, r.x, r.y, r.w, r.h) != 0;
    }
    bool set_filter(body b, std::uint32_t category, std::uint32_t collides) noexcept
    {
        return pelmap_world_set_filter(w_, b, category, collides) != 0;
    }
    // The body's position, if it is live.
    std::optional<point> position(body b) const noexcept
    {
        point p{0, 0};
        if (pelmap_world_get(w_, b, &p.x, &p.y, nullptr))
            return p;
        return std::nullopt;
    }
    std::optional<std::uint64_t> user(body b) const noexcept
    {
        std::uint64_t u = 0;
        if (pelmap_world_get(w_, b, nullptr, nullptr, &u))
            return u;
        return std::nullopt;
    }
    long long size() const noexcept { return pelmap_world_count(w_); }

    // Every touching pair once, a < b, in increasing order; into out, whose
    // memory is reused from frame to frame.
    void pairs(std::vector<pair>& out, int threads = 1) const
    {
        fill(out, [&](pair* p, long long n) { return pelmap_world_pairs(w_, threads, p, n); });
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
        fill(out, [&](body* p, long long n) {
            return pelmap_world_query(w_, m.native(), x, y, filter, p, n);
        });
        return out;
    }
    // The bodies with a set pixel at (x, y), in increasing handle order.
    std::vector<body> at(int x, int y, std::uint32_t filter = 0xffffffffu) const
    {
        std::vector<body> out;
        fill(out, [&](body* p, long long n) { return pelmap_world_at(w_, x, y, filter, p, n); });
        return out;
    }
    // The first hit of m moved from (x0, y0) to (x1, y1), if any.
    std::optional<hit> cast(const mask& m, int x0, int y0, int x1, int y1,
                            std::uint32_t filter = 0xffffffffu) const
    {
        hit h{};
        const int r = pelmap_world_cast(w_, m.native(), x0, y0, x1, y1, filter, &h);
        if (r < 0)
            throw std::bad_alloc();
        if (r)
            return h;
        return std::nullopt;
    }

private:
    // Asks with the vector's capacity, grows it to the full count and asks
    // again when that was too small.
    template <class T, class F> static void fill(std::vector<T>& out, F&& ask)
    {
        out.resize(out.capacity());
        for (;;) {
            const long long n = ask(out.data(), static_cast<long long>(out.size()));
            if (n < 0)
                throw std::bad_alloc();
            if (n <= static_cast<long long>(out.size())) {
                out.resize(static_cast<std::size_t>(n));
                return;
            }
            out.resize(static_cast<std::size_t>(n));
        }
    }

    pelmap_world_t* w_;
};

} // namespace pelmap

#endif
