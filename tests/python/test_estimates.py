"""K2, D2 and lacunarity from the module against the command line's --k2 and --lacunarity."""
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, example, write_series

LX = example("lorenz_x.txt")[:800]
LY = example("lorenz_y.txt")[:800]


def cli(tmp_path, x, y=None, extra=(), kind="rp", m=1, t=1, e=1.0, w=1):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x)
    args = [RP_BINARY, "-i", "x.txt", "-m", str(m), "-t", str(t), "-e", repr(e), "-w", str(w),
            "-s"]
    if y is not None:
        write_series(tmp_path / "y.txt", y)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    run = subprocess.run(args + list(extra), cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.mark.parametrize("kind", ["rp", "crp", "jrp"])
def test_k2_d2_prints_what_the_command_line_prints(tmp_path, kind):
    y = None if kind == "rp" else LY
    got = rp.k2_d2(LX, y=y, kind=kind, m=3, t=5, e=2.5, w=2, threads=2)
    assert got.text == cli(tmp_path, LX, y, ["--k2"], kind=kind, m=3, t=5, e=2.5, w=2)
    assert "K2=%12.9f\n" % got.k2 in got.text and "D2=%12.9f\n" % got.d2 in got.text
    assert len(got.slopes) == len(got.thresholds) == 11
    assert got.thresholds.dtype == np.float32


def test_lacunarity_equals_the_file(tmp_path):
    for kind, y in (("rp", None), ("crp", LY)):
        got = rp.lacunarity(LX, y=y, kind=kind, m=3, t=5, e=2.0, w=3, box_sizes=[1, 4, 50, 790])
        cli(tmp_path, LX, y, ["--lacunarity", "l.txt", "--box-sizes", "1,4,50,790"], kind=kind,
            m=3, t=5, e=2.0, w=3)
        rows = [line.split("\t") for line in (tmp_path / "l.txt").read_text().splitlines()[1:]]
        assert [int(r[0]) for r in rows] == got.s.tolist()
        assert [int(r[1]) for r in rows] == got.boxes.tolist()
        assert [int(r[2]) for r in rows] == got.sum_m
        assert [int(r[3]) for r in rows] == got.sum_m2
        assert [r[5] for r in rows] == ["%.9g" % v for v in got.lacunarity]
        lam = got.boxes[2] * got.sum_m2[2] / got.sum_m[2] ** 2
        assert got.lacunarity[2] == pytest.approx(lam, rel=1e-12)

    win = rp.lacunarity(LX, m=3, t=5, e=2.0, window=300, step=200)
    cli(tmp_path, LX, None, ["--lacunarity", "w.txt", "--window", "300", "--step", "200"], m=3,
        t=5, e=2.0)
    rows = [line.split("\t") for line in (tmp_path / "w.txt").read_text().splitlines()[1:]]
    assert [int(r[0]) - 1 for r in rows] == win.start.tolist()
    assert [int(r[1]) for r in rows] == win.end.tolist()
    assert [int(r[4]) for r in rows] == win.sum_m
    assert win.s.tolist() == [2, 4, 8, 16] * 3


def test_refusals():
    with pytest.raises(ValueError, match="distance plot"):
        rp.k2_d2(LX, e=-1)
    with pytest.raises(ValueError, match="distance plot"):
        rp.lacunarity(LX, e=-1, box_sizes=[2])
    with pytest.raises(ValueError, match="box size 801 is not within 1 ... 800"):
        rp.lacunarity(LX, box_sizes=[2, 801])
    with pytest.raises(ValueError, match="longer than"):
        rp.lacunarity(LX, window=900)
    with pytest.raises(ValueError, match="rr cannot be combined with window"):
        rp.lacunarity(LX, window=100, rr=0.05)


def test_rate_chooses_the_threshold_as_the_command_line(tmp_path):
    got = rp.k2_d2(LX, m=3, t=5, rr=0.05)
    assert got.text == cli(tmp_path, LX, None, ["--k2", "--rr", "0.05"], m=3, t=5)
    curve = rp.lacunarity(LX, m=3, t=5, rr=0.05, box_sizes=[1, 8])
    cli(tmp_path, LX, None, ["--rr", "0.05", "--lacunarity", "r.txt", "--box-sizes", "1,8"], m=3,
        t=5)
    rows = [line.split("\t") for line in (tmp_path / "r.txt").read_text().splitlines()[1:]]
    assert [int(r[2]) for r in rows] == curve.sum_m
    assert [int(r[3]) for r in rows] == curve.sum_m2
