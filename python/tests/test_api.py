"""The package reaches every function of the C API, and its stubs and
docstrings describe what the module holds."""

import ast
import os
import re

import pytest

import pelmap

# Every C function, and where Python reaches it.  A function added to
# pelmap.h without a binding fails test_every_c_function_is_bound.
C_TO_PYTHON = {
    "create": "Mask.__init__",
    "copy": "Mask.copy",
    "free": None,  # a Mask releases its pixels when it is collected
    "clear": "Mask.clear",
    "fill": "Mask.fill",
    "invert": "Mask.invert",
    "print": "Mask.print",
    "check": "Mask.check",
    "getbit": "Mask.getbit",
    "setbit": "Mask.setbit",
    "clearbit": "Mask.clearbit",
    "overlap_pos": "Mask.overlap_pos",
    "overlap_area": "Mask.overlap_area",
    "overlap": "Mask.overlap",
    "overlap_mask": "Mask.overlap_mask",
    "draw": "Mask.draw",
    "erase": "Mask.erase",
    "count": "Mask.count",
    "bounding_rect": "Mask.bounding_rect",
    "scale": "Mask.scale",
    "flip": "Mask.flip",
    "from_pixels": "Mask.from_pixels",
    "pixels_error": "Mask.from_pixels",  # its reasons are from_pixels' ValueErrors
    "write_pbm": "Mask.write_pbm",
    "read_pbm": "Mask.read_pbm",
    "implementation": "implementation",
    # collision response and motion
    "contact": "Mask.contact",
    "push_out": "Mask.push_out",
    "push_out_along": "Mask.push_out_along",
    "cast": "Mask.cast",
    "move": "Mask.move",
    "placement_map": "Mask.placement_map",
    "rotate_quarter": "Mask.rotate_quarter",
    "transpose": "Mask.transpose",
    "rotate": "Mask.rotate",
    "rotate_about": "Mask.rotate_about",
    "affine": "Mask.affine",
    "affine_fixed": "Mask.affine_fixed",
    # worlds
    "world_create": "World",
    "world_free": None,  # a World releases its bodies when it is collected
    "world_add": "World.add",
    "world_remove": "World.remove",
    "world_move": "World.move",
    "world_set_mask": "World.set_mask",
    "world_mask_changed": "World.mask_changed",
    "world_set_filter": "World.set_filter",
    "world_get": "World.position",
    "world_count": "World.__len__",
    "world_pairs": "World.pairs",
    "world_query": "World.query",
    "world_at": "World.at",
    "world_cast": "World.cast",
    # shape analysis
    "components": "Mask.components",
    "components_alloc": "Mask.label",
    "free_array": None,  # the arrays become Python lists and NumPy arrays
    "component_at": "Mask.component_at",
    "component_largest": "Mask.component_largest",
    "remove_small_components": "Mask.remove_small_components",
    "dilate": "Mask.dilate",
    "erode": "Mask.erode",
    "moments": "Mask.moments",
    "convex_hull": "Mask.convex_hull",
    "convex_hull_alloc": "Mask.convex_hull",
    "outline": "Mask.outline",
    "simplify": "Mask.polygons",
    "convex_pieces": "Mask.convex_pieces",
    "polygons_free": None,  # the lists are Python's own
}


def header():
    path = os.environ.get("PELMAP_HEADER") or os.path.join(
        os.path.dirname(__file__), "..", "..", "include", "pelmap.h")
    if not os.path.exists(path):
        pytest.skip("no pelmap.h beside the tests")
    with open(path) as f:
        return f.read()


def c_functions(text):
    """The public functions: declared PELMAP_API, or static inline in the
    header; helpers ending in an underscore are internal."""
    names = re.findall(r"^(?:PELMAP_API|static inline)\b[^(;]*?\bpelmap_([a-z0-9_]+)\s*\(",
                       text, re.M)
    return {n for n in names if not n.endswith("_")}


