"""Scaling and flipping against the NumPy model."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, random_array, scaled

import pelmap


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_flips(rng, w, h):
    a = random_array(rng, w, h)
    m = mask_of(a)
    assert np.array_equal(m.flip().to_array(), a[:, ::-1])
    assert np.array_equal(m.flip(True, False).to_array(), a[:, ::-1])
    assert np.array_equal(m.flip(False, True).to_array(), a[::-1, :])
    assert np.array_equal(m.flip(horizontal=True, vertical=True).to_array(), a[::-1, ::-1])
    assert m.flip(False, False) == m
    assert all(f.check() for f in (m.flip(), m.flip(True, True)))


@pytest.mark.parametrize("w,h", [(1, 1), (33, 2), (65, 5), (97, 3)])
@pytest.mark.parametrize("nw,nh", [(1, 1), (31, 1), (32, 7), (33, 4), (130, 9), (64, 2)])
def test_scales(rng, w, h, nw, nh):
    a = random_array(rng, w, h)
    s = mask_of(a).scale(nw, nh)
    assert (s.width, s.height) == (nw, nh) and s.check()
    assert np.array_equal(s.to_array(), scaled(a, nw, nh))


@pytest.mark.parametrize(
    "w,h,reason",
    [(0, 1, "at least 1 x 1, not 0 x 1"), (1, 0, "not 1 x 0"), (-1, 5, "not -1 x 5"),
     (2**31, 1, "width 2147483648 is outside the int range"), (1, 2**80, "height .* is outside")],
)
def test_bad_scales_say_why(w, h, reason):
    with pytest.raises(ValueError, match=reason):
        pelmap.Mask(3, 3).scale(w, h)


def test_scaling_a_mask_of_height_0_keeps_it_clear():
    assert pelmap.Mask(5, 0).scale(4, 4) == pelmap.Mask(4, 4)
