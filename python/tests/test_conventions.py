"""How the package meets Python's and NumPy's habits: the array protocol,
truth, shape, named results, the one rule for float positions, OpenCV's
matrices, signatures in Python terms, subclasses through copies and
pickles, and the batch queries against the single ones."""

import copy
import inspect
import math
import os
import pickle
import shutil
import subprocess
import sys

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, overlap_area, random_array

import pelmap

# ---- NumPy's array protocol, shape and truth -------------------------------------


@pytest.mark.parametrize("w", [1, 31, 33, 65])
@pytest.mark.parametrize("h", [0, 1, 5])
def test_numpy_reads_a_mask_as_its_bool_array(rng, w, h):
    a = random_array(rng, w, h)
    m = mask_of(a)
    assert m.shape == (h, w) == a.shape
    got = np.asarray(m)
    assert got.dtype == np.bool_ and np.array_equal(got, a)
    assert np.array_equal(np.array(m, dtype=np.uint8), a.astype(np.uint8))
    assert np.count_nonzero(m) == m.count()
    # Always a copy: writing to it leaves the mask alone.
    got[...] = True
    assert np.array_equal(m.to_array(), a)
    # NumPy 2's copy keyword, asked directly.
    assert np.array_equal(m.__array__(copy=True), a)
    with pytest.raises(ValueError, match="copy=False"):
        m.__array__(copy=False)


def test_truth_is_any_pixel_set():
    m = pelmap.Mask(70, 3)
    assert not m and not pelmap.Mask(1, 0)
    m.setbit(69, 2)  # in the last stripe, the last row
    assert m
    other = pelmap.Mask(5, 5)
    other.fill()
    assert m.overlap_mask(other, 66, 0)
    assert not m.overlap_mask(other, 0, 0)


def test_size_is_gone_for_names_that_cannot_be_misread():
    m = pelmap.Mask(4, 3)
    assert not hasattr(m, "size")
    assert (m.width, m.height, m.shape) == (4, 3, (3, 4))


# ---- named results ----------------------------------------------------------------

# Each result type and the C struct fields it carries.
FIELDS = [
    (pelmap.Hit, ["body", "step", "x", "y", "has_free", "free_x", "free_y"]),
    (pelmap.Contact, ["count", "x", "y", "nx", "ny"]),
    (pelmap.Component, ["count", "x", "y", "w", "h", "cx", "cy"]),
    (pelmap.Moments, ["count", "cx", "cy", "mu20", "mu02", "mu11", "angle", "eccentricity"]),
    (pelmap.Rect, ["x", "y", "w", "h"]),
    (pelmap.Moved, ["x", "y", "sides"]),
    (pelmap.Translation, ["dx", "dy"]),
    (pelmap.Ring, ["hole", "parent", "vertices"]),
]


@pytest.mark.parametrize("cls,fields", FIELDS, ids=[c.__name__ for c, _ in FIELDS])
def test_result_types_carry_the_c_field_names(cls, fields):
    assert list(cls._fields) == fields and issubclass(cls, tuple)


