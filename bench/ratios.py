#!/usr/bin/env python3
"""Runs the benchmark binary's sweep and sprite cases side by side and prints,
as Markdown tables, the median rate of each pelmap path with its ratio to the
naive, OpenCV and bound-kernel baselines measured in the same run, and the
time a query of real sprites takes against the naive byte loops.  A ratio's
range pairs the repetitions in the order they ran (interleaved).

usage: bench/ratios.py BUILD/bench/pelmap_bench [repetitions]
"""
import json
import statistics
import subprocess
import sys


def run(binary, reps):
    out = subprocess.run(
        [binary, "--benchmark_filter=^(sweep|sprites)/", "--benchmark_format=json",
         f"--benchmark_repetitions={reps}", "--benchmark_min_time=0.1",
         "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    runs, labels = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        value = b["bits/s"] if "bits/s" in b else b["queries"]
        runs.setdefault(b["run_name"], []).append(value)
        labels[b["run_name"]] = b.get("label", "")
    return runs, labels


def ratios(runs, num, den, invert=False):
    """The ratio num / den (den / num when invert) of each repetition pair."""
    if num not in runs or den not in runs:
        return []
    pairs = zip(runs[num], runs[den])
    return [d / n if invert else n / d for n, d in pairs]


def show(r):
    if not r:
        return "n/a"
    return f"{statistics.median(r):.2f} ({min(r):.2f}–{max(r):.2f})"


def main():
    binary = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    runs, labels = run(binary, reps)
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"Processor: {cpu}; automatic path: {labels.get('sweep/pelmap', '?')}; "
          f"bound kernel built for: {labels.get('sweep/bound', '?')}; "
          f"medians of {reps}, interleaved; ranges in brackets.\n")
    rate = {name: statistics.median(v) for name, v in runs.items()}

    print("| sweep of `test -b` | set bits/s | vs naive | vs OpenCV | vs bound kernel |")
    print("|---|---:|---:|---:|---:|")
    for name in sorted(rate, key=lambda n: -rate[n]):
        if not name.startswith("sweep/pelmap"):
            continue
        cells = [show(ratios(runs, name, "sweep/" + k)) for k in ("naive", "opencv", "bound")]
        print(f"| {name[6:]} | {rate[name]:.3g} | " + " | ".join(cells) + " |")
    for k in ("bound", "naive", "opencv"):
        if "sweep/" + k in rate:
            print(f"| {k} (baseline) | {rate['sweep/' + k]:.3g} | | | |")

    if any(n.startswith("sprites/") for n in rate):
        print("\n| real sprites, a query | ns | naive ns | times the naive loop |")
        print("|---|---:|---:|---:|")
        for q in ("area", "overlap"):
            naive = f"sprites/{q}/naive"
            names = [n for n in rate if n.startswith(f"sprites/{q}/pelmap")]
            if f"sprites/{q}/bound" in rate:
                names.append(f"sprites/{q}/bound")
            for name in sorted(names, key=lambda n: rate[n]):
                variant = name.split("/")[2]
                print(f"| {q}, {variant} | {rate[name] * 1e9:.1f} | "
                      f"{rate.get(naive, 0) * 1e9:.1f} | "
                      f"{show(ratios(runs, name, naive, invert=True))} |")


if __name__ == "__main__":
    main()
