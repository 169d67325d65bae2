"""Moving every body of a World from Python, measured side by side.

World.move once a body (the yardstick) against one World.move_many taking
NumPy arrays of the handles and positions, for 400 and 10,000 bodies
wandering over a field; the positions alternate between two frames so that
every move is real.  Each figure is the best of several repeats (the
machine is shared); the ratio is what the goal is stated in.  Run:
python3 python/bench_world.py with the module importable (an installed
package, or PYTHONPATH=build/python).
"""

import argparse
import timeit

import numpy as np

import pelmap


def scene(n, seed=1):
    rng = np.random.default_rng(seed)
    side = int(8192 * (n / 10000) ** 0.5)
    sprite = pelmap.Mask(24, 24)
    sprite.fill()
    w = pelmap.World()
    xs = rng.integers(0, side, n).astype(np.int32)
    ys = rng.integers(0, side, n).astype(np.int32)
    handles = np.array([w.add(sprite, int(x), int(y)) for x, y in zip(xs, ys)], np.uint64)
    frames = [(xs + rng.integers(-3, 4, n).astype(np.int32),
               ys + rng.integers(-3, 4, n).astype(np.int32)) for _ in range(2)]
    return w, sprite, handles, frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    print("| bodies | move, one call each (us a frame) | move_many (us a frame) | ns a body: each / many | ratio |")
    print("|---|---|---|---|---|")
    for n in (400, 10000):
        w, sprite, handles, frames = scene(n)
        lists = [(handles.tolist(), x.tolist(), y.tolist()) for x, y in frames]
        state = {"k": 0}

        def each():
            state["k"] ^= 1
            hs, xs, ys = lists[state["k"]]
            move = w.move
            for h, x, y in zip(hs, xs, ys):
                move(h, x, y)

        def many():
            state["k"] ^= 1
            x, y = frames[state["k"]]
            w.move_many(handles, x, y)

        number = max(1, 20000 // n)
        t_each = min(timeit.repeat(each, number=number, repeat=args.repeat)) / number
        t_many = min(timeit.repeat(many, number=number * 10, repeat=args.repeat)) / (number * 10)
        print(f"| {n} | {t_each * 1e6:.1f} | {t_many * 1e6:.1f} | "
              f"{t_each / n * 1e9:.0f} / {t_many / n * 1e9:.1f} | {t_each / t_many:.1f}x |")
    print(f"\nprocessor path: {pelmap.implementation()}")


if __name__ == "__main__":
    main()
