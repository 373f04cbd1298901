"""Recurrence plots and windowed measures drawn with matplotlib (the extra ``rpqa[plot]``)."""
import os
import warnings

import numpy as np

_NORM_NAMES = {
    "euclidean": "Euclidean", "euc": "Euclidean", "max": "maximum", "maximum": "maximum",
    "min": "minimum", "minimum": "minimum", "op": "order patterns",
    "order_patterns": "order patterns", "cor": "correlation", "correlation": "correlation",
    "cos": "cosine", "cosine": "cosine", "tan": "Tanimoto", "tanimoto": "Tanimoto",
    "rr": "RR constant",
}
# The points of a plot are collected before it is drawn (about 40 bytes each): above this many
# the plot is refused before they are.
POINT_LIMIT = 25_000_000

_KIND_NAMES = {"rp": "recurrence plot", "crp": "cross recurrence plot",
               "jrp": "joint recurrence plot"}


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("rpqa.plot and rpqa.plot_windows need matplotlib: "
                          "pip install 'rpqa[plot]' (Debian: apt install python3-matplotlib)"
                          ) from None
    return plt


def _samples(data):
    """A series as the engine reads it (float32, cut at its first non-finite value), samples
    x columns; the warnings were given when the plot was computed."""
    from . import _series
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        flat, ncols = _series("x", data)
    return flat.reshape(-1, ncols)


def _times(time, count, name="time"):
    """The times of samples 0 ... count - 1: their numbers, k * time for a scalar, or the array."""
    if time is None:
        return np.arange(count, dtype=np.float64)
    arr = np.asarray(time, dtype=np.float64)
    if arr.ndim == 0:
        step = float(arr)
        if not np.isfinite(step) or step <= 0:
            raise ValueError("%s = %r: give the sampling interval (> 0) or the time of every "
                             "sample" % (name, time))
        return np.arange(count, dtype=np.float64) * step
    arr = arr.reshape(-1)
    if arr.size < count:
        raise ValueError("%s holds %d times but the series has %d samples"
                         % (name, arr.size, count))
    arr = arr[:count]
    if not np.all(np.isfinite(arr)) or np.any(np.diff(arr) <= 0):
        raise ValueError("%s must be finite and increase from sample to sample" % name)
    return arr


def _edges(centres):
    """Cell edges around increasing centres (half-way between neighbours)."""
    if centres.size == 1:
        return np.array([centres[0] - 0.5, centres[0] + 0.5])
    mid = (centres[1:] + centres[:-1]) / 2
    return np.concatenate(([2 * centres[0] - mid[0]], mid, [2 * centres[-1] - mid[-1]]))


def _axis_label(time, time_unit, which):
    if time is None:
        return "%s (samples)" % which
    return "%s (%s)" % (which, time_unit) if time_unit else which


def _parameters(m, t, e, w, norm):
    norm_key = norm.lower() if isinstance(norm, str) else norm
    parts = ["m = %d" % m, "t = %d" % t]
    if e >= 0:
        parts.append("e = %g" % e)
    parts += ["w = %d" % w, "%s norm" % _NORM_NAMES.get(norm_key, str(norm))]
    return ", ".join(parts)


