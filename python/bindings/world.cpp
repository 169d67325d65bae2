// Worlds of placed masks: pelmap.World over pelmap_world_t.  A body borrows
// its mask, so the World keeps a reference to every Mask its bodies use;
// after changing a mask's pixels the caller says so with mask_changed.
#include "binding.h"

#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmap::python {

namespace {

// A handle from Python: any uint64 (one that names no live body is refused
// by the C function, which the methods answer with False or None).
pelmap_body_t handle(py::handle o) { return c_value<pelmap_body_t>(o, "body"); }

// A category, collides-with set or filter.
std::uint32_t bits(py::handle o, const char* name) { return c_value<std::uint32_t>(o, name); }

// The mask of a Mask object; TypeError for anything else.
const pelmap_t* mask_of(py::handle o)
{
    // Without this test the cast below would raise pybind11's general cast error, which does not
    // tell the caller that the mask argument is at fault.
    if (!py::isinstance<Mask>(o))
        throw py::type_error(std::string("a body's mask must be a pelmap.Mask, not ") +
                             Py_TYPE(o.ptr())->tp_name);
    // The pointer is borrowed and lasts only as long as the Mask object, so a caller that hands it
    // to the world for longer must also store the object in masks_.
    return o.cast<const Mask&>().native();
}

// The answer of a call on one body: true for 1, false for a handle that is
// not live (PELMAP_ERROR_ARGUMENT: every other argument is checked on the
// way in), the exception for any other failure.
bool on_body(int r, const char* where)
{
    // This has to come before checked, which would turn the code into an exception.
    if (r == PELMAP_ERROR_ARGUMENT)
        return false;
    return checked(r, where) != 0;
}

// A list the C function writes as snprintf does, into out: asked with the
// vector's capacity, asked again at the full count when that was too small.
template <class T, class F> void fetch(std::vector<T>& out, const char* where, F&& ask)
{
    // Growing to the capacity offers the C function all the memory earlier calls left behind. On
    // the first call that is nothing, so the first ask only counts.
    out.resize(out.capacity());
    for (;;) {
        const auto n = static_cast<std::size_t>(checked(ask(out.data(), out.size()), where));
        // Noted before the resize, which changes out.size(). With room for 4 and 7 results, n is
        // 7, fitted is false, out grows to 7 and the second ask fills it.
        const bool fitted = n <= out.size();
        // When the list fitted this cuts off the unused tail, and a shrinking resize keeps the
        // capacity for the next call. When it did not, it makes the room for the next round.
        out.resize(n);
        if (fitted)
            return;
    }
}

// A 1-D NumPy array of integers (or anything numpy.asarray makes one of),
// as int64 or uint64 values by its kind, checked against lo .. hi; the
// exceptions name the argument.
template <class F>
void each_integer(py::handle o, const char* name, std::int64_t lo, std::uint64_t hi, F&& take)
{
    // An array is used as it is; a list or another sequence becomes a new array first, with the
    // dtype NumPy picks for it.
    py::array a = py::isinstance<py::array>(o)
                      ? py::reinterpret_borrow<py::array>(o)
                      : py::array(py::module_::import("numpy").attr("asarray")(o));
    if (a.ndim() != 1)
        throw py::value_error(std::string("World.move_many: ") + name + " must be 1-D, not " +
                              std::to_string(a.ndim()) + "-D");
    // The kind is one letter: 'i' for signed and 'u' for unsigned integers of any width. Floats
    // ('f') and bools ('b') are refused below, not rounded or converted.
    const char kind = a.dtype().kind();
    // Has to stand before the kind test, or move_many([], [], []) would be a TypeError.
    if (a.size() == 0) // [] is float64 to NumPy
        return;
    if (kind != 'i' && kind != 'u')
        throw py::type_error(std::string("World.move_many: ") + name + " must hold integers, not " +
                             py::str(a.dtype()).cast<std::string>());
    // Generic because it is called with int32, int64 and uint64 values, each printed as the number
    // it is.
    const auto refuse = [&](auto v) {
        throw py::value_error(std::string("World.move_many: ") + name + " holds " +
                              std::to_string(v) + ", outside " +
                              std::to_string(static_cast<long long>(lo)) + " .. " +
                              std::to_string(static_cast<unsigned long long>(hi)));
    };
    // The usual dtypes, int32 positions and uint64 handles, as they are.
    if (kind == 'i' && a.itemsize() == 4 && (a.flags() & py::array::c_style)) {
        const auto* p = static_cast<const std::int32_t*>(a.data());
        for (py::ssize_t i = 0; i < a.size(); ++i) {
            // lo is signed and hi unsigned, so the two ends are tested apart. Only a positive
            // value is cast for the upper test; a negative one would turn into a huge number and
            // fail against hi even where lo allows it.
            if (p[i] < lo || (p[i] > 0 && static_cast<std::uint64_t>(p[i]) > hi))
                refuse(p[i]);
            // Widened with its sign before it becomes unsigned: -5 is passed as 2**64 - 5, and
            // move_many's casts through int64 turn it back into -5.
            take(static_cast<std::size_t>(i),
                 static_cast<std::uint64_t>(static_cast<std::int64_t>(p[i])));
        }
        return;
    }
    if (kind == 'i') {
        // Widening to int64 loses no value, so the range test below sees the caller's numbers. The
        // array_t is also contiguous, so a slice such as a[::2] can be read through a plain
        // pointer. forcecast would convert floats too, which is why the kind is tested first.
        const auto v = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(a);
        const std::int64_t* p = v.data();
        for (py::ssize_t i = 0; i < v.size(); ++i) {
            // For xs and ys hi is INT_MAX, so 3000000000 in an int64 array is refused here, before
            // the cast to int could change it.
            if (p[i] < lo || (p[i] > 0 && static_cast<std::uint64_t>(p[i]) > hi))
                refuse(p[i]);
            take(static_cast<std::size_t>(i), static_cast<std::uint64_t>(p[i]));
        }
    } else {
        // No test against lo: move_many passes 0 or a negative number for it, and an unsigned
        // value is below neither.
        const auto v = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>(a);
        const std::uint64_t* p = v.data();
        for (py::ssize_t i = 0; i < v.size(); ++i) {
            if (p[i] > hi)
                refuse(p[i]);
            take(static_cast<std::size_t>(i), p[i]);
        }
    }
}

// An object without a length, such as a generator, raises TypeError here.
std::size_t length_of(py::handle o) { return py::len(o); }

// A world's snapshot for Python: the bytes of pelmap_world_snapshot and the
// Masks its bodies used then, which it keeps alive, so that a restore can
// never name a mask that is gone.
struct WorldSnapshot {
    std::vector<unsigned char> bytes;
    // By handle, in the same form as World's masks_, which a restore replaces with a copy of this
    // map.
    std::unordered_map<pelmap_body_t, py::object> masks;
};

struct world_deleter {
    void operator()(pelmap_world_t* w) const noexcept { pelmap_world_free(w); }
};

class World {
public:
    World() : w_(made(pelmap_world_create(), "World")) {}

