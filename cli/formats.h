// The output formats: a table of them, each written by one source file
// (format_*.cpp) from the document.  A new format is its writer and one row
// of the table in formats.cpp.
#ifndef PELMAP_CLI_FORMATS_H
#define PELMAP_CLI_FORMATS_H

#include "document.h"

#include "internal/shapes_json.h"

#include <span>
#include <string>
#include <string_view>

namespace pelmap_cli {

struct format {
    const char* name;      // as -f takes it
    const char* extension; // of the files it writes, with its dot
    const char* summary;   // for --help
    // One file for the whole document, or (when null) one per frame.
    void (*write_document)(const document& doc, std::string& out);
    void (*write_frame)(const document& doc, const frame_shapes& frame, std::string& out);
    int max_vertices = 0; // of a piece the format takes (0: any)
    // What the engine may not take as the user means it, for a note on
    // standard error (empty: nothing to say), or null.
    std::string (*advice)(const document& doc) = nullptr;
};

// Every format, in the order --help lists them.
std::span<const format> formats();

// The format named name (or whose extension, dot included, is name), or
// nullptr.
const format* find_format(std::string_view name);

// The format whose extension path ends with (the longest of them), or
// nullptr.
const format* format_of_path(std::string_view path);

// What the formats share.  A frame's placement as the shapes JSON writes it
// (its offset, origin and scale): vertex (x, y) of its mask is
// (2x + units.shift_x2) / units.den, and likewise y.
pelmap::detail::shapes_frame shapes_frame_of(const document& doc, const frame_shapes& f);
// num / den (den >= 1) in the shapes JSON's fixed decimals.
void put_fixed(std::string& out, long long num, long long den);
// s as a JSON string, quotes included.
void put_json_string(std::string& out, const std::string& s);
// name as an identifier of C and GDScript: letters, digits and '_', never
// starting with a digit.
std::string identifier(const std::string& name);

} // namespace pelmap_cli

#endif
