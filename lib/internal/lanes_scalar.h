// One row at a time in a 32-bit word; the bit count is a parameter, so the
// same lanes serve the portable path and the one with a counting
// instruction.
#ifndef PELMAP_KERNEL_NS
#  error "define PELMAP_KERNEL_NS before including lanes_scalar.h"
#endif

#include "internal/arch.h"

#include <cstddef>
#include <cstdint>

namespace pelmap::detail::PELMAP_KERNEL_NS {

template <class Count> struct scalar_lanes {
    static constexpr std::ptrdiff_t block_rows = 1;
    struct full {};
    using vec = std::uint32_t;
    using acc = std::uint32_t;

    static PELMAP_INLINE full first(std::ptrdiff_t) { return {}; }
    static PELMAP_INLINE vec load(const std::uint32_t* p, full) { return *p; }
    static PELMAP_INLINE void store(std::uint32_t* p, vec v, full) { *p = v; }
    static PELMAP_INLINE vec shl(vec v, unsigned n) { return v << n; }
    static PELMAP_INLINE vec shr(vec v, unsigned n) { return v >> n; }
    static PELMAP_INLINE vec and_(vec x, vec y) { return x & y; }
    static PELMAP_INLINE vec or_(vec x, vec y) { return x | y; }
    static PELMAP_INLINE vec andnot(vec x, vec y) { return x & ~y; }
    static PELMAP_INLINE acc zero() { return 0; }
    static PELMAP_INLINE acc count(acc a, vec v) { return a + Count::of(v); }
    static PELMAP_INLINE int total(acc a) { return static_cast<int>(a); }
    static PELMAP_INLINE std::uint32_t nonzero(vec v) { return v != 0; }
};

} // namespace pelmap::detail::PELMAP_KERNEL_NS
