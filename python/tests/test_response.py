"""Collision response and motion through the Python API, each against the
answer found with NumPy or with overlap() alone: the C tests check every
offset pixel for pixel; these show the arguments and results cross intact."""

import numpy as np
import pytest
from conftest import hit_tuple, mask_of, overlap_area, random_array

import pelmap


def disc(d):
    y, x = np.mgrid[0:d, 0:d]
    return (2 * x + 1 - d) ** 2 + (2 * y + 1 - d) ** 2 <= d * d


def terrain():
    y, x = np.mgrid[0:40, 0:97]
    return (y >= 30) | (x + y >= 100) | ((x >= 40) & (x < 43) & (y >= 10))


def test_contact_on_a_floor():
    floor = np.zeros((20, 70), dtype=bool)
    floor[10:] = True
    a, b = mask_of(floor), mask_of(np.ones((5, 5), dtype=bool))
    assert a.contact(b, 30, 20) is None
    c = a.contact(b, 30, 7)
    assert c == pelmap.Contact(count=10, x=32.0, y=10.5, nx=0.0, ny=-1.0)
    assert (c.count, c.x, c.y, c.nx, c.ny) == (10, 32.0, 10.5, 0.0, -1.0)
    # Offsets past the C int range miss, as they must.
    assert a.contact(b, 2**40, 0) is None


def test_contact_count_and_centroid_against_numpy(rng):
    ga, gb = random_array(rng, 65, 9), random_array(rng, 33, 6)
    a, b = mask_of(ga), mask_of(gb)
    for xo in range(-33, 66, 7):
        for yo in range(-6, 10, 3):
            n = overlap_area(ga, gb, xo, yo)
            c = a.contact(b, xo, yo)
            assert (c is None) == (n == 0)
            if c:
                assert c.count == n
                nx, ny = c.nx, c.ny
                assert nx == ny == 0 or abs(nx * nx + ny * ny - 1) < 1e-12


def test_push_out_against_the_disc_search():
    a, b = mask_of(terrain()), mask_of(disc(9))
    for yo in range(-10, 45, 3):
        for xo in range(-10, 100, 4):
            want = None
            for dy in range(-6, 7):
                for dx in range(-6, 7):
                    d = dx * dx + dy * dy
                    if d <= 36 and not a.overlap(b, xo + dx, yo + dy):
                        if want is None or d < want[0]:
                            want = (d, dx, dy)
            assert a.push_out(b, xo, yo, 6) == (want and want[1:]), (xo, yo)
            k = 0
            while k <= 20 and a.overlap(b, xo, yo - k):
                k += 1
            assert a.push_out_along(b, xo, yo, 0, -1, 20) == (-1 if k > 20 else k)
    with pytest.raises(ValueError, match="Mask.push_out: invalid argument"):
        a.push_out(b, 50, 35, -1)
    with pytest.raises(ValueError, match="Mask.push_out_along: invalid argument"):
        a.push_out_along(b, 50, 35, 0, -1, -1)
    assert a.push_out(b, 50, 35, 2**40) is not None  # any distance above INT_MAX is as INT_MAX


def test_cast_is_stepping_the_points():
    a, b = mask_of(terrain()), mask_of(disc(5))
    assert a.cast(b, -20, 0, 30, -15) is None
    k, (x, y), free = hit_tuple(a.cast(b, 0, 0, 90, 20), with_body=False)
    assert (x, y) == (k, (2 * k + 4) // 9)  # round(2k / 9), half away from zero
    assert a.overlap(b, x, y) and not a.overlap(b, *free)
    assert all(not a.overlap(b, i, (2 * i + 4) // 9) for i in range(k))
    assert hit_tuple(a.cast(b, 50, 35, 60, 35), with_body=False) == (0, (50, 35), None)
    hit = a.cast(b, 50, 35, 60, 35)
    assert (hit.body, hit.has_free) == (0, False) and isinstance(hit, pelmap.Hit)
    with pytest.raises(ValueError):
        a.cast(b, 0, 0, 2**31, 0)


def test_sweep_takes_the_corners_of_diagonal_steps():
    # The wall (i, 10 - i) touches itself only at corners: a 1 x 1 cast
    # slips through, the sweep stops at it.
    wall = np.zeros((12, 12), dtype=bool)
    for i in range(11):
        wall[10 - i, i] = True
    a, dot = mask_of(wall), mask_of(np.ones((1, 1), dtype=bool))
    assert a.cast(dot, 0, 1, 10, 11) is None
    assert hit_tuple(a.sweep(dot, 0, 1, 10, 11), with_body=False) == (9, (5, 5), (4, 5))
    # Against stepping its positions on terrain: each one pixel from the
    # last, the hit the first that overlaps.
    a, b = mask_of(terrain()), mask_of(disc(5))
    for x1, y1 in [(90, 20), (-30, 40), (37, 41), (0, 60)]:
        got = hit_tuple(a.sweep(b, 40, 0, x1, y1), with_body=False)
        at = [(40, 0)]
        n = max(abs(x1 - 40), abs(y1))
        for k in range(1, n + 1):
            x, y = 40 + round_away(k * (x1 - 40), n), round_away(k * y1, n)
            px, py = at[-1]
            if x != px and y != py:
                off = lambda cx, cy: abs((x1 - 40) * cy - y1 * (cx - 40))
                at.append((x, py) if off(x, py) <= off(px, y) else (px, y))
            at.append((x, y))
        j = next((j for j, p in enumerate(at) if a.overlap(b, *p)), None)
        assert got == (None if j is None else (j, at[j], at[j - 1] if j else None)), (x1, y1)
    with pytest.raises(ValueError):
        a.sweep(b, 0, 0, 0, -(2**31) - 1)


def round_away(num, den):
    """num / den rounded half away from zero, den > 0."""
    q = (2 * abs(num) + den) // (2 * den)
    return -q if num < 0 else q


def test_move_climbs_and_stops():
    a, b = mask_of(terrain()), mask_of(np.ones((6, 4), dtype=bool))
    assert a.move(b, 0, 24, 90, 3, 1) == (36, 24, pelmap.TOUCH_RIGHT | pelmap.TOUCH_BOTTOM)
    assert a.move(b, 44, 24, 45, 0, 1) == (89, 2, 0)
    assert a.move(b, 10, 35, 5, 5, 1) == (10, 35, pelmap.TOUCH_STUCK)
    with pytest.raises(ValueError):
        a.move(b, 0, 0, -(2**31) - 1, 0)


def test_move_steps_down_the_slope():
    # On the slope x + y >= 100 at x = 80, 4 px left is 4 px lower.
    a, b = mask_of(terrain()), mask_of(np.ones((6, 4), dtype=bool))
    assert a.move(b, 80, 11, -4, 0, 1, step_down=4) == (76, 15, pelmap.TOUCH_BOTTOM)
    assert a.move(b, 80, 11, -4, 0, 1, step_down=3) == (76, 11, 0)
    assert a.move(b, 80, 11, -4, 0, 1) == (76, 11, 0)
    assert a.move(b, 80, 10, -4, 0, 1, step_down=4) == (76, 10, 0)  # not on the ground


def test_placement_map_is_every_offset():
    ga, gb = terrain(), disc(7)
    a, b = mask_of(ga), mask_of(gb)
    m = a.placement_map(b)
    assert (m.width, m.height) == (97 + 6, 40 + 6)
    got = m.to_array()
    for y in range(m.height):
        for x in range(m.width):
            assert got[y, x] == (overlap_area(ga, gb, x - 6, y - 6) > 0), (x, y)