def test_results_are_named_and_typed():
    a = pelmap.Mask(20, 10)
    for x in range(20):
        for y in range(5, 10):
            a.setbit(x, y)
    b = pelmap.Mask(4, 4)
    b.fill()
    c = a.contact(b, 3, 3)
    assert isinstance(c, pelmap.Contact) and c.count == 8 and (c.nx, c.ny) == (0.0, -1.0)
    hit = a.cast(b, 3, -10, 3, 10)
    assert isinstance(hit, pelmap.Hit) and hit.body == 0 and (hit.x, hit.y) == (3, 2)
    assert hit.has_free is True and (hit.free_x, hit.free_y) == (3, 1)
    world = pelmap.World()
    body = world.add(a, 0, 0)
    whit = world.cast(b, 3, -10, 3, 10)
    assert whit == hit._replace(body=body)  # the same fields in both casts
    at_start = world.cast(b, 3, 3, 3, 10)
    assert at_start.step == 0 and at_start.has_free is False
    mo = a.moments()
    assert isinstance(mo, pelmap.Moments) and type(mo.count) is int and mo.count == 100
    assert isinstance(mo.cx, float) and mo.cy == 7.0
    assert a.bounding_rect() == pelmap.Rect(x=0, y=5, w=20, h=5)
    moved = a.move(b, 0, -10, 0, 20)
    assert isinstance(moved, pelmap.Moved) and (moved.x, moved.y) == (0, 1)
    assert moved.sides == pelmap.TOUCH_BOTTOM
    assert a.push_out(b, 3, 3, 10) == pelmap.Translation(dx=0, dy=-2)
    (comp,) = a.components()
    assert comp == pelmap.Component(count=100, x=0, y=5, w=20, h=5, cx=9.5, cy=7.0)
    (ring,) = a.outline()
    assert not ring.hole and ring.parent == -1 and ring.vertices.dtype == np.int32
    assert ring.vertices.tolist() == [[0, 5], [20, 5], [20, 10], [0, 10]]
    (piece,) = a.convex_pieces()
    assert piece.shape == (4, 2) and piece.dtype == np.int32


# ---- float positions: floored, everywhere alike -----------------------------------

FLOATS = [0.0, 0.5, -0.5, 2.999, -3.25, np.float64(7.5), np.float32(-1.5), 1e300, -math.inf]


@pytest.mark.parametrize("v", FLOATS, ids=repr)
def test_every_position_argument_floors_a_float(rng, v):
    a = mask_of(random_array(rng, 65, 9, 0.6))
    b = mask_of(random_array(rng, 33, 6, 0.6))
    f = math.floor(v) if math.isfinite(v) else (-(2**80) if v < 0 else 2**80)
    fi = max(-(2**31), min(2**31 - 1, f))  # the int-typed arguments' value
    # The offsets of the two-mask calls, which take any int.
    for call in ("overlap_area", "overlap", "overlap_pos", "contact"):
        g = getattr(a, call)
        assert g(b, v, 2) == g(b, f, 2) and g(b, 2, v) == g(b, 2, f), call
    assert a.push_out(b, v, 2, 5) == a.push_out(b, f, 2, 5)
    assert a.component_at(v, 2) == a.component_at(f, 2)
    draw_f, draw_i = a.copy(), a.copy()
    draw_f.draw(b, v, 1)
    draw_i.draw(b, f, 1)
    assert draw_f == draw_i
    if not -(2**31) <= f < 2**31:
        return
    # Those whose C type is int: in range they take the floor too.
    assert a.cast(b, v, 0, 20, 3) == a.cast(b, fi, 0, 20, 3)
    assert a.move(b, 0, -20, v, 30) == a.move(b, 0, -20, fi, 30)
    assert a.push_out_along(b, v, 2, 0, -1, 9) == a.push_out_along(b, fi, 2, 0, -1, 9)
    world = pelmap.World()
    body = world.add(b, v, v)
    assert world.position(body) == (fi, fi)
    assert world.move(body, 1.5, v) and world.position(body) == (1, fi)
    assert world.at(v, 3) == world.at(fi, 3) and world.query(a, v, 0) == world.query(a, fi, 0)
    if 0 <= f < 9:
        assert a.getbit(v, 3.9) == a.getbit(f, 3)


def test_position_refusals():
    a, world = pelmap.Mask(4, 4), pelmap.World()
    for call in (lambda v: a.overlap_area(a, v), lambda v: a.getbit(v, 0),
                 lambda v: a.cast(a, 0, v, 0, 0), lambda v: world.add(a, v, 0)):
        with pytest.raises(ValueError, match="NaN"):
            call(math.nan)
        with pytest.raises(TypeError):
            call("1")
    with pytest.raises(ValueError, match="outside the int range"):
        a.cast(a, 2.0**31, 0, 0, 0)
    # Sizes, counts and bit sets are no positions: a float there stays a TypeError.
    with pytest.raises(TypeError):
        pelmap.Mask(3.0, 2)
    with pytest.raises(TypeError):
        world.add(a, 0, 0, category=1.0)


