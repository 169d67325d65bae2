// The output formats: a table of them, each written by one source file
// (format_*.cpp) from the document.  A new format is its writer and one row
// of the table in formats.cpp.
#ifndef PELMAP_CLI_FORMATS_H
#define PELMAP_CLI_FORMATS_H

#include "document.h"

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
};

// Every format, in the order --help lists them.
std::span<const format> formats();

// The format named name (or whose extension, dot included, is name), or
// nullptr.
const format* find_format(std::string_view name);

} // namespace pelmap_cli

#endif
