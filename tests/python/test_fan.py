"""fan= and local_rr=: a fixed amount of nearest neighbours per column, with the command line's
numbers (--fan, --local-rr) bit for bit; the engine's brute-force check is in fan_test.cpp."""
import warnings

import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts

LX = example("lorenz_x.txt")[:400]
LY = example("lorenz_y.txt")[:400]
# Integer values: many ties at the K-th distance.
STEPS = np.random.default_rng(5).integers(0, 4, 300).astype(np.float64)

CASES = [
    ("rp", LX, None, "rp", dict(m=3, t=5, w=2), dict(fan=12)),
    ("rp-ties", STEPS, None, "rp", dict(m=2, t=1, w=0), dict(fan=9)),
    ("crp", LX, LY, "crp", dict(m=3, t=5, w=1, norm="max"), dict(local_rr=0.03)),
    ("jrp", LX, LY, "jrp", dict(m=2, t=5, w=3, norm="min"), dict(fan=20)),
    ("rp-missing", np.where(np.arange(400) % 97 == 3, np.nan, LX), None, "rp",
     dict(m=2, t=4, w=1), dict(fan=7, missing="skip")),
]


def options(kw):
    out = []
    if "fan" in kw:
        out += ["--fan", str(kw["fan"])]
    if "local_rr" in kw:
        out += ["--local-rr", repr(kw["local_rr"])]
    if "missing" in kw:
        out += ["--missing", kw["missing"]]
    return out


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_fan_equals_the_command_line(tmp_path, case):
    _, x, y, kind, params, kw = case
    got = rp.rqa(x, y=y, kind=kind, threads=3, **params, **kw)
    assert got.e is None
    cli = dict(params)
    cli["norm"] = cli.pop("norm", "euclidean")[:3].upper()
    want = cli_run(tmp_path, x, y, kind=kind, points=True, extra=options(kw),
                   x_bad={i: "nan" for i in np.flatnonzero(np.isnan(x))}, **cli)
    assert file_texts(got) == want["row"]
    np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
    np.testing.assert_array_equal(got.hist_v[1:], want["hist_v"])
    rows, cols = rp.recurrence_plot(x, y=y, kind=kind, threads=1, **params, **kw)
    np.testing.assert_array_equal(cols + 1, want["points"][:, 0])
    np.testing.assert_array_equal(rows + 1, want["points"][:, 1])
    if kind != "jrp" and "missing" not in kw:
        # Every column holds at least K points (more where distances tie).
        k = kw.get("fan") or int(np.ceil(kw["local_rr"] * got.nvec))
        assert np.bincount(cols, minlength=got.nvec).min() >= k


def test_short_columns_warn_and_refusals():
    with pytest.warns(RuntimeWarning, match="columns count fewer than K = 390 pairs"):
        rp.rqa(LX, m=2, fan=390, w=10)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        rp.rqa(LX, m=2, fan=5)
    for kw, text in [(dict(fan=0), "fan = 0 is below 1"),
                     (dict(local_rr=1.5), "not in \\(0, 1\\]"),
                     (dict(fan=3, local_rr=0.1), "not both"),
                     (dict(fan=3, norm="op"), "order patterns"),
                     (dict(fan=3, norm="cos"), "COR, COS or TAN"),
                     (dict(fan=3, e=-1.0), "distance plot"),
                     (dict(fan=3, rr=0.05), "cannot be combined with rr")]:
        with pytest.raises(ValueError, match=text):
            rp.rqa(LX, m=2, **kw)
