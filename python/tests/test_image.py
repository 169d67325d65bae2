"""NumPy arrays and image bytes in and out: every integer and bool dtype,
any strides, channels and thresholds, read in place."""

import pickle
import sys

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, random_array

import pelmap

DTYPES = [np.bool_, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64,
          np.uint64]


def values(rng, shape, dtype):
    """Values of dtype, a third of them zero, with the extremes among them."""
    info = np.iinfo(dtype) if dtype is not np.bool_ else None
    if info is None:
        return rng.random(shape) < 0.5
    v = rng.integers(info.min, info.max, size=shape, dtype=dtype, endpoint=True)
    v[rng.random(shape) < 0.33] = 0
    v.flat[:: 7] = info.max
    v.flat[3 :: 11] = info.min
    return v


def layouts(a):
    """The same values through other strides; each a view, no copy."""
    yield "c", a
    yield "transposed", np.ascontiguousarray(a.T).T
    yield "reversed", a[::-1, ::-1].copy()[::-1, ::-1]
    wide = np.zeros((a.shape[0] * 2, a.shape[1] * 3), dtype=a.dtype)
    wide[::2, ::3] = a
    yield "stepped", wide[::2, ::3]
    yield "byteswapped", a.astype(a.dtype.newbyteorder())


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("w,h", [(1, 1), (31, 2), (33, 3), (65, 1), (97, 4), (40, 0)])
def test_non_zero_pixels_are_set(rng, dtype, w, h):
    a = values(rng, (h, w), dtype)
    for name, view in layouts(a):
        m = pelmap.Mask.from_array(view)
        assert (m.width, m.height) == (w, h), name
        assert np.array_equal(m.to_array(), a != 0), name


@pytest.mark.parametrize("dtype", DTYPES)
def test_channel_and_threshold(rng, dtype):
    a = values(rng, (5, 70, 4), dtype)
    info = np.iinfo(dtype) if dtype is not np.bool_ else None
    thresholds = [0, 1, -1, 2**64, -(2**63) - 1, 2**63 - 1, -(2**63)]
    if info is not None:
        thresholds += [int(info.max), int(info.min), int(info.max) - 1, int(info.min) + 1]
        thresholds += [int(v) for v in a.flat[:5]]
    for t in thresholds:
        for c in [0, 3, -1]:
            want = a[:, :, c].astype(object) > t
            for name, view in [("c", a), ("reversed", a[::-1, ::-1][::-1, ::-1]),
                               ("byteswapped", a.astype(a.dtype.newbyteorder()))]:
                m = pelmap.Mask.from_array(view, channel=c, threshold=t)
                assert np.array_equal(m.to_array(), want.astype(bool)), (name, t, c)
    # No threshold: non-zero.
    assert np.array_equal(pelmap.Mask.from_array(a, channel=2).to_array(), a[:, :, 2] != 0)


def test_a_two_dimensional_threshold(rng):
    a = rng.integers(-5, 5, size=(4, 33), dtype=np.int16)
    assert np.array_equal(pelmap.Mask.from_array(a, threshold=2).to_array(), a > 2)
    assert np.array_equal(pelmap.Mask.from_array(a, threshold=-3).to_array(), a > -3)


def test_an_rgba_sprite():
    rgba = np.zeros((3, 4, 4), dtype=np.uint8)
    rgba[..., 3] = [[0, 255, 128, 127], [255, 0, 0, 0], [1, 2, 200, 255]]
    m = pelmap.Mask.from_array(rgba, channel=3, threshold=127)
    assert np.array_equal(m.to_array(), rgba[..., 3] > 127)


def test_broadcast_views_and_lists():
    row = np.array([0, 1, 0, 1, 1], dtype=np.uint8)
    m = pelmap.Mask.from_array(np.broadcast_to(row, (6, 5)))  # a row stride of 0
    assert np.array_equal(m.to_array(), np.broadcast_to(row != 0, (6, 5)))
    m = pelmap.Mask.from_array(np.broadcast_to(np.uint16(3), (2, 40)))
    assert m.count() == 80
    assert pelmap.Mask.from_array([[0, 1], [True, False]]).to_array().tolist() == [
        [False, True], [True, False]]