def resolve(path):
    obj = pelmap
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def test_every_c_function_is_bound():
    functions = c_functions(header())
    assert "overlap_area" in functions and "getbit" in functions
    unbound = sorted(functions - C_TO_PYTHON.keys())
    assert not unbound, "C functions without a Python binding: %s" % unbound
    for name in functions:
        if C_TO_PYTHON[name]:
            assert callable(resolve(C_TO_PYTHON[name])), name


world_stubs = set()


def stub_names():
    with open(os.path.join(os.path.dirname(pelmap._pelmap.__file__), "_pelmap.pyi")) as f:
        tree = ast.parse(f.read())
    module, cls = set(), set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == "Mask":
            cls = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
            module.add("Mask")
        elif isinstance(node, ast.ClassDef) and node.name == "World":
            world_stubs.update(n.name for n in node.body if isinstance(n, ast.FunctionDef))
            module.add("World")
        elif isinstance(node, ast.FunctionDef):
            module.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            module.add(node.target.id)
    return module, cls


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_the_stubs_match_the_module():
    module, cls = stub_names()
    assert public(module) == public(dir(pelmap._pelmap))
    assert public(cls) == public(dir(pelmap.Mask))
    assert public(world_stubs) == public(dir(pelmap.World))
    for name in ("__init__", "__eq__", "__copy__", "__deepcopy__", "__setstate__"):
        assert name in cls
    assert os.path.exists(os.path.join(os.path.dirname(pelmap.__file__), "py.typed"))


def test_every_public_name_has_a_docstring():
    for name in public(dir(pelmap.Mask)):
        assert (getattr(pelmap.Mask, name).__doc__ or "").strip(), name
    for name in public(dir(pelmap.World)):
        assert (getattr(pelmap.World, name).__doc__ or "").strip(), name
    assert pelmap.implementation.__doc__ and pelmap.Mask.__doc__ and pelmap.__doc__


def test_the_stubs_pass_stubtest(tmp_path):
    # mypy's stubtest compares every signature, default and type in the stubs
    # with the module itself.
    pytest.importorskip("mypy.stubtest")
    import subprocess
    import sys

    package = os.path.dirname(os.path.dirname(pelmap.__file__))
    env = dict(os.environ, PYTHONPATH=package, MYPY_CACHE_DIR=str(tmp_path))
    allow = os.path.join(os.path.dirname(__file__), "stubtest_allowlist.txt")
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "pelmap", "--allowlist", allow],
                         env=env, cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_instances_never_initialised_do_not_crash():
    # Every class of the module, made by __new__ without __init__, called
    # through every public method with a spread of arguments, and pickled
    # and copied, made that way or made plainly: each call raises (or
    # answers) and the interpreter lives.  In a child process, so that a
    # crash fails the test instead of the run.
    import subprocess
    import sys

    code = r"""
import copy, inspect, itertools, pickle
import pelmap
m = pelmap.Mask(2, 2)
pool = [m, 0, 1]
for name, cls in inspect.getmembers(pelmap._pelmap, inspect.isclass):
    bare = cls.__new__(cls)
    for attr in dir(cls):
        if attr.startswith("_") and attr not in ("__len__", "__repr__", "__str__", "__eq__",
                                                 "__reduce__", "__copy__"):
            continue
        for n in range(5):
            for args in itertools.product(pool, repeat=n):
                for target in (bare, m):
                    try:
                        value = getattr(target, attr)
                        if callable(value):
                            value(*args) if target is bare else value(bare, *args[1:])
                    except Exception:
                        pass
    made = [bare]
    for args in [(), (2, 2)]:
        try:
            made.append(cls(*args))
        except Exception:
            pass
    for obj in made:
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            for use in (lambda: pickle.loads(pickle.dumps(obj, protocol)),
                        lambda: copy.copy(obj), lambda: copy.deepcopy(obj)):
                try:
                    use()
                except Exception:
                    pass
print("alive")
"""
    package = os.path.dirname(os.path.dirname(pelmap.__file__))
    run = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, PYTHONPATH=package),
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0 and "alive" in run.stdout, run.stderr[-2000:]
