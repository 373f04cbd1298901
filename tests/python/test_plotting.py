"""rpqa.plot and rpqa.plot_windows on the Agg backend, and results files read back."""
import os
import subprocess
import sys

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, SOURCE_DIR, example, optional_module, write_series

matplotlib = optional_module("matplotlib")
matplotlib.use("Agg")
plt = optional_module("matplotlib.pyplot")


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def lorenz(n):
    return example("lorenz_x.txt")[:n]


def dense_plot(x, **params):
    """The plot as a 0/1 matrix, [row, column], from the module's point list."""
    rows, cols = rp.recurrence_plot(x, **params)
    n = len(x) - (params.get("m", 1) - 1) * params.get("t", 1)
    image = np.zeros((n, n))
    image[rows, cols] = 1
    return image


def test_recurrence_plot_is_drawn_point_for_point_with_the_parameters_in_the_title():
    x = lorenz(200)
    ax = rp.plot(x, m=3, t=5, e=1.5, w=2, title="Lorenz x")
    image = ax.images[0].get_array()
    # row i of the array is vector i up the vertical axis, drawn from the lower left
    np.testing.assert_array_equal(np.asarray(image), dense_plot(x, m=3, t=5, e=1.5, w=2))
    assert ax.images[0].origin == "lower"
    assert ax.get_xlabel() == "time (samples)" and ax.get_ylabel() == "time (samples)"
    assert ax.get_title() == ("Lorenz x: recurrence plot of 190 vectors\n"
                              "m = 3, t = 5, e = 1.5, w = 2, Euclidean norm")
    assert ax.images[0].colorbar is None
    assert ax.get_xlim() == (-0.5, 189.5)
    ax.figure.canvas.draw()


def test_distance_plot_has_a_colour_bar_and_the_theiler_window_blank():
    x = lorenz(120)
    ax = rp.plot(x, m=2, t=3, e=-1, norm="max", w=2)
    bar = ax.images[0].colorbar
    assert bar is not None and bar.ax.get_ylabel() == "distance"
    image = np.ma.filled(ax.images[0].get_array(), np.nan)
    full = rp.distance_matrix(x, m=2, t=3, norm="max")
    i, j = np.indices(full.shape)
    inside = np.abs(i - j) < 2
    assert np.isnan(image[inside]).all()
    np.testing.assert_array_equal(image[~inside], full[~inside])
    assert ax.get_title().startswith("Distance plot of 117 vectors\n")
    assert "maximum norm" in ax.get_title() and "e =" not in ax.get_title()


