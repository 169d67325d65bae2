#!/usr/bin/env python3
"""One parse of include/pelmap.h: its functions, constants and structs.

Everything that lists the C API (the JavaScript export list and constants,
the bindings' "every function is reached" tests, the README's API table and
its check) reads it through this module, so the header is the only place
the API is written.

    python3 tools/pelmap_api.py [HEADER] [--json]       the parse, as JSON
    python3 tools/pelmap_api.py [HEADER] --readme-table the README's table
    python3 tools/pelmap_api.py [HEADER] --check-readme README.md
    python3 tools/pelmap_api.py [HEADER] --write-readme README.md

The README's table is per section of the header: the section's own prose,
its functions with their contracts, its types and its constants.

Functions: name, ret (the return type), params [(type, name)], doc (the
comment above the declaration, with comments that cover several
declarations followed down to each), inline (a static inline function),
section (the "---- name ----" heading it stands under).  Constants: name,
value (an int, or a str for string constants), doc.  Structs: name
(the typedef), fields [(type, name)], doc.  Typedefs: name, type (the plain
ones: pelmap_body_t is uint64_t; the opaque pelmap_world_t is left out).
"""

import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_HEADER = os.path.join(HERE, "..", "include", "pelmap.h")

_COMMENT = re.compile(r"/\*(.*?)\*/", re.S)


def _clean_comment(text):
    lines = []
    for line in text.splitlines():
        line = line.strip()
        # A comment's margin star stands alone or before a space; "*c" at
        # the start of a line is the text's own (the pointee of c).
        if re.match(r"\*(\s|$)", line):
            line = line[1:].strip()
        lines.append(line)
    return " ".join(x for x in lines if x).strip()


def _split_params(text):
    text = text.strip()
    if text in ("", "void"):
        return []
    out = []
    depth = 0
    cur = ""
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    params = []
    for p in out:
        p = " ".join(p.split())
        m = re.match(r"^(.*?)([A-Za-z_][A-Za-z0-9_]*)\s*(\[[^\]]*\])?$", p)
        if not m:
            raise ValueError("cannot read parameter %r" % p)
        ptype = m.group(1).strip() + (m.group(3) or "")
        params.append((" ".join(ptype.replace("*", " * ").split()).replace(" *", "*"), m.group(2)))
    return params


def _norm_type(t):
    t = " ".join(t.replace("*", " * ").split())
    return t.replace(" *", "*")


def parse(path=DEFAULT_HEADER):
    with open(path, encoding="utf-8") as f:
        src = f.read()
    # Work on the part after the include guard: the opening guide is prose.
    body_at = src.index("#define PELMAP_H")
    text = src[body_at:]

    functions, constants, structs, typedefs = [], [], [], []
    section = ""
    last_doc = ""
    pos = 0
    token = re.compile(
        r"(?P<comment>/\*.*?\*/)"
        r"|(?P<define>^#\s*define\s+(?P<dname>PELMAP_[A-Z0-9_]+)[ \t]+(?P<dvalue>[^\n/]*?)[ \t]*(?:/\*(?P<dcomment>[^\n]*?)\*/)?[ \t]*$)"
        r"|(?P<struct>^typedef\s+struct\s+\w+\s*\{(?P<fields>.*?)\}\s*(?P<sname>\w+)\s*;)"
        r"|(?P<typedef>^typedef\s+(?P<tbase>[\w ]+?)\s+(?P<tname>pelmap_\w+_t)\s*;)"
        r"|(?P<api>^PELMAP_API\s+(?P<aret>[^;(]*?)\b(?P<aname>pelmap_\w+)\s*\((?P<aparams>[^)]*)\)\s*;)"
        r"|(?P<inline>^static\s+inline\s+(?P<iret>[^;(]*?)\b(?P<iname>pelmap_\w+)\s*\((?P<iparams>[^)]*)\)\s*\{)"
        r"|(?P<blank>\n[ \t]*\n)",
        re.S | re.M,
    )
    for m in token.finditer(text):
        if m.group("comment"):
            body = m.group("comment")[2:-2]
            head = re.match(r"\s*-+\s*(.*?)\s*-+\s*$", body.splitlines()[0] if body.strip() else "")
            if head and body.strip().startswith("----"):
                section = head.group(1)
                rest = "\n".join(body.splitlines()[1:])
                last_doc = _clean_comment(rest)
            else:
                last_doc = _clean_comment(body)
            continue
        if m.group("define"):
            name = m.group("dname")
            value = m.group("dvalue").strip()
            if name in ("PELMAP_H", "PELMAP_API") or name.startswith("PELMAP_API"):
                continue
            v = value.strip("()")
            if re.fullmatch(r"-?\d+", v):
                value = int(v)
            elif re.fullmatch(r'"[^"]*"', v):
                value = v[1:-1]
            else:
                continue
            doc = _clean_comment(m.group("dcomment") or "") or last_doc
            constants.append({"name": name, "value": value, "doc": doc, "section": section})
            continue
        if m.group("typedef"):
            typedefs.append({"name": m.group("tname"), "type": _norm_type(m.group("tbase"))})
            continue
        if m.group("struct"):
            fields = []
            for decl in _COMMENT.sub("", m.group("fields")).split(";"):
                decl = decl.strip()
                if not decl:
                    continue
                mm = re.match(r"^(.*?)([A-Za-z_]\w*(?:\s*\[\s*\])?(?:\s*,\s*[A-Za-z_]\w*)*)$", decl, re.S)
                ftype = _norm_type(mm.group(1))
                for fname in mm.group(2).split(","):
                    fname = fname.strip()
                    if fname.endswith("[]"):
                        fields.append((ftype + "[]", fname[:-2].strip()))
                    else:
                        fields.append((ftype, fname))
            structs.append({"name": m.group("sname"), "fields": fields, "doc": last_doc,
                            "section": section})
            continue
        kind = "api" if m.group("api") else "inline" if m.group("inline") else None
        if kind:
            pre = "a" if kind == "api" else "i"
            functions.append({
                "name": m.group(pre + "name"),
                "ret": _norm_type(m.group(pre + "ret")),
                "params": _split_params(m.group(pre + "params")),
                "doc": last_doc,
                "inline": kind == "inline",
                "section": section,
            })
            continue
    # A comment that stands above a run of declarations with no comment of
    # their own documents each of them; drop the private helpers.
    functions = [f for f in functions if not f["name"].endswith("_")]
    return {"functions": functions, "constants": constants, "structs": structs,
            "typedefs": typedefs}


