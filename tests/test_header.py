#!/usr/bin/env python3
"""The library-wide rules of pelmap.h, checked on every declaration.

The header's opening guide states how functions answer (the Results
table), how lists are passed, how constants are named and how objects are
released.  This walks the parse of tools/pelmap_api.py and checks that each
declaration keeps those rules, so a function added with another convention
is caught here rather than by its users.

    python3 tests/test_header.py [HEADER]
"""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

import pelmap_api  # noqa: E402

HEADER = pelmap_api.DEFAULT_HEADER

# The kinds of answer of the Results table, by return type.
OBJECTS = {"pelmap_t*", "pelmap_polygons_t*", "pelmap_world_t*"}
BODY = "pelmap_body_t"


def guide(path):
    """The opening guide: the comment before the include guard."""
    with open(path, encoding="utf-8") as f:
        src = f.read()
    return src[: src.index("#define PELMAP_H")]


def names_in(text):
    """Function names in a run of the guide, "_pos" standing for the last
    full name with that suffix ("pelmap_overlap, _pos" is pelmap_overlap_pos)."""
    out, base = [], None
    for word in re.findall(r"\b(pelmap_\w+|_\w+)\b", text):
        if word.startswith("pelmap_"):
            base = word
            out.append(word)
        elif base:
            out.append(base + word)
    return out


def results_table(path):
    """The functions the Results table names as exceptions: the core
    queries with no failure, and the flags function."""
    text = " ".join(guide(path).replace("*", " ").split())
    core = re.search(r"core queries as documented, with no failure:(.*?)and the functions", text)
    flags = re.search(r"flags \(int\).*?\((pelmap_\w+)\)", text)
    if not core or not flags:
        raise AssertionError("the Results table of the guide is not where it was")
    return set(names_in(core.group(1))), {flags.group(1)}


def section_intros(path):
    """The text under each "---- name ----" heading: rules that hold for
    every function of the section ("Every function here returns ...")."""
    with open(path, encoding="utf-8") as f:
        src = f.read()
    src = src[src.index("#define PELMAP_H"):]
    out = {}
    for m in re.finditer(r"/\*(.*?)\*/", src, re.S):
        lines = m.group(1).strip().splitlines()
        head = re.fullmatch(r"-{4}\s*(.*?)\s*-*", lines[0].strip()) if lines else None
        if head:
            out[head.group(1)] = " ".join(" ".join(lines[1:]).replace("*", " ").split())
    return out


def kind(f, core, flags):
    """The row of the Results table a function belongs to, or None when its
    return type has none."""
    ret = f["ret"]
    if ret == "void":
        return "void"
    if f["inline"] or f["name"] in core:
        return "core"
    if f["name"] in flags:
        return "flags" if ret == "int" else None
    if ret in OBJECTS:
        return "object"
    if ret == BODY:
        return "body"
    if ret == "const char*":
        return "text"
    if ret == "int":
        return "int"
    if ret == "long long":
        return "count"
    return None


# What a contract says to tell its failure answer, by kind.
FAILURE_WORDS = {
    "object": re.compile(r"\bNULL\b"),
    "body": re.compile(r"\b0 when\b|PELMAP_ERROR_"),
    "int": re.compile(r"PELMAP_ERROR_"),
    "count": re.compile(r"PELMAP_ERROR_"),
}
# A contract that gives its answers by pointing at another one.
REFERS = re.compile(r"^The same\b|\bas (for )?pelmap_\w+\b|Results as for pelmap_\w+")


