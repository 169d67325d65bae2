"""pelmap: two-dimensional bit masks for pixel-exact collision detection.

A Mask is width x height pixels, one bit each.  x grows to the right and y
downward; (0, 0) is the top left pixel.  Operations on two masks take
(b, xoffset, yoffset): pixel (x, y) of b lies on pixel (x + xoffset,
y + yoffset) of the mask the method is called on, and positions they report
are in that mask's coordinates.

>>> import numpy as np, pelmap
>>> ship = pelmap.Mask.from_array(np.ones((4, 6), dtype=bool))
>>> rock = pelmap.Mask(3, 3)
>>> rock.fill()
>>> ship.overlap_area(rock, 4, 2)
4
"""

from ._pelmap import (
    DISC,
    SQUARE,
    STRIPE_BITS,
    STUCK,
    TOUCH_BOTTOM,
    TOUCH_LEFT,
    TOUCH_RIGHT,
    TOUCH_TOP,
    Mask,
    World,
    __version__,
    implementation,
)

__all__ = [
    "Mask",
    "STRIPE_BITS",
    "SQUARE",
    "DISC",
    "STUCK",
    "TOUCH_BOTTOM",
    "TOUCH_LEFT",
    "TOUCH_RIGHT",
    "TOUCH_TOP",
    "World",
    "implementation",
    "__version__",
]