    std::uint64_t add(py::object mask, py::object x, py::object y, py::object category,
                      py::object collides, py::object user)
    {
        // First of all the arguments, so a wrong mask is reported before a bad position. The mask
        // parameter holds its own reference, which keeps m valid until the map takes it over.
        const pelmap_t* m = mask_of(mask);
        // One argument after another, so that a refusal names the first.
        const int px = position_int(x, "x"), py_ = position_int(y, "y");
        const std::uint32_t c = bits(category, "category"), k = bits(collides, "collides");
        const std::uint64_t u = c_value<std::uint64_t>(user, "user");
        const pelmap_body_t b = pelmap_world_add(w_.get(), m, px, py_, c, k, u);
        // 0 is never a handle, so it can stand for failure here, unlike the other calls, which
        // answer with a code.
        if (!b)
            raise_error(pelmap_last_error(), "World.add");
        // Stored only once the body exists, so a failed add leaves no entry behind.
        masks_[b] = std::move(mask);
        return b;
    }

    bool remove(py::handle body)
    {
        const pelmap_body_t b = handle(body);
        if (!on_body(pelmap_world_remove(w_.get(), b), "World.remove"))
            return false;
        // The order matters: this may be the last reference to the Mask, so it is dropped only
        // after the C world has given up the body that borrowed it. For a handle that is not live
        // the map is left alone.
        masks_.erase(b);
        return true;
    }

