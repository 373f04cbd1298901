"""A joint plot's second series by settings of its own (e2=, norm2=, m2=, t2=): the command
line's numbers (--e2, --n2, --m2, --t2) bit for bit; the brute force and the kernels are
checked in joint_series_test.cpp."""
import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts

LX = example("lorenz_x.txt")[:400]
LY = example("lorenz_y.txt")[:400] * 0.1  # other units: a threshold of their own

CASES = [
    ("e2", dict(e2=0.3), ["--e2", "0.3"]),
    ("norm2-m2", dict(norm2="max", m2=4, e2=0.5), ["--n2", "max", "--m2", "4", "--e2", "0.5"]),
    ("t2", dict(t2=9, norm2="min"), ["--t2", "9", "--n2", "min"]),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_own_settings_equal_the_command_line(tmp_path, case):
    _, own, flags = case
    params = dict(m=3, t=5, e=3.0, w=1)
    got = rp.rqa(LX, y=LY, kind="jrp", threads=3, **params, **own)
    want = cli_run(tmp_path, LX, LY, kind="jrp", points=True, extra=flags, **params)
    assert file_texts(got) == want["row"]
    np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
    np.testing.assert_array_equal(got.hist_v[1:], want["hist_v"])
    rows, cols = rp.recurrence_plot(LX, y=LY, kind="jrp", threads=2, **params, **own)
    np.testing.assert_array_equal(cols + 1, want["points"][:, 0])
    np.testing.assert_array_equal(rows + 1, want["points"][:, 1])
    # the first min of the two numbers of vectors
    m2, t2 = own.get("m2", 3), own.get("t2", 5)
    assert got.hist_l.size == min(400 - 2 * 5, 400 - (m2 - 1) * t2) + 1


def test_defaults_and_equal_settings_change_nothing():
    plain = rp.rqa(LX, y=LY, kind="jrp", m=2, t=3, e=2.0)
    same = rp.rqa(LX, y=LY, kind="jrp", m=2, t=3, e=2.0, e2=2.0, norm2="euclidean", m2=2, t2=3)
    assert plain.as_dict() == same.as_dict()
    np.testing.assert_array_equal(plain.hist_l, same.hist_l)
    # a distance matrix takes y's own norm and embedding
    d = rp.distance_matrix(LX[:60], y=LY[:60], kind="jrp", m=2, norm2="max", m2=3, t2=2)
    assert d.shape == (56, 56)
    xs, ys = LX[:60].astype(np.float32), LY[:60].astype(np.float32)
    dx = np.float32(np.sqrt(np.float32((xs[10] - xs[20]) ** 2 + (xs[11] - xs[21]) ** 2)))
    dy = np.float32(max(abs(ys[10 + 2 * k] - ys[20 + 2 * k]) for k in range(3)))
    assert d[20, 10] == pytest.approx(np.sqrt(dx * dx + dy * dy), rel=1e-6)


@pytest.mark.parametrize("kwargs, error", [
    (dict(kind="crp", e2=0.5), "need a joint recurrence plot"),
    (dict(kind="jrp", e2=-1.0), "is negative"),
    (dict(kind="jrp", e2=float("nan")), "e2 is NaN"),
    (dict(kind="jrp", m2=0), "m2 = 0 is below 1"),
    (dict(kind="jrp", norm2="foo"), "norm2 must be one of"),
    (dict(kind="jrp", norm2="op"), "cannot be combined with order patterns"),
    (dict(kind="jrp", e2=0.5, rr=0.05), "cannot be combined with rr or thresholds"),
    (dict(kind="jrp", m2=300, t2=2), "too few for m2 = 300 and t2 = 2"),
])
def test_refusals(kwargs, error):
    with pytest.raises(ValueError, match=error):
        rp.rqa(LX, y=LY, **kwargs)
