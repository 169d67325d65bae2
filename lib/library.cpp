// What the library says of itself: its version, and its failures.
#include "internal/error.h"

namespace pelmap::detail {
namespace {

// Each thread has its own code, so a failure in one is not seen from another. Reading it through
// pelmap_last_error does not clear it.
thread_local int last_error = 0;

} // namespace

void set_error(int code) noexcept { last_error = code; }

} // namespace pelmap::detail

extern "C" const char* pelmap_version(void) { return PELMAP_VERSION_STRING; }

extern "C" int pelmap_last_error(void) { return pelmap::detail::last_error; }

// Returns string literals, which the caller must not free. A code not listed gets the default
// text, so the result is never null.
extern "C" const char* pelmap_error_text(int code)
{
    switch (code) {
    case 0:
        return "no error";
    case PELMAP_ERROR_ARGUMENT:
        return "invalid argument";
    case PELMAP_ERROR_MEMORY:
        return "out of memory";
    case PELMAP_ERROR_RANGE:
        return "result out of range";
    case PELMAP_ERROR_IO:
        return "input or output error";
    case PELMAP_ERROR_FORMAT:
        return "malformed or truncated data";
    default:
        return "unknown error";
    }
}
