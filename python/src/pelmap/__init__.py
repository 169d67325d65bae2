"""pelmap: two-dimensional bit masks for pixel-exact collision detection.

A Mask is width x height pixels, one bit each.  x grows to the right and y
downward; (0, 0) is the top left pixel.  Operations on two masks take
(b, xoffset, yoffset): pixel (x, y) of b lies on pixel (x + xoffset,
y + yoffset) of the mask the method is called on, and positions they report
are in that mask's coordinates.

A call the library refuses raises: ValueError for an argument it does not
accept or malformed input, MemoryError when memory runs out, OverflowError
when an answer would not fit its type.

>>> import numpy as np, pelmap
>>> ship = pelmap.Mask.from_array(np.ones((4, 6), dtype=bool))
>>> rock = pelmap.Mask(3, 3)
>>> rock.fill()
>>> ship.overlap_area(rock, 4, 2)
4
"""

from ._pelmap import (
    DISC,
    ELEMENT_DISC,
    ELEMENT_SQUARE,
    SQUARE,
    STRIPE_BITS,
    STUCK,
    TOUCH_BOTTOM,
    TOUCH_LEFT,
    TOUCH_RIGHT,
    TOUCH_STUCK,
    TOUCH_TOP,
    Mask,
    World,
    __version__,
    implementation,
)

__all__ = [
    "Mask",
    "STRIPE_BITS",
    "ELEMENT_SQUARE",
    "ELEMENT_DISC",
    "SQUARE",
    "DISC",
    "TOUCH_BOTTOM",
    "TOUCH_LEFT",
    "TOUCH_RIGHT",
    "TOUCH_STUCK",
    "TOUCH_TOP",
    "STUCK",
    "World",
    "implementation",
    "__version__",
]
