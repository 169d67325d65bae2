"""Making masks, single pixels, whole-mask writes, copies, comparison, text
and pickling."""

import copy
import io
import pickle

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, random_array

import pelmap

SIZES = [(w, h) for w in WIDTHS for h in HEIGHTS]


@pytest.mark.parametrize("w,h", SIZES)
def test_a_new_mask_is_clear(w, h):
    m = pelmap.Mask(w, h)
    assert (m.width, m.height, m.shape) == (w, h, (h, w))
    assert m.count() == 0 and m.check()
    assert m.to_array().shape == (h, w) and not m.to_array().any()


@pytest.mark.parametrize(
    "w,h,reason",
    [
        (0, 1, r"Mask: invalid argument \(width 0, height 1\)"),
        (-5, 1, "invalid argument"),
        (-(2**80), 1, "width -1208925819614629174706176 is outside the int range"),
        (1, -1, r"invalid argument \(width 1, height -1\)"),
        (2**31, 1, "width 2147483648 is outside the int range"),
        (1, 2**31, "height 2147483648 is outside"),
        (2**80, 2**80, "width"),
    ],
)
def test_bad_sizes_say_why(w, h, reason):
    with pytest.raises(ValueError, match=reason):
        pelmap.Mask(w, h)


def test_sizes_must_be_integers():
    with pytest.raises(TypeError):
        pelmap.Mask(3.0, 2)
    assert pelmap.Mask(np.int64(3), True).shape == (1, 3)


def test_a_mask_too_large_to_allocate_is_a_memory_error():
    with pytest.raises(MemoryError, match="out of memory .width 2147483647, height 2147483647"):
        pelmap.Mask(2**31 - 1, 2**31 - 1)


@pytest.mark.parametrize("w", WIDTHS)
def test_pixels_at_the_edges(w):
    m = pelmap.Mask(w, 3)
    for x, y in {(0, 0), (w - 1, 0), (w - 1, 2), (w // 2, 1)}:
        assert not m.getbit(x, y)
        m.setbit(x, y)
        assert m.getbit(x, y) and m.count() == 1 and m.check()
        m.setbit(x, y, False)
        assert not m.getbit(x, y)
        m.setbit(x, y=y, value=1)
        m.clearbit(x, y)
        assert m.count() == 0


@pytest.mark.parametrize(
    "x,y", [(33, 0), (0, 3), (-1, 0), (0, -1), (2**31, 0), (2**80, 0), (0, -(2**80))]
)
@pytest.mark.parametrize("op", ["getbit", "setbit", "clearbit"])
def test_pixels_outside_are_index_errors(op, x, y):
    m = pelmap.Mask(33, 3)
    with pytest.raises(IndexError, match="outside the 33 x 3 mask"):
        getattr(m, op)(x, y)
    assert m.count() == 0


def test_pixel_arguments_are_checked():
    m = pelmap.Mask(4, 4)
    for call in [
        lambda: m.getbit(0),
        lambda: m.getbit(0, 0, 0),
        lambda: m.setbit(0, 0, True, 1),
        lambda: m.setbit(0, 0, x=1),
        lambda: m.clearbit(0, 0, z=1),
        lambda: pelmap.Mask.getbit(None, 0, 0),
    ]:
        with pytest.raises(TypeError):
            call()
    assert m.getbit(np.int32(0), np.uint8(0)) is False


@pytest.mark.parametrize("w,h", SIZES)
def test_whole_mask_writes_keep_the_tail_clear(rng, w, h):
    a = random_array(rng, w, h)
    m = mask_of(a)
    m.invert()
    assert np.array_equal(m.to_array(), ~a) and m.check()
    assert m.count() == w * h - np.count_nonzero(a)
    m.fill()
    assert m.count() == w * h and m.check() and m.to_array().all()
    m.clear()
    assert m.count() == 0


def test_copies_are_independent_and_equal(rng):
    m = mask_of(random_array(rng, 65, 4))
    for c in [m.copy(), copy.copy(m), copy.deepcopy(m)]:
        assert c == m and c is not m
        c.invert()
        assert c != m


def test_equality():
    a, b = pelmap.Mask(33, 2), pelmap.Mask(33, 2)
    assert a == b and not (a != b)
    b.setbit(32, 1)
    assert a != b and not (a == b)
    # The same pixels (none) on another size are another mask.
    assert pelmap.Mask(33, 2) != pelmap.Mask(34, 2)
    assert pelmap.Mask(1, 0) != pelmap.Mask(2, 0)
    assert a != "a mask" and not (a == None)  # noqa: E711
    with pytest.raises(TypeError):
        hash(a)


@pytest.mark.parametrize("w,h", [(1, 0), (31, 1), (97, 5), (64, 3)])
def test_pickling_round_trips(rng, w, h):
    m = mask_of(random_array(rng, w, h))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(m, protocol)) == m


@pytest.mark.parametrize(
    "size,words,reason",
    [
        ((3, 1), b"\x00\x00\x00", "has 4 bytes of words, not 3"),
        ((3, 1), b"\x08\x00\x00\x00", "pixels set beyond its width"),
        ((33, 1), b"\xff\xff\xff\xff\x02\x00\x00\x00", "pixels set beyond its width"),
        ((1, 0), b"\x00", "has 0 bytes of words, not 1"),
    ],
)
def test_bad_pickled_words_are_refused(size, words, reason):
    make, args, _ = pelmap.Mask(*size).__reduce__()
    m = make(*args)
    state = m.__reduce__()[1][3]
    with pytest.raises(ValueError, match=reason):
        m.__setstate__(words)
    assert m.count() == 0 and m.check()
    m.__setstate__(state)
    assert m == pelmap.Mask(*size)


def test_text():
    m = pelmap.Mask(3, 2)
    m.setbit(0, 0)
    m.setbit(2, 1)
    assert str(m) == "O  |\n  O|\n"
    out = io.StringIO()
    m.print(file=out)
    assert out.getvalue() == str(m)
    assert repr(m) == "<pelmap.Mask 3 x 2, 2 pixels set>"


def test_module_facts():
    assert pelmap.STRIPE_BITS == 32
    assert pelmap.implementation() in {"avx512", "avx2", "popcnt", "neon", "portable"}
    assert pelmap.__version__.count(".") == 2  # test_api compares it with pelmap.h


def test_a_mask_never_initialised_is_refused_not_followed():
    m = pelmap.Mask(3, 3)
    bare = pelmap.Mask.__new__(pelmap.Mask)
    for call in [
        bare.count,
        bare.to_array,
        bare.copy,
        lambda: bare.width,
        lambda: repr(bare),
        lambda: bare.getbit(0, 0),
        lambda: bare.overlap_area(m),
        lambda: m.overlap_area(bare),
        lambda: m.draw(bare, 1, 1),
        lambda: bare.overlap_mask(m),
        lambda: pickle.dumps(bare),
        lambda: bare.__setstate__(b""),
    ]:
        with pytest.raises(TypeError, match="never initialised"):
            call()


def test_calling_init_again_leaves_the_mask_whole():
    m = pelmap.Mask(3, 3)
    m.fill()
    try:
        m.__init__(100, 100)
    except TypeError:
        pass
    assert m.check() and m.count() == m.width * m.height
