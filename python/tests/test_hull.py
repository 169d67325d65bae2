"""The convex hull: strictly convex, counter-clockwise on screen, holding
every pixel corner, each vertex a corner of a set pixel."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, points, random_array

import pelmap


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_hull_holds_every_corner(rng, w, h):
    for density in (0.0, 0.02, 0.5):
        a = random_array(rng, w, h, density)
        hull = points(mask_of(a).convex_hull())
        ys, xs = np.nonzero(a)
        if len(xs) == 0:
            assert hull == []
            continue
        corners = {(int(x) + dx, int(y) + dy) for x, y in zip(xs, ys) for dx in (0, 1)
                   for dy in (0, 1)}
        assert set(hull) <= corners
        assert hull[0] == min(hull, key=lambda p: (p[1], p[0]))
        n = len(hull)
        for i in range(n):
            o, p = hull[i], hull[(i + 1) % n]
            assert cross(o, p, hull[(i + 2) % n]) < 0  # strictly convex, CCW on screen
            assert all(cross(o, p, c) <= 0 for c in corners)


def test_one_pixel():
    m = pelmap.Mask(5, 5)
    m.setbit(2, 3)
    hull = m.convex_hull()
    assert hull.dtype == np.int32 and hull.shape == (4, 2)
    assert points(hull) == [(2, 3), (2, 4), (3, 4), (3, 3)]
