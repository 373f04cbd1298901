"""e_scale= against the command line's --e-scale (the same rows, bit for bit) and against a
brute force over the full matrix in NumPy: float32 distances as the engine computes them,
their largest and their mean by math.fsum, the standard deviation in float64."""
import math

import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts

LX = example("lorenz_x.txt")[:700]
LY = example("lorenz_y.txt")[:700]


def embed(x, m, t):
    x = np.asarray(x, dtype=np.float32)
    n = len(x) - (m - 1) * t
    return np.stack([x[d * t:d * t + n] for d in range(m)], axis=1)


def distances(a, b, norm):
    """The full matrix of distances, column vectors a against row vectors b, in float32 with
    the engine's order of terms."""
    acc = np.zeros((len(b), len(a)), dtype=np.float32)
    for d in range(a.shape[1]):
        diff = (a[None, :, d] - b[:, None, d]).astype(np.float32)
        if norm == "euclidean":
            acc = (acc + diff * diff).astype(np.float32)
        else:
            acc = np.maximum(acc, np.abs(diff))
    return np.sqrt(acc) if norm == "euclidean" else acc


def brute_scale(scale, kind, norm, m, t, w):
    if scale == "std":
        values = np.concatenate([LX, LY]) if kind == "crp" else LX
        return float(np.std(np.asarray(values, dtype=np.float32).astype(np.float64)))
    vx = embed(LX, m, t)
    if kind == "rp":
        dist = distances(vx, vx, norm)
    elif kind == "crp":
        dist = distances(vx, embed(LY, m, t), norm)
    else:
        vy = embed(LY, m, t)
        dist = np.maximum(distances(vx, vx, norm), distances(vy, vy, norm))
    i, k = np.indices(dist.shape)
    counted = dist[np.abs(i - k) >= w].astype(np.float64)
    if scale == "max":
        return float(counted.max())
    return math.fsum(counted) / len(counted)


CASES = [(s, k, n) for s in ("std", "max", "mean") for k in ("rp", "crp", "jrp")
         for n in ("euclidean", "max") if not (s == "std" and k == "jrp")]


@pytest.mark.parametrize("scale,kind,norm", CASES)
def test_scaled_threshold_matches_brute_force_and_command_line(tmp_path, scale, kind, norm):
    m, t, w, e = 3, 4, 2, 0.15
    y = None if kind == "rp" else LY
    r = rp.rqa(LX, y=y, kind=kind, m=m, t=t, e=e, w=w, norm=norm, e_scale=scale)
    want = np.float32(float(np.float32(e)) * brute_scale(scale, kind, norm, m, t, w))
    if scale == "std":  # float64 sums in another order: the float32 product may differ by one ulp
        assert abs(np.float32(r.e) - want) <= np.spacing(want)
    else:
        assert np.float32(r.e) == want
    cli = cli_run(tmp_path, LX, y, kind=kind, m=m, t=t, e=e, w=w,
                  norm={"euclidean": "EUC", "max": "MAX"}[norm], extra=["--e-scale", scale])
    assert file_texts(r) == cli["row"]
    assert np.array_equal(r.hist_l[1:], cli["hist_l"])
    assert np.array_equal(r.hist_v[1:], cli["hist_v"])


def test_missing_values_and_thresholds(tmp_path):
    x = LX.copy()
    x[[10, 11, 300]] = np.nan
    r = rp.rqa(x, m=2, t=3, e=0.1, e_scale="mean", missing="skip")
    cli = cli_run(tmp_path, np.nan_to_num(x, nan=0.0), m=2, t=3, e=0.1,
                  x_bad={10: "NaN", 11: "NaN", 300: "NaN"},
                  extra=["--e-scale", "mean", "--missing", "skip"])
    assert file_texts(r) == cli["row"]
    # A sweep's thresholds are scaled each: its e column holds the thresholds used.
    s = rp.rqa(LX, m=3, t=4, thresholds=[0.05, 0.1], e_scale="max")
    largest = brute_scale("max", "rp", "euclidean", 3, 4, 1)
    assert list(s.e) == [np.float32(float(np.float32(v)) * largest) for v in (0.05, 0.1)]
    win = rp.windowed_rqa(LX, window=300, m=3, t=4, e=0.1, e_scale="max")
    assert set(win.e) == {np.float32(float(np.float32(0.1)) * largest)}


@pytest.mark.parametrize("kwargs,message", [
    ({"kind": "jrp", "e_scale": "std"}, "e_scale='std': a joint plot has one threshold"),
    ({"norm": "cos", "e_scale": "max"}, "e_scale='max': correlation, cosine and Tanimoto"),
    ({"norm": "op", "e_scale": "mean"}, "e_scale='mean': order patterns recur at a fixed"),
    ({"e": -1.0, "e_scale": "max"}, "e_scale='max': a distance plot"),
    ({"rr": 0.05, "e_scale": "std"}, "e_scale cannot be combined with rr"),
    ({"e_scale": "median"}, "e_scale must be one of 'std', 'max', 'mean'"),
    ({"w": 10000, "e_scale": "mean"}, "e_scale='mean': the plot counts no pair"),
])
def test_refusals(kwargs, message):
    y = LY if kwargs.get("kind") == "jrp" else None
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        rp.rqa(LX, y=y, m=2, **kwargs)
