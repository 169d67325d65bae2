"""pelmap.World against a plain model: every pair, every body under a mask
or a point, every step of a cast, after random operation sequences; then
handles, argument errors and the borrowed masks kept alive."""

import gc
import random

import numpy as np
import pytest
from conftest import hit_tuple

import pelmap

INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def touch(a, ax, ay, b, bx, by):
    """Whether the set pixels of arrays a at (ax, ay) and b at (bx, by) meet."""
    x0, x1 = max(ax, bx), min(ax + a.shape[1], bx + b.shape[1])
    y0, y1 = max(ay, by), min(ay + a.shape[0], by + b.shape[0])
    if x1 <= x0 or y1 <= y0:
        return False
    pa = a[y0 - ay:y1 - ay, x0 - ax:x1 - ax]
    pb = b[y0 - by:y1 - by, x0 - bx:x1 - bx]
    return bool(np.logical_and(pa, pb).any())


def coordinate(start, d, n, k):
    """start + round(k*d/n), halves away from zero, in exact integers."""
    if n == 0:
        return start
    q = (2 * k * abs(d) + n) // (2 * n)
    return start - q if d < 0 else start + q


def sweep_positions(x0, y0, x1, y1):
    """The cast's points and, before each diagonal step, the corner nearer
    the exact segment (x first when both are as near)."""
    dx, dy = x1 - x0, y1 - y0
    n = max(abs(dx), abs(dy))
    out = []
    for k in range(n + 1):
        x, y = coordinate(x0, dx, n, k), coordinate(y0, dy, n, k)
        if out and x != out[-1][0] and y != out[-1][1]:
            px, py = out[-1]
            off = lambda cx, cy: abs(dx * (cy - y0) - dy * (cx - x0))
            out.append((x, py) if off(x, py) <= off(px, y) else (px, y))
        out.append((x, y))
    return out


class Model:
    def __init__(self):
        self.bodies = {}  # handle -> [array, x, y, category, collides]

    def pairs(self):
        hs = sorted(self.bodies)
        out = []
        for i, a in enumerate(hs):
            ga, ax, ay, ca, ka = self.bodies[a]
            for b in hs[i + 1:]:
                gb, bx, by, cb, kb = self.bodies[b]
                if (ca & kb) and (cb & ka) and touch(ga, ax, ay, gb, bx, by):
                    out.append((a, b))
        return out

    def query(self, g, x, y, filt):
        return [h for h in sorted(self.bodies)
                if self.bodies[h][3] & filt and touch(self.bodies[h][0], *self.bodies[h][1:3], g, x, y)]

    def at(self, x, y, filt):
        out = []
        for h in sorted(self.bodies):
            g, bx, by, c, _ = self.bodies[h]
            if c & filt and 0 <= x - bx < g.shape[1] and 0 <= y - by < g.shape[0] and g[y - by, x - bx]:
                out.append(h)
        return out

    def cast(self, g, x0, y0, x1, y1, filt):
        dx, dy = x1 - x0, y1 - y0
        n = max(abs(dx), abs(dy))
        for k in range(n + 1):
            px, py = coordinate(x0, dx, n, k), coordinate(y0, dy, n, k)
            for h in sorted(self.bodies):
                gb, bx, by, c, _ = self.bodies[h]
                if c & filt and touch(gb, bx, by, g, px, py):
                    free = (coordinate(x0, dx, n, k - 1), coordinate(y0, dy, n, k - 1)) if k else None
                    return (h, k, (px, py), free)
        return None

    def sweep(self, g, x0, y0, x1, y1, filt):
        at = sweep_positions(x0, y0, x1, y1)
        for j, (px, py) in enumerate(at):
            for h in sorted(self.bodies):
                gb, bx, by, c, _ = self.bodies[h]
                if c & filt and touch(gb, bx, by, g, px, py):
                    return (h, j, (px, py), at[j - 1] if j else None)
        return None


def make(rng, w, h):
    a = np.zeros((h, w), dtype=bool)
    kind = rng.randrange(4)
    if kind == 1:
        a[:] = True
    elif kind >= 2:
        a[:] = np.array([rng.random() < (0.5 if kind == 2 else 0.05) for _ in range(w * h)]).reshape(h, w)
    return a


