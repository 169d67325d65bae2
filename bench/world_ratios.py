#!/usr/bin/env python3
"""Runs the benchmark binary's world cases side by side (interleaved,
repeated) and prints, as Markdown, the median times and the ratios the world
is judged by: a frame against brute force, a whole frame (moves and every
touching pair, pixel-exact) against the box pairs alone of the
velocity-fattened trees (Chipmunk's cpBBTree, Box2D's b2DynamicTree), the
grid against b2BroadPhase, the cost per body at 1,000 / 10,000 / 100,000
bodies, the pair query with 2, 4 and 8 threads against 1, and the rollback
calls (snapshot, restore, the batch move against one move each).  Ranges
(lowest to highest of the runs) follow the medians.

usage: bench/world_ratios.py BUILD/bench/pelmap_bench [repetitions [benchmark flags]]

The threads' goal is measured on four free cores, e.g.
  taskset -c 2-5 bench/world_ratios.py BUILD/bench/pelmap_bench 5 \
      --benchmark_filter='world_pairs/10000/'
and only means something when no other work runs on them.
"""
import json
import os
import statistics
import subprocess
import sys


def main():
    binary = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    out = subprocess.run(
        [binary, "--benchmark_filter=BM_(world|brute|box2d|chipmunk)", "--benchmark_format=json",
         f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.2",
         "--benchmark_enable_random_interleaving=true"] + sys.argv[3:],
        check=True, capture_output=True, text=True).stdout
    # The caller says how loaded the machine was; the load average is kept
    # beside the figures.
    load = os.getloadavg()
    data = json.loads(out)
    runs, label = {}, ""
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ms")]
        runs.setdefault(b["run_name"], []).append(b["real_time"] * scale)
        label = b.get("label", label)
    ms = {name: statistics.median(v) for name, v in runs.items()}

    def get(name):
        return ms.get(name) or ms.get(name + "/real_time")

    def ratio(a, b):
        x, y = get(a), get(b)
        return f"{x / y:.2f}" if x and y else "n/a"

    def spread(name):
        v = runs.get(name) or runs.get(name + "/real_time")
        return f"{min(v):.3f} to {max(v):.3f}" if v else "n/a"

    print(f"processor path: {label}; {os.cpu_count()} cores (shared); "
          f"medians of {reps} interleaved runs, ms; load average after the run "
          f"{load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}")
    print()
    print("| case | ms | range |")
    print("|---|---:|---:|")
    for name in sorted(ms):
        print(f"| {name} | {ms[name]:.3f} | {spread(name)} |")
    print()
    print("| goal | ratio |")
    print("|---|---:|")
    print(f"| frame, 10,000 sprites: brute force / world | "
          f"{ratio('BM_brute_frame/10000', 'BM_world_frame/10000')} |")
    for tree, what in (("chipmunk_tree", "cpBBTree"), ("box2d_tree", "b2DynamicTree")):
        for n in (1000, 10000, 100000):
            print(f"| world frame / {what} box pairs, {n:,} sprites (goal at most 0.8 at "
                  f"1,000, below 1 above) | {ratio(f'BM_world_frame/{n}', f'BM_{tree}/{n}')} |")
    for n in (1000, 10000, 100000):
        print(f"| broadphase, {n:,} sprites: b2BroadPhase / world | "
              f"{ratio(f'BM_box2d_broadphase/{n}', f'BM_world_broadphase/{n}')} |")
    for n in (1000, 10000, 100000):
        t = get(f"BM_world_frame/{n}")
        if t:
            print(f"| frame per body, {n:,} bodies | {t * 1e6 / n:.0f} ns |")
    for n in (10000, 100000):
        for t in (2, 4, 8):
            print(f"| pair query, {n:,} bodies: 1 thread / {t} threads | "
                  f"{ratio(f'BM_world_pairs/{n}/1', f'BM_world_pairs/{n}/{t}')} |")
    # Rollback: a restore iteration goes back and forth, two restores.
    for name, what, half in (("BM_world_snapshot/10000", "snapshot, 10,000 bodies", False),
                             ("BM_world_restore/10000/1", "restore 1 frame back, 10,000 bodies", True),
                             ("BM_world_restore/10000/8", "restore 8 frames back, 10,000 bodies", True)):
        t = get(name)
        if t:
            print(f"| {what} (goal 100 us) | {t * 1e3 / (2 if half else 1):.0f} us |")
    print(f"| every body moved, 10,000: one call each / move_many | "
          f"{ratio('BM_world_move_each/10000', 'BM_world_move_many/10000')} |")


if __name__ == "__main__":
    main()