    bool move(py::handle body, py::object x, py::object y)
    {
        const pelmap_body_t b = handle(body);
        // Converted before the C call, so a position out of range raises even when the body is not
        // live, and the body has not moved.
        const int px = position_int(x, "x"), py_ = position_int(y, "y");
        return on_body(pelmap_world_move(w_.get(), b, px, py_), "World.move");
    }

    bool move_many(py::handle bodies, py::handle xs, py::handle ys)
    {
        // len counts only the first dimension, so a 2-D argument can get past this test;
        // each_integer refuses it by its ndim.
        const std::size_t n = length_of(bodies);
        if (length_of(xs) != n || length_of(ys) != n)
            throw py::value_error("World.move_many: bodies, xs and ys must be as long");
        handles_.resize(n);
        // Positions lie in pairs, x before y: body i has its x at 2 * i and its y at 2 * i + 1, so
        // body 3 uses elements 6 and 7.
        xy_.resize(2 * n);
        // A lower bound of 0 refuses negative handles in a signed array, which would otherwise
        // pass as very large ones.
        each_integer(bodies, "bodies", 0, UINT64_MAX,
                     [&](std::size_t i, std::uint64_t v) { handles_[i] = v; });
        each_integer(xs, "xs", INT_MIN, INT_MAX, [&](std::size_t i, std::uint64_t v) {
            xy_[2 * i] = static_cast<int>(static_cast<std::int64_t>(v));
        });
        each_integer(ys, "ys", INT_MIN, INT_MAX, [&](std::size_t i, std::uint64_t v) {
            xy_[2 * i + 1] = static_cast<int>(static_cast<std::int64_t>(v));
        });
        // All three arrays have been read and checked by now, so a bad value in the last of them
        // raises before any body has moved.
        return on_body(pelmap_world_move_many(w_.get(), handles_.data(), xy_.data(), n),
                       "World.move_many");
    }

    WorldSnapshot snapshot() const
    {
        WorldSnapshot s;
        // With no buffer the call only gives the length; the second one writes the bytes. The GIL
        // is held throughout, so no other Python thread can change the world between the two.
        const auto n = static_cast<std::size_t>(
            checked(pelmap_world_snapshot(w_.get(), nullptr, 0), "World.snapshot"));
        s.bytes.resize(n);
        checked(pelmap_world_snapshot(w_.get(), s.bytes.data(), n), "World.snapshot");
        // Copies references, not pixels: the snapshot shares its Masks with the World, and a later
        // change to a Mask shows in both. A body removed afterwards still has its Mask kept alive
        // here.
        s.masks = masks_;
        return s;
    }

    void restore(const WorldSnapshot& s)
    {
        // When the bytes are refused this throws, and masks_ still matches the state the world
        // had.
        checked(pelmap_world_restore(w_.get(), s.bytes.data(), s.bytes.size()), "World.restore");
        // Comes after the C restore because it may free Masks that only the replaced state used. s
        // keeps its own references, so the same snapshot can be restored again.
        masks_ = s.masks;
    }

    std::uint64_t hash(bool pixels) const
    {
        std::uint64_t h = 0;
        checked(pelmap_world_hash(w_.get(), pixels ? 1 : 0, &h), "World.hash");
        return h;
    }

    bool set_mask(py::handle body, py::object mask)
    {
        const pelmap_body_t b = handle(body);
        // mask_of runs as an argument, before the C call, so an object that is not a Mask raises
        // with the body unchanged.
        if (!on_body(pelmap_world_set_mask(w_.get(), b, mask_of(mask)), "World.set_mask"))
            return false;
        // Releases the old Mask, perhaps its last reference, so it must wait until the body has
        // switched to the new one. After a False it would add an entry for a handle that is not
        // live, and mask would then answer for it.
        masks_[b] = std::move(mask);
        return true;
    }