@pytest.mark.parametrize("seed", range(4))
def test_random_sequences_match_the_model(seed):
    rng = random.Random(seed)
    sizes = [(1, 1), (31, 5), (32, 32), (33, 17), (64, 64), (65, 40), (20, 0), (300, 70), (9, 257)]
    arrays = [make(rng, w, h) for w, h in sizes]
    masks = [pelmap.Mask.from_array(a) for a in arrays]
    world, model = pelmap.World(), Model()
    used = {}

    def position():
        r = rng.randrange(10)
        if r == 0:
            return INT_MAX - rng.randrange(300)
        if r == 1:
            return INT_MIN + rng.randrange(300)
        return rng.randrange(-100, 400)

    for op in range(150):
        r = rng.randrange(10)
        if not model.bodies or r < 3:
            i = rng.randrange(len(masks))
            x, y, c, k = position(), position(), rng.randrange(1, 4), rng.randrange(1, 4)
            h = world.add(masks[i], x, y, c, k, user=op)
            assert h not in model.bodies and h != 0
            model.bodies[h] = [arrays[i], x, y, c, k]
            used[h] = i
        else:
            h = rng.choice(sorted(model.bodies))
            if r < 6:
                x, y = position(), position()
                assert world.move(h, x, y)
                model.bodies[h][1:3] = [x, y]
            elif r == 6:
                i = rng.randrange(len(masks))
                assert world.set_mask(h, masks[i])
                model.bodies[h][0] = arrays[i]
                used[h] = i
            elif r == 7:  # an edit of a shared mask, reported for each body using it
                i = used[h]
                a = arrays[i]
                if a.shape[0]:
                    x, y = rng.randrange(a.shape[1]), rng.randrange(a.shape[0])
                    w, hh = rng.randrange(1, a.shape[1] - x + 1), rng.randrange(1, a.shape[0] - y + 1)
                    value = rng.random() < 0.5
                    a[y:y + hh, x:x + w] = value
                    for yy in range(y, y + hh):
                        for xx in range(x, x + w):
                            masks[i].setbit(xx, yy, value)
                    for b, j in used.items():
                        if j == i:
                            assert world.mask_changed(b, x, y, w, hh)
            elif r == 8:
                assert world.remove(h)
                assert not world.remove(h) and world.position(h) is None
                del model.bodies[h], used[h]
            else:
                c, k = rng.randrange(4), rng.randrange(4)
                assert world.set_filter(h, c, k)
                model.bodies[h][3:5] = [c, k]
        if op % 10 == 9:
            want = model.pairs()
            assert world.pairs() == want
            assert world.pairs(threads=3) == want
            i = rng.randrange(len(masks))
            x, y, filt = rng.randrange(-50, 350), rng.randrange(-50, 350), rng.choice([1, 2, 3, 0xFFFFFFFF])
            assert world.query(masks[i], x, y, filt) == model.query(arrays[i], x, y, filt)
            assert world.at(x, y, filt) == model.at(x, y, filt)
            x1, y1 = x + rng.randrange(-80, 81), y + rng.randrange(-80, 81)
            assert hit_tuple(world.cast(masks[i], x, y, x1, y1, filt)) == model.cast(arrays[i], x, y, x1, y1, filt)
            assert hit_tuple(world.sweep(masks[i], x, y, x1, y1, filt)) == model.sweep(arrays[i], x, y, x1, y1, filt)
    assert len(world) == len(model.bodies)


def test_handles_arguments_and_borrowed_masks():
    world = pelmap.World()
    m = pelmap.Mask(8, 8)
    m.fill()
    a = world.add(m, 0, 0, user=2**64 - 1)
    del m
    gc.collect()
    b = world.add(world.mask(a), 4, 4)  # the world kept the mask alive
    assert world.pairs() == [(a, b)]
    assert world.user(a) == 2**64 - 1 and world.position(b) == (4, 4)
    assert world.remove(a) and not world.remove(a)
    for gone in (0, a, 2**64 - 1):  # handles that name no live body
        assert not world.move(gone, 0, 0) and world.position(gone) is None
    c = world.add(world.mask(b), 0, 0)
    assert c != a
    with pytest.raises(ValueError):
        world.add(world.mask(b), 2**31, 0)
    with pytest.raises(ValueError):
        world.add(world.mask(b), 0, 0, category=-1)
    with pytest.raises(ValueError):
        world.add(world.mask(b), 0, 0, user=-1)
    with pytest.raises(TypeError):
        world.add("not a mask", 0, 0)
    hit = world.cast(world.mask(b), 100, 4, -100, 4)
    assert hit is not None and isinstance(hit, pelmap.Hit)
    assert hit_tuple(hit) == (b, hit.step, (11, 4), (12, 4))
    assert world.cast(world.mask(b), 0, 100, 0, 200) is None


