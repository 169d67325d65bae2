// The library's failure answers: every public function that fails records
// its PELMAP_ERROR_* code for pelmap_last_error() through these, so the
// code a function returns and the one a caller reads back are one value.
#ifndef PELMAP_INTERNAL_ERROR_H
#define PELMAP_INTERNAL_ERROR_H

#include "pelmap.h"

namespace pelmap::detail {

// Records code as this thread's last failure.
void set_error(int code) noexcept;

// Records code and returns it: `return fail(PELMAP_ERROR_ARGUMENT);`.
template <class T = int> inline T fail(int code) noexcept
{
    set_error(code);
    return static_cast<T>(code);
}

// Records code and returns a null pointer, for the functions that make an
// object: `return fail_null<pelmap_t>(PELMAP_ERROR_MEMORY);`.
template <class T> inline T* fail_null(int code) noexcept
{
    set_error(code);
    return nullptr;
}

} // namespace pelmap::detail

#endif
