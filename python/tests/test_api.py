"""The package reaches every function and constant of the C API, maps its
failures to Python's exceptions, and its stubs and docstrings describe what
the module holds."""

import ast
import importlib.util
import os

import pytest
from conftest import C_TO_PYTHON, python_name

import pelmap

# Every C constant, and the Python name holding its value.
C_CONSTANTS = {
    "PELMAP_VERSION_MAJOR": None,  # __version__ is PELMAP_VERSION_STRING
    "PELMAP_VERSION_MINOR": None,
    "PELMAP_VERSION_PATCH": None,
    "PELMAP_VERSION_STRING": "__version__",
    "PELMAP_ERROR_ARGUMENT": None,  # raised as the exceptions in C_ERRORS
    "PELMAP_ERROR_MEMORY": None,
    "PELMAP_ERROR_RANGE": None,
    "PELMAP_ERROR_IO": None,
    "PELMAP_ERROR_FORMAT": None,
    "PELMAP_STRIPE_BITS": "STRIPE_BITS",
    "PELMAP_TOUCH_LEFT": "TOUCH_LEFT",
    "PELMAP_TOUCH_RIGHT": "TOUCH_RIGHT",
    "PELMAP_TOUCH_TOP": "TOUCH_TOP",
    "PELMAP_TOUCH_BOTTOM": "TOUCH_BOTTOM",
    "PELMAP_TOUCH_STUCK": "TOUCH_STUCK",
    "PELMAP_ELEMENT_SQUARE": "ELEMENT_SQUARE",
    "PELMAP_ELEMENT_DISC": "ELEMENT_DISC",
    "PELMAP_RING_OUTER": None,  # a ring's first item says whether it is a hole
    "PELMAP_RING_HOLE": None,
    "PELMAP_ORIGIN_TOP_LEFT": None,  # Mask.shapes_json takes origin="top-left"
    "PELMAP_ORIGIN_CENTRE": None,  # or "centre"
}

# The names kept from before 1.0, as aliases of the new ones.
ALIASES = {"STUCK": "TOUCH_STUCK", "SQUARE": "ELEMENT_SQUARE", "DISC": "ELEMENT_DISC",
           "Mask.remove_small_components": "Mask.components_remove_small"}

# The exception each failure of the library is raised as.
C_ERRORS = {
    "PELMAP_ERROR_ARGUMENT": ValueError,
    "PELMAP_ERROR_MEMORY": MemoryError,
    "PELMAP_ERROR_RANGE": OverflowError,
    "PELMAP_ERROR_IO": OSError,
    "PELMAP_ERROR_FORMAT": ValueError,
}


def header_api():
    """The C API as tools/pelmap_api.py reads it from pelmap.h."""
    header = os.environ.get("PELMAP_HEADER") or os.path.join(
        os.path.dirname(__file__), "..", "..", "include", "pelmap.h")
    tool = os.path.join(os.path.dirname(header), "..", "tools", "pelmap_api.py")
    if not (os.path.exists(header) and os.path.exists(tool)):
        pytest.skip("no pelmap source tree beside the tests")
    found = importlib.util.spec_from_file_location("pelmap_api", tool)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.parse(header)


def resolve(path):
    obj = pelmap
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def reached(path):
    try:
        resolve(path)
        return True
    except AttributeError:
        return False


def test_every_c_function_is_bound():
    # Each function where conftest's rule says Python reaches it (a function
    # added to pelmap.h without a binding fails here); the rule's exceptions
    # name functions the header has.
    functions = {f["name"] for f in header_api()["functions"]}
    assert "pelmap_overlap_area" in functions and "pelmap_getbit" in functions
    assert python_name("pelmap_overlap_pos") == "Mask.overlap_pos"
    assert python_name("pelmap_world_add") == "World.add"
    unbound = sorted(f for f in functions if python_name(f) and not reached(python_name(f)))
    assert not unbound, "C functions without a Python binding: %s" % unbound
    gone = sorted({"pelmap_" + name for name in C_TO_PYTHON} - functions)
    assert not gone, "exceptions for functions pelmap.h no longer has: %s" % gone
    assert pelmap.__version__ == next(
        c["value"] for c in header_api()["constants"] if c["name"] == "PELMAP_VERSION_STRING")


def test_every_c_constant_has_its_value():
    constants = {c["name"]: c["value"] for c in header_api()["constants"]}
    assert sorted(constants.keys() ^ C_CONSTANTS.keys()) == []
    for name, path in C_CONSTANTS.items():
        if path:
            assert resolve(path) == constants[name], name
    assert sorted(n for n in constants if n.startswith("PELMAP_ERROR_")) == sorted(C_ERRORS)
    for old, new in ALIASES.items():
        assert callable(resolve(old)) if "." in old else resolve(old) == resolve(new), old


# Calls the library refuses, one for each failure Python can reach, with
# the exception C_ERRORS names and the message's start.  (PELMAP_ERROR_IO
# cannot be reached: the package reads and writes files through Python,
# whose own OSError it raises.)
REFUSALS = [
    ("PELMAP_ERROR_ARGUMENT", lambda: pelmap.Mask(0, 1), "Mask: "),
    ("PELMAP_ERROR_ARGUMENT", lambda: pelmap.Mask(3, 3).dilate(-1), "Mask.dilate: "),
    ("PELMAP_ERROR_ARGUMENT", lambda: pelmap.Mask(3, 3).components(5), "Mask.components: "),
    ("PELMAP_ERROR_MEMORY", lambda: pelmap.Mask(2**31 - 1, 2**31 - 1), "Mask: "),
    ("PELMAP_ERROR_RANGE",
     lambda: pelmap.Mask(2**31 - 1, 0).placement_map(pelmap.Mask(2, 0)), "Mask.placement_map: "),
    ("PELMAP_ERROR_FORMAT", lambda: pelmap.Mask.read_pbm(b"P4\n8 2\n\x00"), "Mask.read_pbm: "),
]


@pytest.mark.parametrize("code,call,start", REFUSALS, ids=[r[2] + r[0] for r in REFUSALS])
def test_failures_raise_the_exception_for_their_code(code, call, start):
    with pytest.raises(C_ERRORS[code]) as e:
        call()
    assert str(e.value).startswith(start), str(e.value)


world_stubs = set()
snapshot_stubs = set()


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
        elif isinstance(node, ast.ClassDef) and node.name == "WorldSnapshot":
            snapshot_stubs.update(n.name for n in node.body if isinstance(n, ast.FunctionDef))
            module.add("WorldSnapshot")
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
    assert public(snapshot_stubs) == public(dir(pelmap.WorldSnapshot))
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
