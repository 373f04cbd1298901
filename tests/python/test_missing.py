"""missing="skip": the pairs of vectors that hold a NaN are left out, with the command line's
numbers (--missing skip) bit for bit; the engine's brute-force check is in missing_test.cpp."""
import warnings

import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts

LX = example("lorenz_x.txt")[:500]
LY = example("lorenz_y.txt")[:500]


def holed(a, at):
    b = np.array(a, dtype=np.float64)
    b[list(at)] = np.nan
    return b


def lost(a, params):
    """The embedded vectors that hold a NaN."""
    m, t = params["m"], params.get("t", 1)
    n = len(a) - (m - 1) * t
    return np.any([np.isnan(a[d * t:d * t + n]) for d in range(m)], axis=0)


CASES = [
    ("rp-first-last", holed(LX, [0, 499]), None, "rp", dict(m=3, t=5, e=1.5)),
    ("rp-run", holed(LX, range(200, 230)), None, "rp", dict(m=2, t=3, e=1.0, w=3)),
    ("crp", holed(LX, [7, 300]), holed(LY, range(100, 104)), "crp", dict(m=3, t=5, e=4.0)),
    ("jrp", holed(LX, [450]), holed(LY, [0, 1, 2]), "jrp", dict(m=2, t=5, e=3.0, w=0)),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_skip_equals_the_command_line(tmp_path, case):
    _, x, y, kind, params = case
    got = rp.rqa(x, y=y, kind=kind, threads=3, missing="skip", **params)
    want = cli_run(tmp_path, x, y, kind=kind, points=True, extra=["--missing", "skip"],
                   x_bad={i: "nan" for i in np.flatnonzero(np.isnan(x))},
                   y_bad=None if y is None else {i: "NaN" for i in np.flatnonzero(np.isnan(y))},
                   **params)
    assert "reading stopped" not in want["stderr"]
    assert file_texts(got) == want["row"]
    np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
    np.testing.assert_array_equal(got.hist_v[1:], want["hist_v"])
    rows, cols = rp.recurrence_plot(x, y=y, kind=kind, missing="skip", **params)
    np.testing.assert_array_equal(cols + 1, want["points"][:, 0])
    np.testing.assert_array_equal(rows + 1, want["points"][:, 1])
    # RR's denominator: the pairs of vectors without a NaN.
    lx, ly = lost(x, params), lost(x if y is None else y, params)
    if kind == "jrp":
        lx = ly = lx | ly
    elif kind == "rp":
        ly = lx
    assert not lx[cols].any() and not ly[rows].any()
    assert got.rr == np.float32(rows.size) / np.float32((~lx).sum() * (~ly).sum())


def test_distance_matrix_marks_the_missing_pairs():
    x = holed(np.arange(10.0), [4])
    d = rp.distance_matrix(x, m=2, missing="skip")
    lost = np.zeros(9, bool)
    lost[[3, 4]] = True
    assert np.isnan(d[lost, :]).all() and np.isnan(d[:, lost]).all()
    np.testing.assert_array_equal(d[~lost][:, ~lost], rp.distance_matrix(np.arange(10.0), m=2)[~lost][:, ~lost])


def test_default_cuts_and_skip_still_cuts_at_an_infinity():
    x = np.array([0.0, 1.0, np.nan, 0.0, 1.0, np.inf, 0.0, 1.0])
    with pytest.warns(RuntimeWarning, match="stopped at value 2"):
        assert rp.rqa(x, e=0.5).nvec == 2
    with pytest.warns(RuntimeWarning, match="stopped at value 5"):
        assert rp.rqa(x, e=0.5, missing="skip").nvec == 5
    with pytest.raises(ValueError, match="missing='skip' cannot be combined with rr"):
        rp.rqa(LX, rr=0.05, missing="skip")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        clean = rp.rqa(LX, m=3, t=5, e=1.5, missing="skip")
    assert file_texts(clean) == file_texts(rp.rqa(LX, m=3, t=5, e=1.5))
