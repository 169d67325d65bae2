"""Overlap queries and compositing against the NumPy model, at every offset
where two masks meet or just miss, for widths across the stripe boundaries."""

import itertools

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, both, drawn, mask_of, overlap_area, overlap_pos, random_array

import pelmap

# Pairs of sizes: every width against a few, so each straddle meets each.
PAIRS = [
    ((wa, ha), (wb, hb))
    for wa, wb in itertools.product(WIDTHS, [1, 32, 33, 65, 97])
    for ha, hb in [(5, 2), (1, 0), (2, 5)]
]


def offsets(a_shape, b_shape):
    (ah, aw), (bh, bw) = a_shape, b_shape
    return itertools.product(range(-bw - 1, aw + 2), range(-bh - 1, ah + 2))


@pytest.mark.parametrize("size_a,size_b", PAIRS, ids=lambda s: "%dx%d" % s)
def test_queries_at_every_offset(rng, size_a, size_b):
    # Sparse pixels, so the first-pixel order is put to the test.
    a = random_array(rng, *size_a, density=0.3)
    b = random_array(rng, *size_b, density=0.3)
    ma, mb = mask_of(a), mask_of(b)
    for xo, yo in offsets(a.shape, b.shape):
        area = overlap_area(a, b, xo, yo)
        assert ma.overlap_area(mb, xo, yo) == area, (xo, yo)
        assert ma.overlap(mb, xo, yo) == (area > 0), (xo, yo)
        assert ma.overlap_pos(mb, xo, yo) == overlap_pos(a, b, xo, yo), (xo, yo)


@pytest.mark.parametrize("size_a,size_b", PAIRS[::2], ids=lambda s: "%dx%d" % s)
def test_writes_at_every_offset(rng, size_a, size_b):
    a = random_array(rng, *size_a)
    b = random_array(rng, *size_b)
    ma, mb = mask_of(a), mask_of(b)
    for xo, yo in offsets(a.shape, b.shape):
        assert np.array_equal(ma.overlap_mask(mb, xo, yo).to_array(), both(a, b, xo, yo))
        d = ma.copy()
        d.draw(mb, xo, yo)
        assert np.array_equal(d.to_array(), drawn(a, b, xo, yo)), ("draw", xo, yo)
        assert d.check()
        e = ma.copy()
        e.erase(mb, xo, yo)
        assert np.array_equal(e.to_array(), drawn(a, b, xo, yo, False)), ("erase", xo, yo)


EXTREMES = [-(2**31), -(2**31) + 1, 2**31 - 1, 2**31, -(2**40), 2**40, 2**63 - 1, -(2**63)]


def test_offsets_beyond_the_int_range_miss(rng):
    a = pelmap.Mask(97, 5)
    a.fill()
    for xo, yo in itertools.product(EXTREMES + [0], EXTREMES + [0]):
        if xo == yo == 0:
            continue
        assert a.overlap_area(a, xo, yo) == 0
        assert not a.overlap(a, xo, yo)
        assert a.overlap_pos(a, xo, yo) is None
        assert a.overlap_mask(a, xo, yo).count() == 0
        c = a.copy()
        c.erase(a, xo, yo)
        assert c == a


def test_defaults_place_b_at_the_origin():
    a, b = pelmap.Mask(40, 3), pelmap.Mask(2, 2)
    a.setbit(1, 1)
    b.fill()
    assert a.overlap(b) and a.overlap_area(b) == 1 and a.overlap_pos(b) == (1, 1)
    a.draw(b)
    assert a.count() == 4
    a.erase(b)
    assert a.count() == 0


def test_a_mask_drawn_into_itself_reads_its_old_pixels():
    a = np.zeros((4, 70), dtype=bool)
    a[1, 30:36] = True
    m = pelmap.Mask.from_array(a)
    m.draw(m, 3, 1)
    assert np.array_equal(m.to_array(), drawn(a, a, 3, 1))
    m.erase(m, 0, 0)
    assert m.count() == 0


def test_overlap_area_beyond_the_int_range():
    # 2**31 pixels: the C count would not fit an int.
    m = pelmap.Mask(65536, 32768)
    m.fill()
    assert m.overlap_area(m, 0, 0) == 2**31
    assert m.overlap_area(m, 1, 0) == 2**31 - 32768
    del m


def test_large_queries_from_threads_at_once(rng):
    # Large enough that the GIL is let go while the words are walked.
    import threading

    a = random_array(rng, 700, 300)
    b = random_array(rng, 500, 200)
    ma, mb = pelmap.Mask.from_array(a), pelmap.Mask.from_array(b)
    want = {xo: (overlap_area(a, b, xo, 50), overlap_pos(a, b, xo, 50))
            for xo in range(-100, 400, 37)}
    got = {}

    def work(xo):
        got[xo] = (ma.overlap_area(mb, xo, 50), ma.overlap_pos(mb, xo, 50))

    threads = [threading.Thread(target=work, args=(xo,)) for xo in want]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want
