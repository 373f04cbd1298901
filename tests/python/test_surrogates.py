"""Surrogates and surrogate tests from the module against the command line: the same rows,
the same tests and the same surrogate series for the same seed."""
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, example, write_series

LX = example("lorenz_x.txt")[:500]
LY = example("lorenz_y.txt")[:500]
METHODS = ["shuffle", "twin"] + (["ft", "aaft", "iaaft"] if rp._rp.have_fft else [])


def cli_surrogates(tmp_path, x, y=None, kind="rp", method="iaaft", n=5, seed=3, m=3, t=5,
                   e=2.0, extra=()):
    """Runs the built rp with --surrogates; returns its rows, summary and series files."""
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    args = [RP_BINARY, "-i", "x.txt", "-m", str(m), "-t", str(t), "-e", repr(e), "-s",
            "-o", "rows.txt", "--surrogates", str(n), "--surrogate-method", method,
            "--seed", str(seed), "--surrogate-summary", "sum.txt", "--surrogates-out", "out.txt"]
    if y is not None:
        write_series(tmp_path / "y.txt", y)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    done = subprocess.run(args + list(extra), cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    rows = [line.split("\t") for line in (tmp_path / "rows.txt").read_text().splitlines()]
    summary = [line.split("\t") for line in (tmp_path / "sum.txt").read_text().splitlines()]
    series = np.loadtxt(tmp_path / "out.txt", dtype=np.float32, ndmin=2)
    return rows, summary, series


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", ["rp", "crp"])
def test_module_equals_the_command_line(tmp_path, method, kind):
    y = LY if kind == "crp" else None
    rows, summary, series = cli_surrogates(tmp_path, LX, y, kind, method)
    r = rp.surrogate_test(LX, y=y, kind=kind, m=3, t=5, e=2.0, n=5, method=method, seed=3,
                          threads=2)
    header = rows[0]
    assert header[0] == "#surrogate"
    for k, row in enumerate(rows[1:]):
        assert row[0] == str(k)
        for (attr, column), text in zip(rp.MEASURES, row[1:]):
            v = getattr(r, attr)[k]
            assert (text == "NaN") if np.isnan(v) else (text == ("%.6g" % v)), (k, column)
    names = {c: a for a, c in rp.MEASURES}
    for name, data, count, mean, sd, p_greater, p_less, p_two in summary[1:]:
        a = names[name]
        for text, value in ((data, r.data[a]), (mean, r.mean[a]), (sd, r.sd[a]),
                            (p_greater, r.p_greater[a]), (p_less, r.p_less[a]),
                            (p_two, r.p_two[a])):
            assert (text == "NaN" and np.isnan(value)) or float(text) == value, (name, text, value)
        assert int(count) == r.count[a]
    # The series file holds the same floats as rp.surrogates (only of x, so for an RP).
    if kind == "rp":
        s = rp.surrogates(LX, method=method, n=5, seed=3, m=3, t=5, e=2.0, threads=3)
        assert np.array_equal(series.T, s)


def test_sorted_values_and_seeds():
    s = rp.surrogates(LX, method="shuffle", n=3, seed=8)
    assert np.array_equal(np.sort(s, axis=1), np.tile(np.sort(LX.astype(np.float32)), (3, 1)))
    assert np.array_equal(s, rp.surrogates(LX, method="shuffle", n=3, seed=8, threads=1))
    assert not np.array_equal(s, rp.surrogates(LX, method="shuffle", n=3, seed=9))
    two = rp.surrogates(np.column_stack([LX, LY]), method="shuffle", n=2, seed=8)
    assert two.shape == (2, 500, 2)


def test_refusals():
    with pytest.raises(ValueError, match="method must be one of"):
        rp.surrogates(LX, method="phase")
    with pytest.raises(ValueError, match="number of surrogates must be from 1"):
        rp.surrogate_test(LX, n=0)
    with pytest.raises(ValueError, match="distance plot"):
        rp.surrogate_test(LX, e=-1, n=3, method="shuffle")
    with pytest.raises(ValueError, match="twin surrogates need the Euclidean"):
        rp.surrogate_test(LX, m=3, norm="op", n=3, method="twin")
