"""The diagonal-wise recurrence profile from the module against the command line's --profile."""
import math
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, example, write_series

LX = example("lorenz_x.txt")[:900]
LY = example("lorenz_y.txt")[:900]


def profile_file(tmp_path, x, y=None, extra=(), kind="rp"):
    """The rows of the --profile file of rp on x (and y) with the options `extra`."""
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    args = [RP_BINARY, "-i", "x.txt", "-s", "--profile", "p.txt"]
    if y is not None:
        write_series(tmp_path / "y.txt", y)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    run = subprocess.run(args + list(extra), cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = (tmp_path / "p.txt").read_text().splitlines()
    return lines[0], [line.split("\t") for line in lines[1:]]


def same(text, value):
    """The file's number reads back as the module's, bit for bit (nan as NaN)."""
    return math.isnan(value) if text == "nan" else float(text) == value


@pytest.mark.parametrize("kind", ["rp", "crp", "jrp"])
def test_rows_equal_the_file(tmp_path, kind):
    y = None if kind == "rp" else LY
    got = rp.diagonal_profile(LX, y, kind=kind, m=3, t=5, e=2.5, w=2, l_min=3, lags=40, threads=3)
    head, rows = profile_file(tmp_path, LX, y, ["-m", "3", "-t", "5", "-e", "2.5", "-w", "2",
                                                "-l", "3", "--lags", "40"], kind)
    assert head == "#lag\tpairs\tRR\tDET\tL\tL_max"
    assert len(got) == len(rows) == 81 and got.lags == 40
    assert [int(r[0]) for r in rows] == got.lag.tolist() == list(range(-40, 41))
    assert [int(r[1]) for r in rows] == got.pairs.tolist()
    assert [int(r[5]) for r in rows] == got.l_max.tolist()
    for col, values in ((2, got.rr), (3, got.det), (4, got.l)):
        assert all(same(r[col], v) for r, v in zip(rows, values))
    assert got.rr.dtype == np.float64 and got.lag.dtype == np.int64
    if kind != "crp":  # tau and -tau agree
        assert np.array_equal(got.rr, got.rr[::-1], equal_nan=True)


def test_windows_and_missing_values_equal_the_file(tmp_path):
    got = rp.diagonal_profile(LX, m=2, t=3, e=1.5, window=300, step=200, lags=6)
    head, rows = profile_file(tmp_path, LX, None, ["-m", "2", "-t", "3", "-e", "1.5", "--window",
                                                   "300", "--step", "200", "--lags", "6"])
    assert head.startswith("#start\tend\tlag\t")
    assert [int(r[0]) for r in rows] == (got.start + 1).tolist()
    assert [int(r[1]) for r in rows] == got.end.tolist()
    assert all(same(r[4], v) for r, v in zip(rows, got.rr))

    x = np.array(LX, dtype=np.float32)
    x[[50, 51, 400]] = np.nan
    got = rp.diagonal_profile(x, LY, m=2, e=2.0, lags=5, missing="skip")
    _, rows = profile_file(tmp_path, x, LY, ["-m", "2", "-e", "2", "--lags", "5", "--missing",
                                             "skip"])
    assert [int(r[1]) for r in rows] == got.pairs.tolist()
    assert all(same(r[2], v) for r, v in zip(rows, got.rr))
    full = rp.diagonal_profile(LX, LY, m=2, e=2.0, lags=5)
    assert ((got.pairs < full.pairs) | (full.pairs == 0)).all()


def test_a_coupled_pair_and_the_anti_phase_reading():
    # y(t) = x(t - 7) + noise: the largest rate at lag +7; against -y nothing stands out, and
    # the anti-phase pair z = -y is found again as the profile of x against -z.
    x = np.asarray(example("lorenz_x.txt")[:1500], dtype=np.float64)
    rng = np.random.default_rng(3)
    y = np.concatenate([np.zeros(7), x[:-7]]) + rng.normal(0, 0.05, x.size)
    got = rp.diagonal_profile(x, y, m=3, t=5, e=1.0, lags=20)
    assert got.lag[np.nanargmax(got.rr)] == 7
    anti = rp.diagonal_profile(x, -(-y), m=3, t=5, e=1.0, lags=20)
    assert np.array_equal(anti.rr, got.rr, equal_nan=True)
    away = rp.diagonal_profile(x, -y, m=3, t=5, e=1.0, lags=20)
    assert np.nanmax(away.rr) < np.nanmax(got.rr) / 5


def test_refusals():
    with pytest.raises(ValueError, match="negative threshold"):
        rp.diagonal_profile(LX, e=-1)
    with pytest.raises(ValueError, match="lags W = 900 is not within"):
        rp.diagonal_profile(LX, lags=900)
    with pytest.raises(ValueError, match="below 0"):
        rp.diagonal_profile(LX, lags=-1)
    with pytest.raises(ValueError, match="rr cannot be combined with window"):
        rp.diagonal_profile(LX, window=100, rr=0.05)
    with pytest.raises(ValueError, match="longer than"):
        rp.diagonal_profile(LX, window=1000)
    chosen = rp.diagonal_profile(LX, m=3, t=5, rr=0.05, lags=3)
    assert len(chosen) == 7
