"""Overlap queries from Python, measured side by side with their yardsticks.

1. Sprite against sprite overlap area: Mask.overlap_area against the NumPy
   way (bool arrays, the overlap's slices computed in Python, then
   np.count_nonzero(a[ys, xs] & b[...])), for square sprites 32 to 128 wide.
2. The fixed cost of a call: Mask.overlap_area and Mask.overlap on 1 x 1
   masks against an empty pybind11 method taking the same arguments
   (Mask._empty).

Each figure is the best of several repeats (the machine is shared); the
ratio is what the goals are stated in.  Run: python3 python/bench_overlap.py
with the module importable (an installed package, or PYTHONPATH=build/python).
"""

import argparse
import timeit

import numpy as np

import pelmap


def numpy_area(a, b, xo, yo):
    ah, aw = a.shape
    bh, bw = b.shape
    x0, x1 = max(0, xo), min(aw, xo + bw)
    y0, y1 = max(0, yo), min(ah, yo + bh)
    if x1 <= x0 or y1 <= y0:
        return 0
    return int(np.count_nonzero(a[y0:y1, x0:x1] & b[y0 - yo : y1 - yo, x0 - xo : x1 - xo]))


def disc(n):
    """A filled disc in an n x n sprite, as a bool array."""
    y, x = np.mgrid[0:n, 0:n]
    c = (n - 1) / 2
    return (x - c) ** 2 + (y - c) ** 2 <= (n / 2) ** 2


def side_by_side(stmts, number, rounds, **names):
    """Seconds per evaluation of each statement, the best of rounds runs of
    number evaluations, the statements taking turns so that the machine's
    bursts of load fall on all of them alike."""
    timers = [timeit.Timer(s, globals=names) for s in stmts]
    best = [float("inf")] * len(stmts)
    for _ in range(rounds):
        for i, t in enumerate(timers):
            best[i] = min(best[i], t.timeit(number) / number)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="few repeats, to check it runs")
    args = parser.parse_args()
    number, rounds = (200, 2) if args.quick else (2000, 40)

    print("pelmap %s, processor path %s, numpy %s" % (pelmap.__version__,
                                                       pelmap.implementation(), np.__version__))
    print()
    print("overlap area, sprite against sprite (goal: pelmap at least 20x faster)")
    print("%9s %12s %12s %8s" % ("size", "numpy ns", "pelmap ns", "ratio"))
    worst = None
    for n in (32, 48, 64, 96, 128):
        a, b = disc(n), disc(n)
        ma, mb = pelmap.Mask.from_array(a), pelmap.Mask.from_array(b)
        xo, yo = n // 3, n // 4
        assert ma.overlap_area(mb, xo, yo) == numpy_area(a, b, xo, yo)
        names = dict(numpy_area=numpy_area, a=a, b=b, ma=ma, mb=mb, xo=xo, yo=yo)
        t_np, t_pm = side_by_side(["numpy_area(a, b, xo, yo)", "ma.overlap_area(mb, xo, yo)"],
                                  number, rounds, **names)
        ratio = t_np / t_pm
        worst = ratio if worst is None else min(worst, ratio)
        print("%4d x %-4d %12.0f %12.0f %7.1fx" % (n, n, t_np * 1e9, t_pm * 1e9, ratio))
    print("worst ratio %.1fx: goal %s" % (worst, "met" if worst >= 20 else "NOT met"))

    print()
    print("fixed cost of a call (goal: at most 3x an empty pybind11 method)")
    one = pelmap.Mask(1, 1)
    one.fill()
    calls = [
        ("overlap_area, 1 x 1, hit", "one.overlap_area(one, 0, 0)"),
        ("overlap_area, 1 x 1, miss", "one.overlap_area(one, 5, 0)"),
        ("overlap, 1 x 1, hit", "one.overlap(one, 0, 0)"),
        ("overlap_pos, 1 x 1, hit", "one.overlap_pos(one, 0, 0)"),
        ("draw, 1 x 1", "one.draw(one, 0, 0)"),
        ("getbit", "one.getbit(0, 0)"),
    ]
    times = side_by_side(["one._empty(one, 0, 0)"] + [c for _, c in calls], number * 5, rounds,
                         one=one)
    t_empty = times[0]
    print("%-32s %8.0f ns" % ("empty method, same arguments", t_empty * 1e9))
    worst = 0.0
    for (name, _), t in zip(calls, times[1:]):
        worst = max(worst, t / t_empty)
        print("%-32s %8.0f ns %6.2fx" % (name, t * 1e9, t / t_empty))
    print("worst ratio %.2fx: goal %s" % (worst, "met" if worst <= 3 else "NOT met"))


if __name__ == "__main__":
    main()
