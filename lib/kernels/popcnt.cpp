// Scalar word loops with the processor's bit-count instruction; on x86-64
// built with -mpopcnt and used only where the processor has it, in
// WebAssembly (i32.popcnt) always there.
#define PELMAP_KERNEL_NS popcnt
#include "internal/lanes_scalar.h"
#include "internal/walks.h"

namespace pelmap::detail {
namespace popcnt {
struct count_insn {
    static PELMAP_INLINE std::uint32_t of(std::uint32_t v)
    {
        return static_cast<std::uint32_t>(__builtin_popcount(v));
    }
};
} // namespace popcnt

const kernel_table popcnt_kernels =
    popcnt::make_table<popcnt::scalar_lanes<popcnt::count_insn>>(kernel_path::popcnt);
} // namespace pelmap::detail
