"""TREND from the module against the command line's --trend and a fit of the full matrix."""
import math
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, example, write_series

LX = example("lorenz_x.txt")[:900]
LY = example("lorenz_y.txt")[:900]


def cli_trend(tmp_path, x, y, kind, extra):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    args = [RP_BINARY, "-i", "x.txt", "-s", "--trend"] + list(extra)
    if y is not None:
        write_series(tmp_path / "y.txt", y)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    run = subprocess.run(args, cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.mark.parametrize("kind, w, border", [("rp", 1, 10), ("crp", 0, 0), ("jrp", 3, 50)])
def test_trend_prints_what_the_command_line_prints(tmp_path, kind, w, border):
    y = None if kind == "rp" else LY
    got = rp.rqa(LX, y=y, kind=kind, m=3, t=5, e=2.5, w=w, trend=True, trend_border=border,
                 threads=2)
    line = cli_trend(tmp_path, LX, y, kind, ["-m", "3", "-t", "5", "-e", "2.5", "-w", str(w),
                                             "--trend-border", str(border)])
    assert line == "TREND=%.9g\n" % got.trend
    # the other measures are those of a run without it
    plain = rp.rqa(LX, y=y, kind=kind, m=3, t=5, e=2.5, w=w)
    assert math.isnan(plain.trend)
    assert plain.as_dict() == got.as_dict()


def test_trend_is_the_slope_of_the_matrix_rates():
    x = np.cumsum(np.random.default_rng(5).standard_normal(300)) * 0.1
    got = rp.rqa(x, m=2, t=3, e=0.5, w=2, trend=True, trend_border=7)
    mat = rp.recurrence_matrix(x, m=2, t=3, e=0.5, w=2).toarray()
    n = mat.shape[0]
    lags = np.arange(2, n - 7)
    # entry (row, column): diagonal tau holds the pairs (row j, column j + tau)
    rates = [np.trace(mat, offset=tau) / (n - tau) for tau in lags]
    assert got.trend == pytest.approx(np.polyfit(lags, rates, 1)[0], rel=1e-9, abs=1e-15)
    assert got.trend < 0  # a random walk pales away from the main diagonal


def test_trend_refusals():
    with pytest.raises(ValueError, match="trend cannot be combined with thresholds"):
        rp.rqa(LX, trend=True, thresholds=[0.5, 1.0])
    with pytest.raises(ValueError, match="trend_border = -1 is below 0"):
        rp.rqa(LX, trend=True, trend_border=-1)
    assert math.isnan(rp.rqa(LX, e=-1, trend=True).trend)  # a distance plot has none
