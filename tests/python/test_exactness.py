"""The module against the command line: same values in, same results row, histograms and
points out, for every kind of plot and every norm."""
import warnings

import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts, optional_module

LX = example("lorenz_x.txt")[:1200]
LY = example("lorenz_y.txt")[:1200]
XY = np.column_stack([LX, LY])
LOGISTIC = example("logistic.txt")[:800]

# id, x, y, kind, module norm, CLI norm keyword, parameters
CASES = [
    ("rp-euclidean", LX, None, "rp", "euclidean", "EUC", dict(m=3, t=5, e=1.5)),
    ("rp-max-window", LX, None, "rp", "max", "MAX", dict(m=3, t=5, e=2.5, w=3, l_min=3, v_min=4)),
    ("rp-min", LX, None, "rp", "min", "MIN", dict(m=2, t=3, e=2.0, w=0)),
    ("rp-op", LOGISTIC, None, "rp", "op", "OP", dict(m=3, t=1, e=1.0)),
    ("rp-op-unconverted", LOGISTIC, None, "rp", "op", "OP", dict(m=1, t=1, e=1.0)),
    ("rp-cor", XY, None, "rp", "cor", "COR", dict(m=3, t=2, e=0.1)),
    ("rp-cos", XY, None, "rp", "cos", "COS", dict(m=2, t=4, e=0.2)),
    ("rp-tan", XY, None, "rp", "tan", "TAN", dict(m=2, t=4, e=0.9)),
    ("rp-rr", LX[:300], None, "rp", "rr", "RR", dict(m=2, t=1, e=0.5, w=2)),
    ("rp-2columns", XY, None, "rp", "euclidean", "EUC", dict(m=2, t=3, e=3.0, l_min=0, v_min=0)),
    ("rp-logistic-lmin1", LOGISTIC, None, "rp", "euclidean", "EUC", dict(m=3, t=1, e=0.1, l_min=1)),
    ("crp-euclidean", LX, LY, "crp", "euclidean", "EUC", dict(m=3, t=5, e=4.0)),
    ("crp-op", LX, LY, "crp", "op", "OP", dict(m=4, t=2, e=1.0)),
    ("jrp-max", LX, LY, "jrp", "max", "MAX", dict(m=3, t=5, e=3.0, w=2)),
    ("jrp-2columns", XY, XY[::-1], "jrp", "min", "MIN", dict(m=2, t=2, e=8.0)),
    ("distance-plot", LX[:400], None, "rp", "euclidean", "EUC", dict(m=3, t=5, e=-1.0)),
    ("nothing-recurs", LX[:400], None, "rp", "euclidean", "EUC", dict(m=2, t=1, e=0.0)),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_measures_and_histograms_equal_the_command_line(tmp_path, case):
    _, x, y, kind, norm, cli_norm, params = case
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # order patterns of one value
        got = rp.rqa(x, y=y, kind=kind, norm=norm, threads=2, **params)
    want = cli_run(tmp_path, x, y, kind=kind, norm=cli_norm, **params)
    assert file_texts(got) == want["row"]
    assert [name for _, name in rp.MEASURES] == [want["header"][0][1:]] + want["header"][1:]
    assert got.nvec == len(x) - (params["m"] - 1) * params["t"]
    if params["e"] < 0:
        # The command line writes no histogram lines for a distance plot.
        assert len(want["hist_l"]) == 0 and not got.hist_l.any() and not got.hist_v.any()
    else:
        np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
        np.testing.assert_array_equal(got.hist_v[1:], want["hist_v"])
        # The cumulative files (-c) equal the cumulative arrays.
        cum = cli_run(tmp_path, x, y, kind=kind, norm=cli_norm, cumulative=True, **params)
        np.testing.assert_array_equal(got.cumhist_l[1:], cum["hist_l"])
        np.testing.assert_array_equal(got.cumhist_v[1:], cum["hist_v"])


def test_histograms_agree_with_their_measures():
    r = rp.rqa(LX, m=3, t=5, e=1.5)
    for h in (r.hist_l, r.hist_v, r.hist_w, r.hist_t1, r.hist_t2, r.cumhist_l, r.cumhist_v):
        assert h.dtype == np.int64 and h.shape == (r.nvec + 1,)
    assert r.hist_l[0] == r.hist_v[0] == r.hist_w[0] == 0
    lengths = np.arange(r.nvec + 1)
    assert r.l_max == lengths[r.hist_l > 0].max()
    assert r.w_max == lengths[r.hist_w > 0].max()
    assert r.t1 == pytest.approx((lengths * r.hist_t1).sum() / r.hist_t1.sum(), rel=1e-6)
    assert r.t2 == pytest.approx((lengths * r.hist_t2).sum() / r.hist_t2.sum(), rel=1e-6)
    assert r.cumhist_l[1] == (lengths * r.hist_l).sum()
    # Every counted point lies on exactly one vertical line.
    assert (lengths * r.hist_v).sum() == r.npoints
    assert r.rr == np.float32(np.float32(r.npoints) / np.float32(r.nvec * r.nvec))


POINT_CASES = [
    ("rp", LX[:500], None, "rp", "euclidean", "EUC", dict(m=3, t=5, e=1.5)),
    ("crp", LX[:500], LY[:500], "crp", "max", "MAX", dict(m=2, t=5, e=3.0, w=0)),
    ("jrp", LX[:500], LY[:500], "jrp", "euclidean", "EUC", dict(m=3, t=5, e=4.0, w=4)),
    ("distance", LX[:150], None, "rp", "euclidean", "EUC", dict(m=2, t=5, e=-1.0, w=2)),
    ("distance-jrp", XY[:150], XY[:150] * 2, "jrp", "cos", "COS", dict(m=2, t=1, e=-1.0)),
]


@pytest.mark.parametrize("case", POINT_CASES, ids=[c[0] for c in POINT_CASES])
def test_points_equal_the_command_line_point_list(tmp_path, case):
    _, x, y, kind, norm, cli_norm, params = case
    got = rp.recurrence_plot(x, y=y, kind=kind, norm=norm, **params)
    want = cli_run(tmp_path, x, y, kind=kind, norm=cli_norm, points=True, **params)["points"]
    rows, cols = got[0], got[1]
    assert rows.dtype == np.int64 and cols.dtype == np.int64
    if params["e"] < 0:
        assert len(got) == 3 and got[2].dtype == np.float32
        nvec = len(x) - (params["m"] - 1) * params["t"]
        outside = sum(abs(i - k) >= params.get("w", 1) for i in range(nvec) for k in range(nvec))
        assert len(rows) == outside
        # The point file leaves out pairs at distance 0 and writes six digits.
        keep = got[2] != 0
        values = np.array(["%.6g" % v for v in got[2][keep]], dtype=np.float64)
        np.testing.assert_array_equal(values, want[:, 2])
        rows, cols = rows[keep], cols[keep]
    else:
        assert len(got) == 2 and np.all(want[:, 2] == 1)
    np.testing.assert_array_equal(cols + 1, want[:, 0])
    np.testing.assert_array_equal(rows + 1, want[:, 1])


def test_recurrence_plot_and_rqa_agree_on_counts():
    rows, cols = rp.recurrence_plot(LX, m=3, t=5, e=1.5, w=2)
    r = rp.rqa(LX, m=3, t=5, e=1.5, w=2)
    assert len(rows) == r.npoints
    assert np.all(np.abs(rows - cols) >= 2)
    assert rows.min() >= 0 and max(rows.max(), cols.max()) < r.nvec


DENSE_CASES = [
    ("rp", LX[:120], None, "rp", "euclidean", "EUC", dict(m=3, t=5)),
    ("crp", LX[:120], LY[:120], "crp", "max", "MAX", dict(m=2, t=3)),
    ("jrp", XY[:100], XY[:100] * 3, "jrp", "cos", "COS", dict(m=2, t=1)),
]


@pytest.mark.parametrize("case", DENSE_CASES, ids=[c[0] for c in DENSE_CASES])
def test_distance_matrix_equals_the_distance_plot_point_list(tmp_path, case):
    _, x, y, kind, norm, cli_norm, params = case
    d = rp.distance_matrix(x, y=y, kind=kind, norm=norm, **params)
    nvec = len(x) - (params["m"] - 1) * params["t"]
    assert d.dtype == np.float32 and d.shape == (nvec, nvec)
    want = cli_run(tmp_path, x, y, kind=kind, norm=cli_norm, e=-1.0, w=0, points=True,
                   **params)["points"]
    shown = np.array(["%.6g" % v for v in d.reshape(-1)], dtype=np.float64).reshape(d.shape)
    expected = np.zeros(d.shape)
    expected[want[:, 1].astype(int) - 1, want[:, 0].astype(int) - 1] = want[:, 2]
    np.testing.assert_array_equal(shown, expected)
    if kind == "rp":
        np.testing.assert_array_equal(d, d.T)
        assert not np.diag(d).any()


@pytest.mark.parametrize("e", [1.5, -1.0])
def test_recurrence_matrix_holds_the_points(e):
    sparse = optional_module("scipy.sparse")
    rows_cols = rp.recurrence_plot(LX[:400], m=3, t=5, e=e)
    mat = rp.recurrence_matrix(LX[:400], m=3, t=5, e=e)
    assert isinstance(mat, sparse.coo_matrix) and mat.shape == (390, 390)
    np.testing.assert_array_equal(mat.row, rows_cols[0])
    np.testing.assert_array_equal(mat.col, rows_cols[1])
    if e > 0:
        assert mat.dtype == np.int8 and np.all(mat.data == 1)
    else:
        assert mat.dtype == np.float32
        np.testing.assert_array_equal(mat.data, rows_cols[2])
        np.testing.assert_array_equal(
            mat.toarray() + np.diag(np.diag(rp.distance_matrix(LX[:400], m=3, t=5))),
            rp.distance_matrix(LX[:400], m=3, t=5))
