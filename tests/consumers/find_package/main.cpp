// Builds against an installed pelmap with the C++ wrapper.
#include <pelmap.hpp>

#include <cstdio>

// Exits with 1 at the first wrong answer. Placed at (10, -10), rock covers ship's columns 10 to 41
// and rows 0 to 21, so (12, 17) is hit.
int main()
{
    pelmap::mask ship(70, 50), rock(32, 32);
    rock.fill();
    ship.setbit(12, 17);
    auto hit = ship.overlap_pos(rock, 10, -10);
    if (!ship.overlap(rock, 10, -10) || !hit || *hit != pelmap::point{12, 17} ||
        ship.overlap_area(rock, 10, -10) != 1)
        return 1;
    pelmap::mask big = rock.scale(64, 64);
    if (big.overlap_area(big, 0, 0) != 64 * 64)
        return 1;
    std::puts("find_package consumer ok");
    return 0;
}
