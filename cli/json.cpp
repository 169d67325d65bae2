/*
 * Parses a JSON text by recursive descent into a tree of values. One reader walks the text with a
 * single position, at, which only moves forward: each parsing method starts there and leaves it
 * just past what it took. On a failure a method returns false, the message is kept in the reader,
 * and the callers hand the false up. The free function parse resets the output, runs the reader
 * and refuses leftover text; get then finds members by name.
 */
#include "json.h"

#include <climits>

namespace pelmap_cli::json {

// Searches to the end without stopping at a match, so of duplicate names the last one counts:
// {"a":1,"a":2} gives 2. The result is null when the name is absent, and points into members, so
// it holds only while members is unchanged.
const value* value::get(std::string_view key) const
{
    const value* found = nullptr;
    for (const auto& m : members)
        if (m.first == key)
            found = &m.second;
    return found;
}

namespace {

// Bounds the recursion of parse, so that deeply nested input ends in an error and not in an
// exhausted stack.
constexpr int max_depth = 200;

struct reader {
    std::string_view s;
    size_t at = 0;
    std::string error;

    // Returns false so that a caller can write return fail(...). Only the first message is kept,
    // with the position reached at that moment, which may already be past the offending byte.
    bool fail(const std::string& what)
    {
        if (error.empty())
            error = "at byte " + std::to_string(at) + ": " + what;
        return false;
    }
    void blank()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    bool literal(std::string_view word)
    {
        // substr shortens at the end of the text, so a cut-off word such as "tru" compares
        // unequal. What follows the word is left to the caller: in "trueish" the "ish" is refused
        // there.
        if (s.substr(at, word.size()) != word)
            return fail("unknown word");
        at += word.size();
        return true;
    }
    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool hex4(unsigned& u)
    {
        if (s.size() - at < 4)
            return fail("truncated \\u escape");
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex(s[at + static_cast<size_t>(i)]);
            if (d < 0)
                return fail("bad \\u escape");
            u = u * 16 + static_cast<unsigned>(d);
        }
        at += 4;
        return true;
    }
    // Writes one code point as one to four bytes; the caller has already ruled out lone
    // surrogates. For example 0xe9 becomes 0xc3 0xa9: its top bits, 3, go into the lead byte and
    // the low six, 0x29, into the next.
    static void utf8(std::string& out, unsigned u)
    {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xc0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xe0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    // Expects at on the opening quote and appends to out, so callers pass an empty string. Bytes
    // from 0x80 up are copied as they stand.
    bool string(std::string& out)
    {
        ++at; // the opening quote
        for (;;) {
            if (at >= s.size())
                return fail("unterminated string");
            const char c = s[at++];
            if (c == '"')
                return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused here.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= s.size())
                return fail("unterminated string");
            const char e = s[at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned u = 0;
                if (!hex4(u))
                    return false;
                if (u >= 0xd800 && u < 0xdc00) {
                    unsigned low = 0;
                    if (s.substr(at, 2) != "\\u")
                        return fail("lone surrogate");
                    at += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xdc00 || low >= 0xe000)
                        return fail("lone surrogate");
                    u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                } else if (u >= 0xdc00 && u < 0xe000) {
                    return fail("lone surrogate");
                }
                utf8(out, u);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
    }
    bool digits()
    {
        const size_t from = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at;
        return at > from || fail("expected a digit");
    }
    // Called with at on a '-' or a digit. The text of the number is always kept; integer is filled
    // in only for a number with no fraction or exponent that fits a long long, so 1e3 has only its
    // text.
    bool number(value& v)
    {
        const size_t from = at;
        const bool negative = s[at] == '-';
        if (negative)
            ++at;
        // A leading zero stands alone: "01" ends after the 0, and the caller then refuses the 1.
        if (at < s.size() && s[at] == '0')
            ++at;
        else if (!digits())
            return false;
        bool integral = true;
        if (at < s.size() && s[at] == '.') {
            ++at;
            integral = false;
            if (!digits())
                return false;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            integral = false;
            if (at < s.size() && (s[at] == '+' || s[at] == '-'))
                ++at;
            if (!digits())
                return false;
        }
        v.kind = value::number;
        v.text = std::string(s.substr(from, at - from));
        if (integral) {
            unsigned long long u = 0;
            bool fits = true;
            for (size_t i = from + (negative ? 1 : 0); i < at; ++i) {
                const unsigned d = static_cast<unsigned>(s[i] - '0');
                // Tests whether u * 10 + d would overflow before computing it. fits stays false
                // from then on, whatever digits follow.
                if (u > (ULLONG_MAX - d) / 10)
                    fits = false;
                else
                    u = u * 10 + d;
            }
            // The negative side reaches one further: -9223372036854775808 is accepted, while
            // 9223372036854775808 is kept as text only.
            const unsigned long long limit =
                negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
            if (fits && u <= limit) {
                v.integral = true;
                // Negated while still unsigned, since the lowest long long has no positive
                // counterpart to negate.
                v.integer = negative ? static_cast<long long>(0 - u) : static_cast<long long>(u);
            }
        }
        return true;
    }
    // Parses one value of any kind at the current position. v must be fresh, because the branches
    // set only the fields they need: false leaves flag alone, and null sets nothing at all.
    bool parse(value& v, int depth)
    {
        blank();
        if (at >= s.size())
            return fail("unexpected end");
        // The outermost value has depth 0, so one at depth 200 still passes and one at 201 is
        // refused.
        if (depth > max_depth)
            return fail("nested too deep");
        const char c = s[at];
        if (c == '{') {
            v.kind = value::object;
            ++at;
            blank();
            // The empty object is handled before the loop, so that inside it a name is required
            // after each comma and {"a":1,} is refused.
            if (at < s.size() && s[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                blank();
                if (at >= s.size() || s[at] != '"')
                    return fail("expected a member name");
                std::string key;
                if (!string(key))
                    return false;
                blank();
                if (at >= s.size() || s[at] != ':')
                    return fail("expected ':'");
                ++at;
                value item;
                if (!parse(item, depth + 1))
                    return false;
                // Members keep the order of the text, and a repeated name is stored again, not
                // replaced.
                v.members.push_back({std::move(key), std::move(item)});
                blank();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') {
                    ++at;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind = value::array;
            ++at;
            blank();
            if (at < s.size() && s[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                // A fresh item for each element. After a trailing comma, as in [1,], the nested
                // parse meets the ']' and fails with "unexpected character".
                value item;
                if (!parse(item, depth + 1))
                    return false;
                v.items.push_back(std::move(item));
                blank();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') {
                    ++at;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = value::string;
            return string(v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(v);
        if (c == 't') {
            v.kind = value::boolean;
            v.flag = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = value::boolean;
            return literal("false");
        }
        if (c == 'n')
            return literal("null");
        return fail("unexpected character");
    }
};

} // namespace

// Accepts exactly one value with blanks around it. On a failure out may hold the part parsed so
// far, so it is meant for use only after true.
bool parse(std::string_view text, value& out, std::string& error)
{
    reader r{text, 0, {}};
    out = value{};
    if (!r.parse(out, 0)) {
        error = r.error;
        return false;
    }
    r.blank();
    // The reader stops right after the value, so "1 2" is parsed as 1 and fails here at the 2.
    if (r.at != text.size()) {
        r.fail("text after the document");
        error = r.error;
        return false;
    }
    return true;
}

} // namespace pelmap_cli::json
