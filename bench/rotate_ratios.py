#!/usr/bin/env python3
"""Runs the benchmark binary's rotation cases side by side and prints, as a
Markdown table, the median time of each pelmap case and its ratio to the
OpenCV and naive baselines measured in the same run (a ratio above 1 means
pelmap is faster).

usage: bench/rotate_ratios.py BUILD/bench/pelmap_bench [repetitions]
"""
import json
import statistics
import subprocess
import sys


def main():
    binary = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    out = subprocess.run(
        [binary, "--benchmark_filter=^rotate/", "--benchmark_format=json",
         f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.1",
         "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    report = json.loads(out)
    runs, labels = {}, {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        runs.setdefault(b["run_name"], []).append(b["cpu_time"])
        labels[b["run_name"]] = b.get("label", "")
    med = {name: statistics.median(v) for name, v in runs.items()}

    def ratio(name, base):
        other = name.replace("/pelmap", "/" + base)
        return f"{med[other] / med[name]:.1f}" if other in med else "n/a"

    print("| case | pelmap µs | path | vs OpenCV | vs naive |")
    print("|---|---:|---|---:|---:|")
    for name in sorted(med):
        if "/pelmap" not in name:
            continue
        print(f"| {name[7:].replace('/pelmap', '')} | {med[name] / 1000:.1f} | "
              f"{labels[name]} | {ratio(name, 'opencv')} | {ratio(name, 'naive')} |")


if __name__ == "__main__":
    main()
