"""Overlap queries from Python, measured side by side with their yardsticks.

1. Sprite against sprite overlap area: Mask.overlap_area against the NumPy
   way (bool arrays, the overlap's slices computed in Python, then
   np.count_nonzero(a[ys, xs] & b[...])), for square sprites 32 to 128 wide.
2. The fixed cost of a call: Mask.overlap_area and Mask.overlap on 1 x 1
   masks against an empty Python method taking the same arguments (and an
   empty pybind11 method, Mask._empty).
3. One mask against many offsets: Mask.overlap_area_many and overlap_many
   on arrays of offsets against the loop of single calls over the same
   offsets.
4. The outline of a 1000 x 1000 noise mask as NumPy arrays against the C
   call alone (Mask._outline_unconverted: the rings made and released
   unread).

Each figure is the best of several repeats (the machine is shared); the
ratio is what the goals are stated in.  Run: python3 python/bench_overlap.py
with the module importable (an installed package, or PYTHONPATH=build/python).
"""

import argparse
import timeit

import numpy as np

import pelmap


class Empty:
    """The yardstick of a call's fixed cost: a Python method doing nothing."""

    def method(self, b, xoffset=0, yoffset=0):
        pass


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
    print("fixed cost of a call (goal: at most 2x an empty Python method)")
    one = pelmap.Mask(1, 1)
    one.fill()
    empty = Empty()
    calls = [
        ("overlap_area, 1 x 1, hit", "one.overlap_area(one, 0, 0)"),
        ("overlap_area, 1 x 1, miss", "one.overlap_area(one, 5, 0)"),
        ("overlap, 1 x 1, hit", "one.overlap(one, 0, 0)"),
        ("overlap_pos, 1 x 1, hit", "one.overlap_pos(one, 0, 0)"),
        ("draw, 1 x 1", "one.draw(one, 0, 0)"),
        ("getbit", "one.getbit(0, 0)"),
    ]
    times = side_by_side(["empty.method(one, 0, 0)", "one._empty(one, 0, 0)"] +
                         [c for _, c in calls], number * 5, rounds, one=one, empty=empty)
    t_empty = times[0]
    print("%-32s %8.0f ns" % ("empty Python method", t_empty * 1e9))
    print("%-32s %8.0f ns %6.2fx" % ("empty pybind11 method", times[1] * 1e9, times[1] / t_empty))
    for (name, _), t in zip(calls, times[2:]):
        print("%-32s %8.0f ns %6.2fx" % (name, t * 1e9, t / t_empty))
    worst = max(times[2], times[3]) / t_empty
    print("overlap_area, overlap: worst %.2fx: goal %s" % (worst, "met" if worst <= 2 else "NOT met"))

    print()
    print("one mask against many offsets (goal: at least 10x the loop of single calls)")
    print("%-24s %8s %14s %14s %8s" % ("masks", "offsets", "loop ns/query", "batch ns/query",
                                       "ratio"))
    rng = np.random.default_rng(7)
    worst = None
    for n, count in ((1, 1000), (32, 1000), (64, 100)):
        a = pelmap.Mask.from_array(disc(4 * n))
        b = pelmap.Mask.from_array(disc(n))
        xs = rng.integers(-n, 4 * n, count)
        ys = rng.integers(-n, 4 * n, count)
        pairs = list(zip(xs.tolist(), ys.tolist()))
        assert a.overlap_area_many(b, xs, ys).tolist() == [a.overlap_area(b, x, y) for x, y in pairs]
        for name, single, batch in (("overlap_area", "a.overlap_area", "a.overlap_area_many"),
                                    ("overlap", "a.overlap", "a.overlap_many")):
            t_loop, t_batch = side_by_side(
                ["[%s(b, x, y) for x, y in pairs]" % single, "%s(b, xs, ys)" % batch],
                max(1, number // 50), rounds, a=a, b=b, xs=xs, ys=ys, pairs=pairs)
            ratio = t_loop / t_batch
            worst = ratio if worst is None else min(worst, ratio)
            print("%-24s %8d %14.0f %14.0f %7.1fx" % (
                "%s %dx%d on %dx%d" % (name, n, n, 4 * n, 4 * n), count, t_loop / count * 1e9,
                t_batch / count * 1e9, ratio))
    print("worst ratio %.1fx: goal %s" % (worst, "met" if worst >= 10 else "NOT met"))

    print()
    print("outline of 1000 x 1000 noise as arrays (goal: at most 5x the C call)")
    noise = pelmap.Mask.from_array(np.random.default_rng(1).random((1000, 1000)) < 0.5)
    rings = noise.outline()
    t_c, t_py = side_by_side(["noise._outline_unconverted()", "noise.outline()"], 1,
                             max(3, rounds // 8), noise=noise)
    print("%d rings; C call %.1f ms, outline() %.1f ms: %.2fx, goal %s" % (
        len(rings), t_c * 1e3, t_py * 1e3, t_py / t_c, "met" if t_py / t_c <= 5 else "NOT met"))


if __name__ == "__main__":
    main()