# Every int argument of every World method outside its C type: positions and
# rectangles int, categories and filters uint32, user values and handles
# uint64.  Each call is given a live body and a mask, and the bad value.
OUT_OF_RANGE = [
    ("add x", lambda w, b, m, v: w.add(m, v, 0), [2**31, INT_MIN - 1, 2**63, -(2**63) - 1, 2**70]),
    ("add y", lambda w, b, m, v: w.add(m, 0, v), [2**31, 2**63, -(2**70)]),
    ("add category", lambda w, b, m, v: w.add(m, 0, 0, category=v), [-1, 2**32, 2**63, 2**64, 2**70]),
    ("add collides", lambda w, b, m, v: w.add(m, 0, 0, collides=v), [-1, 2**32, 2**64]),
    ("add user", lambda w, b, m, v: w.add(m, 0, 0, user=v), [-1, 2**64, 2**70, -(2**70)]),
    ("move body", lambda w, b, m, v: w.move(v, 0, 0), [-1, 2**64, 2**70]),
    ("move x", lambda w, b, m, v: w.move(b, v, 0), [2**31, 2**63, -(2**70)]),
    ("move y", lambda w, b, m, v: w.move(b, 0, v), [INT_MIN - 1, 2**64]),
    ("remove body", lambda w, b, m, v: w.remove(v), [-1, 2**64]),
    ("set_mask body", lambda w, b, m, v: w.set_mask(v, m), [-1, 2**64]),
    ("mask_changed body", lambda w, b, m, v: w.mask_changed(v), [-1, 2**70]),
    ("mask_changed x", lambda w, b, m, v: w.mask_changed(b, v, 0), [2**31, -(2**63) - 1]),
    ("mask_changed y", lambda w, b, m, v: w.mask_changed(b, 0, v), [INT_MIN - 1, 2**63]),
    ("mask_changed width", lambda w, b, m, v: w.mask_changed(b, 0, 0, v, 1), [2**31, 2**70]),
    ("mask_changed height", lambda w, b, m, v: w.mask_changed(b, 0, 0, 1, v), [2**31, -(2**70)]),
    ("set_filter body", lambda w, b, m, v: w.set_filter(v, 1, 1), [-1, 2**64]),
    ("set_filter category", lambda w, b, m, v: w.set_filter(b, v, 1), [-1, 2**32, 2**64]),
    ("set_filter collides", lambda w, b, m, v: w.set_filter(b, 1, v), [-1, 2**32, 2**70]),
    ("position body", lambda w, b, m, v: w.position(v), [-1, 2**64]),
    ("user body", lambda w, b, m, v: w.user(v), [-1, 2**64]),
    ("mask body", lambda w, b, m, v: w.mask(v), [-1, 2**64]),
    ("query x", lambda w, b, m, v: w.query(m, v, 0), [2**31, 2**63]),
    ("query y", lambda w, b, m, v: w.query(m, 0, v), [INT_MIN - 1]),
    ("query filter", lambda w, b, m, v: w.query(m, 0, 0, v), [-1, 2**32, 2**64]),
    ("at x", lambda w, b, m, v: w.at(v, 0), [2**31, -(2**63) - 1]),
    ("at y", lambda w, b, m, v: w.at(0, v), [2**70]),
    ("at filter", lambda w, b, m, v: w.at(0, 0, v), [-1, 2**64]),
    ("cast x0", lambda w, b, m, v: w.cast(m, v, 0, 0, 0), [2**31]),
    ("cast y0", lambda w, b, m, v: w.cast(m, 0, v, 0, 0), [2**63]),
    ("cast x1", lambda w, b, m, v: w.cast(m, 0, 0, v, 0), [INT_MIN - 1]),
    ("cast y1", lambda w, b, m, v: w.cast(m, 0, 0, 0, v), [2**70]),
    ("cast filter", lambda w, b, m, v: w.cast(m, 0, 0, 0, 0, v), [-1, 2**32, 2**64]),
    ("sweep x0", lambda w, b, m, v: w.sweep(m, v, 0, 0, 0), [2**31]),
    ("sweep y1", lambda w, b, m, v: w.sweep(m, 0, 0, 0, v), [INT_MIN - 1]),
    ("sweep filter", lambda w, b, m, v: w.sweep(m, 0, 0, 0, 0, v), [-1, 2**32]),
]


@pytest.mark.parametrize("name,call,values", OUT_OF_RANGE, ids=[c[0] for c in OUT_OF_RANGE])
def test_every_int_argument_outside_its_c_type_is_a_value_error(name, call, values):
    world = pelmap.World()
    m = pelmap.Mask(4, 4)
    m.fill()
    b = world.add(m, 0, 0, category=3, collides=3, user=7)
    argument = name.split()[1]
    for v in values:
        with pytest.raises(ValueError, match=argument):
            call(world, b, m, v)
        # Refused before anything changed.
        assert len(world) == 1 and world.position(b) == (0, 0) and world.user(b) == 7
        assert world.query(m, 0, 0) == [b] and world.mask(b) is m


