"""border= and skeleton=: the corrected diagonal histogram and its measures, with the command
line's numbers (--border, --skeleton) bit for bit; the brute-force check of the passes is in
diagonal_lines_test.cpp."""
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, cli_run, example, file_texts, write_series
from test_sweeps import row_texts

LX = example("lorenz_x.txt")[:700]
LY = example("lorenz_y.txt")[:700]

CASES = [
    ("rp-discard", LX, None, "rp", dict(m=3, t=5, e=1.5), ["--border", "discard"],
     dict(border="discard")),
    ("rp-longest-w0", LX, None, "rp", dict(m=2, t=3, e=1.0, w=0), ["--border", "longest"],
     dict(border="longest")),
    ("crp-censi", LX, LY, "crp", dict(m=3, t=5, e=4.0), ["--border", "censi"],
     dict(border="censi")),
    ("rp-skeleton", LX, None, "rp", dict(m=3, t=5, e=2.0, w=2), ["--skeleton"],
     dict(skeleton=True)),
    ("jrp-skeleton-discard", LX, LY, "jrp", dict(m=2, t=5, e=3.0),
     ["--skeleton", "--border", "discard"], dict(skeleton=True, border="discard")),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_lines_equal_the_command_line(tmp_path, case):
    _, x, y, kind, params, options, arguments = case
    got = rp.rqa(x, y=y, kind=kind, threads=3, **params, **arguments)
    want = cli_run(tmp_path, x, y, kind=kind, extra=options, **params)
    assert file_texts(got) == want["row"]
    np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
    np.testing.assert_array_equal(got.hist_v[1:], want["hist_v"])
    plain = rp.rqa(x, y=y, kind=kind, threads=3, **params)
    np.testing.assert_array_equal(got.hist_v, plain.hist_v)  # verticals untouched
    assert got.rr == plain.rr


def test_windows_and_thresholds_equal_the_command_line(tmp_path):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    write_series(tmp_path / "x.txt", LX)
    s = rp.windowed_rqa(LX, window=250, step=100, m=3, t=5, e=1.5, border="longest",
                        skeleton=True)
    t = rp.rqa(LX, m=3, t=5, thresholds=[0.5, 1.0, 2.0], border="discard")
    for result, extra in [(s, ["--window", "250", "--step", "100", "-e", "1.5", "--border",
                               "longest", "--skeleton"]),
                          (t, ["--thresholds", "0.5,1.0,2.0", "--border", "discard"])]:
        done = subprocess.run([RP_BINARY, "-i", "x.txt", "-m", "3", "-t", "5", "-s", "-o",
                               "o.txt"] + extra, cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        rows = (tmp_path / "o.txt").read_text().splitlines()[1:]
        (tmp_path / "o.txt").unlink()
        assert len(rows) == len(result)
        for i, row in enumerate(rows):
            assert row_texts(result, i) == row.split("\t")[3:], i


@pytest.mark.parametrize("arguments, error, text", [
    (dict(border="both"), ValueError, "border must be 'none', 'discard', 'longest' or 'censi'"),
    (dict(border=None), ValueError, "border must be"),
    (dict(skeleton="yes"), TypeError, "skeleton must be True or False"),
    (dict(skeleton=True, e=-1.0), ValueError, "a distance plot (negative threshold) has no lines"),
    (dict(border="discard", e=-1.0), ValueError, "has no lines to correct"),
])
def test_refusals(arguments, error, text):
    params = dict(m=2, e=1.0)
    params.update(arguments)
    with pytest.raises(error) as got:
        rp.rqa(LX, **params)
    assert text in str(got.value)
