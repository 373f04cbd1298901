"""cross_lines= of rqa and windowed_rqa: a cross plot's diagonal lines by either rule, with
the numbers of the command line's --cross-lines."""
import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, file_texts


def noise(seed, n=120):
    return np.random.default_rng(seed).standard_normal(n)


@pytest.mark.parametrize("rule", ["every", "mirrored"])
@pytest.mark.parametrize("w", [0, 2])
def test_rqa_equals_the_command_line(tmp_path, rule, w):
    x, y = noise(1), noise(2)
    got = rp.rqa(x, y=y, kind="crp", m=2, e=0.8, w=w, cross_lines=rule)
    cli = cli_run(tmp_path, x, y, kind="crp", m=2, e=0.8, w=w, extra=("--cross-lines", rule))
    assert file_texts(got) == cli["row"]
    n = len(cli["hist_l"])
    assert np.array_equal(got.hist_l[1:n + 1], cli["hist_l"])
    assert np.array_equal(got.hist_v[1:n + 1], cli["hist_v"])


def test_the_rules_differ_for_a_cross_plot_only():
    x, y = noise(3), noise(4)
    every = rp.rqa(x, y=y, kind="crp", m=2, e=0.8, w=0)
    mirrored = rp.rqa(x, y=y, kind="crp", m=2, e=0.8, w=0, cross_lines="mirrored")
    assert not np.array_equal(every.hist_l, mirrored.hist_l)
    assert np.array_equal(every.hist_v, mirrored.hist_v)
    # both sides once: the plot's upper side and its swapped plot's, the main diagonal once
    upper = rp.rqa(x, y=y, kind="crp", m=2, e=0.8, w=0, cross_lines="mirrored").hist_l
    lower = rp.rqa(y, y=x, kind="crp", m=2, e=0.8, w=1, cross_lines="mirrored").hist_l
    n = len(every.hist_l) - 2
    assert np.array_equal(every.hist_l[:n], (upper[:n] + lower[:n]) // 2)
    for kind in ("rp", "jrp"):
        a = rp.rqa(x, y=None if kind == "rp" else y, kind=kind, m=2, e=0.8, w=0)
        b = rp.rqa(x, y=None if kind == "rp" else y, kind=kind, m=2, e=0.8, w=0,
                   cross_lines="mirrored")
        assert np.array_equal(a.hist_l, b.hist_l)


def test_windows_and_thresholds_follow_the_rule():
    x, y = noise(5, 300), noise(6, 300)
    for kw in ({"thresholds": [0.5, 0.9]}, {"rr": 0.1}):
        every = rp.windowed_rqa(x, y=y, kind="crp", m=2, window=100, step=50, **kw)
        mirrored = rp.windowed_rqa(x, y=y, kind="crp", m=2, window=100, step=50,
                                   cross_lines="mirrored", **kw)
        assert not np.array_equal(every.det, mirrored.det)
        assert np.array_equal(every.rr, mirrored.rr)
        for i in range(len(every.start)):
            one = rp.rqa(x[every.start[i]:every.end[i] + 1], y=y[every.start[i]:every.end[i] + 1],
                         kind="crp", m=2, e=float(every.e[i]), cross_lines="every")
            assert one.det == every.det[i]


def test_an_unknown_rule_raises_value_error():
    with pytest.raises(ValueError, match="cross_lines must be 'every' or 'mirrored'"):
        rp.rqa(noise(1), y=noise(2), kind="crp", cross_lines="both")
