"""Every two-mask query the package binds, on the cases the C++ build writes
from its pixel model (tests/query_cases.cpp writes one per query, masks,
offsets and further arguments, for every query of its table), each answer in
one normal form: [0] for no answer, [1, outputs...] for an answer, [n] for a
count or a flag.  A query added to that table is checked here with no edit.

PELMAP_QUERY_CASES names the file (CTest sets it and writes the file first);
without it, as for the installed package, these tests are skipped."""

import json
import os
import struct

import pytest
from conftest import python_name

import pelmap

CASES = os.environ.get("PELMAP_QUERY_CASES")

# Answers that do not follow the package's rule (None for no answer, a tuple
# for an answer, a number for a count or a flag): the step count of
# push_out_along, -1 for none.
ANSWERS = {"pelmap_push_out_along": lambda k: [0] if k == -1 else [1, k]}


def flat(values):
    out = []
    for v in values:
        out += flat(v) if isinstance(v, (tuple, list)) else [v]
    return out


def normal(query, r):
    """The package's answer r in the normal form of the cases."""
    if query in ANSWERS:
        return ANSWERS[query](r)
    if r is None:
        return [0]
    if isinstance(r, bool):
        return [int(r)]
    if isinstance(r, (int, float)):
        return [r]
    if isinstance(r, (tuple, list)):
        return [1] + flat(r)
    raise TypeError("%s answered a %s" % (query, type(r).__name__))


def same(got, want):
    """Equal, a float bit for bit (the sign of a zero included) and an int
    as an int."""
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if isinstance(w, float):
            if not isinstance(g, float) or struct.pack("<d", g) != struct.pack("<d", w):
                return False
        elif isinstance(g, float) or g != w:
            return False
    return True


def load():
    if not CASES:
        return None
    with open(CASES) as f:
        return json.load(f)


DATA = load()
QUERIES = sorted({c["query"] for c in DATA["cases"]}) if DATA else []


def mask_of_rows(m):
    mask = pelmap.Mask(m["w"], m["h"])
    for y, row in enumerate(m["rows"]):
        for x, bit in enumerate(row):
            if bit == "1":
                mask.setbit(x, y)
    return mask


def method(query):
    """The name of the Mask method that asks this query, or None."""
    path = python_name(query)
    if not path or not path.startswith("Mask."):
        return None
    name = path[len("Mask."):]
    return name if hasattr(pelmap.Mask, name) else None


@pytest.mark.skipif(not CASES, reason="PELMAP_QUERY_CASES not set: the cases are written by the "
                    "C++ build (ctest runs its query_cases test first)")
def test_the_cases_hold_every_query_of_the_overlap_family():
    assert {"pelmap_overlap", "pelmap_overlap_pos", "pelmap_overlap_area"} <= set(QUERIES)


@pytest.mark.skipif(not CASES, reason="PELMAP_QUERY_CASES not set: the cases are written by the "
                    "C++ build (ctest runs its query_cases test first)")
@pytest.mark.parametrize("query", QUERIES)
def test_query_gives_the_models_answers(query):
    name = method(query)
    if name is None:
        pytest.skip("%s has no Mask method" % query)
    masks = [mask_of_rows(m) for m in DATA["masks"]]
    wrong = []
    cases = [c for c in DATA["cases"] if c["query"] == query]
    for c in cases:
        a, b = masks[c["a"]], masks[c["b"]]
        got = normal(query, getattr(a, name)(b, c["xoffset"], c["yoffset"], *c["args"]))
        if not same(got, c["answer"]):
            wrong.append((c["a"], c["b"], c["xoffset"], c["yoffset"], c["args"], got, c["answer"]))
    assert cases
    assert not wrong, "%d of %d cases differ (a, b, xoffset, yoffset, args, got, want): %s" % (
        len(wrong), len(cases), wrong[:10])
