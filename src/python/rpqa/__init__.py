"""Recurrence plots and recurrence quantification analysis (RQA) of time series.

The same engine and the same numbers as the ``rp`` command line, from NumPy::

    import numpy as np
    import rpqa

    x = np.loadtxt("examples/lorenz_x.txt")
    r = rpqa.rqa(x, m=3, t=5, e=1.5)
    print(r.det, r.l_max, r.hist_l[:10])
    rows, cols = rpqa.recurrence_plot(x, m=3, t=5, e=1.5)
    r5 = rpqa.rqa(x, m=3, t=5, rr=0.05)          # threshold chosen for RR 5 %: r5.e
    s = rpqa.windowed_rqa(x, m=3, t=5, window=500, step=100, rr=0.05)
    print(s.start, s.e, s.det)                    # one entry per window
    rpqa.plot(x, m=3, t=5, e=1.5)                 # the plot drawn with matplotlib

Functions
---------
rqa               the 19 RQA measures and the line-length histograms of one plot; with
                  ``rr=`` at a fixed recurrence rate, with ``thresholds=`` one row per threshold
windowed_rqa      the measures of windows sliding along the main diagonal, one row per window
recurrence_plot   the recurrence points (rows, columns, and distances for a distance plot)
recurrence_matrix the same as a ``scipy.sparse`` COO matrix (needs SciPy)
distance_matrix   the full matrix of distances, for small series only
estimate_embedding  the delay t and the dimension m suggested by the mutual information, the
                  autocorrelation, false nearest neighbours and Cao's E1 and E2
surrogates        surrogate series: shuffle, Fourier (ft), AAFT, IAAFT or twin surrogates
surrogate_test    the measures of the data against those of its surrogates, with rank p-values
k2_d2             the correlation-sum slopes, K2 and D2 of the threshold scans (``--k2``)
lacunarity        gliding-box lacunarity over box sizes, per window too (``--lacunarity``)
diagonal_profile  recurrence rate and line measures of each diagonal lag -W ... W, per window
                  too (``--profile``)
plot              a recurrence or distance plot drawn with matplotlib (``pip install rpqa[plot]``)
plot_windows      measures over the windows of a sweep or of a results file, with matplotlib
read_results      the columns of a results file (``-o``) as arrays, whatever its delimiter
network           the recurrence network of a plot: degrees, clustering, transitivity,
                  assortativity, components, paths, per-node arrays and the edges

The package used to be called ``rp``; ``import rp`` still works for this release
and warns (DeprecationWarning).

Series
------
``x`` (and ``y``) is a 1-D array (one value per sample) or a 2-D array (samples x columns),
of any integer or floating dtype, or anything ``numpy.asarray`` turns into one (a list).
Values are converted to float32, as the command line reads its data files. As there, the
first value that is not a finite number (NaN, an infinity, or a number beyond the float32
range) ends the series: a ``RuntimeWarning`` says where, and the values before it are used
(the samples they complete, for 2-D input). NumPy masked arrays are refused: give their masked
values as NaN.
(the samples they complete, for 2-D input). With ``missing="skip"`` (rqa, recurrence_plot,
recurrence_matrix, distance_matrix) a NaN is a missing value instead: the series goes on, and
every pair whose embedded vector holds a NaN is left out (no recurrence, not white, it ends
the lines through it and leaves RR's denominator; see docs/measures.md); infinities still end
the series. A 2-D array of one row and several columns is refused: it is one sample, most
likely a series given as a row (pass ``x.ravel()``).

Parameters shared by all functions (keyword only; the command line's defaults)
--------------------------------------------------------------------------------
y        second series for ``kind="crp"`` or ``"jrp"``: same number of columns and values as x
kind     "rp" (recurrence plot), "crp" (cross: x against y), "jrp" (joint: recurs in both)
m        embedding dimension, >= 1 (samples per embedded vector); default 1
t        embedding delay in samples, >= 1; default 1
e        threshold in units of the data: a pair recurs when its distance is < e; default 1.0.
         A negative e asks for a distance plot (distances, no threshold).
w        Theiler window in samples: pairs with |i - j| < w are left out; default 1 (the main
         diagonal only); 0 leaves nothing out
norm     "euclidean" (default), "max" (maximum), "min" (sum of absolute differences),
         "op" (order patterns, m * columns <= 10; the threshold becomes 0.001),
         "cor" (correlation), "cos" (cosine), "tan" (Tanimoto), "rr" (RR constant)
threads  worker threads, 1 ... 256, no more than the processors this process may run on
         (more are cut to them with a RuntimeWarning); None (default) uses those that other
         processes leave free. Results are identical for any number.

Errors are raised as ``ValueError`` (bad parameters or data), ``TypeError`` (a series that
holds no numbers) and ``MemoryError``. The interpreter lock is released during the scan, so
other Python threads run meanwhile; Ctrl-C raises ``KeyboardInterrupt``.
"""

import operator
import warnings

import numpy as np

from . import _rp

__all__ = ["rqa", "windowed_rqa", "recurrence_plot", "recurrence_matrix", "distance_matrix",
           "estimate_embedding", "surrogates", "surrogate_test", "plot", "plot_windows",
           "read_results", "network", "k2_d2", "lacunarity", "RQAResult", "SweepResult",
           "EmbeddingEstimate", "SurrogateTest", "NetworkResult", "K2Estimate", "LacunarityCurve",
           "MEASURES", "diagonal_profile", "DiagonalProfile"]
__version__ = _rp.version

#: The 19 measures in the column order of the command line's results file:
#: (attribute of RQAResult, column name in the results file).
MEASURES = (
    ("rr", "RR"), ("det", "DET"), ("det_rr", "DET/RR"), ("lam", "LAM"),
    ("lam_det", "LAM/DET"), ("l_max", "L_max"), ("l", "L"), ("l_entr", "L_entr"),
    ("div", "DIV"), ("v_max", "V_max"), ("tt", "TT"), ("v_entr", "V_entr"), ("t1", "T1"),
    ("t2", "T2"), ("w_max", "W_max"), ("w_mean", "W_mean"), ("w_entr", "W_entr"),
    ("w_prob", "W_prob"), ("f_min", "F_min"),
)

_HISTOGRAMS = ("hist_l", "hist_v", "hist_w", "hist_t1", "hist_t2", "cumhist_l", "cumhist_v")

_KINDS = {"rp": 0, "crp": 1, "jrp": 2}

_NORMS = {
    "euclidean": 0, "euc": 0,
    "max": 1, "maximum": 1,
    "min": 2, "minimum": 2,
    "op": 3, "order_patterns": 3,
    "cor": 4, "correlation": 4,
    "cos": 5, "cosine": 5,
    "tan": 6, "tanimoto": 6,
    "rr": 7,
}

_METHODS = {"shuffle": 0, "ft": 1, "aaft": 2, "iaaft": 3, "twin": 4}

# Integers beyond this reach the engine's checks as "too large" instead of overflowing.
_BIG = 2 ** 62