def signature(f):
    params = ", ".join("%s %s" % (t.replace("[", " [").split(" [")[0], n) +
                       ("[" + t.split("[", 1)[1] if "[" in t else "") for t, n in f["params"]) or "void"
    return "%s %s(%s)" % (f["ret"], f["name"], params)


def _paragraphs(text):
    """A comment's text as paragraphs (a blank line between two)."""
    paras, cur = [], []
    for line in text.splitlines():
        line = line.strip()
        if re.match(r"\*(\s|$)", line):
            line = line[1:].strip()
        if line:
            cur.append(line)
        elif cur:
            paras.append(" ".join(cur))
            cur = []
    if cur:
        paras.append(" ".join(cur))
    return paras


def section_notes(path=DEFAULT_HEADER):
    """The header's prose that documents no one declaration, by section:
    the text under a section's heading and every comment that stands alone
    (before a blank line or another comment) or above an opaque type."""
    with open(path, encoding="utf-8") as f:
        src = f.read()
    text = src[src.index("#define PELMAP_H"):]
    notes, section = {}, ""
    for m in _COMMENT.finditer(text):
        body = m.group(1)
        lines = body.splitlines()
        if body.strip().startswith("----"):
            section = re.match(r"\s*-+\s*(.*?)\s*-*\s*$", lines[0]).group(1)
            notes.setdefault(section, []).extend(_paragraphs("\n".join(lines[1:])))
            continue
        line_start = text.rfind("\n", 0, m.start()) + 1
        if text[line_start:m.start()].strip():
            continue  # a comment at the end of a line belongs to that line
        after = text[m.end():]
        if re.match(r"[ \t]*\n[ \t]*(\n|/\*|$)|\s*typedef\s+struct\s+(\w+)\s+\w+\s*;", after) \
                and section:
            notes.setdefault(section, []).extend(_paragraphs(body))
    return notes


_IDENT = re.compile(r"(?<![\w`*])\*?(?:pelmap_\w+|PELMAP_\w+)(?:\(\))?|(?:(?<=[\s(])|^)\*\w+|(?<![\w`])_\w+")


def _cell(text):
    """Header prose as one Markdown table cell: the library's names in code
    spans, the rest escaped where Markdown would read it as markup (a `|`
    ends the cell, `*` and a word-initial `_` start emphasis, `<` a tag)."""
    out = []
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            out.append(part.replace("|", "\\|"))
            continue
        pieces = []
        at = 0
        for m in _IDENT.finditer(part):
            pieces.append(_escape(part[at:m.start()]))
            pieces.append("`%s`" % m.group(0))
            at = m.end()
        pieces.append(_escape(part[at:]))
        out.append("".join(pieces))
    return "".join(out)


