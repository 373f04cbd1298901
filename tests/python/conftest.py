"""Shared helpers: the built command line, the example series, and one CLI run read back."""
import importlib
import os
import subprocess

import numpy as np
import pytest

import rpqa as rp

RP_BINARY = os.environ.get("RP_BINARY", "")
SOURCE_DIR = os.environ.get("RP_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def example(name):
    """An example series as float64, as a notebook user would load it."""
    return np.loadtxt(os.path.join(SOURCE_DIR, "examples", name))


def optional_module(name):
    """Imports a reader that tests may skip without, unless CI demands it."""
    if os.environ.get("RP_REQUIRE_READERS") == "1":
        return importlib.import_module(name)
    return pytest.importorskip(name)


def write_series(path, a, bad=None):
    """Writes a data file whose values read back as exactly a.astype(float32); `bad` maps a
    flat index to a text written in place of that value."""
    with np.errstate(over="ignore"):
        a = np.asarray(a, dtype=np.float32)
    rows = a.reshape(len(a), -1)
    bad = bad or {}
    lines = []
    for r, row in enumerate(rows):
        fields = []
        for c, v in enumerate(row):
            k = r * rows.shape[1] + c
            fields.append(bad[k] if k in bad else "%.9g" % v)
        lines.append("\t".join(fields))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def cli_run(tmp_path, x, y=None, kind="rp", m=1, t=1, e=1.0, w=1, l_min=2, v_min=2,
            norm="EUC", cumulative=False, points=False, x_bad=None, y_bad=None, extra=()):
    """Runs the built rp on x (and y) and returns what its output files hold: the results row
    as texts, the two histograms from index 1, and the point list (1-based) if asked for."""
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", x, x_bad)
    args = [RP_BINARY, "-i", "x.txt", "-m", str(m), "-t", str(t), "-e", repr(e), "-w", str(w),
            "-l", str(l_min), "-v", str(v_min), "-n", norm, "-s", "-o", "rqa.txt",
            "-p", "hl.txt", "-q", "hv.txt"]
    if y is not None:
        write_series(tmp_path / "y.txt", y, y_bad)
        args += ["-j", "y.txt"]
    if kind == "jrp":
        args.append("-J")
    if cumulative:
        args.append("-c")
    if points:
        args += ["-r", "points.txt"]
    args += list(extra)
    for f in ("rqa.txt", "hl.txt", "hv.txt", "points.txt"):
        if (tmp_path / f).exists():
            (tmp_path / f).unlink()
    done = subprocess.run(args, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = (tmp_path / "rqa.txt").read_text().splitlines()
    assert len(lines) == 2, (lines, done.stderr)
    out = {"header": lines[0].split("\t"), "row": lines[1].split("\t"), "stderr": done.stderr}
    for key, f in (("hist_l", "hl.txt"), ("hist_v", "hv.txt")):
        text = (tmp_path / f).read_text()
        out[key] = (np.array([int(l.split()[1]) for l in text.splitlines()], dtype=np.int64))
    if points:
        text = (tmp_path / "points.txt").read_text().split()
        out["points"] = np.array(text, dtype=np.float64).reshape(-1, 3)
    return out


def file_texts(result):
    """The module's 19 measures as the results file writes them."""
    texts = []
    for attr, _ in rp.MEASURES:
        v = getattr(result, attr)
        if isinstance(v, int):
            texts.append(str(v))
        elif v != v:
            texts.append("NaN")
        else:
            texts.append("%.6g" % v)
    return texts