class RQAResult:
    """The RQA measures and line-length histograms of one recurrence plot.

    Measures (attributes; the results file's column names in brackets). Ratios and means are
    float32 values widened to float; undefined ratios are NaN, as the results file writes them.

    rr       recurrence rate [RR]: recurrence points / nvec**2
    det      determinism [DET]: share of points on diagonal lines of length >= l_min
    det_rr   [DET/RR], NaN when rr is 0
    lam      laminarity [LAM]: share of points on vertical lines of length >= v_min
    lam_det  [LAM/DET], NaN when no point lies on a diagonal line or det is 0
    l_max    longest diagonal line [L_max] (int)
    l        mean diagonal line length >= l_min [L]
    l_entr   Shannon entropy (natural log) of diagonal lengths >= l_min [L_entr]
    div      divergence 1 / l_max [DIV], NaN when l_max is 0
    v_max    longest vertical line [V_max] (int)
    tt       trapping time, mean vertical line length >= v_min [TT]
    v_entr   entropy of vertical lengths >= v_min [V_entr]
    t1, t2   mean recurrence times of the first and second kind, in samples [T1, T2]
    w_max    longest white vertical line [W_max] (int)
    w_mean   mean white vertical line length [W_mean]
    w_entr   entropy of white vertical line lengths [W_entr]
    w_prob   most frequent white vertical line length [W_prob] (int)
    f_min    1 / w_max [F_min], -1 when there is no white vertical line

    Also: ``e`` (the threshold as float32 widened to float: the one given, or the one chosen
    for ``rr``; under order patterns the scan uses 0.001 whatever is given), ``nvec`` (embedded vectors; the plot is nvec x nvec), ``npoints`` (recurrence points
    outside the Theiler window) and the histograms, int64 arrays of nvec + 1 entries indexed
    by length in samples (entry 0 is 0): ``hist_l`` (diagonal lines, each line off the main
    diagonal counted twice, once per triangle), ``hist_v`` (vertical), ``hist_w`` (white
    vertical), ``hist_t1``, ``hist_t2`` (recurrence times) and the cumulative ``cumhist_l``,
    ``cumhist_v`` (entry i: sum over l >= i of (l - i + 1) * hist[l]). In a distance plot the
    histograms are all zero and the measures take their empty values.

    ``trend``: TREND when ``rqa(..., trend=True)`` asked for it (the command line's
    ``--trend``), a float: the least-squares slope of the diagonals' recurrence rates against
    their lag, per unit of lag; NaN when not asked for or undefined (see ``help(rpqa.rqa)``).
    It is not one of the 19 measures of the results file.
    """

    __slots__ = tuple(a for a, _ in MEASURES) + ("e", "nvec", "npoints", "trend") + _HISTOGRAMS

    def __init__(self, scanned, e):
        for name, value in scanned["measures"].items():
            setattr(self, name, value)
        self.e = e
        self.nvec = scanned["nvec"]
        self.npoints = scanned["npoints"]
        self.trend = float(scanned.get("trend", float("nan")))
        for name in _HISTOGRAMS:
            setattr(self, name, scanned[name])

    def as_dict(self):
        """The 19 measures as a dict, in the results file's column order (attribute names)."""
        return {a: getattr(self, a) for a, _ in MEASURES}

    def __repr__(self):
        shown = ", ".join("%s=%.6g" % (a, getattr(self, a)) for a, _ in MEASURES[:8])
        return "RQAResult(nvec=%d, %s, ...)" % (self.nvec, shown)


class SweepResult:
    """The RQA measures of many plots: windows of one series, thresholds, or both.

    One entry per row, as the command line's sweep rows come: window after window, and within
    each window the thresholds in the order given. Every measure of :class:`RQAResult` is an
    attribute holding a NumPy array (float32, or int64 for ``l_max``, ``v_max``, ``w_max``,
    ``w_prob``), NaN where a ratio is undefined. Beside them:

    start  int64 array: 0-based number of the first embedded vector of the row's window
    end    int64 array: one past its last vector (the window is ``start:end`` as a slice; the
           command line's 1-based columns are start + 1 and end)
    e      float32 array: the threshold of the row (given, or chosen for ``rr``; 0.001 under
           order patterns; negative for a distance plot)
    nvec   embedded vectors of the whole series

    ``len(s)`` is the number of rows; ``s.as_dict()`` gives the arrays by name, start, end and e
    first, then the measures in the results file's column order.
    """

    __slots__ = tuple(a for a, _ in MEASURES) + ("start", "end", "e", "nvec")

    def __init__(self, swept):
        for name, value in swept["measures"].items():
            setattr(self, name, value)
        self.start = swept["start"]
        self.end = swept["end"]
        self.e = swept["e"]
        self.nvec = swept["nvec"]

    def __len__(self):
        return len(self.e)

    def as_dict(self):
        """start, end, e and the 19 measure arrays as a dict (attribute names)."""
        d = {"start": self.start, "end": self.end, "e": self.e}
        d.update((a, getattr(self, a)) for a, _ in MEASURES)
        return d

    def __repr__(self):
        return "SweepResult(%d rows, nvec=%d)" % (len(self), self.nvec)


class EmbeddingEstimate:
    """The embedding estimate of one column, with the numbers of the command line's
    ``--estimate-embedding`` file (which prints them at six significant digits).

    delays   int64 array 1 ... max_delay
    mi       auto mutual information of x(i) and x(i + t) in nats (float64), from a histogram
             of ``bins`` x ``bins`` equal-width bins over [min, max] of the column,
             bins = ceil(log2 n) + 1 (Sturges' rule), marginals counted over the same pairs
    acf      autocorrelation: sum of (x(i) - mean)(x(i + t) - mean) over i < n - t, divided by
             the sum of (x(i) - mean)**2 over all i
    t        the delay at which the dimensions are estimated: the given ``t``, else the first
             minimum of mi (the first t with mi[t] < mi[t + 1]), else the first t with
             acf <= 0, else max_delay
    t_rule   how t was chosen: "mi_minimum", "acf_zero", "largest" or "given"
    dims     int64 array 1 ... max_dim
    fnn      fraction of false nearest neighbours (Kennel et al. 1992) at each m
    e1, e2   Cao's E1(m) = E(m + 1) / E(m) and E2(m) = E*(m + 1) / E*(m) (Cao 1997)
    m_fnn    smallest m with fnn < 0.01, or None
    m_e1     smallest m with e1[m] >= 0.5 and |e1[m + 1] - e1[m]| < 0.1 (E1 saturates), or None

    fnn, e1 and e2 are NaN where too few vectors are left to have a neighbour.
    """

    __slots__ = ("delays", "mi", "acf", "bins", "t", "t_rule", "dims", "fnn", "e1", "e2",
                 "m_fnn", "m_e1")
    _RULES = ("mi_minimum", "acf_zero", "largest", "given")

    def __init__(self, c):
        self.mi = c["mi"]
        self.acf = c["acf"]
        self.delays = np.arange(1, len(self.mi) + 1, dtype=np.int64)
        self.bins = c["bins"]
        self.t = c["t"]
        self.t_rule = self._RULES[c["rule"]]
        self.fnn = c["fnn"]
        self.e1 = c["e1"]
        self.e2 = c["e2"]
        self.dims = np.arange(1, len(self.fnn) + 1, dtype=np.int64)
        self.m_fnn = c["m_fnn"] or None
        self.m_e1 = c["m_e1"] or None

    def __repr__(self):
        return "EmbeddingEstimate(t=%d (%s), m_fnn=%s, m_e1=%s)" % (
            self.t, self.t_rule, self.m_fnn, self.m_e1)


def _index(name, value):
    """An integer parameter, clipped where the engine's range checks still see it as wrong."""
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None
    return max(-_BIG, min(_BIG, v))


def _missing(value):
    """True for missing="skip", False for "stop"."""
    if isinstance(value, str) and value in ("stop", "skip"):
        return value == "skip"
    raise ValueError("missing must be 'stop' or 'skip', not %r" % (value,))


