#!/usr/bin/env python3
"""The Python module against the command line on the same series: wall time and memory.

    PYTHONPATH=build/python python3 bench/python_bench.py [build-dir] [reps]

Generates n = 20000 samples of the Lorenz x component (bench/gen_series.py), then times, in
turn, the whole `rp -s -o` process and the call rp.rqa(x, ...) inside one Python process (the
series already loaded as float64, as np.loadtxt gives it), both with m = 3, t = 5, e = 4.3,
Euclidean norm, all cores. Prints medians and minima over `reps` runs (default 11) after one
warm-up each, the fixed cost of a module call on a 10-sample series, the peak RSS that one
call adds to a fresh interpreter, and whether both give the same results row.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build")
reps = int(sys.argv[2]) if len(sys.argv) > 2 else 11
sys.path.insert(0, os.path.join(build, "python"))
import rpqa as rp  # noqa: E402

PARAMS = dict(m=3, t=5, e=4.3)
CLI_ARGS = ["-m", "3", "-t", "5", "-e", "4.3", "-s"]


def clock(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def summary(times):
    return "median %.4f s, min %.4f s" % (statistics.median(times), min(times))


def main():
    work = tempfile.mkdtemp()
    series = os.path.join(work, "lorenz20000.txt")
    with open(series, "w") as f:
        subprocess.run([sys.executable, os.path.join(here, "gen_series.py"), "lorenz", "20000"],
                       stdout=f, check=True)
    x = np.loadtxt(series)
    results = os.path.join(work, "res.txt")

    def cli():
        if os.path.exists(results):
            os.unlink(results)
        subprocess.run([os.path.join(build, "rp"), "-i", series, *CLI_ARGS, "-o", results],
                       check=True)

    def module():
        return rp.rqa(x, **PARAMS)

    cli()
    module()
    cli_times, module_times = [], []
    for _ in range(reps):  # in turn, so that a busy moment of the machine hits both
        cli_times.append(clock(cli))
        module_times.append(clock(module))
    tiny = x[:10]
    fixed = [clock(lambda: rp.rqa(tiny)) for _ in range(reps)]
    convert = [clock(lambda: np.ascontiguousarray(x, dtype=np.float32)) for _ in range(reps)]

    row = open(results).read().splitlines()[1].split("\t")
    mine = ["NaN" if v != v else str(v) if isinstance(v, int) else "%.6g" % v
            for v in module().as_dict().values()]

    # Peak RSS added by one call, in a fresh interpreter.
    probe = ("import resource, sys, numpy as np; sys.path.insert(0, %r); import rpqa as rp; "
             "x = np.loadtxt(%r); a = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss; "
             "rp.rqa(x, m=3, t=5, e=4.3); "
             "print(a, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)"
             % (os.path.join(build, "python"), series))
    before, after = map(int, subprocess.run([sys.executable, "-c", probe], capture_output=True,
                                            text=True, check=True).stdout.split())

    print("series: Lorenz x, n = 20000 (nvec %d), m = 3, t = 5, e = 4.3, RR %.4f"
          % (module().nvec, module().rr))
    print("rp -s -o (whole process):   ", summary(cli_times))
    print("rp.rqa (call, in process):  ", summary(module_times))
    print("rp.rqa on 10 samples:       ", summary(fixed))
    print("float64 -> float32 of x:    ", summary(convert))
    print("peak RSS added by one call: %.1f MB (interpreter with NumPy and the series: %.1f MB)"
          % ((after - before) / 1024, before / 1024))
    print("same results row as the command line:", row == mine)


if __name__ == "__main__":
    main()