def test_int_arguments_at_the_ends_of_their_c_types_are_taken():
    world = pelmap.World()
    m = pelmap.Mask(1, 1)
    m.fill()
    b = world.add(m, INT_MAX, INT_MIN, category=2**32 - 1, collides=0, user=2**64 - 1)
    assert world.position(b) == (INT_MAX, INT_MIN) and world.user(b) == 2**64 - 1
    assert world.at(INT_MAX, INT_MIN, 2**32 - 1) == [b] and world.at(INT_MAX, INT_MIN, 0) == []
    assert world.move(b, INT_MIN, INT_MAX) and world.position(b) == (INT_MIN, INT_MAX)
    assert world.mask_changed(b, INT_MIN, INT_MIN, INT_MAX, INT_MAX)
    assert world.set_filter(b, 0, 2**32 - 1)
    assert world.query(m, INT_MIN, INT_MAX, 2**32 - 1) == []
    assert world.cast(m, INT_MAX, INT_MAX, INT_MIN, INT_MIN) is None
    assert not world.move(2**64 - 1, 0, 0) and world.mask(0) is None
    # Any object with __index__, as for Mask's methods; a position may be a
    # float (floored), a category may not.
    assert world.move(b, np.int64(3), np.uint8(4)) and world.position(b) == (3, 4)
    with pytest.raises(TypeError):
        world.add(m, 0, 0, category=1.0)


def small_world():
    sprite, terrain = pelmap.Mask(12, 8), pelmap.Mask(300, 40)
    sprite.fill()
    for x in range(300):
        terrain.setbit(x, 30 + x % 10)
    w = pelmap.World()
    bodies = [w.add(sprite, 9 * k, 5 * k, user=k) for k in range(10)]
    bodies.append(w.add(terrain, -5, 20))
    w.remove(bodies[3])
    return w, bodies, sprite


def test_move_many_is_one_move_each():
    rng = random.Random(5)
    a, bodies, _ = small_world()
    b, _, _ = small_world()
    live = [h for h in bodies if a.position(h) is not None]
    hs = [rng.choice(live) for _ in range(40)]
    xs = [rng.randrange(-100, 300) for _ in hs]
    ys = [rng.randrange(-100, 300) for _ in hs]
    # Any integer dtype, lists too.
    for dtype in (np.int16, np.int32, np.int64, np.uint16, np.uint32):
        assert a.move_many(np.array(hs, np.uint64), np.array(xs).astype(dtype) if dtype not in (
            np.uint16, np.uint32) else np.abs(np.array(xs)).astype(dtype), ys)
    for h, x, y in zip(hs, np.abs(np.array(xs)), ys):
        assert b.move(h, int(x), y)
    assert a.hash() == b.hash() and a.pairs() == b.pairs()
    # A handle that is not live: False, nothing moved.
    before = a.hash()
    assert not a.move_many(np.array(hs[:5] + [bodies[3]], np.uint64), xs[:6], ys[:6])
    assert a.hash() == before
    assert a.move_many(np.zeros(0, np.uint64), [], [])


@pytest.mark.parametrize("bodies,xs,ys,error", [
    ([1.5], [0], [0], TypeError),
    (["a"], [0], [0], TypeError),
    ([1], [0.5], [0], TypeError),
    ([-1], [0], [0], ValueError),
    ([1], [2**31], [0], ValueError),
    ([1], [0], [-2**31 - 1], ValueError),
    ([1], np.array([2**32], np.uint64), [0], ValueError),
    ([1, 2], [0], [0, 0], ValueError),
    ([[1]], [[0]], [[0]], ValueError),
])
def test_move_many_checks_its_arrays(bodies, xs, ys, error):
    w, handles, _ = small_world()
    before = w.hash()
    with pytest.raises(error):
        w.move_many(bodies, xs, ys)
    assert w.hash() == before


def test_snapshot_restore_and_hash():
    w, bodies, sprite = small_world()
    s = w.snapshot()
    assert len(s) == 48 + 48 * 11 and len(bytes(s)) == len(s)
    h, pairs = w.hash(), w.pairs()
    assert w.hash(pixels=True) != h
    later = [w.add(sprite, k, k) for k in range(3)]
    w.move(bodies[0], 500, 500)
    w.remove(bodies[1])
    assert w.hash() != h
    w.restore(s)
    assert w.hash() == h and w.pairs() == pairs and len(w) == 10
    assert w.mask(bodies[1]) is sprite and w.mask(later[0]) is None
    assert [w.add(sprite, k, k) for k in range(3)] == later
    # Into another world; the snapshot keeps the masks alive.
    other = pelmap.World()
    del sprite
    gc.collect()
    other.restore(s)
    assert other.pairs() == pairs and other.mask(bodies[0]).width == 12
    with pytest.raises(TypeError):
        other.restore(bytes(s))
