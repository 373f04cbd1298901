"""What the module accepts as a series: dtypes, lists, 2-D, strided views, non-finite values."""
import warnings

import numpy as np
import pytest

import rpqa as rp
from conftest import cli_run, example, file_texts

LX = example("lorenz_x.txt")[:900]
LY = example("lorenz_y.txt")[:900]
PARAMS = dict(m=3, t=4, e=2.0)


def same(a, b):
    assert a.as_dict() == pytest.approx(b.as_dict(), nan_ok=True, rel=0, abs=0)
    np.testing.assert_array_equal(a.hist_l, b.hist_l)
    np.testing.assert_array_equal(a.hist_v, b.hist_v)
    np.testing.assert_array_equal(a.hist_w, b.hist_w)


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.float64, np.longdouble, np.int8,
                                   np.int32, np.int64, np.uint16])
def test_every_real_dtype_is_read_as_its_float32_values(dtype):
    x = (LX * (1 if np.dtype(dtype).kind == "f" else 3)).astype(dtype)
    same(rp.rqa(x, **PARAMS), rp.rqa(x.astype(np.float32), **PARAMS))


def test_lists_strided_views_and_column_layouts_equal_their_contiguous_arrays():
    xy = np.column_stack([LX, LY])
    base = rp.rqa(np.ascontiguousarray(LX[::2]), **PARAMS)
    same(rp.rqa(LX[::2], **PARAMS), base)
    same(rp.rqa(list(LX[::2]), **PARAMS), base)
    same(rp.rqa(LX[::2, None], **PARAMS), base)  # one column as 2-D
    two = rp.rqa(xy, **PARAMS)
    same(rp.rqa(np.asfortranarray(xy), **PARAMS), two)
    same(rp.rqa(xy.tolist(), **PARAMS), two)
    same(rp.rqa(np.column_stack([LY, LX])[:, ::-1], **PARAMS), two)
    # Samples are rows: a transposed 2-D array is a different series.
    assert rp.rqa(xy, **PARAMS).nvec == len(LX) - 8


def test_input_arrays_are_left_unchanged():
    x = LX.copy()
    y = LY.astype(np.float32)
    y0 = y.copy()
    rp.rqa(x, y=y, kind="jrp", norm="op", m=3)
    np.testing.assert_array_equal(x, LX)
    np.testing.assert_array_equal(y, y0)


# Where a series stops, as the command line stops reading its file: (flat index, value, the
# text the data file holds there, 2-D columns).
STOPS = [
    ("nan", 500, np.nan, "nan", 1),
    ("inf", 300, np.inf, "inf", 1),
    ("-inf", 40, -np.inf, "-inf", 1),
    ("beyond-float32", 250, 1e39, "1e39", 1),
    ("nan-mid-row", 501, np.nan, "nan", 2),
]


@pytest.mark.parametrize("case", STOPS, ids=[c[0] for c in STOPS])
def test_first_non_finite_value_ends_the_series_as_in_a_data_file(tmp_path, case):
    _, k, value, text, ncols = case
    x = np.column_stack([LX, LY]).reshape(-1)[: len(LX) * ncols].copy() if ncols == 2 else LX.copy()
    x[k] = value
    x[k + 7] = np.nan  # later values do not matter
    x = x.reshape(-1, ncols) if ncols == 2 else x
    with pytest.warns(RuntimeWarning, match="the %d values before it are used" % k):
        got = rp.rqa(x, **PARAMS)
    want = cli_run(tmp_path, x, x_bad={k: text}, **PARAMS)
    assert "reading stopped" in want["stderr"]
    assert file_texts(got) == want["row"]
    np.testing.assert_array_equal(got.hist_l[1:], want["hist_l"])
    assert got.nvec == k // ncols - 8


def test_second_series_cut_shorter_is_refused_like_files_of_unequal_length():
    y = LY.copy()
    y[100] = np.nan
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        with pytest.raises(ValueError, match="x holds 900 values but y holds 100"):
            rp.rqa(LX, y=y, kind="crp", **PARAMS)


def test_a_series_that_is_nan_from_the_start_holds_no_value():
    with pytest.warns(RuntimeWarning):
        with pytest.raises(ValueError, match="holds no value"):
            rp.rqa([np.nan, 1.0, 2.0])


def test_short_and_degenerate_series_give_their_empty_values():
    one = rp.rqa([5.0])
    assert one.nvec == 1 and one.rr == 0 and np.isnan(one.det_rr) and one.f_min == -1
    const = rp.rqa(np.zeros(50), w=0)
    assert const.rr == 1 and const.l_max == 50 and const.hist_l[50] == 1


def test_engine_warnings_become_python_warnings():
    with pytest.warns(RuntimeWarning, match=r"Order patterns not created \(dimension must be "
                                            r"larger than one\)"):
        r = rp.rqa(LX, norm="op", m=1)
    assert r.nvec == len(LX)
