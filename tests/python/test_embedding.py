"""rp.estimate_embedding: mutual information and autocorrelation against NumPy, and every
number against the command line's --estimate-embedding file."""
import math
import os
import re
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, example, write_series


def numpy_mi(x, max_delay):
    """Mutual information in nats with equal-width bins over [min, max], Sturges' count."""
    x = np.asarray(x, dtype=np.float32).astype(np.float64)
    n = len(x)
    bins = int(math.ceil(math.log2(n))) + 1
    lo, hi = x.min(), x.max()
    b = np.minimum(np.floor((x - lo) / (hi - lo) * bins), bins - 1).astype(np.int64)
    out = []
    for t in range(1, max_delay + 1):
        a, c = b[:-t], b[t:]
        joint = np.bincount(a * bins + c, minlength=bins * bins).reshape(bins, bins) / len(a)
        pa, pc = joint.sum(axis=1), joint.sum(axis=0)
        nz = joint > 0
        out.append(np.sum(joint[nz] * np.log(joint[nz] / np.outer(pa, pc)[nz])))
    return bins, np.array(out)


def numpy_acf(x, max_delay):
    d = np.asarray(x, dtype=np.float32).astype(np.float64)
    d = d - d.mean()
    return np.array([np.dot(d[:-t], d[t:]) for t in range(1, max_delay + 1)]) / np.dot(d, d)


@pytest.mark.parametrize("name", ["lorenz", "noise", "steps"])
def test_mi_and_acf_match_numpy(name):
    rng = np.random.default_rng(5)
    x = {"lorenz": example("lorenz_x.txt"),
         "noise": rng.standard_normal(1000),
         "steps": rng.integers(0, 4, 777).astype(float)}[name]
    est = rp.estimate_embedding(x, max_delay=60, max_dim=2)
    bins, mi = numpy_mi(x, 60)
    assert est.bins == bins
    np.testing.assert_allclose(est.mi, mi, rtol=1e-11, atol=1e-14)
    np.testing.assert_allclose(est.acf, numpy_acf(x, 60), rtol=1e-11, atol=1e-14)
    assert list(est.delays) == list(range(1, 61))


def test_columns_and_refusals():
    x = example("lorenz_x.txt")
    both = np.column_stack([x, np.sin(np.arange(len(x)) / 7.0)])
    two = rp.estimate_embedding(both, max_delay=30, max_dim=4, w=5)
    alone = rp.estimate_embedding(both[:, 1], max_delay=30, max_dim=4, w=5)
    assert len(two) == 2
    np.testing.assert_array_equal(two[1].fnn, alone.fnn)
    np.testing.assert_array_equal(two[1].mi, alone.mi)
    with pytest.raises(ValueError, match="not the order patterns"):
        rp.estimate_embedding(x, norm="op")
    with pytest.raises(ValueError, match="delays up to 100 need at least 102"):
        rp.estimate_embedding(x[:50])
    with pytest.raises(ValueError, match="is constant"):
        rp.estimate_embedding(np.ones(500))
    with pytest.raises(ValueError, match="t = 0 is below 1"):
        rp.estimate_embedding(x, t=0)


def cli_estimate(tmp_path, x, args):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    run = subprocess.run([RP_BINARY, "-i", "x.txt", "--estimate-embedding", "e.txt"] + args,
                         cwd=tmp_path, capture_output=True, text=True,
                         env=dict(os.environ, NO_COLOR="1"))
    assert run.returncode == 0, run.stderr
    delays, dims = (tmp_path / "e.txt").read_text().split("\n\n")
    return run.stdout, [l.split("\t") for l in delays.splitlines()], \
        [l.split("\t") for l in dims.splitlines()]


@pytest.mark.parametrize("norm,w,t", [("EUC", 1, None), ("MAX", 10, None), ("MIN", 3, 6)])
def test_python_gives_the_command_lines_numbers(tmp_path, norm, w, t):
    x = example("lorenz_x.txt")
    args = ["-n", norm, "-w", str(w), "--max-delay", "40", "--max-dim", "6",
            "--fnn-rtol", "12", "--fnn-atol", "1.5"]
    if t is not None:
        args += ["-t", str(t)]
    out, delays, dims = cli_estimate(tmp_path, x, args)
    est = rp.estimate_embedding(x, norm=norm.lower().replace("euc", "euclidean"), w=w,
                                max_delay=40, max_dim=6, rtol=12, atol=1.5, t=t)
    assert delays[0] == ["column", "t", "MI", "ACF"]
    assert [r[2:] for r in delays[1:]] == [["%.6g" % a, "%.6g" % b]
                                          for a, b in zip(est.mi, est.acf)]
    assert dims[0] == ["column", "t", "m", "FNN", "E1", "E2"]
    assert [r[1:] for r in dims[1:]] == [[str(est.t), str(m), "%.6g" % f, "%.6g" % a, "%.6g" % b]
                                        for m, f, a, b in zip(est.dims, est.fnn, est.e1, est.e2)]
    assert re.search(r"t = %d \(" % est.t, out)
    assert "m = %d (false nearest neighbours below 1 %%)" % est.m_fnn in out
    assert "m = %d (Cao's E1 saturates)" % est.m_e1 in out