def _series(name, data, skip=False):
    """Flat float32 array and column count of one series, cut at its first non-finite value
    (with skip: at its first infinite one, NaN being a missing value)."""
    if isinstance(data, np.ma.MaskedArray):
        raise ValueError("%s is a masked array: masked values are not supported; give the "
                         "missing values as NaN instead (%s.filled(np.nan))" % (name, name))
    arr = np.asarray(data)
    if arr.dtype.kind not in "fiu":
        raise TypeError("%s must hold real numbers, not %s" % (name, arr.dtype))
    if arr.ndim == 1:
        ncols = 1
    elif arr.ndim == 2:
        ncols = arr.shape[1]
        if ncols == 0:
            raise ValueError("%s has no column" % name)
        if arr.shape[0] == 1 and ncols > 1:
            raise ValueError("%s is a (1, %d) array: one sample of %d columns; for a series of "
                             "%d values pass a 1-D array (%s.ravel())"
                             % (name, ncols, ncols, ncols, name))
    else:
        raise ValueError("%s must be 1-D (samples) or 2-D (samples x columns), not %d-D"
                         % (name, arr.ndim))
    with np.errstate(over="ignore", invalid="ignore"):
        flat = np.ascontiguousarray(arr, dtype=np.float32).reshape(-1)
    finite = ~np.isinf(flat) if skip else np.isfinite(flat)
    if not finite.all():
        k = int(np.argmin(finite))
        original = arr.reshape(-1)[k]
        where = "value %d" % k if ncols == 1 else "row %d, column %d" % divmod(k, ncols)
        what = ("out of the single-precision range" if np.isfinite(original)
                else "not a finite number")
        warnings.warn("%s: stopped at %s (%r), which is %s; the %d values before it are used"
                      % (name, where, original.item(), what, k), RuntimeWarning, stacklevel=4)
        flat = flat[:k]
    if flat.size == 0:
        raise ValueError("%s holds no value" % name)
    return flat, ncols


def _inputs(x, y, kind, norm, threads, e, skip=False):
    """The series and the checked codes the compiled functions take."""
    kind_key = kind.lower() if isinstance(kind, str) else kind
    if kind_key not in _KINDS:
        raise ValueError("kind must be one of 'rp', 'crp', 'jrp', not %r" % (kind,))
    norm_key = norm.lower() if isinstance(norm, str) else norm
    if norm_key not in _NORMS:
        raise ValueError("norm must be one of 'euclidean', 'max', 'min', 'op', 'cor', 'cos', "
                         "'tan', 'rr', not %r" % (norm,))
    xs, ncols = _series("x", x, skip)
    ys = None
    if kind_key == "rp":
        if y is not None:
            raise ValueError("y is given but kind is 'rp'; use kind='crp' or kind='jrp'")
    else:
        if y is None:
            raise ValueError("kind=%r needs a second series y" % kind_key)
        ys, ycols = _series("y", y, skip)
        if ycols != ncols:
            raise ValueError("x has %d columns but y has %d" % (ncols, ycols))
        if ys.size != xs.size:
            raise ValueError("x holds %d values but y holds %d" % (xs.size, ys.size))
    if threads is None:
        nthreads = 0
    else:
        nthreads = _index("threads", threads)
        if nthreads < 1:
            raise ValueError("threads = %d is below 1; give threads >= 1, or None for all cores"
                             % nthreads)
    if nthreads <= _rp.thread_limit:  # (more is refused by the scan's checks)
        nthreads, cut = _rp.call_threads(nthreads)
        for text in cut:
            warnings.warn(text, RuntimeWarning, stacklevel=4)
    if isinstance(e, (str, bytes)):
        raise TypeError("e must be a number, not %s" % type(e).__name__)
    try:
        e = float(e)
    except (TypeError, ValueError):
        raise TypeError("e must be a number, not %s" % type(e).__name__) from None
    if e != e:
        raise ValueError("e is NaN; give a threshold (a negative one asks for a distance plot)")
    with np.errstate(over="ignore"):
        narrowed = np.float32(e)
    if np.isfinite(e) and np.isinf(narrowed):
        # the command line's rule for -e (there a warning, which --strict makes an error);
        # infinity itself is taken: every pair recurs
        raise ValueError("e = %r is beyond the float range" % e)
    return xs, ys, ncols, _KINDS[kind_key], _NORMS[norm_key], nthreads, e


def _neighbours(fan, local_rr):
    """fan= and local_rr= as the scan takes them: (K, R), 0 where not given."""
    k = 0 if fan is None else _index("fan", fan)
    if fan is not None and k < 1:
        raise ValueError("fan = %d is below 1" % k)
    r = 0.0
    if local_rr is not None:
        try:
            r = float(local_rr)
        except (TypeError, ValueError):
            raise TypeError("local_rr must be a number, not %s" % type(local_rr).__name__) from None
        if not 0 < r <= 1:
            raise ValueError("local_rr = %r is not in (0, 1]" % local_rr)
    if fan is not None and local_rr is not None:
        raise ValueError("give fan or local_rr, not both")
    return k, r


_BORDERS = {"none": 0, "discard": 1, "longest": 2, "censi": 3}


def _border(value):
    """The number of a border correction, as the command line's --border names it."""
    if isinstance(value, str) and value in _BORDERS:
        return _BORDERS[value]
    raise ValueError("border must be 'none', 'discard', 'longest' or 'censi', not %r" % (value,))


def _lines(border, skeleton):
    """The compiled core's border and skeleton arguments."""
    if not isinstance(skeleton, (bool, np.bool_)):
        raise TypeError("skeleton must be True or False, not %r" % (skeleton,))
    return _border(border), bool(skeleton)


def _cross_lines(value):
    """The code of cross_lines= for the compiled core: 0 "every", 1 "mirrored"."""
    if value == "every":
        return 0
    if value == "mirrored":
        return 1
    raise ValueError("cross_lines must be 'every' or 'mirrored', not %r" % (value,))


def _second(e2=None, norm2=None, m2=None, t2=None):
    """A joint plot's second series by settings of its own, as the compiled scan takes them
    (the unset ones: None, -1, 0), checked as the command line checks --e2, --n2, --m2, --t2."""
    own = {"e2": None, "norm2": -1, "m2": 0, "t2": 0}
    if e2 is not None:
        if isinstance(e2, (str, bytes)):
            raise TypeError("e2 must be a number, not %s" % type(e2).__name__)
        try:
            e2 = float(e2)
        except (TypeError, ValueError):
            raise TypeError("e2 must be a number, not %s" % type(e2).__name__) from None
        if e2 != e2:
            raise ValueError("e2 is NaN; give the threshold of the second series")
        if e2 < 0:
            raise ValueError("e2 = %r is negative; a threshold of the second series is 0 or more"
                             % e2)
        with np.errstate(over="ignore"):
            if np.isfinite(e2) and np.isinf(np.float32(e2)):
                raise ValueError("e2 = %r is beyond the float range" % e2)
        own["e2"] = e2
    if norm2 is not None:
        key = norm2.lower() if isinstance(norm2, str) else norm2
        if key not in _NORMS:
            raise ValueError("norm2 must be one of 'euclidean', 'max', 'min', 'cor', 'cos', "
                             "'tan', 'rr', not %r" % (norm2,))
        own["norm2"] = _NORMS[key]
    for name, value in (("m2", m2), ("t2", t2)):
        if value is not None:
            own[name] = _index(name, value)
            if own[name] < 1:
                raise ValueError("%s = %d is below 1" % (name, own[name]))
    return own


