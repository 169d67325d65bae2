"""Outlines, polygons and convex pieces: areas match the pixels, pieces are
convex, counter-clockwise in the y-up sense and tile the polygons."""

import numpy as np
import pytest
from conftest import ring_tuples

import pelmap


def area2(v):
    return sum(v[i][0] * v[(i + 1) % len(v)][1] - v[(i + 1) % len(v)][0] * v[i][1]
               for i in range(len(v)))


def square_with_hole():
    m = pelmap.Mask(6, 6)
    for y in range(1, 5):
        for x in range(1, 5):
            if not (x in (2, 3) and y in (2, 3)):
                m.setbit(x, y)
    m.setbit(5, 5)
    return m


def test_outline_rings_areas_and_parents():
    m = square_with_hole()
    # The pixel at (5, 5) meets the square only at a corner.
    rings = m.outline(4)
    assert [(hole, parent) for hole, parent, _ in rings] == [(False, -1), (True, 0), (False, -1)]
    assert rings[0].vertices.dtype == np.int32 and rings[0].vertices.shape == (4, 2)
    assert ring_tuples(rings)[0][2] == [(1, 1), (5, 1), (5, 5), (1, 5)]
    assert sum(area2(v) for _, _, v in rings) == 2 * m.count()
    assert [(hole, parent) for hole, parent, _ in m.outline(8)] == [(False, -1), (True, 0)]


def test_polygons_and_pieces_cover_the_pixels():
    m = square_with_hole()
    polygons = m.polygons(1.5)
    pieces = m.convex_pieces(1.5, 8)
    assert pieces is not None
    assert sum(area2(v) for v in pieces) == sum(area2(v) for _, _, v in polygons)
    for v in pieces:
        assert 3 <= len(v) <= 8 and area2(v) > 0
        for i in range(len(v)):
            a, b, c = v[i], v[(i + 1) % len(v)], v[(i + 2) % len(v)]
            assert (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0


def test_pieces_of_rings_touching_at_corners():
    # Holes touching each other and the outer ring at corners, rings passing
    # corners twice: always cut, exactly.
    rows = ["#.####", ".#..##", "#.#.#.", "###.##", "####.#", ".#..#.", "#..#..",
            "##..##", "#.##.#", "##.###", "##.###", "#.#.#.", ".#...."]
    m = pelmap.Mask(len(rows[0]), len(rows))
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            if c == "#":
                m.setbit(x, y)
    for connectivity in (4, 8):
        for epsilon in (0.0, 1.0, 2.0):
            polygons = m.polygons(epsilon, 0, connectivity)
            pieces = m.convex_pieces(epsilon, 8, 0, connectivity)
            assert sum(area2(v) for v in pieces) == sum(area2(v) for _, _, v in polygons)
            assert all(3 <= len(v) <= 8 and area2(v) > 0 for v in pieces)


def test_bad_arguments():
    m = square_with_hole()
    with pytest.raises(ValueError):
        m.outline(6)
    with pytest.raises(ValueError):
        m.polygons(-1.0)
    with pytest.raises(ValueError):
        m.convex_pieces(1.5, 2)
    assert pelmap.Mask(3, 0).outline() == []
