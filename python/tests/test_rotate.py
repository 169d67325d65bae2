"""Turns, rotations and affine maps against a model of the documented
integer formulas, in Python's exact ints."""

import numpy as np
import pytest
from conftest import HEIGHTS, WIDTHS, mask_of, random_array

import pelmap

# cos and sin, multiples of 2^-28, of a few angles in millidegrees (the
# nearest to the true values; the other quadrants follow by symmetry).
TRIG = {0: (268435456, 0), 1000: (268394572, 4684845), 12345: (262228680, 57390880),
        30000: (232471924, 134217728), 45000: (189812531, 189812531),
        60000: (134217728, 232471924), 89999: (4685, 268435456)}


def sin_cos(a):
    a %= 360000
    q, r = divmod(a, 90000)
    if r in TRIG:
        c, s = TRIG[r]
    else:  # cos(90 - r) = sin(r) and the other way round
        s, c = TRIG[90000 - r]
    for _ in range(q):  # a quarter turn more: (c, s) -> (-s, c)
        c, s = -s, c
    return c, s


def span(lo, hi, frac, least):
    first = lo >> frac
    size = max(-((-hi) >> frac) - first, least)
    return first, size


def sampled(a, w, h, shift, u0, ux, uy, v0, vx, vy):
    out = np.zeros((h, w), dtype=bool)
    ah, aw = a.shape
    for j in range(h):
        for i in range(w):
            u = (u0 + ux * i + uy * j) >> shift
            v = (v0 + vx * i + vy * j) >> shift
            if 0 <= u < aw and 0 <= v < ah:
                out[j, i] = a[v, u]
    return out


def rotated(a, c, s, px2, py2):
    """(array, (x, y)) of a turned about (px2 / 2, py2 / 2)."""
    ah, aw = a.shape
    xs = [(px2 << 28) + c * (2 * x - px2) - s * (2 * y - py2) for x in (0, aw) for y in (0, ah)]
    ys = [(py2 << 28) + s * (2 * x - px2) + c * (2 * y - py2) for x in (0, aw) for y in (0, ah)]
    x0, w = span(min(xs), max(xs), 29, 1)
    y0, h = span(min(ys), max(ys), 29, 0)
    ax, ay = 2 * x0 + 1 - px2, 2 * y0 + 1 - py2
    return sampled(a, w, h, 29, (px2 << 28) + c * ax + s * ay, 2 * c, 2 * s,
                   (py2 << 28) - s * ax + c * ay, -2 * s, 2 * c), (x0, y0)


def round_div(n, d):
    q, r = divmod(abs(n), abs(d))
    if 2 * r >= abs(d):
        q += 1
    return q if (n < 0) == (d < 0) else -q


def transformed(a, f):
    ah, aw = a.shape
    m0, m1, m2, m3, m4, m5 = f
    xs = [m0 * x + m1 * y + m2 for x in (0, aw) for y in (0, ah)]
    ys = [m3 * x + m4 * y + m5 for x in (0, aw) for y in (0, ah)]
    x0, w = span(min(xs), max(xs), 16, 1)
    y0, h = span(min(ys), max(ys), 16, 0)
    det = m0 * m4 - m1 * m3
    j11, j12 = round_div(m4 << 32, det), -round_div(m1 << 32, det)
    j21, j22 = -round_div(m3 << 32, det), round_div(m0 << 32, det)
    t1 = -(j11 * m2 + j12 * m5) >> 15
    t2 = -(j21 * m2 + j22 * m5) >> 15
    ax, ay = 2 * x0 + 1, 2 * y0 + 1
    return sampled(a, w, h, 17, j11 * ax + j12 * ay + t1, 2 * j11, 2 * j12,
                   j21 * ax + j22 * ay + t2, 2 * j21, 2 * j22), (x0, y0)


@pytest.mark.parametrize("w", WIDTHS)
@pytest.mark.parametrize("h", HEIGHTS)
def test_quarter_turns_and_transposition(rng, w, h):
    a = random_array(rng, w, h)
    m = mask_of(a)
    once = a[::-1, :].T  # (X, Y) = (Y, h - 1 - X)
    if h > 0:
        assert np.array_equal(m.rotate_quarter().to_array(), once)
        assert np.array_equal(m.rotate_quarter(3).to_array(), a[:, ::-1].T)
        assert np.array_equal(m.rotate_quarter(-1).to_array(), a[:, ::-1].T)
        assert np.array_equal(m.transpose().to_array(), a.T)
    assert np.array_equal(m.rotate_quarter(2).to_array(), a[::-1, ::-1])
    assert m.rotate_quarter(4) == m and m.rotate_quarter(10**30) == m.rotate_quarter(0)
    assert all(t.check() for t in (m.rotate_quarter(), m.transpose()))