class Header(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.api = pelmap_api.parse(HEADER)
        cls.functions = cls.api["functions"]
        cls.core, cls.flags = results_table(HEADER)
        cls.intros = section_intros(HEADER)

    def test_the_results_table_names_declared_functions(self):
        declared = {f["name"] for f in self.functions}
        self.assertTrue(self.core, "no core queries found in the Results table")
        for name in sorted(self.core | self.flags):
            self.assertIn(name, declared, "the Results table names an undeclared function")

    def test_every_return_type_is_a_kind_of_the_results_table(self):
        wrong = [
            "%s returns %s" % (f["name"], f["ret"])
            for f in self.functions
            if kind(f, self.core, self.flags) is None
        ]
        self.assertEqual(wrong, [], "return types outside the Results table")

    def test_every_contract_says_what_it_answers_on_failure(self):
        silent = []
        for f in self.functions:
            words = FAILURE_WORDS.get(kind(f, self.core, self.flags))
            if not words or REFERS.search(f["doc"]):
                continue
            if not words.search(f["doc"]) and not words.search(self.intros.get(f["section"], "")):
                silent.append(f["name"])
        self.assertEqual(silent, [], "contracts that do not tell their failure answer")

    def test_lists_take_a_size_t_capacity_after_their_array(self):
        wrong = []
        lists = 0
        for f in self.functions:
            params = f["params"]
            for i, (ptype, pname) in enumerate(params):
                if not re.fullmatch(r"(\w+_)?capacity", pname):
                    continue
                lists += 1
                if ptype != "size_t":
                    wrong.append("%s: %s %s" % (f["name"], ptype, pname))
                elif i == 0 or not params[i - 1][0].endswith("*"):
                    wrong.append("%s: %s follows no array" % (f["name"], pname))
        self.assertGreater(lists, 0, "no list found: the parse or the naming changed")
        self.assertEqual(wrong, [], "lists that break the list protocol")

    def test_constants_are_named_by_group(self):
        wrong = [
            c["name"]
            for c in self.api["constants"]
            if not re.fullmatch(r"PELMAP_[A-Z0-9]+_[A-Z0-9]+(_[A-Z0-9]+)*", c["name"])
        ]
        self.assertEqual(wrong, [], "constants not named PELMAP_<GROUP>_<NAME>")
        # A group holds at least one constant besides a lone flag: every
        # group of more than one member shares its prefix, so a name is
        # never its own group.
        groups = {}
        for c in self.api["constants"]:
            groups.setdefault(c["name"].split("_")[1], []).append(c["name"])
        for g, members in groups.items():
            self.assertTrue(all(m.startswith("PELMAP_%s_" % g) for m in members), g)

    def test_types_are_named_as_nouns(self):
        names = [s["name"] for s in self.api["structs"]] + [t["name"] for t in self.api["typedefs"]]
        wrong = [n for n in names if not re.fullmatch(r"pelmap_([a-z]+_)*t", n)]
        self.assertEqual(wrong, [], "types not named pelmap_<noun>_t")

    def test_release_functions_are_pelmap_free_or_object_free(self):
        wrong = []
        releases = 0
        for f in self.functions:
            releasing = "free" in f["name"].split("_") or f["doc"].startswith("Releases")
            if not releasing:
                continue
            releases += 1
            if not re.fullmatch(r"pelmap_free|pelmap_[a-z]+_free", f["name"]):
                wrong.append(f["name"])
            elif f["ret"] != "void" or len(f["params"]) != 1:
                wrong.append("%s: not void f(object)" % f["name"])
            elif "NULL" not in f["doc"]:
                wrong.append("%s: its contract does not accept NULL" % f["name"])
        self.assertGreater(releases, 0)
        self.assertEqual(wrong, [], "release functions outside the naming rule")

    def test_function_names_follow_the_naming_rule(self):
        wrong = [f["name"] for f in self.functions if not re.fullmatch(r"pelmap_[a-z0-9]+(_[a-z0-9]+)*", f["name"])]
        self.assertEqual(wrong, [], "functions not named pelmap_<operation>[_<variant>]")
        # The _alloc variant of a list function sits beside the list form.
        names = {f["name"] for f in self.functions}
        for n in sorted(names):
            if n.endswith("_alloc"):
                self.assertIn(n[: -len("_alloc")], names, n)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        HEADER = sys.argv.pop(1)
    unittest.main()
