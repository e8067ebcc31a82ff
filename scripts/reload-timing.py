#!/usr/bin/env python3
"""Timed run of --watch on a copy of the sample show.

Plays the show headless and muted under --watch --verbose, then edits its
script N times (a changed number, saved by writing a new file and renaming it
over the old one, as editors do) and reports, per edit, the time from the
rename to the "reloaded" line (the next paint draws the first new frame), the
process's RSS after the reload and the live GL textures and display lists the
program counts. With --touch-archive the edit rewrites data.dat instead (the
full reload); with --touch-layer the show reads a copy of the sample's files
with --assets and the edit puts another picture in place of one layer
picture (a reload of that layer set alone).

    scripts/reload-timing.py build-ci/app/glimmerwake build-ci/sample --show original --reloads 50

Arguments after "--" go to the program: with "-- --start 30000 --end 36000 --loop" the show plays one span
over and over, so what it touches for the first time later in the show does not count as growth.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("sample_dir")
    parser.add_argument("--show", default="original")
    parser.add_argument("--reloads", type=int, default=10)
    parser.add_argument("--touch-archive", action="store_true")
    parser.add_argument("--touch-layer", action="store_true")
    parser.add_argument("--no-gl-count", action="store_true", help="for a program that does not count GL objects")
    parser.add_argument("--warm-up", type=float, default=3.0, help="seconds of play before the first edit")
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:len(argv) - len(extra) - (1 if extra else 0)])
    args.extra = extra

    work = tempfile.mkdtemp(prefix="reload-timing-")
    try:
        shutil.copy(os.path.join(args.sample_dir, "data.dat"), work)
        script = os.path.join(work, args.show + ".dat")
        shutil.copy(os.path.join(args.sample_dir, args.show + ".dat"), script)
        original = open(script).read()
        command = [args.program, "--data-dir", work, "--show", args.show, "--headless", "--mute", "--watch",
                   "--verbose"]
        layers = os.path.join(work, "stage", "data", "layers")
        if args.touch_layer:
            shutil.copytree(os.path.join(args.sample_dir, "stage"), os.path.join(work, "stage"))
            command += ["--assets", os.path.join(work, "stage")]
        proc = subprocess.Popen(command + args.extra, stderr=subprocess.PIPE, text=True)
        lines = []
        cond = threading.Condition()

        def reader():
            for line in proc.stderr:
                with cond:
                    lines.append((time.monotonic(), line.rstrip("\n")))
                    cond.notify_all()

        threading.Thread(target=reader, daemon=True).start()

        def wait_for(pattern, start, timeout=60.0):
            deadline = time.monotonic() + timeout
            with cond:
                while True:
                    for i in range(start, len(lines)):
                        if re.search(pattern, lines[i][1]):
                            return i
                    left = deadline - time.monotonic()
                    if left <= 0:
                        sys.exit("timed out waiting for " + pattern)
                    cond.wait(left)

        wait_for(r"clock: ", 0)
        time.sleep(args.warm_up)
        results = []
        for n in range(args.reloads):
            with cond:
                start = len(lines)
            if args.touch_archive:
                target = os.path.join(work, "data.dat")
                shutil.copy(target, target + ".new")
            elif args.touch_layer:
                target = os.path.join(layers, "BG_layer_3.jpg")
                shutil.copy(os.path.join(layers, "BG_layer_%d.jpg" % (2 if n % 2 == 0 else 4)), target + ".new")
            else:
                target = script
                open(script + ".new", "w").write(original + "\n" + str(n) + "\n")
            t0 = time.monotonic()
            os.rename(target + ".new", target)
            i = wait_for(r"reloaded ", start)
            elapsed_ms = (lines[i][0] - t0) * 1000.0
            gl = ("?", "?")
            if not args.no_gl_count:
                j = wait_for(r"live GL objects", i)
                gl = re.search(r"(\d+) textures, (\d+) display lists", lines[j][1]).groups()
            rss = 0
            for line in open("/proc/%d/status" % proc.pid):
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) // 1024
            results.append((elapsed_ms, rss, gl))
            print("reload %2d: %6.0f ms  RSS %4d MB  GL %s textures, %s lists" % (n + 1, elapsed_ms, rss, gl[0], gl[1]))
            time.sleep(0.3)
        proc.terminate()
        proc.wait()
        times = sorted(r[0] for r in results)
        print("median %.0f ms, max %.0f ms; RSS first %d MB, last %d MB; GL objects first %s, last %s" %
              (times[len(times) // 2], times[-1], results[0][1], results[-1][1], results[0][2], results[-1][2]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
