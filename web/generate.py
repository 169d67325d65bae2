#!/usr/bin/env python3
"""What the JavaScript package takes from include/pelmap.h, made from the one
parse of it (tools/pelmap_api.py), so that no name, value or layout of the C
API is written by hand in the package.

    generate.py exports                 the module's export list, for emcc
    generate.py constants OUT.js        every constant as a JavaScript module
                                        (and OUT.d.ts, its declarations)
    generate.py layout OUT.c            a C table, compiled into the module,
                                        of the size, offset and kind of
                                        every field of every struct (and of
                                        every plain typedef)

The layout comes from the compiler (sizeof, offsetof, _Generic), not from
the parse, so JavaScript reads structs as the C rules lay them out on the
module's target.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

import pelmap_api  # noqa: E402


def exports(api):
    """_malloc, _free and every function the module can export (the static
    inline ones have no symbol)."""
    names = ["_malloc", "_free"]
    names += ["_" + f["name"] for f in api["functions"] if not f["inline"]]
    return ",".join(names)


def constants_js(api):
    lines = ["// Generated from include/pelmap.h by web/generate.py; do not edit.", ""]
    for c in api["constants"]:
        if c["doc"]:
            lines.append("/** %s */" % c["doc"].replace("*/", "* /"))
        lines.append("export const %s = %s;" % (c["name"], json.dumps(c["value"])))
    return "\n".join(lines) + "\n"


def constants_dts(api):
    lines = ["// Generated from include/pelmap.h by web/generate.py; do not edit.", ""]
    for c in api["constants"]:
        lines.append("export const %s: %s;" % (c["name"], json.dumps(c["value"])))
    return "\n".join(lines) + "\n"


def layout_c(api):
    out = [
        "/* Generated from include/pelmap.h by web/generate.py; do not edit.",
        "   Every plain typedef and struct of the header as the compiler lays",
        "   it out: a row for the type (field NULL, its size; kind 's' for a",
        "   struct) and, for a struct, one for each field; then a row of NULLs.",
        "   kind: 'i' a signed integer, 'u' an unsigned one, 'f' a double, 'p'",
        "   a pointer, 'a' a flexible array (size 0). */",
        '#include "pelmap.h"',
        "",
        "#include <emscripten.h>",
        "#include <stddef.h>",
        "",
        "typedef struct pelmap_js_field_t {",
        "    const char* type;",
        "    const char* field;",
        "    int offset;",
        "    int size;",
        "    int kind;",
        "} pelmap_js_field_t;",
        "",
        "#define PELMAP_JS_KIND(x)                                                    \\",
        "    _Generic((x), signed char: 'i', short: 'i', int: 'i', long: 'i',         \\",
        "             long long: 'i', unsigned char: 'u', unsigned short: 'u',        \\",
        "             unsigned: 'u', unsigned long: 'u', unsigned long long: 'u',     \\",
        "             float: 'f', double: 'f', default: 'p')",
        "#define PELMAP_JS_FIELD(T, f)                                                \\",
        "    { #T, #f, (int)offsetof(T, f), (int)sizeof(((T*)0)->f), PELMAP_JS_KIND(((T*)0)->f) }",
        "#define PELMAP_JS_ARRAY(T, f) { #T, #f, (int)offsetof(T, f), 0, 'a' }",
        "",
        "static const pelmap_js_field_t layout[] = {",
    ]
    for t in api["typedefs"]:
        if not t["type"].startswith("struct "):
            out.append("    { \"%s\", NULL, 0, (int)sizeof(%s), PELMAP_JS_KIND((%s)0) }," %
                       (t["name"], t["name"], t["name"]))
    for s in api["structs"]:
        out.append("    { \"%s\", NULL, 0, (int)sizeof(%s), 's' }," % (s["name"], s["name"]))
        for ftype, fname in s["fields"]:
            macro = "PELMAP_JS_ARRAY" if ftype.endswith("[]") else "PELMAP_JS_FIELD"
            out.append("    %s(%s, %s)," % (macro, s["name"], fname))
    out += [
        "    { NULL, NULL, 0, 0, 0 },",
        "};",
        "",
        "EMSCRIPTEN_KEEPALIVE const pelmap_js_field_t* pelmap_js_layout(void) { return layout; }",
    ]
    return "\n".join(out) + "\n"


def write(path, text):
    # Unchanged files keep their time, so nothing rebuilds for nothing.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    api = pelmap_api.parse()
    if argv[:1] == ["exports"]:
        sys.stdout.write(exports(api))
        return 0
    if argv[:1] == ["constants"] and len(argv) == 2:
        write(argv[1], constants_js(api))
        write(os.path.splitext(argv[1])[0] + ".d.ts", constants_dts(api))
        return 0
    if argv[:1] == ["layout"] and len(argv) == 2:
        write(argv[1], layout_c(api))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
