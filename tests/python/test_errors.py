"""Bad parameters and data raise the documented exceptions, before any work; memory exhaustion
raises MemoryError."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import rpqa as rp
from conftest import example

X = example("lorenz_x.txt")[:300]
Y = example("lorenz_y.txt")[:300]

BAD = [
    ("m=0", dict(m=0), ValueError, "m = 0 is below 1"),
    ("t=-2", dict(t=-2), ValueError, "t = -2 is below 1"),
    ("w=-1", dict(w=-1), ValueError, "w = -1 is negative"),
    ("l_min", dict(l_min=-1), ValueError, "l_min = -1 is negative"),
    ("v_min", dict(v_min=-3), ValueError, "v_min = -3 is negative"),
    ("m huge", dict(m=2 ** 40), ValueError, "300 samples, too few for m = 1099511627776"),
    ("t huge", dict(m=2, t=10 ** 30), ValueError, "too few for m = 2 and t = 4611686018427387904"),
    ("m float", dict(m=2.5), TypeError, "m must be an integer"),
    ("e text", dict(e="1.0x"), TypeError, "e must be a number"),
    ("too short", dict(m=30, t=11), ValueError, "300 samples, too few for m = 30 and t = 11"),
    ("kind", dict(kind="xrp"), ValueError, "kind must be one of"),
    ("norm", dict(norm="manhattan"), ValueError, "norm must be one of"),
    ("op m=11", dict(norm="op", m=11), ValueError,
     "at most 10 values per embedded vector, but m \\* columns = 11 \\* 1 = 11$"),
    ("y for rp", dict(y=Y), ValueError, "y is given but kind is 'rp'"),
    ("crp no y", dict(kind="crp"), ValueError, "needs a second series y"),
    ("y columns", dict(kind="jrp", y=np.column_stack([Y, Y])), ValueError, "1 columns but y has 2"),
    ("y length", dict(kind="crp", y=Y[:299]), ValueError, "x holds 300 values but y holds 299"),
    ("threads 0", dict(threads=0), ValueError, "threads = 0 is below 1"),
    ("threads many", dict(threads=100000), ValueError, "threads = 100000 is too large"),
    ("e nan", dict(e=float("nan")), ValueError, "e is NaN; give a threshold"),
    ("e string", dict(e="0.5"), TypeError, "e must be a number, not str"),
    ("e bytes", dict(e=b"0.5"), TypeError, "e must be a number, not bytes"),
    ("missing word", dict(missing="drop"), ValueError, "missing must be 'stop' or 'skip', not 'drop'"),
]


@pytest.mark.parametrize("case", BAD, ids=[c[0] for c in BAD])
def test_bad_parameters_raise(case):
    _, kwargs, error, message = case
    calls = [rp.rqa] if "l_min" in kwargs or "v_min" in kwargs else [rp.rqa, rp.recurrence_plot]
    for call in calls:
        with pytest.raises(error, match=message):
            call(X, **kwargs)


BAD_DATA = [
    ("empty", [], ValueError, "x holds no value"),
    ("3-D", np.zeros((4, 3, 2)), ValueError, "1-D .* or 2-D"),
    ("no column", np.zeros((5, 0)), ValueError, "x has no column"),
    ("scalar", 3.0, ValueError, "not 0-D"),
    ("text", ["1", "2"], TypeError, "x must hold real numbers"),
    ("complex", np.ones(5, complex), TypeError, "x must hold real numbers"),
    ("ragged", [[1.0, 2.0], [3.0]], (TypeError, ValueError), ""),
    ("None", None, TypeError, "x must hold real numbers"),
    ("one row", np.arange(5.0)[None, :], ValueError,
     "x is a \\(1, 5\\) array: one sample of 5 columns; for a series of 5 values pass a 1-D"),
]


@pytest.mark.parametrize("case", BAD_DATA, ids=[c[0] for c in BAD_DATA])
def test_bad_series_raise(case):
    _, x, error, message = case
    with pytest.raises(error, match=message):
        rp.rqa(x)


def test_distance_matrix_refuses_large_series_naming_the_memory():
    limit = rp._rp.dense_limit
    with pytest.raises(ValueError, match=r"at most %d .* give %d, whose matrix would take "
                                         r"[0-9.]+ GB" % (limit, limit + 1)):
        rp.distance_matrix(np.zeros(limit + 1))


def test_point_list_refuses_more_vectors_than_float_indices_hold():
    with pytest.raises(ValueError, match="at most 16777216 embedded vectors"):
        rp.recurrence_plot(np.zeros(2 ** 24 + 1, dtype=np.float32))


def test_memory_exhaustion_raises_memory_error_and_the_module_goes_on():
    # In a child process under an address-space limit: a full point list of 10000 vectors
    # needs about 1.2 GB, twice while it is gathered.
    script = textwrap.dedent("""
        import resource, numpy as np, rpqa as rp
        resource.setrlimit(resource.RLIMIT_AS, (800 * 2 ** 20, resource.RLIM_INFINITY))
        x = np.random.default_rng(1).random(10000)
        try:
            rp.recurrence_plot(x, e=100.0)
        except MemoryError as e:
            print("MemoryError:", e)
        print("%.4f" % rp.rqa(x[:2000], e=2.0).rr)
    """)
    # Two threads whatever the machine's cores: each thread takes address space of its own, and
    # so do the threads NumPy's BLAS starts when it is imported, one a processor.
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, OMP_NUM_THREADS="2",
                                                OPENBLAS_NUM_THREADS="1"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "MemoryError: out of memory: the point list takes about 40 bytes per recurrence point "
        "while it is made (rqa() needs none)", "0.9995"]
