"""pelmap: two-dimensional bit masks for pixel-exact collision detection.

A Mask is width x height pixels, one bit each.  x grows to the right and y
downward; (0, 0) is the top left pixel.  Operations on two masks take
(b, xoffset, yoffset): pixel (x, y) of b lies on pixel (x + xoffset,
y + yoffset) of the mask the method is called on, and positions they report
are in that mask's coordinates.

A call the library refuses raises: ValueError for an argument it does not
accept or malformed input, MemoryError when memory runs out, OverflowError
when an answer would not fit its type.  An int argument outside its C type
(int, or uint32 for bit sets, uint64 for a World's handles and user values)
is a ValueError naming it; offsets and limits take any int.

Threads: a method that only reads masks (the overlap queries, measures,
transforms, to_array, shape analysis) may run in any number of threads at
once on masks that no thread is changing; the large ones release the GIL,
so they do run side by side.  A method that changes a mask (draw, erase,
setbit, clearbit, clear, fill, invert, ...) must be the only one using that
mask while it runs, with no other thread reading or changing it: two
threads drawing into one mask lose pixels, as two threads writing into one
NumPy array do.  A World's methods keep the GIL and so run one at a time on
one World; they read the bodies' masks, so do not change those in another
thread meanwhile.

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
    WorldSnapshot,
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
    "WorldSnapshot",
    "implementation",
    "__version__",
]
