"""Components against the flood-fill model: statistics, labels, the
component at a pixel, the largest, removal of small ones; bad arguments."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, labeled, mask_of, random_array

import pelmap


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
@pytest.mark.parametrize("connectivity", [4, 8])
def test_components_match_model(rng, w, h, connectivity):
    for density in (0.0, 0.1, 0.5, 1.0):
        a = random_array(rng, w, h, density)
        m = mask_of(a)
        n, want = labeled(a, connectivity)
        got_n, got = m.label(connectivity)
        assert got_n == n and got.dtype == np.uint32 and np.array_equal(got, want)
        stats = m.components(connectivity)
        assert len(stats) == n
        for k, (count, x, y, cw, ch, cx, cy) in enumerate(stats, 1):
            ys, xs = np.nonzero(want == k)
            assert count == len(xs)
            assert (x, y, cw, ch) == (xs.min(), ys.min(), xs.ptp() + 1, ys.ptp() + 1)
            assert cx == int(xs.sum()) / count and cy == int(ys.sum()) / count
        if n:
            sizes = np.bincount(want.ravel())[1:]
            big = int(np.argmax(sizes)) + 1  # the first of equals
            assert np.array_equal(m.component_largest(connectivity).to_array(), want == big)
            y, x = np.argwhere(a)[0]
            assert np.array_equal(m.component_at(int(x), int(y), connectivity).to_array(),
                                  want == want[y, x])
            least = int(np.median(sizes)) + 1
            pruned = m.copy()
            assert pruned.components_remove_small(least, connectivity) == int((sizes < least).sum())
            keep = np.isin(want, np.nonzero(sizes >= least)[0] + 1)
            assert np.array_equal(pruned.to_array(), keep)
            old_name = m.copy()
            assert old_name.remove_small_components(least, connectivity) == int((sizes < least).sum())
            assert old_name == pruned


def test_outside_pixels_and_refusals():
    m = pelmap.Mask(40, 3)
    m.fill()
    for x, y in [(-1, 0), (40, 0), (0, 3), (2**70, -2**70)]:
        assert m.component_at(x, y).count() == 0
    for c in (0, 6, -8, 2**65):
        with pytest.raises(ValueError):
            m.components(c)
        with pytest.raises(ValueError):
            m.label(c)
        with pytest.raises(ValueError):
            m.component_largest(c)
        with pytest.raises(ValueError):
            m.components_remove_small(3, c)
    assert m.components_remove_small(2**80) == 1 and m.count() == 0
