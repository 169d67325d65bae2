"""The NumPy model of every operation, the masks the tests compare on, and
where Python reaches each function of the C API.

A mask's model is a 2-D bool array indexed [y, x].  Each function answers
what the library should, computed with slices, np.logical_and and
np.count_nonzero, nothing shared with the library.
"""

import numpy as np
import pytest

import pelmap

# ---- where Python reaches the C API ----------------------------------------------

# pelmap_X is Mask.X and pelmap_world_X is World.X, except for these (the
# C name without its pelmap_ prefix; None where no name of its own reaches
# it).
C_TO_PYTHON = {
    "create": "Mask.__init__",
    "free": None,  # a Mask releases its pixels when it is collected
    "overlap_area64": "Mask.overlap_area",  # the one count, exact for any size
    "from_pixels_error": "Mask.from_pixels",  # its reasons are in from_pixels' ValueErrors
    "write_pbm_memory": "Mask.to_pbm",  # write_pbm writes these bytes to any file
    "read_pbm_memory": "Mask.read_pbm",
    "implementation": "implementation",
    "world_create": "World",
    "world_free": None,  # a World releases its bodies when it is collected
    "world_get": "World.position",
    "world_count": "World.__len__",
    "components": "Mask.label",
    "components_alloc": "Mask.components",
    "array_free": None,  # the arrays become Python lists and NumPy arrays
    "convex_hull_alloc": "Mask.convex_hull",
    "simplify": "Mask.polygons",
    "polygons_free": None,  # the lists are Python's own
    "version": "__version__",
    "last_error": None,  # every failure is raised as the exception for its code
    "error_text": None,  # and its text is the exception's message
}


def python_name(c_name):
    """Where Python reaches the C function c_name ("pelmap_overlap_pos" ->
    "Mask.overlap_pos"), or None."""
    name = c_name[len("pelmap_"):]
    if name in C_TO_PYTHON:
        return C_TO_PYTHON[name]
    if name.startswith("world_"):
        return "World." + name[len("world_"):]
    return "Mask." + name


# ---- reading results in the tests' own forms --------------------------------------


def points(vertices):
    """An (n, 2) vertex array as a list of (x, y) tuples."""
    return [tuple(v) for v in np.asarray(vertices).tolist()]


def ring_tuples(rings):
    """Rings as (hole, parent, [(x, y), ...]) tuples."""
    return [(hole, parent, points(v)) for hole, parent, v in rings]


def hit_tuple(hit, with_body=True):
    """A Hit as (body, step, (x, y), (free_x, free_y) or None), or without
    the body; None stays None."""
    if hit is None:
        return None
    free = (hit.free_x, hit.free_y) if hit.has_free else None
    t = (hit.step, (hit.x, hit.y), free)
    return (hit.body,) + t if with_body else t


# Widths on both sides of the stripe boundaries, and small heights.
WIDTHS = [1, 31, 32, 33, 63, 64, 65, 96, 97]
HEIGHTS = [0, 1, 2, 5]


def window(a_shape, b_shape, xo, yo):
    """The overlap of b placed at (xo, yo) on a: slices of a and of b."""
    ah, aw = a_shape
    bh, bw = b_shape
    x0, x1 = max(0, xo), min(aw, xo + bw)
    y0, y1 = max(0, yo), min(ah, yo + bh)
    if x1 <= x0 or y1 <= y0:
        return None
    return (slice(y0, y1), slice(x0, x1)), (slice(y0 - yo, y1 - yo), slice(x0 - xo, x1 - xo))


def both(a, b, xo, yo):
    """The pixels set in both, as an array of a's shape."""
    out = np.zeros_like(a)
    w = window(a.shape, b.shape, xo, yo)
    if w is not None:
        out[w[0]] = np.logical_and(a[w[0]], b[w[1]])
    return out


def overlap_area(a, b, xo, yo):
    w = window(a.shape, b.shape, xo, yo)
    return 0 if w is None else int(np.count_nonzero(np.logical_and(a[w[0]], b[w[1]])))


def overlap_pos(a, b, xo, yo):
    """The first common pixel by (column segment, row, column), the overlap's
    columns cut at every stripe boundary of a (32k) and of b (xo + 32k)."""
    common = both(a, b, xo, yo)
    w = window(a.shape, b.shape, xo, yo)
    if w is None:
        return None
    x0, x1 = w[0][1].start, w[0][1].stop
    cuts = {x0, x1}
    cuts.update(c for c in range(x0 - x0 % 32, x1, 32) if x0 < c < x1)
    cuts.update(c for c in range(xo + (x0 - xo) // 32 * 32, x1, 32) if x0 < c < x1)
    cuts = sorted(cuts)
    for c0, c1 in zip(cuts, cuts[1:]):
        ys, xs = np.nonzero(common[:, c0:c1])
        if len(ys):
            return (c0 + int(xs[0]), int(ys[0]))
    return None


def drawn(a, b, xo, yo, value=True):
    """a with every pixel under a set pixel of b set (or cleared)."""
    out = a.copy()
    w = window(a.shape, b.shape, xo, yo)
    if w is not None:
        out[w[0]][b[w[1]]] = value
    return out


def bounding_rect(a):
    ys, xs = np.nonzero(a)
    if not len(ys):
        return None
    return (int(xs.min()), int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1))


def scaled(a, w, h):
    ah, aw = a.shape
    ys = np.arange(h) * ah // h
    xs = np.arange(w) * aw // w
    return a[np.ix_(ys, xs)]


def random_array(rng, w, h, density=0.5):
    return rng.random((h, w)) < density


@pytest.fixture
def rng():
    return np.random.default_rng(20261220)


def mask_of(a):
    """A mask holding a, set one pixel at a time (no array reading)."""
    h, w = a.shape
    m = pelmap.Mask(w, h)
    for y, x in zip(*np.nonzero(a)):
        m.setbit(int(x), int(y))
    return m


# ---- shape analysis ------------------------------------------------------------


def labeled(a, connectivity):
    """Flood fill from each unlabeled set pixel in row-major order."""
    h, w = a.shape
    labels = np.zeros((h, w), dtype=np.uint32)
    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if connectivity == 8:
        steps += [(-1, -1), (-1, 1), (1, -1), (1, 1)]
    n = 0
    for y0, x0 in zip(*np.nonzero(a)):
        if labels[y0, x0]:
            continue
        n += 1
        labels[y0, x0] = n
        todo = [(y0, x0)]
        while todo:
            y, x = todo.pop()
            for dy, dx in steps:
                qy, qx = y + dy, x + dx
                if 0 <= qy < h and 0 <= qx < w and a[qy, qx] and not labels[qy, qx]:
                    labels[qy, qx] = n
                    todo.append((qy, qx))
    return n, labels


def morphed(a, r, disc, erode):
    """OR (dilate) or AND (erode) of the array shifted by every offset of
    the element, outside counting as clear."""
    h, w = a.shape
    out = np.zeros_like(a) if not erode else np.ones_like(a)
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if disc and dx * dx + dy * dy > r * r:
                continue
            shifted = np.zeros_like(a)
            ys, xs = slice(max(0, -dy), min(h, h - dy)), slice(max(0, -dx), min(w, w - dx))
            yt, xt = slice(max(0, dy), min(h, h + dy)), slice(max(0, dx), min(w, w + dx))
            if ys.start < ys.stop and xs.start < xs.stop:
                shifted[ys, xs] = a[yt, xt]
            out = out & shifted if erode else out | shifted
    return out
