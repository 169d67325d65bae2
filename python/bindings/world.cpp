// Worlds of placed masks: pelmap.World over pelmap::world.  A body borrows
// its mask, so the World keeps a reference to every Mask its bodies use;
// after changing a mask's pixels the caller says so with mask_changed.
#include "binding.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmap::python {

namespace {

// A coordinate, which must fit an int (positions are not clamped: a body
// moved elsewhere than asked would give other answers).
int coordinate(long long v, const char* what)
{
    if (v < INT_MIN || v > INT_MAX)
        throw py::value_error(std::string(what) + " " + std::to_string(v) +
                              " is outside the int range");
    return static_cast<int>(v);
}

std::uint32_t bit_set(long long v, const char* what)
{
    if (v < 0 || v > 0xffffffffLL)
        throw py::value_error(std::string(what) + " must be in 0 .. 2**32 - 1, not " +
                              std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

// A handle from Python; anything that is not one names no body (0).
pelmap_body_t handle(py::handle o)
{
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!index)
        throw py::error_already_set();
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return v;
}

// The mask of a Mask object; TypeError for anything else.
const pelmap_t* mask_of(py::handle o)
{
    if (!py::isinstance<Mask>(o))
        throw py::type_error(std::string("a body's mask must be a pelmap.Mask, not ") +
                             Py_TYPE(o.ptr())->tp_name);
    return o.cast<const Mask&>().native();
}

class World {
public:
    std::uint64_t add(py::object mask, long long x, long long y, long long category,
                      long long collides, py::object user)
    {
        const pelmap_t* m = mask_of(mask);
        py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(user.ptr()));
        if (!index)
            throw py::error_already_set();
        const unsigned long long u = PyLong_AsUnsignedLongLong(index.ptr());
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            throw py::value_error("user must be in 0 .. 2**64 - 1");
        }
        const pelmap_body_t b =
            pelmap_world_add(w_.native(), m, coordinate(x, "x"), coordinate(y, "y"),
                             bit_set(category, "category"), bit_set(collides, "collides"), u);
        if (!b)
            no_memory("a body");
        masks_[b] = std::move(mask);
        return b;
    }

    bool remove(py::handle body)
    {
        const pelmap_body_t b = handle(body);
        if (!w_.remove(b))
            return false;
        masks_.erase(b);
        return true;
    }

    bool move(py::handle body, long long x, long long y)
    {
        return w_.move(handle(body), coordinate(x, "x"), coordinate(y, "y"));
    }

    bool set_mask(py::handle body, py::object mask)
    {
        const pelmap_body_t b = handle(body);
        if (!pelmap_world_set_mask(w_.native(), b, mask_of(mask)))
            return false;
        masks_[b] = std::move(mask);
        return true;
    }

    bool mask_changed(py::handle body, long long x, long long y, py::object width,
                      py::object height)
    {
        const long long rw = width.is_none() ? INT_MAX : width.cast<long long>();
        const long long rh = height.is_none() ? INT_MAX : height.cast<long long>();
        auto clamp = [](long long v) {
            return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
        };
        return pelmap_world_mask_changed(w_.native(), handle(body), clamp(x), clamp(y), clamp(rw),
                                         clamp(rh)) != 0;
    }

    bool set_filter(py::handle body, long long category, long long collides)
    {
        return w_.set_filter(handle(body), bit_set(category, "category"),
                             bit_set(collides, "collides"));
    }

    py::object position(py::handle body) const
    {
        if (auto p = w_.position(handle(body)))
            return py::make_tuple(p->x, p->y);
        return py::none();
    }

    py::object user(py::handle body) const
    {
        if (auto u = w_.user(handle(body)))
            return py::int_(*u);
        return py::none();
    }

    py::object mask(py::handle body) const
    {
        auto it = masks_.find(handle(body));
        return it == masks_.end() ? py::none() : it->second;
    }

    long long size() const { return w_.size(); }

    py::list pairs(int threads) const
    {
        w_.pairs(pairs_, threads);
        py::list out(pairs_.size());
        for (std::size_t i = 0; i < pairs_.size(); ++i)
            out[i] = py::make_tuple(py::int_(pairs_[i].a), py::int_(pairs_[i].b));
        return out;
    }

    py::list query(const Mask& m, long long x, long long y, long long filter) const
    {
        return bodies(
            w_.query(m, coordinate(x, "x"), coordinate(y, "y"), bit_set(filter, "filter")));
    }

    py::list at(long long x, long long y, long long filter) const
    {
        return bodies(w_.at(coordinate(x, "x"), coordinate(y, "y"), bit_set(filter, "filter")));
    }

    py::object cast(const Mask& m, long long x0, long long y0, long long x1, long long y1,
                    long long filter) const
    {
        auto hit = w_.cast(m, coordinate(x0, "x0"), coordinate(y0, "y0"), coordinate(x1, "x1"),
                           coordinate(y1, "y1"), bit_set(filter, "filter"));
        if (!hit)
            return py::none();
        py::object free = hit->has_free ? py::object(py::make_tuple(hit->free_x, hit->free_y))
                                        : py::object(py::none());
        return py::make_tuple(py::int_(hit->body), hit->step, py::make_tuple(hit->x, hit->y), free);
    }

private:
    static py::list bodies(const std::vector<pelmap_body_t>& v)
    {
        py::list out(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out[i] = py::int_(v[i]);
        return out;
    }

    pelmap::world w_;
    std::unordered_map<pelmap_body_t, py::object> masks_; // keeps the borrowed masks alive
    mutable std::vector<pelmap::world::pair> pairs_;      // reused from frame to frame
};

} // namespace

} // namespace pelmap::python

PELMAP_PYTHON_INITIALISED_ONLY(pelmap::python::World)

namespace pelmap::python {

void bind_world(py::module_& m)
{
    constexpr long long all = 0xffffffffLL;
    py::class_<World>(m, "World",
                      "Bodies (a Mask at an int position, a category, a collides-with bit set and "
                      "a user int) and which of them touch, pixel-exactly.\n\n"
                      "A body borrows its mask: the World keeps the Mask alive, and after its "
                      "pixels change, call mask_changed for every body that uses it.  Handles "
                      "are ints, never 0; a removed body's handle is never valid again.  Bodies "
                      "A and B are tested as a pair when A's category has a bit in B's collides "
                      "set and B's in A's.")
        .def(py::init<>())
        .def("add", &World::add, py::arg("mask"), py::arg("x"), py::arg("y"),
             py::arg("category") = 1, py::arg("collides") = all, py::arg("user") = 0,
             "A new body with mask's (0, 0) at (x, y); its handle.")
        .def("remove", &World::remove, py::arg("body"),
             "Removes a body; False when it is not live.")
        .def("move", &World::move, py::arg("body"), py::arg("x"), py::arg("y"),
             "Moves a body's (0, 0) to (x, y); False when it is not live.")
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
             "other, once, a < b, sorted; the same for any number of threads.")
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
             "first hit as (body, k, (x, y), (free_x, free_y) or None for k = 0), or None.");
}

} // namespace pelmap::python
