#!/usr/bin/env python3
"""Runs the shape-analysis benchmarks side by side with their OpenCV
anchors and prints, as a Markdown table, the median time of each pelmap
case, of its anchor, and the ratio (how many times faster pelmap is).

usage: bench/analysis_ratios.py BUILD/bench/pelmap_bench [repetitions]
"""
import json
import statistics
import subprocess
import sys


def main():
    binary = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    out = subprocess.run(
        [binary, "--benchmark_filter=^(components|components_stats|dilate|erode|moments|hull)/",
         "--benchmark_format=json", f"--benchmark_repetitions={reps}",
         "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    times, path = {}, ""
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        times.setdefault(b["run_name"], []).append(b["real_time"])
        if b["run_name"].endswith("/pelmap"):
            path = b.get("label", path)
    median = {k: statistics.median(v) for k, v in times.items()}
    print(f"processor path: {path}")
    print("| case | pelmap µs | OpenCV µs | ratio |")
    print("|---|---:|---:|---:|")
    for name in sorted(median):
        if not name.endswith("/pelmap"):
            continue
        case = name[: -len("/pelmap")]
        mine = median[name] / 1000
        anchor = median.get(case + "/opencv")
        if anchor is None:
            print(f"| {case} | {mine:.1f} | | |")
        else:
            print(f"| {case} | {mine:.1f} | {anchor / 1000:.1f} | {anchor / 1000 / mine:.1f} |")


if __name__ == "__main__":
    main()
