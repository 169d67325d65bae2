"""The named results of pelmap's methods: tuples whose fields carry the
names of the C library's structs, so that `hit.step` and `hit[1]` are the
same value and a result unpacks as the tuple it is."""

import typing

if typing.TYPE_CHECKING:  # NumPy is needed only where arrays come in or out
    import numpy as np
    import numpy.typing as npt

__all__ = ["Component", "Contact", "Hit", "Moments", "Moved", "Rect", "Ring", "Translation"]


class Hit(typing.NamedTuple):
    """Where a cast first overlaps: Mask.cast and World.cast alike.  body is
    the body hit (0 from Mask.cast), step the k of the first overlapping
    point p_k, (x, y) that point; has_free tells whether a point came before
    it (False at step 0), (free_x, free_y) being that point when it did."""

    body: int
    step: int
    x: int
    y: int
    has_free: bool
    free_x: int
    free_y: int


class Contact(typing.NamedTuple):
    """Where two masks touch: count pixels set in both, their centroid
    (x, y), and the unit normal (nx, ny) along which b should move to
    leave ((0.0, 0.0) when no direction can be told)."""

    count: int  # type: ignore[assignment]  # the C field, over tuple.count
    x: float
    y: float
    nx: float
    ny: float


class Component(typing.NamedTuple):
    """A connected component: its pixel count, bounding rectangle (x, y, w,
    h) and centroid (cx, cy)."""

    count: int  # type: ignore[assignment]  # the C field, over tuple.count
    x: int
    y: int
    w: int
    h: int
    cx: float
    cy: float


class Moments(typing.NamedTuple):
    """Moments of the set pixels: their count, centroid (cx, cy), second
    central moments (mu20, mu02, mu11), the long axis' angle in radians in
    (-pi/2, pi/2] (positive towards +y, clockwise on screen) and the
    eccentricity in [0, 1]."""

    count: int  # type: ignore[assignment]  # the C field, over tuple.count
    cx: float
    cy: float
    mu20: float
    mu02: float
    mu11: float
    angle: float
    eccentricity: float


class Rect(typing.NamedTuple):
    """A rectangle of pixels: its top left pixel (x, y), width w and height h."""

    x: int
    y: int
    w: int
    h: int


class Moved(typing.NamedTuple):
    """Where Mask.move left b, (x, y), and the TOUCH_ bits of the sides it met."""

    x: int
    y: int
    sides: int


class Translation(typing.NamedTuple):
    """A move (dx, dy) of b."""

    dx: int
    dy: int


class Ring(typing.NamedTuple):
    """A ring of an outline or polygon set: hole tells an inner ring from an
    outer one, parent is the index of the ring it lies in (-1 for an outer
    ring in no hole), vertices an (n, 2) int32 array of (x, y) pixel corners."""

    hole: bool
    parent: int
    vertices: "npt.NDArray[np.int32]"