def bool_layouts(b):
    """Views of the bool array b, each read element by element or byte by byte."""
    yield "c", b
    yield "columns reversed", b[:, ::-1]
    yield "rows reversed", b[::-1]
    yield "fortran", np.asfortranarray(b)
    wide = np.zeros((b.shape[0], b.shape[1] * 3), dtype=np.uint8).view(bool)
    wide[:, ::3] = b.view(np.uint8)  # the bytes kept as they are
    yield "stepped", wide[:, ::3]
    yield "broadcast", np.broadcast_to(b[:1], b.shape)
    rgba = np.zeros(b.shape + (4,), dtype=np.uint8).view(bool)
    rgba[..., 3] = b.view(np.uint8)
    yield "channel", rgba, 3


@pytest.mark.parametrize("w", [1, 3, 31, 33, 65])
def test_bool_bytes_other_than_0_and_1_are_true(rng, w):
    # A 0/255 alpha viewed as bool, as NumPy reads it: any non-zero byte is
    # True, and True is 1 against a threshold.
    alpha = rng.choice(np.array([0, 1, 2, 127, 128, 254, 255], np.uint8), size=(3, w))
    b = alpha.view(bool)
    for name, view, *channel in bool_layouts(b):
        c = channel[0] if channel else None
        values = view[..., c] if channel else view
        for t in [None, -(2**70), -1, 0, 1, 2, 255, 2**70]:
            m = pelmap.Mask.from_array(view, channel=c, threshold=t)
            want = values != 0 if t is None else values > t
            assert m.check(), (name, t)
            assert m.count() == np.count_nonzero(want), (name, t)
            assert np.array_equal(m.to_array(), want), (name, t)
            assert pickle.loads(pickle.dumps(m)) == m, (name, t)


@pytest.mark.parametrize(
    "array,kwargs,error,reason",
    [
        (np.zeros(5, np.uint8), {}, ValueError, "H x W or H x W x C array, not 1-dimensional"),
        (np.zeros((2, 2, 2, 2), np.uint8), {"channel": 0}, ValueError, "not 4-dimensional"),
        (np.zeros((3, 0), np.uint8), {}, ValueError, "Mask.from_array: invalid argument"),
        (np.zeros((3, 0), np.int32), {}, ValueError, "Mask.from_array: invalid argument"),
        (np.zeros((3, 0, 4), np.uint8), {"channel": 0}, ValueError, "invalid argument"),
        (np.zeros((2, 2), np.uint8), {"channel": 0}, ValueError, "only for an H x W x C"),
        (np.zeros((2, 2, 3), np.uint8), {}, ValueError, "needs a channel"),
        (np.zeros((2, 2, 3), np.uint8), {"channel": 3}, ValueError, "channel 3 is outside"),
        (np.zeros((2, 2, 3), np.uint8), {"channel": -4}, ValueError, "channel -4 is outside"),
        (np.zeros((2, 2, 3), np.uint8), {"channel": 2**70}, ValueError, "outside"),
        (np.zeros((2, 2), np.float32), {}, TypeError, "integers or booleans, not float32"),
        (np.zeros((2, 2), object), {}, TypeError, "not object"),
        (np.zeros((2, 2), np.complex64), {}, TypeError, "not complex64"),
        (np.zeros((2, 2), np.uint8), {"threshold": 0.5}, TypeError, "integer"),
        (np.zeros((2, 2, 2), np.uint8), {"channel": 1.0}, TypeError, "integer"),
    ],
)
def test_bad_arrays_say_why(array, kwargs, error, reason):
    with pytest.raises(error, match=reason):
        pelmap.Mask.from_array(array, **kwargs)


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_to_array_round_trips(rng, w, h):
    a = random_array(rng, w, h)
    out = pelmap.Mask.from_array(a).to_array()
    assert out.dtype == np.bool_ and out.shape == (h, w) and out.flags.c_contiguous
    assert np.array_equal(out, a)


