"""Sweeps from the module against the command line's sweep rows: fixed recurrence rate,
windows and many thresholds, with their refusals."""
import os
import signal
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, cli_run, example, file_texts, write_series

LX = example("lorenz_x.txt")[:900]
LY = example("lorenz_y.txt")[:900]
XY = np.column_stack([LX, LY])
LOGISTIC = example("logistic.txt")[:600]
INTS = {"l_max", "v_max", "w_max", "w_prob"}
CLI_NORMS = {"euclidean": "EUC", "max": "MAX", "min": "MIN", "op": "OP"}


def cli_sweep(tmp_path, x, y=None, kind="rp", m=1, t=1, e=1.0, w=1, l_min=2, v_min=2,
              norm="euclidean", rr=None, window=None, step=None, thresholds=None):
    """Runs the built rp with the sweep options and returns the header and the rows as texts."""
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    args = [RP_BINARY, "-i", "x.txt", "-m", str(m), "-t", str(t), "-e", repr(e), "-w", str(w),
            "-l", str(l_min), "-v", str(v_min), "-n", CLI_NORMS[norm], "-s", "-o", "sweep.txt"]
    if y is not None:
        write_series(tmp_path / "y.txt", y)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    if rr is not None:
        args += ["--rr", repr(rr)]
    if window is not None:
        args += ["--window", str(window)]
    if step is not None:
        args += ["--step", str(step)]
    if thresholds is not None:
        args += ["--thresholds", ",".join(repr(v) for v in thresholds)]
    if (tmp_path / "sweep.txt").exists():
        (tmp_path / "sweep.txt").unlink()
    done = subprocess.run(args, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = (tmp_path / "sweep.txt").read_text().splitlines()
    return lines[0].split("\t"), [line.split("\t") for line in lines[1:]]


def row_texts(s, i):
    """Row i of a SweepResult as the sweep file writes its 19 measures."""
    texts = []
    for attr, _ in rp.MEASURES:
        v = getattr(s, attr)[i]
        if attr in INTS:
            texts.append(str(int(v)))
        elif v != v:
            texts.append("NaN")
        else:
            texts.append("%.6g" % float(v))
    return texts


def assert_rows_equal(s, header, rows):
    assert header[:3] == ["#start", "end", "e"]
    assert header[3:] == [name for _, name in rp.MEASURES]
    assert len(s) == len(rows)
    for i, row in enumerate(rows):
        assert int(row[0]) == s.start[i] + 1 and int(row[1]) == s.end[i], (i, row[:3])
        assert np.float32(row[2]) == s.e[i], (i, row[2], s.e[i])  # the file's e reads back exactly
        assert row_texts(s, i) == row[3:], i


# id, x, y, kind, norm, parameters, sweep options
CASES = [
    ("rp-euclidean-rr-windows", LX, None, "rp", "euclidean", dict(m=3, t=5, w=2),
     dict(rr=0.05, window=300, step=120)),
    ("rp-max-thresholds-windows", LX, None, "rp", "max", dict(m=3, t=5, l_min=3),
     dict(window=400, step=250, thresholds=[0.5, 1.5, 3.0])),
    ("rp-min-thresholds", XY, None, "rp", "min", dict(m=2, t=3, w=0),
     dict(thresholds=[0.0, 2.0, 5.0, 40.0])),
    ("rp-euclidean-windows-fixed-e", LOGISTIC, None, "rp", "euclidean", dict(m=3, e=0.1),
     dict(window=150, step=70)),
    ("rp-op-windows", LOGISTIC, None, "rp", "op", dict(m=3), dict(window=200)),
    ("crp-euclidean-rr-windows", LX, LY, "crp", "euclidean", dict(m=3, t=5),
     dict(rr=0.03, window=350, step=200)),
    ("crp-max-thresholds", LX, LY, "crp", "max", dict(m=2, t=5), dict(thresholds=[2.0, 6.0])),
    ("jrp-min-rr-windows", LX, LY, "jrp", "min", dict(m=2, t=4, w=3),
     dict(rr=0.08, window=500, step=300)),
    ("jrp-euclidean-thresholds-windows", XY, XY[::-1], "jrp", "euclidean", dict(m=2, t=2),
     dict(window=450, step=400, thresholds=[3.0, 9.0])),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_sweep_rows_equal_the_command_line(tmp_path, case):
    _, x, y, kind, norm, params, opts = case
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        if "window" in opts:
            got = rp.windowed_rqa(x, y=y, kind=kind, norm=norm, threads=2, **params, **opts)
        else:
            got = rp.rqa(x, y=y, kind=kind, norm=norm, threads=2, **params, **opts)
    header, rows = cli_sweep(tmp_path, x, y, kind=kind, norm=norm, **params, **opts)
    assert_rows_equal(got, header, rows)
    assert got.nvec == len(x) - (params.get("m", 1) - 1) * params.get("t", 1)


@pytest.mark.parametrize("kind,norm", [("rp", "euclidean"), ("crp", "max"), ("jrp", "min")])
def test_rr_alone_is_the_plain_run_at_the_chosen_threshold(tmp_path, kind, norm):
    y = None if kind == "rp" else LY
    params = dict(m=3, t=5, w=2)
    got = rp.rqa(LX, y=y, kind=kind, norm=norm, rr=0.04, **params)
    # The threshold is the one the command line chooses (its sweep over one whole window
    # shows it), and everything else is a plain run at it.
    header, rows = cli_sweep(tmp_path, LX, y, kind=kind, norm=norm, rr=0.04,
                             window=got.nvec, **params)
    assert np.float32(rows[0][2]) == got.e
    assert got.npoints >= np.ceil(0.04 * got.nvec ** 2)  # never short of the rate asked for
    plain = cli_run(tmp_path, LX, y, kind=kind, e=got.e, norm=CLI_NORMS[norm], **params)
    assert file_texts(got) == plain["row"]
    np.testing.assert_array_equal(got.hist_l[1:], plain["hist_l"])
    again = rp.rqa(LX, y=y, kind=kind, norm=norm, e=got.e, **params)
    assert got.as_dict() == pytest.approx(again.as_dict(), nan_ok=True, rel=0, abs=0)


def test_windows_equal_plain_runs_on_the_cut_out_samples():
    m, t, width, step = 3, 4, 200, 170
    s = rp.windowed_rqa(LX, m=m, t=t, w=2, window=width, step=step, rr=0.05, threads=1)
    assert list(s.start) == list(range(0, s.nvec - width + 1, step))
    assert all(s.end - s.start == width)
    for i, first in enumerate(s.start):
        cut = LX[first:first + width + (m - 1) * t]
        plain = rp.rqa(cut, m=m, t=t, w=2, rr=0.05)
        assert plain.e == s.e[i]
        assert [getattr(s, a)[i] for a, _ in rp.MEASURES] == pytest.approx(
            list(plain.as_dict().values()), nan_ok=True, rel=0, abs=0)


def test_thresholds_and_windows_give_every_window_every_threshold():
    es = [2.0, 0.5, 1.0]
    s = rp.windowed_rqa(LX, m=2, t=5, window=290, thresholds=es)  # nvec 895: three windows
    assert len(s) == 3 * 3
    assert list(s.start) == [0, 0, 0, 290, 290, 290, 580, 580, 580]
    assert list(s.e) == es * 3
    one = rp.rqa(LX[290:580 + 5], m=2, t=5, e=0.5)
    assert s.det[4] == np.float32(one.det) and s.l_max[4] == one.l_max
    assert set(s.as_dict()) == {"start", "end", "e"} | {a for a, _ in rp.MEASURES}
    assert s.l_max.dtype == np.int64 and s.det.dtype == np.float32


def test_rr_with_too_few_pairs_warns_and_makes_every_pair_recur():
    x = np.arange(12.0)
    with pytest.warns(RuntimeWarning, match="fewer than the"):
        r = rp.rqa(x, w=9, rr=0.5)
    assert r.npoints == 2 * 3 * 4 // 2  # the pairs |i - j| >= 9 of 12 vectors
    with pytest.warns(RuntimeWarning, match="2 of 2 windows"):
        rp.windowed_rqa(x, w=5, window=6, rr=0.9)


BAD = [
    (dict(rr=0.0), "not a rate between 0 and 1"),
    (dict(rr=1.0), "not a rate between 0 and 1"),
    (dict(rr=-0.2), "not a rate between 0 and 1"),
    (dict(rr=float("nan")), "not a rate between 0 and 1"),
    (dict(rr=0.05, norm="op"), "norm 'op'"),
    (dict(rr=0.05, norm="rr"), "norm 'rr'"),
    (dict(rr=0.05, norm="cor"), "grows with similarity"),
    (dict(rr=0.05, norm="cos"), "grows with similarity"),
    (dict(rr=0.05, norm="tan"), "grows with similarity"),
    (dict(rr=0.05, e=-1.0), "distance plot"),
    (dict(rr=0.05, thresholds=[1.0]), "cannot be combined"),
    (dict(thresholds=[1.0, -0.5]), "not a number >= 0"),
    (dict(thresholds=[1.0, float("nan")]), "not a number >= 0"),
    (dict(thresholds=[]), "empty"),
    (dict(thresholds=[1.0], norm="op"), "norm 'op'"),
    (dict(thresholds=[1e39]), "float32 range"),
    (dict(thresholds=[1.0], m=0), "m = 0 is below 1"),
    (dict(rr=0.05, m=1000), "too few for m = 1000"),
]


@pytest.mark.parametrize("kwargs,message", BAD, ids=[str(b[0]) for b in BAD])
def test_bad_sweeps_raise_value_error(kwargs, message):
    for call in (lambda: rp.rqa(LX, **kwargs),
                 lambda: rp.windowed_rqa(LX, window=100, **kwargs)):
        with pytest.raises(ValueError, match=message):
            call()


@pytest.mark.parametrize("kwargs,message", [
    (dict(window=899), "longer than the 898 embedded vectors"),
    (dict(window=10 ** 30), "longer than"),
    (dict(window=0), "window = 0 is below 1"),
    (dict(window=10, step=0), "step = 0 is below 1"),
    (dict(window=10, step=-3), "step = -3 is below 1"),
    (dict(window=5, kind="crp", y=LY[:-1]), "x holds"),
])
def test_bad_windows_raise_value_error(kwargs, message):
    with pytest.raises(ValueError, match=message):
        rp.windowed_rqa(LX, m=2, t=2, **kwargs)


def test_ctrl_c_stops_a_long_sweep():
    noise = np.random.default_rng(9).random(40000)

    def interrupt():
        time.sleep(0.2)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    started = time.perf_counter()
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        rp.rqa(noise, rr=0.01, threads=1)  # the threshold search: seconds of work
    elapsed = time.perf_counter() - started
    sender.join()
    assert elapsed < 3.0
    assert len(rp.rqa(LX, thresholds=[1.0, 2.0])) == 2  # the module goes on


def test_windows_pass_on_the_warnings_of_a_plain_run():
    with pytest.warns(RuntimeWarning, match="Order patterns not created"):
        s = rp.windowed_rqa(LOGISTIC, norm="op", window=200)
    assert list(s.e) == [np.float32(0.001)] * 3