@pytest.mark.parametrize("n, max_side", [(50, 10), (24, 5), (41, 39)])
def test_reduced_plot_shades_each_block_by_its_share_scaled_to_the_largest(n, max_side):
    rng = np.random.default_rng(n)
    x = rng.standard_normal(n)
    ax = rp.plot(x, m=2, t=1, e=0.8, max_side=max_side)
    full = dense_plot(x, m=2, t=1, e=0.8)
    nvec = full.shape[0]
    f = -(-nvec // max_side)
    cells = -(-nvec // f)
    share = np.array([[full[a * f:(a + 1) * f, b * f:(b + 1) * f].mean() for b in range(cells)]
                      for a in range(cells)])
    np.testing.assert_allclose(np.asarray(ax.images[0].get_array()), share / share.max(),
                               rtol=1e-12)
    assert ax.images[0].colorbar is not None
    assert "drawn in blocks of %d x %d" % (f, f) in ax.get_title()


def test_axes_in_the_callers_time_units():
    x = lorenz(100)
    ax = rp.plot(x, m=2, t=2, e=2.0, time=0.05, time_unit="s")
    assert ax.get_xlabel() == "time (s)" and ax.get_ylabel() == "time (s)"
    np.testing.assert_allclose(ax.get_xlim(), (-0.025, 97.5 * 0.05))
    # uneven times (beats, say): a mesh whose cells are centred on the vectors' times
    times = np.cumsum(np.linspace(0.5, 1.5, 100))
    ax = rp.plot(x, m=2, t=2, e=2.0, time=times, time_unit="s")
    mesh = ax.collections[0]
    np.testing.assert_array_equal(np.asarray(mesh.get_array()).reshape(98, 98),
                                  dense_plot(x, m=2, t=2, e=2.0))
    lo, hi = ax.get_xlim()
    assert lo < times[0] < times[1] and times[96] < hi < times[98]


def test_series_are_drawn_beside_a_cross_recurrence_plot():
    x, y = lorenz(150), example("lorenz_y.txt")[:150]
    ax = rp.plot(x, y=y, kind="crp", m=3, t=4, e=5.0, series=True)
    fig = ax.figure
    assert len(fig.axes) == 3
    bottom = [a for a in fig.axes if a is not ax and a.get_shared_x_axes().joined(a, ax)][0]
    left = [a for a in fig.axes if a is not ax and a.get_shared_y_axes().joined(a, ax)][0]
    nvec = 150 - 8
    np.testing.assert_array_equal(bottom.lines[0].get_ydata(), x[:nvec].astype(np.float32))
    np.testing.assert_array_equal(left.lines[0].get_xdata(), y[:nvec].astype(np.float32))
    assert bottom.get_xlabel() == "x, time (samples)" and left.get_ylabel() == "y, time (samples)"
    assert ax.get_title().startswith("Cross recurrence plot of 142 vectors")
    # a distance plot with its series: the colour bar in its own column
    ax = rp.plot(x, m=3, t=4, e=-1, series=True)
    assert len(ax.figure.axes) == 4 and ax.images[0].colorbar is not None


@pytest.mark.parametrize("call, message", [
    (lambda ax: rp.plot(lorenz(50), series=True, ax=ax), "leave ax out"),
    (lambda ax: rp.plot(lorenz(50), time=np.arange(10.0)), "holds 10 times"),
    (lambda ax: rp.plot(lorenz(50), time=np.zeros(50)), "increase"),
    (lambda ax: rp.plot(lorenz(50), time=-1.0), "sampling interval"),
    (lambda ax: rp.plot(lorenz(50), max_side=0), "max_side"),
    (lambda ax: rp.plot_windows({"det": np.zeros(3)}, measures=("DETT",)), "unknown measure"),
    (lambda ax: rp.plot_windows({"det": np.zeros(3)}, measures=("LAM",)), "no column"),
])
def test_plot_errors(call, message):
    _, ax = plt.subplots()
    with pytest.raises(ValueError, match=message):
        call(ax)


def cli(tmp_path, *args):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    done = subprocess.run([RP_BINARY, "-s"] + list(args), cwd=tmp_path, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr


SWEEP = dict(m=3, t=5, window=400, step=150, rr=0.05)


@pytest.fixture
def sweep_files(tmp_path):
    """The same windowed run written with three delimiters."""
    write_series(tmp_path / "x.txt", lorenz(1500))
    files = {}
    for name, d in (("tab", "\t"), ("comma", ","), ("comma_blank", ", "), ("bar", " | ")):
        cli(tmp_path, "-i", "x.txt", "-m", "3", "-t", "5", "--rr", "0.05", "--window", "400",
            "--step", "150", "-o", name + ".txt", "-d", d)
        files[name] = tmp_path / (name + ".txt")
    return files


def test_results_files_of_any_delimiter_read_to_the_same_numbers_as_the_sweep(sweep_files):
    s = rp.windowed_rqa(lorenz(1500), **SWEEP)
    read = {name: rp.read_results(path) for name, path in sweep_files.items()}
    assert [k for k in read["tab"]] == ["start", "end", "e"] + [a for a, _ in rp.MEASURES]
    for name, d in read.items():
        for key, values in d.items():
            np.testing.assert_array_equal(values, read["tab"][key], err_msg=(name, key))
    np.testing.assert_array_equal(read["tab"]["start"], s.start)
    np.testing.assert_array_equal(read["tab"]["end"], s.end)
    assert read["tab"]["l_max"].dtype == np.int64
    for attr, _ in rp.MEASURES:
        # the file holds six digits of each float32
        texts = ["%.6g" % v if v == v else "nan" for v in getattr(s, attr)]
        np.testing.assert_array_equal(read["comma"][attr], np.array(texts, dtype=np.float64))
    # the delimiter given: the same; a wrong one refused
    d = rp.read_results(sweep_files["comma_blank"], delimiter=", ")
    np.testing.assert_array_equal(d["det"], read["tab"]["det"])
    with pytest.raises(ValueError, match="delimiter ';'"):
        rp.read_results(sweep_files["comma"], delimiter=";")


def test_plain_results_file_rows_and_bad_files(tmp_path):
    write_series(tmp_path / "x.txt", lorenz(300))
    for e in ("1", "2", "3"):
        cli(tmp_path, "-i", "x.txt", "-m", "2", "-t", "3", "-e", e, "-o", "plain.txt", "-d", ";")
    d = rp.read_results(tmp_path / "plain.txt")
    assert "start" not in d and len(d["rr"]) == 3
    for row, e in enumerate((1.0, 2.0, 3.0)):
        assert d["rr"][row] == float("%.6g" % rp.rqa(lorenz(300), m=2, t=3, e=e).rr)
    axes = rp.plot_windows(tmp_path / "plain.txt", measures="RR")
    np.testing.assert_array_equal(axes[0].lines[0].get_xdata(), [1, 2, 3])
    (tmp_path / "data.txt").write_text("1\n2\n")
    (tmp_path / "short.txt").write_text((tmp_path / "plain.txt").read_text() + "0.1;0.2\n")
    for name, message in (("data.txt", "not a results file"), ("short.txt", "line 5: 2 fields")):
        with pytest.raises(ValueError, match=message):
            rp.read_results(tmp_path / name)


def test_surrogate_results_files_read_with_their_surrogate_column(tmp_path):
    write_series(tmp_path / "x.txt", lorenz(300))
    cli(tmp_path, "-i", "x.txt", "-m", "2", "-t", "3", "-e", "2", "-o", "plain.txt")
    for name, d in (("tab.txt", "\t"), ("comma.txt", ",")):
        cli(tmp_path, "-i", "x.txt", "-m", "2", "-t", "3", "-e", "2", "--surrogates", "4",
            "--surrogate-method", "shuffle", "-o", name, "-d", d)
    plain = rp.read_results(tmp_path / "plain.txt")
    for name in ("tab.txt", "comma.txt"):
        d = rp.read_results(tmp_path / name)
        assert [k for k in d] == ["surrogate"] + [a for a, _ in rp.MEASURES]
        np.testing.assert_array_equal(d["surrogate"], [0, 1, 2, 3, 4])
        assert d["surrogate"].dtype == np.int64
        for attr, _ in rp.MEASURES:
            np.testing.assert_array_equal(d[attr][:1], plain[attr], err_msg=attr)
    # a header of another layout names no guessed delimiter
    (tmp_path / "odd.txt").write_text("#surrogate,RR\n0,0.1\n")
    with pytest.raises(ValueError, match=r"the header is not that of a results file$"):
        rp.read_results(tmp_path / "odd.txt")


def test_windows_are_drawn_alike_from_the_sweep_and_from_its_files(sweep_files):
    s = rp.windowed_rqa(lorenz(1500), **SWEEP)
    drawn = [rp.plot_windows(s, measures=("DET", "lam", "e"), title="Lorenz x")]
    drawn += [rp.plot_windows(path, measures=("DET", "lam", "e")) for path in sweep_files.values()]
    middle = (s.start + s.end - 1) / 2
    for axes in drawn:
        assert [a.get_ylabel() for a in axes] == ["DET", "LAM", "e"]
        assert axes[-1].get_xlabel() == "embedded vector (middle of the window)"
        np.testing.assert_array_equal(axes[0].lines[0].get_xdata(), middle)
        np.testing.assert_allclose(axes[0].lines[0].get_ydata(), s.det, rtol=1e-5)
        np.testing.assert_allclose(axes[2].lines[0].get_ydata(), s.e, rtol=1e-6)
    assert drawn[0][0].get_title() == "Lorenz x"
    axes = rp.plot_windows(s, measures=("DET",), time=0.05, time_unit="s")
    np.testing.assert_allclose(axes[0].lines[0].get_xdata(), middle * 0.05)
    assert axes[0].get_xlabel() == "time (s), middle of the window"


def test_a_threshold_sweep_draws_one_line_per_threshold():
    s = rp.windowed_rqa(lorenz(1200), m=2, t=5, window=300, step=300, thresholds=[1.0, 2.5])
    (ax,) = rp.plot_windows(s, measures=("RR",))
    assert [line.get_label() for line in ax.lines] == ["e = 1", "e = 2.5"]
    np.testing.assert_allclose(ax.lines[1].get_ydata(), s.rr[1::2])
    np.testing.assert_array_equal(ax.lines[0].get_xdata(), (s.start[::2] + s.end[::2] - 1) / 2)
    # the thresholds of one plot: drawn over e
    g = rp.rqa(lorenz(600), m=2, t=5, thresholds=[0.5, 1.0, 2.0, 4.0])
    (ax,) = rp.plot_windows(g, measures="DET")
    assert ax.get_xlabel() == "threshold e" and len(ax.lines) == 1
    np.testing.assert_array_equal(ax.lines[0].get_xdata(), g.e)
    np.testing.assert_allclose(ax.lines[0].get_ydata(), g.det)


def test_plot_windows_script_reads_a_comma_separated_file(sweep_files, tmp_path):
    optional_module("PIL.Image")
    script = os.path.join(SOURCE_DIR, "docs", "plot_windows.py")
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path / "mpl"))
    done = subprocess.run([sys.executable, script, str(sweep_files["comma_blank"]),
                           str(tmp_path / "w.png"), "a title", "--measures", "DET,TT"],
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    from PIL import Image
    with Image.open(tmp_path / "w.png") as png:
        assert png.format == "PNG" and png.size == (800, 440)


def test_a_plot_of_too_many_points_is_refused_before_they_are_collected(monkeypatch):
    import rpqa.plotting
    monkeypatch.setattr(rpqa.plotting, "POINT_LIMIT", 1000)
    x = lorenz(60)
    n = rp.rqa(x, m=2, t=1, e=0.5).npoints
    assert n < 1000 < 59 * 59
    rp.plot(x, m=2, t=1, e=0.5)                       # few points: drawn
    for e in (30.0, -1.0):                            # many, or every pair of a distance plot
        with pytest.raises(ValueError, match="more than rpqa.plot draws"):
            rp.plot(x, m=2, t=1, e=e)
