// The portable word loops: plain C++ and the shift-and-add bit count.  Always
// built, and the only path where the processor offers nothing better.
#define PELMAP_KERNEL_NS portable
#include "internal/lanes_scalar.h"
#include "internal/walks.h"

namespace pelmap::detail {
namespace portable {
struct count_portable {
    static PELMAP_INLINE std::uint32_t of(std::uint32_t v) { return popcount_portable(v); }
};
} // namespace portable

const kernel_table portable_kernels =
    portable::make_table<portable::scalar_lanes<portable::count_portable>>(kernel_path::portable);
} // namespace pelmap::detail