def plot(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean", threads=None,
         time=None, time_unit=None, series=False, max_side=1000, title=None, ax=None,
         cmap=None):
    """Draws a recurrence, cross, joint or distance plot with matplotlib.

    The plot is the one of :func:`recurrence_plot` with the same parameters (see
    :func:`rqa`): embedded vector k of x runs along the horizontal axis, vector i of x (kind
    "rp"), y ("crp") or both ("jrp") up the vertical axis, the first vectors at the lower left.
    Recurrences are black on white; a distance plot (``e < 0``) shows the distances in grey
    levels with a colour bar, and the pairs of the Theiler window blank.

    Parameters
    ----------
    x, y, kind, m, t, e, w, norm, threads
        As for :func:`rqa`.
    time : float or array_like, optional
        The axes' units. None (default): samples (vector k at k). A number: the sampling
        interval, vector k at ``k * time``. An array: the time of every sample of x (increasing,
        as many as x has samples or more), vector k at ``time[k]``, the time of its first
        sample.
    time_unit : str, optional
        Written in the axis labels, e.g. "s" or "years".
    series : bool, default False
        Also draw the series beside the plot: x under it, x (or y, for "crp" and "jrp") at
        its left, on the plot's time axes. The first column of a series of several columns.
        Not with ``ax``.
    max_side : int, default 1000
        Above this many vectors the plot is drawn reduced: each pixel a block of
        ``ceil(nvec / max_side)`` squared pairs, its grey the share of recurrences in the block
        scaled so that the block of the largest share is black (the mean distance for a
        distance plot), with a colour bar.
    title : str, optional
        Written above the parameters, which form the title's last line.
    ax : matplotlib Axes, optional
        Draw into it; by default a new figure is made.
    cmap : str or Colormap, optional
        Default: "binary" (recurrences black), "viridis" for distances.

    The points are collected before they are drawn: a plot of more than ``POINT_LIMIT``
    (25 million) points is refused with a ValueError before that (its count is taken first, in
    memory that grows with the series only). Draw a part of the series, ``x[a:b]``, instead.

    Returns
    -------
    matplotlib.axes.Axes
        The plot's axes (``ax.figure`` is the figure; for a distance plot or a reduced plot
        ``ax.images[0].colorbar`` is the colour bar).
    """
    plt = _pyplot()
    from . import _index, recurrence_plot
    if series and ax is not None:
        raise ValueError("series=True draws its own figure; leave ax out")
    side = int(max_side)
    if side < 1:
        raise ValueError("max_side = %d is below 1" % side)
    params = dict(y=y, kind=kind, m=m, t=t, e=e, w=w, norm=norm, threads=threads)
    xs = _samples(x)
    nvec = xs.shape[0] - (_index("m", m) - 1) * _index("t", t)
    if nvec > 0 and nvec * nvec > POINT_LIMIT:
        # the count first, in memory that grows with the series only
        from . import rqa
        npoints = nvec * nvec if float(e) < 0 else rqa(x, **params).npoints
        if npoints > POINT_LIMIT:
            raise ValueError("the plot has %d points (%d vectors), more than rpqa.plot draws "
                             "(%d, about 40 bytes each while they are collected); draw a part "
                             "of the series (x[a:b]), or use the command line's reduced "
                             "picture (-f PNG --max-side)" % (npoints, nvec, POINT_LIMIT))
    rows_cols = recurrence_plot(x, **params)
    distances = len(rows_cols) == 3
    rows, cols = rows_cols[0], rows_cols[1]

    factor = -(-nvec // side)
    cells = -(-nvec // factor)
    reduced = factor > 1
    if distances:
        sums = np.bincount((rows // factor) * cells + cols // factor, weights=rows_cols[2],
                           minlength=cells * cells)
        counts = np.bincount((rows // factor) * cells + cols // factor, minlength=cells * cells)
        with np.errstate(invalid="ignore", divide="ignore"):
            image = np.where(counts > 0, sums / np.maximum(counts, 1), np.nan)
        image = image.reshape(cells, cells)
        colour_label = "mean distance in a block" if reduced else "distance"
    elif reduced:
        counts = np.bincount((rows // factor) * cells + cols // factor, minlength=cells * cells)
        # pairs per block: the last row and column of blocks may be narrower
        widths = np.minimum(factor, nvec - np.arange(cells) * factor).astype(np.float64)
        share = counts.reshape(cells, cells) / np.outer(widths, widths)
        top = share.max()
        image = share / top if top > 0 else share
        colour_label = "share of recurrences in a block (1 = the largest, %.3g)" % top
    else:
        image = np.zeros((nvec, nvec), dtype=np.float64)
        image[rows, cols] = 1.0
        colour_label = None

    times = _times(time, xs.shape[0])
    centres = times[:nvec]
    edges = _edges(centres)
    block_edges = edges[np.append(np.arange(0, nvec, factor), nvec)]

    cax = None
    colour_bar = colour_label is not None
    if series:
        # the plot's cell square: 5 units of 7.2 inches wide (with the colour bar 6.6 of 8.4)
        ratios = (1.1, 5, 0.22) if colour_bar else (1.1, 5)
        fig = plt.figure(figsize=(8.4 if colour_bar else 7.4, 7.6))
        grid = fig.add_gridspec(2, len(ratios), width_ratios=ratios, height_ratios=(5, 1.1),
                                wspace=0.06, hspace=0.06, left=0.09, right=0.9, bottom=0.08,
                                top=0.9)
        ax = fig.add_subplot(grid[0, 1])
        ax_bottom = fig.add_subplot(grid[1, 1], sharex=ax)
        ax_left = fig.add_subplot(grid[0, 0], sharey=ax)
        if colour_bar:
            cax = fig.add_subplot(grid[0, 2])
    elif ax is None:
        fig, ax = plt.subplots(figsize=(6.6, 6.0) if colour_bar else (6, 6),
                               constrained_layout=True)
    else:
        fig = ax.figure
    aspect = "auto" if series else "equal"

    if cmap is None:
        cmap = "viridis" if distances else "binary"
    if time is None or np.ndim(time) == 0:
        # evenly spaced: an image (the last block of a reduced plot may be narrower, by less
        # than one pixel's width)
        extent = (edges[0], edges[-1], edges[0], edges[-1])
        mappable = ax.imshow(image, cmap=cmap, origin="lower", interpolation="nearest",
                             extent=extent, aspect=aspect,
                             vmin=None if distances else 0.0, vmax=None if distances else 1.0)
    else:
        mappable = ax.pcolormesh(block_edges, block_edges, image, cmap=cmap, shading="flat",
                                 vmin=None if distances else 0.0,
                                 vmax=None if distances else 1.0)
        ax.set_aspect(aspect)
    kind_key = kind.lower() if isinstance(kind, str) else kind
    first, second = ("x, time", "y, time") if kind_key == "crp" else ("time", "time")
    ax.set_xlabel(_axis_label(time, time_unit, first))
    ax.set_ylabel(_axis_label(time, time_unit, second))
    if colour_bar:
        if cax is not None:
            fig.colorbar(mappable, cax=cax, label=colour_label)
        else:
            fig.colorbar(mappable, ax=ax, label=colour_label, shrink=0.8)

    what = "distance plot" if distances else _KIND_NAMES.get(kind_key, "recurrence plot")
    head = "%s of %d vectors" % (what, nvec)
    if reduced:
        head += ", drawn in blocks of %d x %d" % (factor, factor)
    lines = [title + ": " + head if title else head[0].upper() + head[1:],
             _parameters(int(m), int(t), float(e), int(w), norm)]
    ax.set_title("\n".join(lines), fontsize=10)

    if series:
        below = xs[:nvec, 0]
        left = _samples(y)[:nvec, 0] if y is not None else below
        ax_bottom.plot(centres, below, lw=0.8, color="tab:blue")
        ax_bottom.set_xlabel(ax.get_xlabel())
        ax_bottom.set_ylabel("x")
        ax_left.plot(left, centres, lw=0.8, color="tab:blue")
        ax_left.set_ylabel(ax.get_ylabel())
        ax_left.set_xlabel("x" if y is None else "y")
        ax_left.invert_xaxis()
        ax.set_xlabel("")
        ax.set_ylabel("")
        ax.tick_params(labelbottom=False, labelleft=False)
    return ax


_COLUMN_NAMES = None


def _measure_attribute(name):
    """The attribute of a measure named by attribute ("det") or results-file column ("DET")."""
    global _COLUMN_NAMES
    from . import MEASURES
    if _COLUMN_NAMES is None:
        _COLUMN_NAMES = {}
        for attr, column in MEASURES:
            _COLUMN_NAMES[attr] = (attr, column)
            _COLUMN_NAMES[column.lower()] = (attr, column)
        _COLUMN_NAMES["e"] = ("e", "e")
    key = str(name).lower()
    if key not in _COLUMN_NAMES:
        raise ValueError("unknown measure %r; give a column of the results file (RR, DET, LAM, "
                         "L, TT, ...), an attribute of SweepResult (rr, det, ...) or e" % (name,))
    return _COLUMN_NAMES[key]


def plot_windows(source, *, measures=("DET", "LAM"), time=None, time_unit=None, title=None,
                 delimiter=None, axes=None):
    """Draws measures over the windows of a windowed analysis, one panel per measure.

    Parameters
    ----------
    source : SweepResult, dict, str or os.PathLike
        The result of :func:`windowed_rqa` (or :func:`rqa` with thresholds), the dict of
        :func:`read_results`, or the path of a results file of a run with ``--window`` (any
        ``-d`` delimiter; a file of plain runs is drawn row after row).
    measures : sequence of str, default ("DET", "LAM")
        Columns of the results file or attributes of SweepResult (case does not matter);
        "e" draws the threshold of each window (the chosen one with ``--rr``).
    time, time_unit
        As for :func:`plot`: the x axis is the window's middle, in embedded vectors by
        default, else at the time of the vector half-way through the window.
    title : str, optional
        Written above the top panel.
    delimiter : str, optional
        For a results file: its ``-d`` text, if the header does not tell it.
    axes : sequence of matplotlib Axes, optional
        One per measure, to draw into; by default a new figure is made.

    With several thresholds per window (``thresholds=`` or ``--thresholds``) each threshold
    gets its own line, labelled with its e; the thresholds of a single window (``rqa`` with
    ``thresholds=``, or ``--thresholds`` without ``--window``) are drawn over e instead.

    Returns
    -------
    list of matplotlib.axes.Axes, one per measure (``axes[0].figure`` is the figure).
    """
    plt = _pyplot()
    if isinstance(source, (str, bytes, os.PathLike)):
        from .results_file import read_results
        data = read_results(source, delimiter=delimiter)
    elif isinstance(source, dict):
        data = source
    elif hasattr(source, "as_dict"):
        data = source.as_dict()
    else:
        raise TypeError("source must be a SweepResult, a dict of read_results or a results "
                        "file's path, not %s" % type(source).__name__)
    if isinstance(measures, str):
        measures = (measures,)
    chosen = [_measure_attribute(name) for name in measures]
    if not chosen:
        raise ValueError("measures is empty; name at least one")
    first = chosen[0][0]
    if first not in data:
        raise ValueError("source holds no column %r" % first)
    nrows = len(data[first])
    if "start" in data:
        start = np.asarray(data["start"], dtype=np.int64)
        end = np.asarray(data["end"], dtype=np.int64)
        # rows of one window come together, one per threshold
        per_window = 1
        while per_window < nrows and start[per_window] == start[0]:
            per_window += 1
        if nrows % per_window:
            per_window = 1
        one_window = nrows > 1 and per_window == nrows
        middle = (start + end - 1) / 2.0
        if time is None:
            where = middle
            xlabel = "embedded vector (middle of the window)"
        else:
            samples = _times(time, int(end.max()))
            where = np.interp(middle, np.arange(samples.size), samples)
            xlabel = "time (%s), middle of the window" % time_unit if time_unit else \
                "time, middle of the window"
    else:
        per_window = 1
        one_window = False
        where = np.arange(1, nrows + 1, dtype=np.float64)
        xlabel = "run (row of the results file)"
    if one_window and "e" in data:
        # thresholds of one window (rqa with thresholds=): the measures over the threshold
        per_window = 1
        where = np.asarray(data["e"], dtype=np.float64)
        xlabel = "threshold e"

    if axes is None:
        fig, axes = plt.subplots(len(chosen), 1, sharex=True, squeeze=False,
                                 figsize=(8, 1.2 + 1.6 * len(chosen)))
        axes = list(axes[:, 0])
    else:
        axes = list(axes)
        if len(axes) != len(chosen):
            raise ValueError("axes holds %d Axes for %d measures" % (len(axes), len(chosen)))
    for panel, (attr, column) in zip(axes, chosen):
        if attr not in data:
            raise ValueError("source holds no column %r" % column)
        values = np.asarray(data[attr], dtype=np.float64)
        for k in range(per_window):
            label = None
            if per_window > 1 and "e" in data:
                label = "e = %.4g" % float(data["e"][k])
            panel.plot(where[k::per_window], values[k::per_window], lw=1.1, label=label,
                       marker="." if one_window else None)
        panel.set_ylabel(column)
        if per_window > 1:
            panel.legend(fontsize=8, loc="best")
        panel.grid(True, lw=0.3, alpha=0.5)
    axes[-1].set_xlabel(xlabel)
    if title:
        axes[0].set_title(title, fontsize=10)
    axes[0].figure.tight_layout()
    return axes