# ---- affine maps as OpenCV writes them ---------------------------------------------


def test_affine_takes_2x3_and_3x3_matrices(rng):
    m = mask_of(random_array(rng, 37, 11, 0.4))
    flat = [0.8, -0.6, 3.0, 0.6, 0.8, -2.0]
    rows = [flat[:3], flat[3:]]
    want = m.affine(flat)
    for matrix in (rows, np.array(rows), np.array(rows + [[0, 0, 1]]), rows + [[0.0, 0.0, 1.0]],
                   np.array(flat)):
        got = m.affine(matrix)
        assert got[0] == want[0] and got[1] == want[1]
    fixed = [int(v * 65536) for v in flat]
    assert m.affine_fixed([fixed[:3], fixed[3:], [0, 0, 65536]])[0] == m.affine_fixed(fixed)[0]
    for bad in ([flat[:3], flat[3:], [0, 0, 2]], [flat[:2], flat[3:5]], [flat[:3]] * 4, flat[:5]):
        with pytest.raises(ValueError):
            m.affine(bad)


# ---- signatures and names in Python terms ------------------------------------------


def test_signatures_and_docstrings_speak_python():
    assert repr(pelmap.Mask) == "<class 'pelmap.Mask'>" and pelmap.Mask.__module__ == "pelmap"
    assert pelmap.World.__module__ == "pelmap"
    assert str(inspect.signature(pelmap.Mask)) == "(width, height)"
    assert str(inspect.signature(pelmap.Mask(1, 1).overlap_area)) == "(b, xoffset=0, yoffset=0)"
    assert str(inspect.signature(pelmap.Mask.dilate)) == "(self, radius, element=0)"
    assert str(inspect.signature(pelmap.Mask(1, 1).dilate)) == "(radius, element=0)"
    assert str(inspect.signature(pelmap.Mask.from_array)) == "(array, channel=None, threshold=None)"
    assert str(inspect.signature(pelmap.World().add)).startswith("(mask, x, y, category=1")
    for cls in (pelmap.Mask, pelmap.World):
        for name, member in vars(cls).items():
            if name.startswith("_") and name != "__init__" or isinstance(member, property):
                continue
            f = getattr(cls, name)
            sig = inspect.signature(f)  # no ValueError
            doc = f.__doc__
            # The second line of help(): the stub's types.
            assert doc.startswith(name + "("), (name, doc[:60])
            assert "object" not in doc.split("\n")[0] and "pelmap_" not in doc, name
            assert "->" in doc.split("\n")[0] or name == "__init__", name
            assert list(sig.parameters)[:1] != ["args"], name


# ---- subclasses --------------------------------------------------------------------


class Sprite(pelmap.Mask):
    def __init__(self, name, w=6, h=4):
        super().__init__(w, h)
        self.name = name
        self.tags = ["hero"]