def test_from_pixels_reads_raw_bytes(rng):
    w, h, bpp, pitch = 37, 5, 4, 37 * 4 + 6
    data = rng.integers(0, 256, size=pitch * h, dtype=np.uint8)
    want = data.reshape(h, pitch)[:, : w * bpp].reshape(h, w, bpp)[:, :, 3] > 100
    for buf in [data.tobytes(), bytearray(data.tobytes()), memoryview(data), data]:
        m = pelmap.Mask.from_pixels(buf, w, h, pitch, bpp, 3, 100)
        assert np.array_equal(m.to_array(), want)
    # The last row needs only its own pixels, not a whole pitch.
    short = data.tobytes()[: (h - 1) * pitch + w * bpp]
    assert pelmap.Mask.from_pixels(short, w, h, pitch, bpp, 3, 100).count() == want.sum()
    assert pelmap.Mask.from_pixels(b"", 5, 0, 5, 1, 0, 0).shape == (0, 5)
    assert pelmap.Mask.from_pixels(b"\x00\xff", 2, 1, 2, 1, 0, -(2**70)).count() == 2
    assert pelmap.Mask.from_pixels(b"\x00\xff", 2, 1, 2, 1, 0, 2**70).count() == 0


def test_from_pixels_reads_a_bottom_up_image_with_a_negative_pitch(rng):
    w, h, bpp, pitch = 37, 5, 4, 37 * 4 + 6
    data = rng.integers(0, 256, size=pitch * h, dtype=np.uint8)
    # The buffer's last row is the image's row 0.
    want = (data.reshape(h, pitch)[::-1, : w * bpp].reshape(h, w, bpp)[:, :, 3] > 100)
    m = pelmap.Mask.from_pixels(data.tobytes(), w, h, -pitch, bpp, 3, 100)
    assert np.array_equal(m.to_array(), want)
    # The first row in the buffer needs only its own pixels.
    short = data.tobytes()[: (h - 1) * pitch + w * bpp]
    assert pelmap.Mask.from_pixels(short, w, h, -pitch, bpp, 3, 100).count() == want.sum()
    with pytest.raises(ValueError, match="need"):
        pelmap.Mask.from_pixels(short[:-1], w, h, -pitch, bpp, 3, 100)
    with pytest.raises(ValueError, match="pitch shorter than a row"):
        pelmap.Mask.from_pixels(data.tobytes(), w, h, -(w * bpp - 1), bpp, 3, 100)


@pytest.mark.parametrize(
    "args,error,reason",
    [
        ((b"\x00" * 16, 0, 1, 4, 1, 0, 0), ValueError, "Mask.from_pixels: invalid argument"),
        ((b"\x00" * 16, 4, -1, 4, 1, 0, 0), ValueError, "invalid argument"),
        ((b"\x00" * 16, 4, 1, 4, 0, 0, 0), ValueError, "bytes per pixel below 1"),
        ((b"\x00" * 16, 2, 1, 8, 4, 4, 0), ValueError, "channel outside the pixel"),
        ((b"\x00" * 16, 2, 1, 8, 4, -1, 0), ValueError, "channel outside the pixel"),
        ((b"\x00" * 16, 4, 1, 3, 1, 0, 0), ValueError, "pitch shorter than a row"),
        ((b"\x00" * 16, 4, 1, 2**40, 1, 0, 0), ValueError, "pitch 1099511627776 is outside the int range"),
        ((b"\x00" * 15, 4, 4, 4, 1, 0, 0), ValueError, "holds 15 bytes; 4 x 4 pixels need 16"),
        ((b"\x00" * 16, 2**31 - 1, 2**31 - 1, 2**31 - 1, 1, 0, 0), ValueError, "need"),
        ((memoryview(b"\x00" * 16)[::2], 2, 1, 2, 1, 0, 0), BufferError, ""),
        (("text", 1, 1, 1, 1, 0, 0), TypeError, ""),
    ],
)
def test_bad_pixel_arguments_say_why(args, error, reason):
    with pytest.raises(error, match=reason):
        pelmap.Mask.from_pixels(*args)


def test_reading_a_large_array_does_not_copy_it():
    a = np.zeros((2000, 3000), dtype=np.int32)
    a[1999, 2999] = 1
    before = sys.getrefcount(a)
    m = pelmap.Mask.from_array(a[::-1, ::-1])
    assert m.getbit(0, 0) and m.count() == 1
    assert sys.getrefcount(a) == before