def _scan(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, points=False, dense=False,
          max_points=None, missing="stop", fan=None, local_rr=None,
          border="none", skeleton=False, trend=False, trend_border=10,
          cross_lines="every", second=None):
    skip = _missing(missing)
    k, r = _neighbours(fan, local_rr)
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e, skip)
    limit = 0
    if max_points is not None:
        limit = _index("max_points", max_points)
        if limit < 1:
            raise ValueError("max_points = %d is below 1" % limit)
    try:
        scanned = _rp.scan(xs, ys, ncols, kind_code, norm_code, _index("m", m), _index("t", t),
                           e, _index("w", w), _index("l_min", l_min), _index("v_min", v_min),
                           nthreads, points, dense, limit, skip, k, r,
                           *_lines(border, skeleton), trend, trend_border,
                           cross_lines=_cross_lines(cross_lines), **(second or {}))
    except MemoryError as ex:
        if limit and str(ex).startswith("the plot holds about"):
            raise MemoryError("%s; these arrays would take about 40 bytes a point while they are "
                              "collected: raise max_points= to go on, or use rqa()" % ex) from None
        raise
    for text in scanned["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=3)
    return scanned


def _sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr=None, thresholds=None,
           window=0, step=0, choose_only=False, border="none", skeleton=False,
           cross_lines="every"):
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e)
    values = []
    if thresholds is not None:
        try:
            arr = np.asarray(thresholds, dtype=np.float64)
        except (TypeError, ValueError):
            raise TypeError("thresholds must be numbers") from None
        if arr.ndim > 1:
            raise ValueError("thresholds must be a 1-D sequence, not %d-D" % arr.ndim)
        values = arr.reshape(-1).tolist()
        if not values:
            raise ValueError("thresholds is empty; give at least one threshold")
    rate = None
    if rr is not None:
        try:
            rate = float(rr)
        except (TypeError, ValueError):
            raise TypeError("rr must be a number, not %s" % type(rr).__name__) from None
    swept = _rp.sweep(xs, ys, ncols, kind_code, norm_code, _index("m", m), _index("t", t), e,
                      _index("w", w), _index("l_min", l_min), _index("v_min", v_min), nthreads,
                      rate, values, window, step, choose_only, *_lines(border, skeleton),
                      cross_lines=_cross_lines(cross_lines))
    for text in swept["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=3)
    return swept


def _scaled(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds=None, missing="stop"):
    """e and the thresholds multiplied by the scale e_scale names, as the command line's
    ``--e-scale`` scales them: (e, thresholds)."""
    if not isinstance(e_scale, str):
        raise TypeError("e_scale must be 'std', 'max' or 'mean', not %s" % type(e_scale).__name__)
    skip = _missing(missing)
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e, skip)
    values = []
    if thresholds is not None:
        try:
            values = np.asarray(thresholds, dtype=np.float64).reshape(-1).tolist()
        except (TypeError, ValueError):
            raise TypeError("thresholds must be numbers") from None
    found = _rp.threshold_scale(xs, ys, ncols, kind_code, norm_code, _index("m", m),
                                _index("t", t), e, _index("w", w), nthreads, e_scale, skip,
                                values)
    scaled = [float(v) for v in found["thresholds"]] if thresholds is not None else None
    return float(found["e"]), scaled


def rqa(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, l_min=2, v_min=2, norm="euclidean",
        rr=None, thresholds=None, threads=None, missing="stop", fan=None, local_rr=None,
        e_scale=None, border="none", skeleton=False,
        trend=False, trend_border=10, cross_lines="every",
        e2=None, norm2=None, m2=None, t2=None):
    """RQA of one recurrence plot: the 19 measures and the line-length histograms.

    The numbers equal those of the command line ``rp -i x.txt [-j y.txt] -m M -t T -e E
    -w W -l L_MIN -v V_MIN -n NORM -o results.txt -p histL.txt -q histV.txt`` on the same
    values: its results-file row and its histogram files. With ``rr`` they are those of
    ``--rr RR`` (the plot at the chosen threshold), with ``thresholds`` the rows of
    ``--thresholds``.

    Parameters
    ----------
    x : array_like, 1-D (samples) or 2-D (samples x columns)
        The series, converted to float32 (see ``help(rpqa)`` for non-finite values).
    y : array_like, optional
        Second series for kind "crp" or "jrp"; the same shape as x.
    kind : {"rp", "crp", "jrp"}, default "rp"
    m : int, default 1
        Embedding dimension (>= 1).
    t : int, default 1
        Embedding delay in samples (>= 1).
    e : float, default 1.0
        Threshold in the units of the data; a pair recurs when its distance is below e.
        Negative: a distance plot, whose measures take their empty values.
    w : int, default 1
        Theiler window in samples (>= 0): pairs with |i - j| < w are left out.
    l_min : int, default 2
        Minimal diagonal line length in samples (>= 0) for det, l and l_entr.
    v_min : int, default 2
        Minimal vertical line length in samples (>= 0) for lam, tt and v_entr.
    norm : str, default "euclidean"
        "euclidean", "max", "min", "op", "cor", "cos", "tan" or "rr" (see ``help(rpqa)``).
    rr : float, optional
        Fixed recurrence rate in (0, 1), usually 0.01 ... 0.05: e is ignored and the threshold
        chosen so that the recurrence rate is the smallest one >= rr the data allow. With
        K = ceil(rr * nvec**2), e is the float just above the K-th smallest distance among the
        pairs outside the Theiler window (ties can make the rate exceed rr). When fewer than K
        pairs can recur, all of them do and a RuntimeWarning says so. For the norms
        "euclidean", "max" and "min" only, and not with a distance plot (e < 0).
    thresholds : sequence of float, optional
        Many thresholds (each >= 0) in one run: e is ignored, and a :class:`SweepResult` with
        one row per threshold is returned. Not with rr, nor with norm "op".
    threads : int, optional
        Worker threads (1 ... 256), cut to the processors this process may run on with a
        RuntimeWarning; None uses those that other processes leave free. The result does not
        depend on it.
    missing : {"stop", "skip"}, default "stop"
        "skip": a NaN is a missing value and every pair whose vector holds one is left out,
        as the command line's ``--missing skip`` (see ``help(rp)``); not with rr or thresholds.
    fan : int, optional
        A fixed amount of nearest neighbours K (>= 1), the command line's ``--fan K``: e is
        ignored and each column gets a threshold of its own, the float just above the K-th
        smallest distance from its vector to the rows it counts (the Theiler window and, with
        missing="skip", missing pairs left out). Each column holds K recurrences, more where
        distances tie; a column that counts fewer than K pairs holds all of them (one
        RuntimeWarning). Under kind "jrp" a pair must be among the K nearest in both series.
        The plot is not symmetric: ``hist_l`` counts the lines of every diagonal once each.
        For the norms "euclidean", "max" and "min", not with rr, thresholds or e < 0.
    local_rr : float, optional
        The same with K = ceil(local_rr * nvec), 0 < local_rr <= 1 (``--local-rr``).
    e_scale : {"std", "max", "mean"}, optional
        e (and thresholds) in units of the data, as the command line's ``--e-scale``: the
        threshold is float(e * s), s the standard deviation of the series' values (x, or x and
        y together for "crp"; not for "jrp"), or the largest or the mean distance among the
        pairs the plot counts (found exactly in one extra pass). For the norms "euclidean",
        "max" and "min", not with rr or a distance plot.
    border : {"none", "discard", "longest", "censi"}, default "none"
        The correction of the diagonal lines cut by the edge of the plot, as the command
        line's ``--border``: "discard" leaves them all out of hist_l (and so of det, l,
        l_max, l_entr, div), "longest" all but the longest of them, "censi" those that run
        through their whole diagonal. Not for a distance plot.
    skeleton : bool, default False
        hist_l of the skeletonised plot, as ``--skeleton``: each cluster of touching diagonal
        lines counts as its longest line (with border, corrected after that).
    trend : bool, default False
        Also TREND (``r.trend``), as the command line's ``--trend``: the least-squares slope
        of RR_tau = (recurrence points on diagonal tau) / (pairs on it) against tau, for
        tau = max(w, 0) ... nvec - 1 - trend_border, the diagonals above the main one (for
        "crp" too); per unit of lag (multiply by 1000 for a slope per 1000 points). NaN with
        fewer than two diagonals, without points on them, or for a distance plot. The scan
        counts each diagonal's points as it goes. Not with thresholds.
    trend_border : int, default 10
        The outermost diagonals left out of TREND (>= 0), as ``--trend-border``.
    cross_lines : {"every", "mirrored"}, default "every"
        How the diagonal lines of kind "crp" are counted, as the command line's
        ``--cross-lines``: "every" on every diagonal of the plot, each line once; "mirrored"
        on the main diagonal and those above it only, each line twice (the whole main diagonal
        once), as the symmetric "rp" and "jrp" count theirs. The other kinds ignore it.
    e2, norm2, m2, t2 : optional
        Kind "jrp" only: the threshold, norm, embedding dimension and delay of y, as the
        command line's ``--e2``, ``--n2``, ``--m2``, ``--t2`` (None: those of x). A pair
        recurs when x's vectors are within e under norm (m, t) and y's within e2 under norm2
        (m2, t2); with embeddings of their own the plot takes the first of the smaller number
        of vectors. Not with rr, thresholds or norm "op".

    Returns
    -------
    RQAResult
        The measures as attributes (``r.det``, ``r.l_max``, ...), ``r.as_dict()``, the
        threshold ``r.e`` (the one chosen, with rr; the scaled one, with e_scale; None with fan or
        local_rr), and the
        histograms ``hist_l``, ``hist_v``, ``hist_w``, ``hist_t1``, ``hist_t2``,
        ``cumhist_l``, ``cumhist_v`` as int64 arrays indexed by length.
    SweepResult
        With thresholds: the measures as arrays, one entry per threshold, and the arrays
        ``start`` (0), ``end`` (nvec) and ``e``.

    Raises
    ------
    ValueError
        Bad parameters, or a series too short for m and t.
    TypeError
        A series that does not hold real numbers.
    MemoryError
        Not enough memory for the histograms.
    """
    if _missing(missing) and (rr is not None or thresholds is not None):
        raise ValueError("missing='skip' cannot be combined with rr or thresholds")
    if (fan is not None or local_rr is not None) and (rr is not None or thresholds is not None):
        raise ValueError("fan and local_rr choose the thresholds; they cannot be combined with "
                         "rr or thresholds")
    if e_scale is not None:
        if rr is not None:
            raise ValueError("e_scale cannot be combined with rr: rr chooses the threshold")
        e, thresholds = _scaled(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds,
                                missing)
    trend = bool(trend)
    tb = _index("trend_border", trend_border)
    if tb < 0:
        raise ValueError("trend_border = %d is below 0" % tb)
    if trend and thresholds is not None:
        raise ValueError("trend cannot be combined with thresholds: it belongs to one plot")
    second = _second(e2, norm2, m2, t2)
    if second != _second() and (rr is not None or thresholds is not None):
        raise ValueError("e2, norm2, m2 and t2 cannot be combined with rr or thresholds")
    if thresholds is not None:
        return SweepResult(_sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads,
                                  rr=rr, thresholds=thresholds, border=border,
                                  skeleton=skeleton, cross_lines=cross_lines))
    if rr is not None:
        chosen = _sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr=rr,
                        choose_only=True)
        e = float(chosen["e"][0])
    scanned = _scan(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, missing=missing,
                    fan=fan, local_rr=local_rr, border=border, skeleton=skeleton,
                    trend=trend, trend_border=tb, cross_lines=cross_lines, second=second)
    if fan is not None or local_rr is not None:
        return RQAResult(scanned, None)
    return RQAResult(scanned, float(np.float32(e)))


