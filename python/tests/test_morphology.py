"""Dilation and erosion against the shifted-array model."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, morphed, random_array

import pelmap


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_morphology_matches_model(rng, w, h):
    a = random_array(rng, w, h, 0.3)
    m = mask_of(a)
    for r in (0, 1, 2, 5, 33):
        for element in (pelmap.ELEMENT_SQUARE, pelmap.ELEMENT_DISC):
            disc = element == pelmap.ELEMENT_DISC
            assert np.array_equal(m.dilate(r, element).to_array(), morphed(a, r, disc, False))
            assert np.array_equal(m.erode(r, element).to_array(), morphed(a, r, disc, True))


def test_radius_edges_and_refusals():
    m = pelmap.Mask(50, 7)
    m.setbit(10, 3)
    assert m.dilate(2**80, pelmap.ELEMENT_DISC).count() == 350
    assert m.erode(2**80).count() == 0
    with pytest.raises(ValueError):
        m.dilate(-1)
    with pytest.raises(ValueError):
        m.erode(1, 2)