def test_a_mask_of_height_0_turns_into_one_column():
    assert pelmap.Mask(5, 0).rotate_quarter().shape == (5, 1)
    assert pelmap.Mask(5, 0).transpose().shape == (5, 1)


@pytest.mark.parametrize("w,h", [(1, 1), (31, 2), (33, 17), (64, 5), (97, 40)])
@pytest.mark.parametrize("angle", [0, 1000, -12345, 30000, 45000, 90000, 150000, 269999])
def test_rotation_about_the_centre(rng, w, h, angle):
    a = random_array(rng, w, h)
    got, offset = mask_of(a).rotate(angle)
    want, where = rotated(a, *sin_cos(angle), w, h)
    assert offset == where
    assert np.array_equal(got.to_array(), want) and got.check()
    # Angles of any size are taken modulo a turn.
    assert mask_of(a).rotate(angle + 360000 * 10**20) == (got, offset)


@pytest.mark.parametrize("pivot", [(0, 0), (7, -3), (-201, 66), (2**31 - 1, -2**31)])
def test_rotation_about_a_pivot(rng, pivot):
    a = random_array(rng, 33, 9)
    for angle in (30000, 90000, -60000):
        got, offset = mask_of(a).rotate_about(angle, *pivot)
        want, where = rotated(a, *sin_cos(angle), *pivot)
        assert offset == where
        assert np.array_equal(got.to_array(), want)


MATRICES = [
    (65536, 0, 0, 0, 65536, 0),
    (-65536, 0, 0, 0, 65536, 0),
    (2 * 65536, 0, 0, 0, 3 * 65536, 0),
    (65536 // 3, 0, 0, 0, 65536 // 2, 0),
    (65536, 32768, 0, 0, 65536, 0),
    (56756, -32768, 12345, 32768, 56756, -99999),
]


@pytest.mark.parametrize("f", MATRICES)
@pytest.mark.parametrize("w,h", [(1, 1), (33, 7), (65, 20)])
def test_affine_maps(rng, f, w, h):
    a = random_array(rng, w, h)
    want, where = transformed(a, f)
    got, offset = mask_of(a).affine_fixed(f)
    assert offset == where and np.array_equal(got.to_array(), want)
    same, offset2 = mask_of(a).affine([v / 65536 for v in f])
    assert same == got and offset2 == offset


@pytest.mark.parametrize(
    "call,error,reason",
    [
        # singular
        (lambda m: m.affine((1, 2, 0, 2, 4, 0)), ValueError, "Mask.affine: invalid argument"),
        (lambda m: m.affine_fixed((0,) * 6), ValueError, "Mask.affine_fixed: invalid argument"),
        # not finite, or past the 16.16 range
        (lambda m: m.affine((float("nan"), 0, 0, 0, 1, 0)), ValueError, "invalid argument"),
        (lambda m: m.affine((1, 0, float("inf"), 0, 1, 0)), ValueError, "invalid argument"),
        (lambda m: m.affine((1, 0, 0, 0, 40000, 0)), ValueError, "invalid argument"),
        (lambda m: m.affine((1, 0, 0, 0, 1)), ValueError, "6 entries"),
        (lambda m: m.affine_fixed((2**31, 0, 0, 0, 1, 0)), ValueError,
         "matrix entry 2147483648 is outside the int range"),
        (lambda m: m.rotate_about(0, 2**31, 0), ValueError, "pivot_x2 2147483648 is outside"),
        # the offset past the int range
        (lambda m: m.rotate_about(180000, -2**31, 0), OverflowError, "Mask.rotate_about: "),
        (lambda m: m.affine((32767, 0, 0, 0, 32767, 0)), MemoryError, "Mask.affine: out of memory"),
    ],
)
def test_refusals_say_why(call, error, reason):
    m = pelmap.Mask(300, 300)
    with pytest.raises(error, match=reason):
        call(m)