def windowed_rqa(x, *, window, step=None, y=None, kind="rp", m=1, t=1, e=1.0, w=1, l_min=2,
                 v_min=2, norm="euclidean", rr=None, thresholds=None, threads=None, e_scale=None,
                 border="none", skeleton=False, cross_lines="every"):
    """RQA of windows sliding along the main diagonal of one recurrence plot.

    The series is embedded once; window k is the ``window x window`` sub-plot of the embedded
    vectors ``k * step ... k * step + window - 1`` (0-based), and the last window ends at or
    before the last vector. Every measure is computed on each window with the same m, t, w,
    l_min, v_min, norm and kind; for a recurrence plot, a window's measures equal those of
    :func:`rqa` on the ``window + (m - 1) * t`` samples that embed to its vectors. The rows
    equal those of the command line's ``--window WINDOW --step STEP -o results.txt``.

    Parameters
    ----------
    window : int
        Embedded vectors per window, 1 ... nvec (nvec = samples - (m - 1) * t).
    step : int, optional
        Embedded vectors from one window's start to the next (>= 1); None: window (windows
        side by side).
    rr : float, optional
        Each window gets its own threshold for this recurrence rate (see :func:`rqa`).
    thresholds : sequence of float, optional
        Every window is analysed at each of these thresholds: window after window, the
        thresholds in their order within each (see :func:`rqa`).
    e_scale : {"std", "max", "mean"}, optional
        e and thresholds in units of the whole series (see :func:`rqa`): one scale for every
        window, taken over the whole plot.
    y, kind, m, t, e, w, l_min, v_min, norm, threads, border, skeleton,
    cross_lines
        As for :func:`rqa`; e is ignored with rr or thresholds. The border of a window's plot
        is the window's edge.

    Returns
    -------
    SweepResult
        The measures as arrays with one entry per window (and threshold), with the arrays
        ``start``, ``end`` (the window as the slice ``start:end`` of the embedded vectors)
        and ``e`` (the threshold of each entry).

    Raises
    ------
    ValueError
        Bad parameters (window longer than the embedded series, step below 1, rr outside
        (0, 1) or under a norm without meaning for it, ...), as for :func:`rqa`.
    """
    win = _index("window", window)
    if win < 1:
        raise ValueError("window = %d is below 1" % win)
    stp = win
    if step is not None:
        stp = _index("step", step)
        if stp < 1:
            raise ValueError("step = %d is below 1; give the distance from one window to the "
                             "next, in embedded vectors" % stp)
    if e_scale is not None:
        if rr is not None:
            raise ValueError("e_scale cannot be combined with rr: rr chooses the threshold")
        e, thresholds = _scaled(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds)
    return SweepResult(_sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr=rr,
                              thresholds=thresholds, window=win, step=stp, border=border,
                              skeleton=skeleton, cross_lines=cross_lines))


def recurrence_plot(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean",
                    threads=None,
                    max_points=_rp.default_max_points, missing="stop", fan=None, local_rr=None,
                    e2=None, norm2=None, m2=None, t2=None):
    """The points of a recurrence plot, as 0-based row and column indices.

    Column k stands for embedded vector k of x; row i for vector i of x (kind "rp"), of y
    ("crp"), or of both ("jrp"). Points inside the Theiler window are left out. The plot has
    ``nvec = samples - (m - 1) * t`` rows and columns. Parameters as for :func:`rqa` (fan and
    local_rr too).

    Returns
    -------
    (rows, cols) : two int64 arrays, one entry per recurrence point, for e >= 0;
    (rows, cols, distances) : for a distance plot (e < 0), every pair outside the Theiler
        window with its distance as float32.

    The points come column by column, by increasing row within a column. The memory taken is
    about 40 bytes per point while they are collected: for large, dense plots use :func:`rqa`.
    A plot estimated to hold more than ``max_points`` points (from the points of 64 columns,
    and counted exactly near the limit) raises ``MemoryError`` before anything is allocated;
    give a larger ``max_points`` to go on.
    """
    r = _scan(x, y, kind, m, t, e, w, 2, 2, norm, threads, points=True, max_points=max_points,
              missing=missing, fan=fan, local_rr=local_rr,
              second=_second(e2, norm2, m2, t2))
    if r["distplot"]:
        return r["rows"], r["cols"], r["values"]
    return r["rows"], r["cols"]


