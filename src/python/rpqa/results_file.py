"""Reading the command line's RQA results file (``-o``) back into arrays."""
import os

import numpy as np

# The results file's columns: the sweep columns, then the 19 measures (attribute, column name).
_SWEEP_COLUMNS = (("start", "start"), ("end", "end"), ("e", "e"))
# The first column of a surrogate test's rows (0 for the data, then 1 ... N).
_SURROGATE_COLUMNS = (("surrogate", "surrogate"),)
_INTEGER_COLUMNS = {"start", "end", "surrogate", "l_max", "v_max", "w_max", "w_prob"}


def _measures():
    from . import MEASURES
    return MEASURES


def _delimiter(header, names):
    """The delimiter of a header line '#NAME1<d>NAME2<d>...', found from its first two names."""
    first, second = names[0], names[1]
    rest = header[1 + len(first):]
    cut = rest.find(second)
    if cut <= 0:
        return None
    return rest[:cut]


def read_results(path, *, delimiter=None):
    """The rows of a results file written by ``rp -o`` (plain runs, a sweep or a surrogate
    test), as arrays.

    Parameters
    ----------
    path : str or os.PathLike
        The results file: its header line (``#RR<d>DET...``, ``#start<d>end<d>e<d>RR...``
        for a sweep, or ``#surrogate<d>RR...`` for a surrogate test) and one row per run, per
        window and threshold, or per series of the test.
    delimiter : str, optional
        The ``-d`` text the file was written with (used whole, as ``-d`` does). By default it
        is read from the header, so TAB, ``','``, ``', '``, ``';'`` or any other text works.

    Returns
    -------
    dict of numpy arrays, one entry per row, under the attribute names of
    :class:`SweepResult` in the file's column order: ``start``, ``end`` and ``e`` for a
    sweep (``start`` 0-based and ``end`` one past the window's last vector, as in
    :class:`SweepResult`, which the file writes as the 1-based numbers ``start + 1`` and
    ``end``), or ``surrogate`` for a surrogate test (0 for the data, then 1 ... N), then
    ``rr``, ``det``, ... ``f_min``. Counts (``start``, ``end``, ``surrogate``, ``l_max``,
    ``v_max``, ``w_max``, ``w_prob``) are int64, the rest float64 (the file's six digits);
    ``NaN`` fields read as NaN.

    Raises
    ------
    ValueError
        A file without the results header, a row with the wrong number of fields, or a field
        that is not a number.
    """
    measures = _measures()
    with open(os.fspath(path), newline="") as f:
        lines = [line.rstrip("\r\n") for line in f]
    if not lines or not lines[0].startswith("#"):
        raise ValueError("%s: not a results file (its first line is not the '#RR...', "
                         "'#start...' or '#surrogate...' header)" % os.fspath(path))
    header = lines[0]
    columns = list(measures)
    if header.startswith("#start"):
        columns = list(_SWEEP_COLUMNS) + columns
    elif header.startswith("#surrogate"):
        columns = list(_SURROGATE_COLUMNS) + columns
    names = [name for _, name in columns]
    given = delimiter is not None
    if not given:
        delimiter = _delimiter(header, names)
    if not delimiter or header != "#" + delimiter.join(names):
        raise ValueError("%s: the header is not that of a results file%s" % (
            os.fspath(path), " with the delimiter %r" % delimiter if given else ""))
    rows = [line for line in lines[1:] if line.strip()]
    fields = [row.split(delimiter) for row in rows]
    for number, row in enumerate(fields, start=2):
        if len(row) != len(columns):
            raise ValueError("%s, line %d: %d fields, the header names %d"
                             % (os.fspath(path), number, len(row), len(columns)))
    out = {}
    for k, (attr, name) in enumerate(columns):
        texts = [row[k].strip() for row in fields]
        try:
            if attr in _INTEGER_COLUMNS:
                values = np.array([int(v) for v in texts], dtype=np.int64)
            else:
                values = np.array([float(v) for v in texts], dtype=np.float64)
        except ValueError:
            raise ValueError("%s: column %s holds a field that is not a number"
                             % (os.fspath(path), name)) from None
        out[attr] = values
    if "start" in out:
        out["start"] = out["start"] - 1
    return out