    bool mask_changed(py::handle body, py::object x, py::object y, py::object width,
                      py::object height)
    {
        const pelmap_body_t b = handle(body);
        const int px = position_int(x, "x"), py_ = position_int(y, "y");
        // INT_MAX is at least the width of any mask, as widths are ints, so with x and y at 0 the
        // default rectangle covers the whole mask.
        const int rw = width.is_none() ? INT_MAX : c_int(width, "width");
        const int rh = height.is_none() ? INT_MAX : c_int(height, "height");
        return on_body(pelmap_world_mask_changed(w_.get(), b, px, py_, rw, rh),
                       "World.mask_changed");
    }

    bool set_filter(py::handle body, py::handle category, py::handle collides)
    {
        const pelmap_body_t b = handle(body);
        // Both sets are replaced together and neither has a default in the binding, so a caller
        // who wants to change one passes the other again.
        const std::uint32_t c = bits(category, "category"), k = bits(collides, "collides");
        return on_body(pelmap_world_set_filter(w_.get(), b, c, k), "World.set_filter");
    }

    py::object position(py::handle body) const
    {
        int x = 0, y = 0;
        // A null pointer leaves out a value that is not wanted: here the user value, and in user
        // the two coordinates.
        if (!on_body(pelmap_world_get(w_.get(), handle(body), &x, &y, nullptr), "World.position"))
            return py::none();
        return py::make_tuple(x, y);
    }

    py::object user(py::handle body) const
    {
        std::uint64_t u = 0;
        if (!on_body(pelmap_world_get(w_.get(), handle(body), nullptr, nullptr, &u), "World.user"))
            return py::none();
        return py::int_(u);
    }

    py::object mask(py::handle body) const
    {
        // Answered from the map alone, without asking the C world. That is right only while the
        // map has exactly the live bodies, which is why add, remove, set_mask and restore each
        // update it. The caller gets back the very object it gave, not a copy.
        auto it = masks_.find(handle(body));
        return it == masks_.end() ? py::none() : it->second;
    }

    long long size() const { return checked(pelmap_world_count(w_.get()), "World.__len__"); }

    py::list pairs(py::handle threads_arg) const
    {
        // Brings any Python int into the range of a C int, so a huge thread count is no error.
        const int threads = clamped(threads_arg);
        fetch(pairs_, "World.pairs", [&](pelmap_pair_t* out, std::size_t capacity) {
            return pelmap_world_pairs(w_.get(), threads, out, capacity);
        });
        // The list is made at full length with empty slots, and the loop has to fill each of them.
        // Its ints are copies, so pairs_ is free for the next call.
        py::list out(pairs_.size());
        for (std::size_t i = 0; i < pairs_.size(); ++i)
            out[i] = py::make_tuple(py::int_(pairs_[i].a), py::int_(pairs_[i].b));
        return out;
    }

    py::list query(const Mask& m, py::object x, py::object y, py::handle filter) const
    {
        const int px = position_int(x, "x"), py_ = position_int(y, "y");
        const std::uint32_t f = bits(filter, "filter");
        // The function may run twice, when the first buffer was too small, so it must give the
        // same list each time; it only reads the world. The mask is borrowed just for this call
        // and does not go into masks_.
        fetch(bodies_, "World.query", [&](pelmap_body_t* out, std::size_t capacity) {
            return pelmap_world_query(w_.get(), m.native(), px, py_, f, out, capacity);
        });
        return bodies();
    }

    py::list at(py::object x, py::object y, py::handle filter) const
    {
        const int px = position_int(x, "x"), py_ = position_int(y, "y");
        const std::uint32_t f = bits(filter, "filter");
        fetch(bodies_, "World.at", [&](pelmap_body_t* out, std::size_t capacity) {
            return pelmap_world_at(w_.get(), px, py_, f, out, capacity);
        });
        // Reads what the fetch above left in bodies_, which query fills too, so the two steps
        // belong together.
        return bodies();
    }

    py::object cast(const Mask& m, py::object x0, py::object y0, py::object x1, py::object y1,
                    py::handle filter) const
    {
        // cast and sweep take the same arguments and differ only in the C function, so walk does
        // the work for both.
        return walk(pelmap_world_cast, "World.cast", m, x0, y0, x1, y1, filter);
    }