def recurrence_matrix(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean",
                      threads=None,
                      max_points=_rp.default_max_points, missing="stop", fan=None,
                      local_rr=None,
                      e2=None, norm2=None, m2=None, t2=None):
    """The recurrence plot as a ``scipy.sparse.coo_matrix`` of shape (nvec, nvec).

    Entry (row, column) is 1 (int8) for a recurrence point, or the distance (float32) in a
    distance plot (e < 0). Parameters as for :func:`rqa`, ``max_points`` as for
    :func:`recurrence_plot`; needs SciPy (Debian: python3-scipy), which the rest of the module
    does not.
    """
    try:
        import scipy.sparse
    except ImportError:
        raise ImportError("recurrence_matrix needs SciPy (Debian: apt install python3-scipy); "
                          "recurrence_plot gives the same points as arrays") from None
    r = _scan(x, y, kind, m, t, e, w, 2, 2, norm, threads, points=True, max_points=max_points,
              missing=missing, fan=fan, local_rr=local_rr,
              second=_second(e2, norm2, m2, t2))
    n = r["nvec"]
    data = r["values"] if r["distplot"] else np.ones(r["rows"].size, dtype=np.int8)
    return scipy.sparse.coo_matrix((data, (r["rows"], r["cols"])), shape=(n, n))


def distance_matrix(x, *, y=None, kind="rp", m=1, t=1, norm="euclidean", threads=None,
                    missing="stop", norm2=None, m2=None, t2=None):
    """The full matrix of distances between embedded vectors, for small series only.

    Entry [i, k] is the distance between vector k of x (column) and vector i of x, of y
    (kind "crp"), or, for "jrp", the root of the sum of the squared distances in both series
    (y's under norm2, m2, t2 where given). Parameters as for :func:`rqa`; there is no threshold
    and no Theiler window. With
    ``missing="skip"`` the pairs of a vector that holds a NaN are NaN.

    Returns
    -------
    numpy.ndarray of float32, shape (nvec, nvec)

    Raises
    ------
    ValueError
        Above %d embedded vectors (the matrix takes 4 * nvec**2 bytes, and about 7 times that
        while it is computed); use :func:`rqa` or :func:`recurrence_plot` for long series.
    """
    return _scan(x, y, kind, m, t, -1.0, 0, 2, 2, norm, threads, dense=True,
                 missing=missing, second=_second(None, norm2, m2, t2))["matrix"]


distance_matrix.__doc__ = distance_matrix.__doc__ % _rp.dense_limit


def estimate_embedding(x, *, max_delay=100, max_dim=10, w=1, norm="euclidean", rtol=10.0,
                       atol=2.0, t=None, threads=None):
    """Suggests the delay t and the dimension m for embedding x.

    The same numbers as ``rp -i x.txt --estimate-embedding FILE``: for each column of x, the
    mutual information and the autocorrelation for t = 1 ... max_delay, then at the chosen
    delay (``t`` if given, as ``-t`` on the command line) the false nearest neighbours and
    Cao's E1 and E2 for m = 1 ... max_dim. Neighbours are exact under ``norm`` ("euclidean",
    "max" or "min"), outside the Theiler window ``w`` (pairs with |i - j| < w are no
    neighbours), at a distance above 0; of equal distances the earliest vector wins.
    ``rtol`` and ``atol`` are Kennel's tolerances: a neighbour is false when the next
    coordinate moves it apart by more than rtol times its distance, or when its distance in
    m + 1 dimensions exceeds atol times the standard deviation of the column.

    Returns an :class:`EmbeddingEstimate` for 1-D x, a list of them (one per column) for 2-D x.
    """
    xs, _, ncols, _, norm_code, nthreads, _ = _inputs(x, None, "rp", norm, threads, 1.0)
    try:
        rtol, atol = float(rtol), float(atol)
    except (TypeError, ValueError):
        raise TypeError("rtol and atol must be numbers") from None
    delay = 0 if t is None else _index("t", t)
    if t is not None and delay < 1:
        raise ValueError("t = %d is below 1; give t >= 1, or None to choose it" % delay)
    columns = _rp.estimate_embedding(xs, ncols, norm_code, _index("w", w),
                                     _index("max_delay", max_delay), _index("max_dim", max_dim),
                                     rtol, atol, delay, nthreads)
    found = [EmbeddingEstimate(c) for c in columns]
    return found[0] if np.ndim(x) == 1 else found


class SurrogateTest:
    """The measures of the data against those of its surrogates.

    Every measure of :class:`RQAResult` is an attribute holding a NumPy array of n + 1
    entries: entry 0 the data, entry k surrogate k (the rows of the command line's
    ``--surrogates N -o results.txt``). Per measure (dicts keyed by the attribute names):

    data       the data's value
    count      surrogates with a value (NaN values are left out of everything)
    mean, sd   their mean and standard deviation (denominator count - 1)
    p_greater  (1 + #{surrogates >= data}) / (count + 1): small when the data's value is large
    p_less     (1 + #{surrogates <= data}) / (count + 1): small when it is small
    p_two      min(1, 2 min(p_greater, p_less)), the two-sided p-value

    Also ``method``, ``n``, ``seed``, ``nvec``, ``iaaft_iterations`` (most iterations an IAAFT
    surrogate took), ``twins`` (embedded vectors with a twin) and ``twin_restarts``.
    """

    __slots__ = tuple(a for a, _ in MEASURES) + (
        "data", "count", "mean", "sd", "p_greater", "p_less", "p_two", "method", "n", "seed",
        "nvec", "iaaft_iterations", "twins", "twin_restarts")

    def __init__(self, tested, method, n, seed):
        for name, value in tested["measures"].items():
            setattr(self, name, value)
        by_column = {c: a for a, c in MEASURES}
        for field in ("data", "count", "mean", "sd", "p_greater", "p_less", "p_two"):
            setattr(self, field, {})
        for name, data, count, mean, sd, p_greater, p_less, p_two in tested["tests"]:
            a = by_column[name]
            self.data[a], self.count[a], self.mean[a], self.sd[a] = data, count, mean, sd
            self.p_greater[a], self.p_less[a], self.p_two[a] = p_greater, p_less, p_two
        self.method, self.n, self.seed = method, n, seed
        for field in ("nvec", "iaaft_iterations", "twins", "twin_restarts"):
            setattr(self, field, tested[field])

    def __repr__(self):
        return "SurrogateTest(%d %s surrogates, seed %d, det p_two=%.4g)" % (
            self.n, self.method, self.seed, self.p_two["det"])


def _surrogate_args(method, n, seed):
    key = method.lower() if isinstance(method, str) else method
    if key not in _METHODS:
        raise ValueError("method must be one of 'shuffle', 'ft', 'aaft', 'iaaft', 'twin', not %r"
                         % (method,))
    seed_value = operator.index(seed) if not isinstance(seed, bool) else int(seed)
    if seed_value < 0 or seed_value >= 2 ** 64:
        raise ValueError("seed = %d is outside 0 ... 2**64 - 1" % seed_value)
    return key, _index("n", n), seed_value


