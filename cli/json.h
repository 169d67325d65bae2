// A small JSON reader for the atlases the tool slices sheets by: the whole
// grammar of RFC 8259, nesting at most 200 deep, every error with the byte
// offset where it was found.  Numbers keep their text and, when they are
// integers that fit, their exact value.
#ifndef PELMAP_CLI_JSON_H
#define PELMAP_CLI_JSON_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmap_cli::json {

struct value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    bool integral = false;    // a number written without fraction or exponent that fits
    long long integer = 0;    // its value
    std::string text;         // a string's value, or a number's text
    std::vector<value> items; // an array's values
    struct member;
    std::vector<member> members; // an object's, in order

    // The member named key (the last one of that name), or nullptr.
    const value* get(std::string_view key) const;
};

struct value::member {
    std::string first; // the name
    value second;
};

// Parses text into out; on an error returns false with error saying what
// and where ("at byte 12: expected ':'").
bool parse(std::string_view text, value& out, std::string& error);

} // namespace pelmap_cli::json

#endif
