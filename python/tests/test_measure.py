"""Count and bounding rectangle against the NumPy model."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, bounding_rect, mask_of, random_array

import pelmap


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_measures(rng, w, h):
    for density in (0.0, 0.02, 0.5, 1.0):
        a = random_array(rng, w, h, density)
        m = mask_of(a)
        assert m.count() == np.count_nonzero(a)
        assert m.bounding_rect() == bounding_rect(a)


@pytest.mark.parametrize("x,y", [(0, 0), (31, 2), (32, 0), (96, 4), (64, 3)])
def test_bounding_rect_of_one_pixel(x, y):
    m = pelmap.Mask(97, 5)
    m.setbit(x, y)
    assert m.bounding_rect() == (x, y, 1, 1)
    assert pelmap.Mask(97, 5).bounding_rect() is None
