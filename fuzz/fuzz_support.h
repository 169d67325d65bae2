// What the fuzz targets share: a reader that turns the input into numbers,
// the report of a wrong answer, and a mask released on every path.
#ifndef PELMAP_FUZZ_SUPPORT_H
#define PELMAP_FUZZ_SUPPORT_H

#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Reads the input front to back; past its end every read gives zero.
struct reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    std::uint32_t word()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    bool bit()
    {
        if (!bits_left) {
            bits = byte();
            bits_left = 8;
        }
        --bits_left;
        return (bits >> bits_left) & 1;
    }
    unsigned bits = 0;
    int bits_left = 0;
};

[[noreturn]] inline void fail(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "mismatch: %s: got %lld, want %lld\n", what, got, want);
    std::abort();
}
inline void expect(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "mismatch: %s\n", what);
        std::abort();
    }
}

struct mask_guard {
    pelmap_t* m;
    ~mask_guard() { pelmap_free(m); }
};

} // namespace fuzz

#endif
