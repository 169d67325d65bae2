#include "formats.h"

namespace pelmap_cli {

extern const format json_format;
extern const format svg_format;

namespace {

const format* const table[] = {&json_format, &svg_format};

struct format_list {
    format rows[sizeof table / sizeof table[0]];
    format_list()
    {
        for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
            rows[i] = *table[i];
    }
};

} // namespace

std::span<const format> formats()
{
    static const format_list list;
    return list.rows;
}

const format* find_format(std::string_view name)
{
    for (const format& f : formats())
        if (name == f.name || name == f.extension)
            return &f;
    return nullptr;
}

} // namespace pelmap_cli
