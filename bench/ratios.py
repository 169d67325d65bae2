#!/usr/bin/env python3
"""Runs the benchmark binary's sweep cases side by side and prints, as a
Markdown table, the median rate of each pelmap path and its ratio to the
naive, OpenCV and bound-kernel baselines measured in the same run.

usage: bench/ratios.py BUILD/bench/pelmap_bench [repetitions]
"""
import json
import statistics
import subprocess
import sys


def main():
    binary = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    out = subprocess.run(
        [binary, "--benchmark_filter=^sweep/", "--benchmark_format=json",
         f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.1",
         "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    runs = {}
    labels = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        runs.setdefault(b["run_name"], []).append(b["bits/s"])
        labels[b["run_name"]] = b.get("label", "")
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"Processor: {cpu}; automatic path: {labels.get('sweep/pelmap', '?')}; "
          f"bound kernel built for: {labels.get('sweep/bound', '?')}; "
          f"medians of {reps}, interleaved.\n")
    rate = {name: statistics.median(v) for name, v in runs.items()}
    base = {k: rate.get("sweep/" + k) for k in ("naive", "opencv", "bound")}

    def ratio(x, k):
        return f"{x / base[k]:.2f}" if base[k] else "n/a"

    print(f"| sweep of `test -b` | set bits/s | vs naive | vs OpenCV | vs bound kernel |")
    print("|---|---:|---:|---:|---:|")
    for name in sorted(rate, key=lambda n: -rate[n]):
        if not name.startswith("sweep/pelmap"):
            continue
        r = rate[name]
        print(f"| {name[6:]} | {r:.3g} | {ratio(r, 'naive')} | {ratio(r, 'opencv')} | "
              f"{ratio(r, 'bound')} |")
    for k in ("bound", "naive", "opencv"):
        if base[k]:
            print(f"| {k} (baseline) | {base[k]:.3g} | | | |")


if __name__ == "__main__":
    main()
