// Drawing and erasing: one walk (plan_blit) over the stripe steps of b
// placed on a, with OR or AND-NOT as the word operation.
#include "pelmap.h"

#include "internal/dispatch.h"
#include "internal/placement.h"

#include <cstddef>
#include <cstdint>

using namespace pelmap::detail;

namespace {

// Runs the stripe steps of b on a; returns false when b does not reach a.
bool blit(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset, int op, blit_plan& p)
{
    const kernel_table& k = kernels();
    return plan_blit(a, b, xoffset, yoffset, p, [&](int as, int bs, shift_dir dir, unsigned n) {
        k.blit[op][static_cast<int>(dir)](p.a + as * p.astride, p.b + bs * p.bstride, p.rows, n);
    });
}

} // namespace

extern "C" {

void pelmap_draw(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    blit_plan p;
    if (!blit(a, b, xoffset, yoffset, blit_draw, p))
        return;
    // Words shifted past a's right edge may have set bits beyond a.w in the
    // rows drawn; clear them again.
    const unsigned rest = static_cast<unsigned>(a->w) & 31u;
    if (std::int64_t{xoffset} + b->w > a->w && rest != 0) {
        const std::uint32_t keep = tail_mask(a->w);
        std::uint32_t* last = p.a + static_cast<std::ptrdiff_t>(a->w >> 5) * p.astride;
        for (std::ptrdiff_t i = 0; i < p.rows; ++i)
            last[i] &= keep;
    }
}

void pelmap_erase(pelmap_t* a, const pelmap_t* b, int xoffset, int yoffset)
{
    blit_plan p;
    blit(a, b, xoffset, yoffset, blit_erase, p);
}

} // extern "C"
