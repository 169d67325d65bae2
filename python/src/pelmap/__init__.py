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
is a ValueError naming it; offsets and limits take any int.  Positions
and offsets take floats too, floored (see the package's README).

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

import importlib.util
import os
from typing import Any, Optional

try:
    from . import _pelmap
except ImportError:
    if importlib.util.find_spec(__name__ + "._pelmap") is not None:
        raise  # the module is there and failed: its own reason
    raise ImportError(
        "pelmap's compiled module pelmap._pelmap is not beside %s: this is the package's "
        "source.  Build and install it first (see the Python section of the README: "
        "`pip install --no-build-isolation ./python`), or put a build's python/ folder "
        "(build/python) on PYTHONPATH, and import pelmap from outside python/src."
        % os.path.dirname(os.path.abspath(__file__))
    ) from None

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
from ._results import Component, Contact, Hit, Moments, Moved, Rect, Ring, Translation
from ._signatures import document as _document

_document(_pelmap)


def _restore(cls: "type[Mask]", width: int, height: int, words: bytes) -> Mask:
    """Rebuilds a pickled Mask of class cls without running its __init__
    (see Mask.__reduce_ex__)."""
    return _pelmap._restore(cls, width, height, words)


def shapes_json(
    image: Any, channel: Optional[int] = None, threshold: Optional[int] = None, **options: Any
) -> str:
    """The shapes of an image (an array as Mask.from_array takes it, with its
    channel and threshold) as pelmap's JSON document: Mask.shapes_json of
    that mask with the other keyword arguments."""
    return Mask.from_array(image, channel, threshold).shapes_json(**options)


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
    "shapes_json",
    "__version__",
    "Component",
    "Contact",
    "Hit",
    "Moments",
    "Moved",
    "Rect",
    "Ring",
    "Translation",
]
