"""Mask.shapes_json and pelmap.shapes_json: the document read back equals
the mask's outline(), polygons() and convex_pieces(), each number the exact
value of its vertex in the frame's units written as the format says (a
Fraction rounded here), over widths that straddle the stripe boundaries."""

import json
from fractions import Fraction

import numpy as np
import pytest

import pelmap
from conftest import mask_of, random_array


def fixed(value):
    """A Fraction as the document writes it: an integer or at most 6
    decimals, half away from zero, trailing zeros dropped."""
    sign = "-" if value < 0 else ""
    micro = abs(value) * 1000000
    whole = int(micro)
    if micro - whole >= Fraction(1, 2):
        whole += 1
    if whole == 0:
        return "0"
    text = "%d.%06d" % divmod(whole, 1000000)
    return sign + text.rstrip("0").rstrip(".")


def numbers(points, dx, dy, unit):
    out = []
    for x, y in points:
        out += [fixed((Fraction(x) + dx) / unit),
                fixed((Fraction(y) + dy) / unit)]
    return out


PLACEMENTS = [
    # origin, pixels_per_unit, offset, frame growth
    ("top-left", 1, (0, 0), (0, 0)),
    ("centre", 1, (0, 0), (1, 0)),
    ("centre", 3, (2, 1), (3, 2)),
    ("top-left", 32, (5, 0), (0, 7)),
]


@pytest.mark.parametrize("w", [1, 31, 32, 33, 65])
@pytest.mark.parametrize("origin,unit,offset,grow", PLACEMENTS)
def test_document_matches_the_masks_shapes(rng, w, origin, unit, offset, grow):
    a = random_array(rng, w, 9)
    m = mask_of(a)
    fw, fh = offset[0] + w + grow[0], offset[1] + 9 + grow[1]
    size = (fw, fh) if grow != (0, 0) else (0, 0)
    text = m.shapes_json(name="f", epsilon=1.5, max_vertices=5, origin=origin,
                         pixels_per_unit=unit, offset=offset, frame_size=size)
    frame = json.loads(text, parse_float=str, parse_int=str)["frames"][0]
    assert frame["name"] == "f"
    assert (int(frame["width"]), int(frame["height"])) == (fw, fh)
    assert int(frame["pixels"]) == int(np.count_nonzero(a))
    ox, oy = (Fraction(fw, 2), Fraction(fh, 2)) if origin == "centre" else (0, 0)
    dx, dy = offset[0] - ox, offset[1] - oy
    for key, rings in (("outline", m.outline()), ("polygons", m.polygons(1.5))):
        got = frame[key]
        assert len(got) == len(rings), key
        for r, (hole, parent, points) in zip(got, rings):
            assert r["hole"] == hole and int(r["parent"]) == parent
            assert r["points"] == numbers(points, dx, dy, unit)
    pieces = m.convex_pieces(1.5, 5)
    assert [p["points"] for p in frame["pieces"]] == [numbers(p, dx, dy, unit) for p in pieces]


def test_the_module_function_reads_an_image(rng):
    alpha = random_array(rng, 40, 30)
    image = np.zeros((30, 40, 4), dtype=np.uint8)
    image[..., 3] = np.where(alpha, 200, 10)
    m = pelmap.Mask.from_array(image, 3, 127)
    assert pelmap.shapes_json(image, 3, 127, name="x", origin="centre") == \
        m.shapes_json(name="x", origin="centre")
    assert pelmap.shapes_json(image, channel=3, threshold=127, frame_only=True).startswith("{\"name\"")


@pytest.mark.parametrize("options", [
    {"origin": "middle"}, {"max_vertices": 2}, {"epsilon": -1.0}, {"epsilon": float("nan")},
    {"connectivity": 6}, {"pixels_per_unit": -1}, {"offset": (-1, 0)}, {"frame_size": (1, 1)},
])
def test_refused_options(options):
    with pytest.raises(ValueError):
        pelmap.Mask(4, 4).shapes_json(**options)
