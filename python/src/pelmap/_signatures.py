"""Signatures in Python terms for the extension module's functions.

The compiled methods know their argument names and defaults (pybind11's
py::arg, or the text signatures of the fast calls); the types are written
once, in _pelmap.pyi, where mypy reads them.  At import this joins the two
into each docstring: a first line CPython reads as the text signature (so
inspect.signature and help() show the real arguments) and a second giving
the stub's types, followed by the description.
"""

import ast
import os
import types
from typing import Any


def _untyped(line: str, method: bool) -> str:
    """The text signature of pybind11's first docstring line
    "name(self: T, a: T = 1) -> R": "(self, a=1)"."""
    tree = ast.parse("def " + line + ": pass")
    function = tree.body[0]
    assert isinstance(function, ast.FunctionDef)
    args = function.args
    names = []  # type: list[str]
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for arg, default in zip(positional, defaults):
        names.append(arg.arg + ("" if default is None else "=" + ast.unparse(default)))
    if args.vararg:
        names.append("*" + args.vararg.arg)
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        names.append(arg.arg + ("" if default is None else "=" + ast.unparse(default)))
    if args.kwarg:
        names.append("**" + args.kwarg.arg)
    if not method and names and names[0] == "self":
        names = names[1:]
    return "(" + ", ".join(names) + ")"


class _Expand(ast.NodeTransformer):
    """Replaces the stub's private aliases (_Pos, _Path, ...) by what they
    stand for, so that help() shows types a reader can look up."""

    def __init__(self, aliases: "dict[str, ast.expr]") -> None:
        self.aliases = aliases

    def visit_Name(self, node: ast.Name) -> ast.expr:
        return self.aliases.get(node.id, node)


def _document_one(
    module: types.ModuleType, raw: Any, stub: ast.FunctionDef, method: bool, expand: _Expand
) -> None:
    name = stub.name
    target = raw.__func__ if isinstance(raw, staticmethod) else raw
    doc = target.__doc__ or ""
    text = getattr(target, "__text_signature__", None)
    if text is None:
        # pybind11's docstring: its signature line, a blank line, the text.
        first, _, rest = doc.partition("\n")
        if not first.startswith(name + "("):
            return
        text = _untyped(first, method)
        doc = rest.lstrip("\n")
    typed = ast.unparse(expand.visit(stub.args))
    if stub.returns is not None:
        typed += ") -> " + ast.unparse(expand.visit(stub.returns))
    else:
        typed += ")"
    try:
        module._set_doc(raw, "%s%s\n--\n\n%s(%s\n\n%s" % (name, text, name, typed, doc.strip()))
    except TypeError:
        pass  # a slot wrapper Python made (such as __len__), with no text to replace


def document(module: types.ModuleType) -> None:
    """Rewrites the docstrings of module's functions and of its classes'
    methods from the stub beside it; does nothing where it cannot (no stub,
    a Python without ast.unparse)."""
    if module.__file__ is None:
        return
    stub = os.path.join(os.path.dirname(module.__file__), "_pelmap.pyi")
    if not hasattr(ast, "unparse") or not os.path.exists(stub):
        return
    with open(stub, encoding="utf-8") as source:
        tree = ast.parse(source.read())
    aliases = {
        node.targets[0].id: node.value
        for node in tree.body
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)
    }
    expand = _Expand(aliases)
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and hasattr(module, node.name):
            _document_one(module, getattr(module, node.name), node, False, expand)
        elif isinstance(node, ast.ClassDef) and hasattr(module, node.name):
            members = vars(getattr(module, node.name))
            for f in node.body:
                if isinstance(f, ast.FunctionDef) and f.name in members:
                    raw = members[f.name]
                    if isinstance(raw, property) or not callable(getattr(raw, "__func__", raw)):
                        continue
                    _document_one(module, raw, f, not isinstance(raw, staticmethod), expand)