def surrogates(x, *, method="iaaft", n=1, seed=1, m=1, t=1, e=1.0, norm="euclidean",
               threads=None):
    """Surrogate series of x, the same as the command line's ``--surrogates-out``.

    Methods: "shuffle" (the samples in random order), "ft" (Fourier phase randomisation,
    Theiler et al. 1992: the amplitude spectrum kept), "aaft" (amplitude-adjusted FT, Theiler
    et al. 1992), "iaaft" (iterated AAFT, Schreiber & Schmitz 1996: the values kept exactly,
    the spectrum approximately; iterated until the ranks no longer change, at most 1000
    times) and "twin" (Thiel et al. 2006: walks that jump between vectors with identical
    columns of the recurrence plot of m, t, e and norm, which only this method reads).
    Surrogate k (1 ... n) is drawn from its own random stream of (seed, k): the same seed gives
    the same surrogates at any thread count. Columns of 2-D x are shuffled together (whole
    samples), and each made on its own by the Fourier methods.

    Returns
    -------
    numpy.ndarray of float32, shape (n, samples) for 1-D x, (n, samples, columns) for 2-D x.
    A twin surrogate has nvec = samples - (m - 1) * t samples: the first sample of each vector
    of its walk.
    """
    key, count, seed_value = _surrogate_args(method, n, seed)
    xs, _, ncols, _, norm_code, nthreads, e = _inputs(x, None, "rp", norm, threads, e)
    made = _rp.surrogate_series(xs, ncols, norm_code, _index("m", m), _index("t", t), e, nthreads,
                                _METHODS[key], count, seed_value)
    for text in made["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    series = made["series"]
    if np.ndim(x) == 2:
        series = series.reshape(count, -1, ncols)
    return series


def surrogate_test(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, l_min=2, v_min=2,
                   norm="euclidean", rr=None, n=99, method="iaaft", seed=1, threads=None):
    """The RQA of the data against the RQA of n surrogates, with rank p-values.

    The surrogates (see :func:`surrogates`) replace x for kind "rp", and y for "crp" and
    "jrp" (which tests the coupling); each is analysed with the same parameters as the data
    (with ``rr``: at the threshold chosen for the data). A twin surrogate's plot is that of its
    walk of vectors. The numbers are those of the command line's ``--surrogates N
    --surrogate-method METHOD --seed SEED`` (its rows and its ``--surrogate-summary`` file),
    at any thread count. Other parameters as for :func:`rqa`.

    Returns
    -------
    SurrogateTest
    """
    key, count, seed_value = _surrogate_args(method, n, seed)
    if rr is not None:
        chosen = _sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr=rr,
                        choose_only=True)
        e = float(chosen["e"][0])
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e)
    tested = _rp.surrogate_test(xs, ys, ncols, kind_code, norm_code, _index("m", m),
                                _index("t", t), e, _index("w", w), _index("l_min", l_min),
                                _index("v_min", v_min), nthreads, _METHODS[key], count,
                                seed_value)
    for text in tested["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    return SurrogateTest(tested, key, count, seed_value)


class K2Estimate:
    """The threshold-scan estimates of one plot: correlation-sum slopes, K2 and D2.

    k2          K2: the slope of ln cumhist_l over its scaling range, divided by t (float32)
    d2          D2: ln(C(e) / C(0.6 e)) / ln(5/3) at the entry before the scaling range's
                start (float32; 0 when the range starts at the first entry)
    thresholds  float32 array: the thresholds 0.1 e, 0.29 e, ... (up to 2 e) of the slopes
    slopes      float32 array: the slope of ln cumhist_l of a plot at each of them
    text        the lines the command line's ``--k2`` prints, byte for byte

    The plots at the other thresholds are plain recurrence plots of x under the Euclidean
    norm, whatever the kind and norm of the plot itself (K2 reads the plot's own histogram).
    """

    __slots__ = ("k2", "d2", "thresholds", "slopes", "text")

    def __init__(self, d):
        for name in self.__slots__:
            setattr(self, name, d[name])

    def __repr__(self):
        return "K2Estimate(k2=%.9g, d2=%.9g)" % (self.k2, self.d2)


def k2_d2(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean", rr=None,
          threads=None):
    """The correlation-sum slopes, K2 and D2 of a recurrence plot.

    The numbers and the text are those the command line's ``--k2`` prints after the RQA block
    (``rp -i x.txt -m M -t T -e E -w W --k2``), with ``rr`` at the threshold chosen for it.
    Parameters as for :func:`rqa`; e must not be negative (a distance plot has no threshold).

    Returns
    -------
    K2Estimate
    """
    if rr is not None:
        chosen = _sweep(x, y, kind, m, t, e, w, 2, 2, norm, threads, rr=rr, choose_only=True)
        e = float(chosen["e"][0])
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e)
    return K2Estimate(_rp.k2_d2(xs, ys, ncols, kind_code, norm_code, _index("m", m),
                                _index("t", t), e, _index("w", w), nthreads))


class LacunarityCurve:
    """Gliding-box lacunarity of a recurrence plot, one entry per box size (and window).

    s           int64 array: the box side, in embedded vectors
    boxes       int64 array: the box positions, (n - s + 1)**2 for a plot of n vectors
    sum_m       list of int: the exact sum of the recurrences M over all positions
    sum_m2      list of int: the exact sum of M**2
    mean_m      float64 array: <M> = sum_m / boxes
    lacunarity  float64 array: <M**2> / <M>**2 = boxes * sum_m2 / sum_m**2 (NaN without
                recurrences)
    start, end  int64 arrays: the plot's (or window's) vectors as the slice start:end

    The rows are those of the command line's ``--lacunarity`` file, with ``start + 1`` and
    ``end`` its first two columns under ``--window``.
    """

    __slots__ = ("s", "boxes", "sum_m", "sum_m2", "mean_m", "lacunarity", "start", "end")

    def __init__(self, d):
        for name in self.__slots__:
            setattr(self, name, d[name])

    def __len__(self):
        return len(self.s)

    def __repr__(self):
        return "LacunarityCurve(%d rows)" % len(self)