def test_copies_and_pickles_keep_the_subclass_and_its_attributes(rng):
    s = Sprite("ship")
    s.setbit(5, 3)
    copies = [s.copy(), copy.copy(s), copy.deepcopy(s)]
    copies += [pickle.loads(pickle.dumps(s, p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    for c in copies:
        assert type(c) is Sprite and c == s and c is not s
        assert c.name == "ship" and c.tags == ["hero"]
    assert copies[1].tags is s.tags and copies[2].tags is not s.tags  # shallow, deep
    # A plain mask stays plain, and its copies independent.
    m = mask_of(random_array(rng, 40, 3))
    for c in (m.copy(), copy.copy(m), copy.deepcopy(m), pickle.loads(pickle.dumps(m))):
        assert type(c) is pelmap.Mask and c == m
        c.invert()
        assert c != m


def test_pickles_of_the_older_form_still_load():
    m = pelmap.Mask(40, 2)
    m.setbit(39, 1)
    words = m.__reduce__()[1][3]
    old = pelmap.Mask(40, 2)
    old.__setstate__(words)
    assert old == m


def test_init_on_a_made_mask_refuses():
    m = pelmap.Mask(3, 3)
    m.fill()
    with pytest.raises(TypeError, match="already initialised"):
        m.__init__(50, 50)
    assert m.shape == (3, 3) and m.count() == 9


# ---- one mask against many offsets --------------------------------------------------


@pytest.mark.parametrize("w", WIDTHS[::2])
@pytest.mark.parametrize("h", HEIGHTS[1:])
def test_batch_queries_answer_as_the_single_ones(rng, w, h):
    ga, gb = random_array(rng, 70, 9), random_array(rng, w, h)
    a, b = mask_of(ga), mask_of(gb)
    xs = np.arange(-w - 1, 72)
    ys = np.arange(-h - 1, 11)[:, None]
    areas = a.overlap_area_many(b, xs, ys)  # broadcast to (len(ys), len(xs))
    assert areas.shape == (ys.size, xs.size) and areas.dtype == np.int64
    want = np.array([[overlap_area(ga, gb, int(x), int(y)) for x in xs] for y in ys[:, 0]])
    assert np.array_equal(areas, want)
    hits = a.overlap_many(b, xs + 0.5, ys)  # floats floored, as every offset
    assert hits.dtype == np.bool_ and np.array_equal(hits, want > 0)
    assert a.overlap_area_many(b, [], []).shape == (0,)
    far = a.overlap_area_many(b, np.array([2**40, -(2**40)], dtype=np.int64), 0)
    assert far.tolist() == [0, 0]
    with pytest.raises(ValueError, match="NaN"):
        a.overlap_many(b, [math.nan], [0])
    with pytest.raises(ValueError):
        a.overlap_many(b, [1, 2, 3], [1, 2])


# ---- the package's source tree without the compiled module -------------------------


def test_importing_the_source_tree_says_to_build_first(tmp_path):
    source = os.path.join(os.path.dirname(__file__), "..", "src")
    if not os.path.exists(os.path.join(source, "pelmap", "__init__.py")):
        pytest.skip("no package source beside the tests")
    run = subprocess.run([sys.executable, "-c", "import pelmap"], cwd=source,
                         env=dict(os.environ, PYTHONPATH=""), capture_output=True, text=True)
    assert run.returncode != 0
    assert "ImportError" in run.stderr and "Build and install it first" in run.stderr


# ---- the stubs under mypy --strict ---------------------------------------------------

TYPED_USE = '''
from typing import Any

import numpy as np
import pelmap

a, b = pelmap.Mask(8, 8), pelmap.Mask(2, 2)
hit = a.cast(b, 0.5, 0, 7, 7)
if hit is not None and hit.has_free:
    free: tuple[int, int] = (hit.free_x, hit.free_y)
world_hit = pelmap.World().cast(b, 0, 0, 3, 3)
same: "pelmap.Hit | None" = world_hit
mo = a.moments()
n: int = mo.count + 1 if mo else 0
rect = a.bounding_rect()
w: int = rect.w if rect else 0
c = a.contact(b, np.float64(1.5), 2)
nx: float = c.nx if c else 0.0
ring = a.outline()[0]
v: "np.ndarray[Any, np.dtype[np.int32]]" = ring.vertices
areas = a.overlap_area_many(b, np.arange(3), 0)
pixels = np.asarray(a)
shape: tuple[int, int] = a.shape
flag: bool = bool(a)
'''


def test_the_package_type_checks_strictly(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text(TYPED_USE)
    # A copy of the package as it is installed: mypy refuses a site-packages
    # folder on its search path.
    package = str(tmp_path / "installed")
    shutil.copytree(os.path.dirname(pelmap.__file__), os.path.join(package, "pelmap"))
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", os.path.join(package, "pelmap"),
                          str(tmp_path / "use.py")],
                         env=dict(os.environ, PYTHONPATH=package, MYPYPATH=package,
                                  MYPY_CACHE_DIR=str(tmp_path / "cache")),
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