    py::object sweep(const Mask& m, py::object x0, py::object y0, py::object x1, py::object y1,
                     py::handle filter) const
    {
        return walk(pelmap_world_sweep, "World.sweep", m, x0, y0, x1, y1, filter);
    }

private:
    using walk_fn = int (*)(const pelmap_world_t*, const pelmap_t*, int, int, int, int,
                            std::uint32_t, pelmap_hit_t*);
    // A cast or a sweep (run), as a Hit or None.
    py::object walk(walk_fn run, const char* where, const Mask& m, py::object x0, py::object y0,
                    py::object x1, py::object y1, py::handle filter) const
    {
        pelmap_hit_t hit{};
        // One declaration after another, so when several arguments are bad the exception names the
        // first in the order of the Python signature.
        const int sx = position_int(x0, "x0"), sy = position_int(y0, "y0");
        const int ex = position_int(x1, "x1"), ey = position_int(y1, "y1");
        const std::uint32_t f = bits(filter, "filter");
        const int found = run(w_.get(), m.native(), sx, sy, ex, ey, f, &hit);
        // 0 means nothing was hit and hit has no result to read; a failure leaves through checked
        // as an exception.
        if (!checked(found, where))
            return py::none();
        return hit_result(hit);
    }

    py::list bodies() const
    {
        py::list out(bodies_.size());
        for (std::size_t i = 0; i < bodies_.size(); ++i)
            out[i] = py::int_(bodies_[i]);
        return out;
    }

    std::unique_ptr<pelmap_world_t, world_deleter> w_;
    std::unordered_map<pelmap_body_t, py::object> masks_; // keeps the borrowed masks alive
    // Reused from call to call.
    mutable std::vector<pelmap_pair_t> pairs_;
    // Mutable because query and at are const yet fill it. What it holds between calls has no
    // meaning; only its memory is kept.
    mutable std::vector<pelmap_body_t> bodies_;
    // With xy_, the input arrays of move_many, kept so that a call made again and again with the
    // same number of bodies does not allocate them anew.
    std::vector<pelmap_body_t> handles_;
    std::vector<int> xy_;
};

} // namespace

} // namespace pelmap::python

PELMAP_PYTHON_INITIALISED_ONLY(pelmap::python::World)
PELMAP_PYTHON_INITIALISED_ONLY(pelmap::python::WorldSnapshot)

