// The bound kernel, built for the processor it runs on (-march=native): AND
// and bit count of the sweep's word pairs, nothing else.
#include "baselines.h"

namespace baseline {

extern std::uint32_t bound_words_a[4 * 128]; // filled at start-up, elsewhere
extern std::uint32_t bound_words_b[4 * 128];

long long bound_kernel(const bound_plan& plan)
{
    const std::uint32_t* A = bound_words_a;
    const std::uint32_t* B = bound_words_b;
    long long n = 0;
    for (const auto& q : plan.queries) {
        unsigned sum = 0;
        for (int s = 0; s < q.stripes; ++s)
            for (int k = 0; k < q.rows; ++k)
                sum += static_cast<unsigned>(__builtin_popcount(A[s * 128 + k] & B[s * 128 + k]));
        n += sum;
    }
    return n;
}

} // namespace baseline
