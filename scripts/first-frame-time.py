#!/usr/bin/env python3
"""Time from starting the show to its first frame, for two builds turn about.

Each run renders the first frame of the sample show headless
(--frames DIR --fps 1 --end 1); the time is taken when DIR/000000.png
appears (polled every half millisecond), and the run is then left to finish.
The two programs run in turn (A B A B ...) after one warm-up each, and the
ratio A/B is taken pair by pair, so a machine whose speed drifts still
compares them fairly.

    scripts/first-frame-time.py build-ci/app/glimmerwake OLD/app/glimmerwake build-ci/sample --pairs 20
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def first_frame(program, data_dir):
    folder = tempfile.mkdtemp(prefix="glimmerwake-first-frame-")
    target = os.path.join(folder, "000000.png")
    try:
        start = time.monotonic()
        child = subprocess.Popen([program, "--data-dir", data_dir, "--headless", "--frames", folder,
                                  "--overwrite", "--fps", "1", "--end", "1", "-q"])
        seen = None
        while seen is None and child.poll() is None:
            if os.path.exists(target):
                seen = time.monotonic() - start
            else:
                time.sleep(0.0005)
        child.wait()
        if seen is None and os.path.exists(target):
            seen = time.monotonic() - start  # the run ended within the last poll
        whole = time.monotonic() - start
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if seen is None:
        sys.exit(f"first-frame-time: {program} wrote no frame (exit status {child.returncode})")
    return seen, whole


def main():
    parser = argparse.ArgumentParser(description="time to the first frame, two builds turn about")
    parser.add_argument("program_a")
    parser.add_argument("program_b")
    parser.add_argument("sample_dir")
    parser.add_argument("--pairs", type=int, default=12)
    args = parser.parse_args()
    if args.pairs < 1:
        sys.exit("first-frame-time: --pairs must be at least 1")

    first_frame(args.program_a, args.sample_dir)  # warm-up: caches, shader cache
    first_frame(args.program_b, args.sample_dir)
    firsts = {"A": [], "B": []}
    wholes = {"A": [], "B": []}
    ratios = []
    for _ in range(args.pairs):
        pair = {}
        for label, program in (("A", args.program_a), ("B", args.program_b)):
            seen, whole = first_frame(program, args.sample_dir)
            firsts[label].append(seen)
            wholes[label].append(whole)
            pair[label] = seen
        ratios.append(pair["A"] / pair["B"])
    median = statistics.median
    for label in ("A", "B"):
        times = firsts[label]
        print(f"first frame {label}: median {median(times):.3f} s (min {min(times):.3f}, max {max(times):.3f}); "
              f"whole run median {median(wholes[label]):.3f} s")
    print(f"first frame A/B, pair by pair: median {median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f}), {args.pairs} pairs")


if __name__ == "__main__":
    main()