def lacunarity(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean", box_sizes=None,
               window=None, step=None, rr=None, threads=None):
    """Gliding-box lacunarity of a recurrence plot, <M**2> / <M>**2 at each box size.

    A box of s x s pairs takes every position on the plot; M counts the recurrences in it (the
    pairs of the Theiler window are none). The numbers are those of the command line's
    ``--lacunarity FILE --box-sizes LIST`` (with ``window``/``step``, its ``--window``/``--step``
    rows). Parameters as for :func:`rqa`, and:

    box_sizes : sequence of int, optional
        Box sides, 1 ... n (n: the vectors of the plot or window); None: 2, 4, 8, ... up to n / 10.
    window, step : int, optional
        One curve per window of ``window`` embedded vectors, ``step`` apart (default: window).
    rr : float, optional
        The threshold chosen for this recurrence rate (not with window).

    Returns
    -------
    LacunarityCurve
    """
    if rr is not None:
        if window is not None:
            raise ValueError("rr cannot be combined with window: the curves of all windows "
                             "take the threshold e")
        chosen = _sweep(x, y, kind, m, t, e, w, 2, 2, norm, threads, rr=rr, choose_only=True)
        e = float(chosen["e"][0])
    sizes = []
    if box_sizes is not None:
        sizes = [_index("box_sizes", v) for v in np.asarray(box_sizes).reshape(-1).tolist()]
        if not sizes:
            raise ValueError("box_sizes is empty; give at least one size, or None")
    win = 0 if window is None else _index("window", window)
    if window is not None and win < 1:
        raise ValueError("window = %d is below 1" % win)
    stp = 0 if step is None else _index("step", step)
    if step is not None and (window is None or stp < 1):
        raise ValueError("step needs a window, and must be 1 or more")
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e)
    d = _rp.lacunarity(xs, ys, ncols, kind_code, norm_code, _index("m", m), _index("t", t), e,
                       _index("w", w), nthreads, sizes, win, stp)
    for text in d["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    return LacunarityCurve(d)


class DiagonalProfile:
    """The diagonal-wise recurrence profile of a plot, one entry per lag (and window).

    lag         int64 array: row - column of the diagonal's pairs, -W ... W; the pairs are
                (vector i of x, vector i + lag of y), so a peak at lag > 0 says that y repeats
                x lag samples later
    pairs       int64 array: the pairs the diagonal counts (the Theiler window and missing
                vectors left out)
    rr          float64 array: recurrences / pairs (NaN without pairs)
    det         float64 array: share of the diagonal's recurrences on lines of at least l_min
                (0 without recurrences)
    l           float64 array: mean length of those lines (0 without any)
    l_max       int64 array: the longest line on the diagonal (0 without recurrences)
    start, end  int64 arrays: the plot's (or window's) vectors as the slice start:end
    lags        int: W

    The rows are those of the command line's ``--profile`` file, with ``start + 1`` and ``end``
    its first two columns under ``--window``.
    """

    __slots__ = ("lag", "pairs", "rr", "det", "l", "l_max", "start", "end", "lags")

    def __init__(self, d):
        for name in self.__slots__:
            setattr(self, name, d[name])

    def __len__(self):
        return len(self.lag)

    def __repr__(self):
        return "DiagonalProfile(%d rows, lags -%d ... %d)" % (len(self), self.lags, self.lags)


def diagonal_profile(x, y=None, *, kind=None, m=1, t=1, e=1.0, w=1, l_min=2, norm="euclidean",
                     lags=None, window=None, step=None, rr=None, threads=None, missing="stop"):
    """The recurrence rate, DET, L and L_max of each diagonal lag -W ... W of a plot.

    The diagonal at lag tau holds the pairs (vector i of x, vector i + tau of y); for a
    recurrence plot (and a joint one) tau and -tau agree. The numbers are those of the command
    line's ``--profile FILE --lags W`` (with ``window``/``step``, its ``--window``/``--step``
    rows). An anti-phase coupling shows as the profile of x against ``-y``. Parameters as for
    :func:`rqa`, and:

    kind : str, optional
        'rp', 'crp' or 'jrp'; None: 'crp' when y is given, else 'rp'.
    lags : int, optional
        W, 0 ... n - 1 (n: the vectors of the plot or window); None: n / 10, at least 1.
    window, step : int, optional
        One profile per window of ``window`` embedded vectors, ``step`` apart (default: window).
    rr : float, optional
        The threshold chosen for this recurrence rate (not with window).
    missing : str
        'stop' or 'skip' (NaN marks a missing value; its pairs are left out).

    Returns
    -------
    DiagonalProfile
    """
    if kind is None:
        kind = "rp" if y is None else "crp"
    skip = _missing(missing)
    if rr is not None:
        if window is not None:
            raise ValueError("rr cannot be combined with window: the profiles of all windows "
                             "take the threshold e")
        if skip:
            raise ValueError("rr cannot be combined with missing='skip'")
        chosen = _sweep(x, y, kind, m, t, e, w, 2, 2, norm, threads, rr=rr, choose_only=True)
        e = float(chosen["e"][0])
    if lags is None:
        nlags = -1
    else:
        nlags = _index("lags", lags)
        if nlags < 0:
            raise ValueError("lags = %d is below 0; give W >= 0, or None" % nlags)
    win = 0 if window is None else _index("window", window)
    if window is not None and win < 1:
        raise ValueError("window = %d is below 1" % win)
    stp = 0 if step is None else _index("step", step)
    if step is not None and (window is None or stp < 1):
        raise ValueError("step needs a window, and must be 1 or more")
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, kind, norm, threads, e, skip)
    d = _rp.diagonal_profile(xs, ys, ncols, kind_code, norm_code, _index("m", m), _index("t", t),
                             e, _index("w", w), _index("l_min", l_min), nthreads, nlags, win, stp,
                             skip)
    for text in d["warnings"]:
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    return DiagonalProfile(d)


# Drawing and results files live in their own modules; they import matplotlib only when called.

class NetworkResult:
    """The measures of one recurrence network (see :func:`network`).

    Attributes: ``nodes``, ``n_edges`` (the edges column of the command line), ``edge_density``, ``mean_degree``, ``max_degree``,
    ``assortativity``, ``global_clustering``, ``triangles``, ``transitivity``,
    ``components``, ``largest_component``, ``average_path_length`` and ``diameter`` (unless
    ``paths=False``; ``paths`` tells), the cross measures of an inter-system network
    (``cross_edge_density``, ``cross_transitivity_xy``, ``cross_transitivity_yx``,
    ``cross_global_clustering_xy``, ``cross_global_clustering_yx``), and per node the arrays
    ``degree``, ``local_clustering``, ``closeness`` and ``betweenness`` (the last two unless
    ``paths=False``), and ``matrix`` (False: the bit matrix was over the limit and all but the
    degree figures are nan; see :func:`network`). Closeness is networkx's (Wasserman-Faust for several components),
    betweenness networkx's normalised one; see docs/network.md for igraph's scales.
    """

    def __init__(self, made, e):
        self._adjacency = made.pop("adjacency")
        self.n_edges = made.pop("edges")  # (edges() gives the edges themselves)
        self.e = e
        self.__dict__.update(made)

    def edges(self):
        """The edges as two int64 arrays (i, j), i < j, sorted by i then j: for
        ``networkx.Graph(zip(i, j))``, ``igraph.Graph(n, list(zip(i, j)))`` or
        ``scipy.sparse.coo_matrix``. ValueError when the matrix was not built (``matrix``
        is False)."""
        if not self.matrix:
            raise ValueError("the edges need the bit matrix, which was more than this process "
                             "could take; see the warning of network()")
        return self._adjacency.edges()

    def __repr__(self):
        return "NetworkResult(nodes=%d, n_edges=%d, transitivity=%.6g)" % (
            self.nodes, self.n_edges, self.transitivity)


def network(x, *, y=None, kind="rp", m=1, t=1, e=1.0, w=1, norm="euclidean",
            inter_system=False, paths=True, threads=None, missing="stop",
            max_matrix_bytes=None):
    """The recurrence network of a plot: its vectors are the nodes, its recurrences the edges.

    The numbers equal those of the command line ``rp -i x.txt [-j y.txt [-J]] -m M -t T -e E
    -w W --network FILE --network-nodes FILE [--inter-system]``. Self-loops never count;
    pairs inside the Theiler window are no edges. ``kind="rp"`` gives the recurrence network,
    ``"jrp"`` the joint recurrence network of x and y; ``inter_system=True`` (with y) the
    inter-system recurrence network of 2 nvec nodes: x's vectors, then y's, joined within each
    by its recurrence plot and across by the cross recurrence plot. A cross plot alone is no
    network (ValueError). Parameters as for :func:`rqa`; ``paths=False`` leaves out the path
    measures (average path length, diameter, closeness, betweenness: one breadth-first search
    from every node, by far the slowest part), as ``--network-paths no`` does.

    The adjacency is held as a bit matrix of nodes^2 bits (1.25 GB at 10^5 nodes). When that is
    more than this process can take (or than ``max_matrix_bytes``, if given), no matrix is
    built: the degree figures come from the scan alone (``degree``, ``nodes``, ``n_edges``,
    ``edge_density``, ``mean_degree``, ``max_degree``, ``assortativity``,
    ``cross_edge_density``, the same numbers the
    matrix gives), every other measure is nan, ``matrix`` is False, ``edges()`` raises
    ``ValueError``, and a ``RuntimeWarning`` says so. 2^24 vectors or more raise
    ``MemoryError`` before anything is scanned.

    Returns
    -------
    NetworkResult
    """
    skip = _missing(missing)
    scan_kind = "crp" if inter_system and kind == "rp" else kind
    xs, ys, ncols, kind_code, norm_code, nthreads, e = _inputs(x, y, scan_kind, norm, threads,
                                                               e, skip)
    if inter_system and ys is None:
        raise ValueError("inter_system=True needs a second series y")
    made = _rp.network(xs, ys, ncols, kind_code, norm_code, _index("m", m), _index("t", t), e,
                       _index("w", w), nthreads, bool(inter_system), bool(paths), skip,
                       0 if max_matrix_bytes is None else max(1, _index("max_matrix_bytes",
                                                                        max_matrix_bytes)))
    for text in made.pop("warnings"):
        warnings.warn(text, RuntimeWarning, stacklevel=2)
    return NetworkResult(made, float(np.float32(e)))


from .plotting import plot, plot_windows  # noqa: E402
from .results_file import read_results  # noqa: E402