namespace pelmap::python {

void bind_world(py::module_& m)
{
    // The default for collides and filter, every one of the 32 bits. It is a long long so that
    // Python sees 4294967295; as a 32-bit int it would be -1, which bits refuses.
    constexpr long long all = 0xffffffffLL;
    // Registered before World so that pybind11 knows the type when it writes the signatures of
    // snapshot and restore. It has no constructor for Python: the way to get one is
    // World.snapshot.
    py::class_<WorldSnapshot>(m, "WorldSnapshot",
                              "A World's state as World.snapshot took it, for World.restore (of "
                              "that World or another).  It keeps the Masks its bodies used "
                              "alive; their pixels must be those of that time when it is "
                              "restored.")
        .def("__len__", [](const WorldSnapshot& s) { return s.bytes.size(); })
        .def(
            "__bytes__",
            [](const WorldSnapshot& s) {
                // Makes a copy, so the bytes object stays valid after the snapshot is gone, but it
                // does not keep the Masks alive as the snapshot does.
                return py::bytes(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
            },
            "The snapshot's bytes (they name masks by address: for this process only).");
    // Numbers reach the methods as plain Python objects and are converted there, which is what
    // lets the exceptions name the argument. The mask of query, cast and sweep is a const Mask&,
    // so for that one pybind11 itself raises the TypeError.
    py::class_<World>(m, "World",
                      "Bodies (a Mask at an int position, a category, a collides-with bit set and "
                      "a user int) and which of them touch, pixel-exactly.\n\n"
                      "A body borrows its mask: the World keeps the Mask alive, and after its "
                      "pixels change, call mask_changed for every body that uses it.  Handles "
                      "are ints, never 0; a removed body's handle is never valid again.  Bodies "
                      "A and B are tested as a pair when A's category has a bit in B's collides "
                      "set and B's in A's.\n\n"
                      "Arguments are ints (or objects with __index__) of their C types: "
                      "positions and mask_changed's rectangle -2**31 .. 2**31 - 1, "
                      "categories, collides-with sets and filters 0 .. 2**32 - 1, handles and "
                      "user values 0 .. 2**64 - 1; ValueError naming the argument for one "
                      "outside.  A handle in range that names no live body is answered with "
                      "False or None.\n\n"
                      "Threads: a World's methods keep the GIL, so calls on one World run one "
                      "at a time.  The World reads its bodies' masks in every call: do not "
                      "change a body's mask in another thread meanwhile.")
        .def(py::init<>())
        .def("add", &World::add, py::arg("mask"), py::arg("x"), py::arg("y"),
             py::arg("category") = 1, py::arg("collides") = all, py::arg("user") = 0,
             "A new body with mask's (0, 0) at (x, y); its handle.")
        .def("remove", &World::remove, py::arg("body"),
             "Removes a body; False when it is not live.")
        .def("move", &World::move, py::arg("body"), py::arg("x"), py::arg("y"),
             "Moves a body's (0, 0) to (x, y); False when it is not live.")
        .def("move_many", &World::move_many, py::arg("bodies"), py::arg("xs"), py::arg("ys"),
             "Moves bodies[i] to (xs[i], ys[i]) for every i, in order: three 1-D arrays (NumPy "
             "or anything numpy.asarray takes) of any integer dtype, as long as one another; "
             "False, nothing moved, when a handle is not live.")
        .def("snapshot", &World::snapshot,
             "The World's state (bodies, positions, filters, user values, handles and the "
             "order of free slots) as a WorldSnapshot.")
        .def("restore", &World::restore, py::arg("snapshot"),
             "Makes the World what it was when the snapshot was taken: the same pairs, the "
             "same handles for later adds, the same hash.  The bodies' Masks must hold the "
             "pixels of that time.")
        .def("hash", &World::hash, py::arg("pixels") = false,
             "A 64-bit hash of the state, the same on every platform; with pixels, of the "
             "bodies' mask pixels too.")
        .def("set_mask", &World::set_mask, py::arg("body"), py::arg("mask"),
             "Gives a body another mask; False when it is not live.")
        .def("mask_changed", &World::mask_changed, py::arg("body"), py::arg("x") = 0,
             py::arg("y") = 0, py::arg("width") = py::none(), py::arg("height") = py::none(),
             "Tells the world that the body's mask changed inside that rectangle of the "
             "mask (all of it by default); False when the body is not live.")
        .def("set_filter", &World::set_filter, py::arg("body"), py::arg("category"),
             py::arg("collides"), "Sets a body's category and collides-with bits.")
        .def("position", &World::position, py::arg("body"),
             "The body's (x, y), or None when it is not live.")
        .def("user", &World::user, py::arg("body"),
             "The body's user int, or None when it is not live.")
        .def("mask", &World::mask, py::arg("body"), "The body's Mask, or None when it is not live.")
        .def("__len__", &World::size)
        .def("pairs", &World::pairs, py::arg("threads") = 1,
             "Every pair (a, b) of bodies whose pixels touch and whose filters accept each "
             "other, once, a < b, sorted; the same for any number of threads (the library "
             "uses at most 64; any int is taken).")
        .def("query", &World::query, py::arg("mask"), py::arg("x"), py::arg("y"),
             py::arg("filter") = all,
             "The bodies, sorted, that mask at (x, y) overlaps, among those whose category "
             "has a bit in filter.")
        .def("at", &World::at, py::arg("x"), py::arg("y"), py::arg("filter") = all,
             "The bodies, sorted, with a set pixel at (x, y).")
        .def("cast", &World::cast, py::arg("mask"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
             py::arg("y1"), py::arg("filter") = all,
             "Moves mask from (x0, y0) to (x1, y1) through the points p_k = (x0 + round(k*dx/n), "
             "y0 + round(k*dy/n)), n = max(|dx|, |dy|), halves away from zero, and gives the "
             "first hit as Hit(body, step, x, y, has_free, free_x, free_y) (has_free False at step "
             "0), or None.")
        .def("sweep", &World::sweep, py::arg("mask"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
             py::arg("y1"), py::arg("filter") = all,
             "As cast, through the positions of Mask.sweep (one pixel apart in x or in y), "
             "step being |x - x0| + |y - y0|.");
}

} // namespace pelmap::python
