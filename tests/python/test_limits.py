"""What the module refuses or cuts before it starts: masked arrays, thresholds beyond the float
range, thread counts above the processors, point lists too large for memory."""
import os
import resource
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import rpqa as rp
from conftest import example

X = example("lorenz_x.txt")[:300]


def test_masked_arrays_are_refused():
    masked = np.ma.masked_array(X, mask=X > 0)
    for call in (rp.rqa, rp.recurrence_plot):
        with pytest.raises(ValueError, match="x is a masked array: masked values are not "
                                             "supported; give the missing values as NaN"):
            call(masked)
    with pytest.raises(ValueError, match="y is a masked array"):
        rp.rqa(X, y=np.ma.masked_array(X), kind="crp")


@pytest.mark.parametrize("e", [1e39, -1e39, 1e300, 3.4028236e38])
def test_thresholds_beyond_the_float_range_are_refused(e):
    # the command line's rule for -e: beyond the float range (its --strict refuses it)
    for call in (rp.rqa, rp.recurrence_plot):
        with pytest.raises(ValueError, match="e = .* is beyond the float range"):
            call(X, e=e)


def test_largest_float_and_infinity_are_taken():
    assert rp.rqa(X, e=3.4028235e38).rr == rp.rqa(X, e=float("inf")).rr


def run_child(code, env=None):
    """Runs `code` in a fresh interpreter with the module's path; its stderr."""
    full = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    full.update(env or {})
    p = subprocess.run([sys.executable, "-W", "always", "-c", textwrap.dedent(code)], env=full,
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    return p.stdout, p.stderr


def test_thread_counts_above_the_processors_are_cut_with_a_warning():
    # pinned to one processor (taskset -c 0): threads=4 and OMP_NUM_THREADS=4 both take one
    code = """
        import os, numpy as np, rpqa as rp
        os.sched_setaffinity(0, {0})
        x = np.random.default_rng(1).random(400)
        a = rp.rqa(x, e=0.2, threads=4)
        b = rp.rqa(x, e=0.2)
        c = rp.rqa(x, e=0.2, threads=1)
        assert a.as_dict() == b.as_dict() == c.as_dict()
        print(a.rr)
    """
    _, err = run_child(code, {"OMP_NUM_THREADS": "4"})
    assert "RuntimeWarning: threads = 4 is more than the 1 processor this process may run on; " \
           "using 1" in err
    assert "RuntimeWarning: OMP_NUM_THREADS=4 asks for 4 threads, but this process may run on " \
           "1 processor; using 1" in err
    _, quiet = run_child(code.replace("threads=4", "threads=1"), {"OMP_NUM_THREADS": "1"})
    assert "RuntimeWarning" not in quiet


def test_a_point_list_too_large_is_refused_before_it_is_allocated():
    # 200,000 samples at a threshold giving about 10^9 points: refused at once, in little memory
    x = np.random.default_rng(3).random(200000)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.monotonic()
    for call in (rp.recurrence_plot, rp.recurrence_matrix):
        if call is rp.recurrence_matrix:
            pytest.importorskip("scipy")
        with pytest.raises(MemoryError, match=r"the plot holds about (9\.\d+e\+08|1(\.\d+)?e\+09) "
                                              r"recurrence points \(\d+(\.\d+)? GB as a point "
                                              r"list\), more than the limit of 100000000 points"
                                              r".*max_points="):
            call(x, e=0.0125)
    assert time.monotonic() - start < 60  # (a bound against allocating, not a benchmark)
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 200 * 1024


def test_max_points_raises_the_limit_and_leaves_the_points_alone():
    rows, cols = rp.recurrence_plot(X, m=3, t=5, e=1.5)
    with pytest.raises(MemoryError, match="more than the limit of 10 points"):
        rp.recurrence_plot(X, m=3, t=5, e=1.5, max_points=10)
    r2, c2 = rp.recurrence_plot(X, m=3, t=5, e=1.5, max_points=rows.size)
    np.testing.assert_array_equal(r2, rows)
    np.testing.assert_array_equal(c2, cols)
    with pytest.raises(ValueError, match="max_points = 0 is below 1"):
        rp.recurrence_plot(X, max_points=0)
