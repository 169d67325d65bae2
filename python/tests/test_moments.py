"""Moments against exact Python-int sums."""

import math

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, random_array

import pelmap


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_moments_match_exact_sums(rng, w, h):
    for density in (0.0, 0.2, 1.0):
        a = random_array(rng, w, h, density)
        mo = mask_of(a).moments()
        ys, xs = np.nonzero(a)
        n = len(xs)
        if n == 0:
            assert mo is None
            continue
        xs, ys = [int(v) for v in xs], [int(v) for v in ys]
        sx, sy = sum(xs), sum(ys)
        sxx = sum(x * x for x in xs)
        syy = sum(y * y for y in ys)
        sxy = sum(x * y for x, y in zip(xs, ys))
        assert mo.count == n
        assert mo.cx == sx / n and mo.cy == sy / n
        assert mo.mu20 == (n * sxx - sx * sx) / n
        assert mo.mu02 == (n * syy - sy * sy) / n
        assert mo.mu11 == (n * sxy - sx * sy) / n
        assert -math.pi / 2 < mo.angle <= math.pi / 2
        assert 0 <= mo.eccentricity <= 1


def test_axis_of_a_falling_diagonal():
    m = pelmap.Mask(10, 10)
    for i in range(5):
        m.setbit(i, i)
    mo = m.moments()
    assert mo.angle == pytest.approx(math.pi / 4) and mo.eccentricity == pytest.approx(1)