def _escape(text):
    text = text.replace("\\", "\\\\").replace("|", "\\|").replace("*", "\\*")
    text = re.sub(r"<(?=[A-Za-z/!?])", "&lt;", text)
    return re.sub(r"(?<!\w)_", r"\\_", text)


def _heading(section):
    return section[0].upper() + section[1:] if section else "Constants and the mask"


def _fields(struct):
    """A struct's fields as C declarations, fields of one type together."""
    decls = []
    for ftype, fname in struct["fields"]:
        array = ""
        if ftype.endswith("[]"):
            ftype, array = ftype[:-2], "[]"
        if decls and decls[-1][0] == ftype and not array:
            decls[-1][1].append(fname)
        else:
            decls.append((ftype, [fname + array]))
    return " ".join("%s %s;" % (t, ", ".join(names)) for t, names in decls)


def readme_table(api, notes=None):
    """The README's API reference: for each section of the header, in the
    header's order, its prose (notes, from section_notes), a table of its
    functions (signature and the header's contract), then its types and
    its constants."""
    notes = notes or {}
    first_seen = {}
    for i, f in enumerate(api["functions"]):
        first_seen.setdefault(f["section"], i)
    order = []
    for kind in ("constants", "structs", "functions"):
        for item in api[kind]:
            if item["section"] not in order:
                order.append(item["section"])
    # The header's order; what stands before the first section (the mask,
    # the version, the errors) comes first.
    order.sort(key=lambda s: first_seen.get(s, -1) if s else -2)

    out = []
    for section in order:
        out += ["#### " + _cell(_heading(section)), ""]
        for para in notes.get(section, []):
            out += [_cell(para), ""]
        functions = [f for f in api["functions"] if f["section"] == section]
        if functions:
            out += ["| function | contract |", "|---|---|"]
            for f in functions:
                doc = _cell(f["doc"]) + (" (inline)" if f["inline"] else "")
                out.append("| `%s` | %s |" % (signature(f).replace("|", "\\|"), doc))
            out.append("")
        structs = [s for s in api["structs"] if s["section"] == section]
        if structs:
            out += ["| type | fields | meaning |", "|---|---|---|"]
            for st in structs:
                out.append("| `%s` | `%s` | %s |" % (st["name"], _fields(st), _cell(st["doc"])))
            out.append("")
        constants = [c for c in api["constants"] if c["section"] == section]
        if constants:
            out += ["| constant | value | meaning |", "|---|---:|---|"]
            shown = None
            for c in constants:
                value = '"%s"' % c["value"] if isinstance(c["value"], str) else str(c["value"])
                # A comment over a run of constants is said once, at the first.
                doc = "" if c["doc"] == shown else _cell(c["doc"])
                shown = c["doc"]
                out.append("| `%s` | `%s` | %s |" % (c["name"], value, doc))
            out.append("")
    return "\n".join(out).strip() + "\n"


BEGIN = "<!-- api-table: generated by tools/pelmap_api.py --readme-table; do not edit -->"
END = "<!-- end of api-table -->"


def check_readme(api, readme_path, header=DEFAULT_HEADER):
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        return "the README has no generated API table (%s ... %s)" % (BEGIN, END)
    have = text.split(BEGIN, 1)[1].split(END, 1)[0].strip() + "\n"
    want = readme_table(api, section_notes(header))
    if have != want:
        import difflib
        diff = "".join(difflib.unified_diff(have.splitlines(True), want.splitlines(True),
                                            "README.md", "pelmap.h"))
        return "the README's API table and pelmap.h disagree; regenerate it with\n" \
               "  python3 tools/pelmap_api.py --write-readme README.md\n" + diff
    return None


def write_readme(api, readme_path, header=DEFAULT_HEADER):
    with open(readme_path, encoding="utf-8") as f:
        text = f.read()
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(readme_path, "w", encoding="utf-8") as f:
        f.write(head + BEGIN + "\n\n" + readme_table(api, section_notes(header)) + "\n" + END + tail)


def main(argv):
    header = DEFAULT_HEADER
    args = list(argv)
    if args and not args[0].startswith("--"):
        header = args.pop(0)
    api = parse(header)
    if not args or args[0] == "--json":
        json.dump(api, sys.stdout, indent=1)
        sys.stdout.write("\n")
        return 0
    if args[0] == "--readme-table":
        sys.stdout.write(readme_table(api, section_notes(header)))
        return 0
    if args[0] == "--check-readme":
        problem = check_readme(api, args[1], header)
        if problem:
            sys.stderr.write(problem + "\n")
            return 1
        return 0
    if args[0] == "--write-readme":
        write_readme(api, args[1], header)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
