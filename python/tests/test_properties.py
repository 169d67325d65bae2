"""Property tests: random masks of any size, random placements (the int
range's ends and beyond included) and random arrays, against the NumPy
model.  The fixed tables cover every offset of small masks; these reach the
sizes and offsets between and beyond them."""

import numpy as np
import pytest
from conftest import both, drawn, overlap_area, overlap_pos

import pelmap

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.extra import numpy as hnp  # noqa: E402

SETTINGS = settings(max_examples=300, deadline=None)

masks = hnp.arrays(np.bool_, st.tuples(st.integers(0, 9), st.integers(1, 140)))
# Offsets near the masks, and now and then at or past the ends of the range.
offsets = st.one_of(
    st.integers(-150, 150),
    st.sampled_from([-(2**31), -(2**31) + 1, 2**31 - 1, 2**31, -(2**64), 2**64]),
)


@SETTINGS
@given(masks, masks, offsets, offsets)
def test_queries_and_writes(a, b, xo, yo):
    ma, mb = pelmap.Mask.from_array(a), pelmap.Mask.from_array(b)
    assert ma.overlap_area(mb, xo, yo) == overlap_area(a, b, xo, yo)
    assert ma.overlap(mb, xo, yo) == (overlap_area(a, b, xo, yo) > 0)
    assert ma.overlap_pos(mb, xo, yo) == overlap_pos(a, b, xo, yo)
    assert np.array_equal(ma.overlap_mask(mb, xo, yo).to_array(), both(a, b, xo, yo))
    d = ma.copy()
    d.draw(mb, xo, yo)
    assert np.array_equal(d.to_array(), drawn(a, b, xo, yo))
    d.erase(mb, xo, yo)
    assert np.array_equal(d.to_array(), drawn(drawn(a, b, xo, yo), b, xo, yo, False))


integer_dtypes = st.sampled_from(
    ["bool", "int8", "uint8", "<i2", ">i2", "<u4", ">u4", "<i8", ">u8"]).map(np.dtype)


@st.composite
def strided(draw):
    """An H x W x C array of any integer dtype, seen through a random
    stepping and reversal of its axes."""
    dtype = draw(integer_dtypes)
    shape = draw(st.tuples(st.integers(0, 6), st.integers(1, 70), st.integers(1, 4)))
    a = draw(hnp.arrays(dtype, shape))
    steps = draw(st.tuples(*[st.sampled_from([1, 2, -1, -2])] * 3))
    big = np.zeros(tuple(n * abs(s) for n, s in zip(shape, steps)), dtype=dtype)
    view = big[tuple(slice(None, None, s) for s in steps)]
    view[...] = a
    return view


@SETTINGS
@given(strided(), st.integers(-1, 3), st.one_of(st.none(), st.integers(-(2**65), 2**65)))
def test_arrays_of_any_layout(a, channel, threshold):
    c = channel % a.shape[2]
    plane = a[:, :, c]
    want = plane != 0 if threshold is None else plane.astype(object) > threshold
    m = pelmap.Mask.from_array(a, channel=c, threshold=threshold)
    assert np.array_equal(m.to_array(), np.asarray(want, dtype=bool))
    if threshold is None:
        assert np.array_equal(pelmap.Mask.from_array(plane).to_array(), plane != 0)


@SETTINGS
@given(masks)
def test_round_trips(a):
    import pickle

    m = pelmap.Mask.from_array(a)
    assert np.array_equal(m.to_array(), a)
    assert pelmap.Mask.read_pbm(m.to_pbm()) == m
    assert pickle.loads(pickle.dumps(m)) == m
    assert m.count() == np.count_nonzero(a)


@SETTINGS
@given(st.binary(max_size=64).map(lambda b: b"P4" + b) | st.binary(max_size=64).map(
    lambda b: b"P1" + b))
def test_any_bytes_read_as_an_image_or_refused(data):
    try:
        m = pelmap.Mask.read_pbm(data)
    except ValueError as e:
        assert str(e).startswith("Mask.read_pbm: ")
    else:
        assert m.check() and m.to_pbm() is not None
