"""Recurrence networks: every measure against networkx and igraph on small plots of every kind
(Theiler windows, isolated nodes, several components), the cross measures against their
definitions, thread counts, the command line against the module, the refusals."""
import os
import subprocess

import numpy as np
import pytest

import rpqa as rp
from conftest import RP_BINARY, write_series

nx = pytest.importorskip("networkx")
ig = pytest.importorskip("igraph")


def clustered(seed, n=160):
    """Noise around three far-apart levels with a few lone values between them: a network of
    several components and isolated nodes."""
    g = np.random.default_rng(seed)
    x = np.concatenate([g.normal(0, 1, n // 2), g.normal(20, 1, n // 4), g.normal(40, 0.5, n // 4)])
    g.shuffle(x)
    x[::23] = 60 + 7 * np.arange(len(x[::23]))  # lone values: isolated nodes
    return x.astype(np.float32)


X = clustered(1)
Y = clustered(2)

# (name, network() arguments): plots of every kind, Theiler windows 0 ... 3, two norms, embeddings
CASES = [
    ("rp w0", dict(m=1, t=1, e=1.0, w=0)),
    ("rp w1", dict(m=1, t=1, e=1.5, w=1)),
    ("rp m2 w3", dict(m=2, t=3, e=2.0, w=3)),
    ("rp max", dict(m=3, t=1, e=1.5, w=2, norm="max")),
    ("jrp", dict(y=Y, kind="jrp", m=1, t=1, e=2.0, w=1)),
    ("jrp m2 w0", dict(y=Y, kind="jrp", m=2, t=2, e=2.5, w=0)),
    ("inter", dict(y=Y, inter_system=True, m=1, t=1, e=1.5, w=1)),
    ("inter m2 w0", dict(y=Y, inter_system=True, m=2, t=1, e=2.0, w=0)),
]


def points(x, y=None, kind="rp", **kw):
    """The plot's points from the scan (validated on its own) as a boolean matrix (rows, cols)."""
    rows, cols = rp.recurrence_plot(x, y=y, kind=kind, **kw)
    n = len(x) - (kw.get("m", 1) - 1) * kw.get("t", 1)
    a = np.zeros((n, n), dtype=bool)
    a[rows, cols] = True
    return a


def adjacency(kw):
    """The network's adjacency matrix built from its definition: the RP (JRP) without the
    diagonal; inter-system: [[RP x, CRP^T], [CRP, RP y]] with rows of the CRP the y vectors."""
    kw = dict(kw)
    inter = kw.pop("inter_system", False)
    y = kw.pop("y", None)
    if inter:
        ax, ay = points(X, **kw), points(Y, **kw)
        cr = points(X, y=Y, kind="crp", **kw)  # cr[i, k]: y vector i and x vector k
        a = np.block([[ax, cr.T], [cr, ay]])
    else:
        a = points(X, y=y, **kw)
    np.fill_diagonal(a, False)
    assert (a == a.T).all()
    return a


def cross_by_definition(a, n1):
    """pyunicorn's cross measures of systems [0, n1) and [n1, n) from the adjacency matrix."""
    a = a.astype(np.int64)
    out = {"cross_edge_density": a[:n1, n1:].sum() / (n1 * (len(a) - n1))}
    for tag, one, two in (("xy", slice(0, n1), slice(n1, None)),
                          ("yx", slice(n1, None), slice(0, n1))):
        b = a[one, two]                       # from the first system to the second
        closed = np.einsum("vp,pq,vq->v", b, a[two, two], b)  # ordered pairs p != q
        k = b.sum(1)
        pairs = k * (k - 1)
        out["cross_transitivity_" + tag] = closed.sum() / pairs.sum() if pairs.sum() else 0.0
        local = np.where(pairs > 0, closed / np.maximum(pairs, 1), 0.0)
        out["cross_global_clustering_" + tag] = local.mean()
    return out


@pytest.fixture(scope="module", params=CASES, ids=[c[0] for c in CASES])
def case(request):
    name, kw = request.param
    return kw, adjacency(kw), rp.network(X, threads=2, **kw)


def test_measures_equal_those_of_networkx_and_igraph(case):
    kw, a, r = case
    g = nx.from_numpy_array(a.astype(np.uint8))
    n = len(a)
    assert (r.nodes, r.n_edges) == (n, g.number_of_edges())
    parts = list(nx.connected_components(g))
    assert r.components == len(parts) > 1
    assert r.largest_component == max(len(p) for p in parts)
    assert sum(1 for p in parts if len(p) == 1) > 0  # isolated nodes
    assert r.max_degree == max(d for _, d in g.degree())
    assert r.triangles == sum(nx.triangles(g).values()) // 3
    assert r.edge_density == pytest.approx(nx.density(g), rel=1e-14)
    assert r.mean_degree == pytest.approx(2 * g.number_of_edges() / n, rel=1e-15)
    assert r.global_clustering == pytest.approx(nx.average_clustering(g), rel=1e-12)
    assert r.transitivity == pytest.approx(nx.transitivity(g), rel=1e-12)
    assert r.assortativity == pytest.approx(nx.degree_assortativity_coefficient(g), rel=1e-9)
    np.testing.assert_array_equal(r.degree, a.sum(1))
    local = nx.clustering(g)
    np.testing.assert_allclose(r.local_clustering, [local[i] for i in range(n)], rtol=1e-12)

    i, j = r.edges()
    assert (i < j).all()
    np.testing.assert_array_equal(np.argwhere(np.triu(a, 1)), np.stack([i, j], 1))
    h = ig.Graph(n=n, edges=list(zip(i.tolist(), j.tolist())))
    assert r.transitivity == pytest.approx(h.transitivity_undirected(), rel=1e-12)
    # igraph's mode "zero" counts nodes of degree < 2 as 0, as networkx does
    assert r.global_clustering == pytest.approx(h.transitivity_avglocal_undirected(mode="zero"),
                                                rel=1e-12)
    assert r.assortativity == pytest.approx(h.assortativity_degree(directed=False), rel=1e-9)
    assert r.components == len(h.connected_components())


def test_cross_measures_follow_their_definitions(case):
    kw, a, r = case
    if not kw.get("inter_system"):
        assert not hasattr(r, "cross_edge_density")
        return
    expected = cross_by_definition(a, r.nvec)
    for name, value in expected.items():
        assert getattr(r, name) == pytest.approx(value, rel=1e-12), name


def test_path_measures_equal_those_of_networkx_and_igraph(case):
    kw, a, r = case
    assert r.paths
    g = nx.from_numpy_array(a.astype(np.uint8))
    n = len(a)
    lengths = dict(nx.all_pairs_shortest_path_length(g))
    pairs = [d for u, row in lengths.items() for v, d in row.items() if u < v]
    assert r.diameter == max(pairs)
    assert r.average_path_length == pytest.approx(np.mean(pairs), rel=1e-12)
    close = nx.closeness_centrality(g)
    between = nx.betweenness_centrality(g)
    np.testing.assert_allclose(r.closeness, [close[i] for i in range(n)], rtol=1e-12)
    np.testing.assert_allclose(r.betweenness, [between[i] for i in range(n)], rtol=1e-9,
                               atol=1e-15)
    # igraph's closeness leaves out the nodes a node cannot reach (NaN alone); its betweenness
    # is the plain sum over pairs
    i, j = r.edges()
    h = ig.Graph(n=n, edges=list(zip(i.tolist(), j.tolist())))
    reached = np.array([len(lengths[v]) - 1 for v in range(n)])
    ours = np.where(reached > 0, r.closeness * (n - 1) / np.maximum(reached, 1), np.nan)
    np.testing.assert_allclose(ours, h.closeness(), rtol=1e-12)
    np.testing.assert_allclose(r.betweenness * (n - 1) * (n - 2) / 2,
                               h.betweenness(directed=False), rtol=1e-9, atol=1e-9)
    short = rp.network(X, threads=2, paths=False, **kw)
    assert not short.paths and not hasattr(short, "closeness")
    assert short.transitivity == r.transitivity


def test_results_do_not_depend_on_the_thread_count():
    kw = CASES[6][1]
    runs = [rp.network(X, threads=n, **kw) for n in (1, 2, 7)]
    for r in runs[1:]:
        for name, value in vars(runs[0]).items():
            if name.startswith("_"):
                continue
            if isinstance(value, np.ndarray):
                np.testing.assert_array_equal(getattr(r, name), value)
            else:
                assert getattr(r, name) == value or (value != value and getattr(r, name) != getattr(r, name)), name


def run_cli(tmp_path, args, threads=None):
    if not RP_BINARY:
        pytest.skip("RP_BINARY is not set (run through ctest)")
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    return subprocess.run([RP_BINARY] + args, cwd=tmp_path, capture_output=True, text=True,
                          env=env)


def read_table(path):
    lines = path.read_text().splitlines()
    head = lines[0].split("\t")
    return [dict(zip(head, line.split("\t"))) for line in lines[1:]]


def cli_args(kw):
    args = ["-i", "x.txt", "-m", str(kw.get("m", 1)), "-t", str(kw.get("t", 1)), "-e",
            repr(kw["e"]), "-w", str(kw.get("w", 1)), "-s", "--network", "net.tsv",
            "--network-nodes", "nodes.tsv"]
    if "y" in kw:
        args += ["-j", "y.txt"]
    if kw.get("kind") == "jrp":
        args.append("-J")
    if kw.get("inter_system"):
        args.append("--inter-system")
    if kw.get("norm") == "max":
        args += ["-n", "MAX"]
    return args


def expect_row_equal(row, r):
    """A row of the command line's file against the module's result: the same numbers."""
    for name, text in row.items():
        attr = {"edges": "n_edges", "first": None, "vectors": None}.get(name, name)
        if attr is None:
            continue
        value = getattr(r, attr)
        if isinstance(value, (int, np.integer)):
            assert int(text) == value, name
        elif value != value:
            assert text == "nan", name
        else:
            assert float(text) == value, name  # the file's text reads back exactly


@pytest.mark.parametrize("name,kw", [CASES[1], CASES[4], CASES[6]], ids=["rp", "jrp", "inter"])
def test_the_command_line_gives_the_module_s_numbers_at_any_thread_count(tmp_path, name, kw):
    write_series(tmp_path / "x.txt", X)
    write_series(tmp_path / "y.txt", Y)
    texts = []
    for threads in (1, 2, 7):
        done = run_cli(tmp_path, cli_args(kw), threads)
        assert done.returncode == 0, done.stderr
        texts.append(((tmp_path / "net.tsv").read_bytes(), (tmp_path / "nodes.tsv").read_bytes()))
    assert texts[1] == texts[0] and texts[2] == texts[0]
    r = rp.network(X, **kw)
    (row,) = read_table(tmp_path / "net.tsv")
    assert (row["first"], row["vectors"]) == ("1", str(r.nvec))
    expect_row_equal(row, r)
    nodes = read_table(tmp_path / "nodes.tsv")
    assert [int(n["node"]) for n in nodes] == list(range(1, r.nodes + 1))
    np.testing.assert_array_equal([int(n["degree"]) for n in nodes], r.degree)
    np.testing.assert_array_equal([float(n["local_clustering"]) for n in nodes],
                                  r.local_clustering)
    if r.paths:
        np.testing.assert_array_equal([float(n["closeness"]) for n in nodes], r.closeness)
        np.testing.assert_array_equal([float(n["betweenness"]) for n in nodes], r.betweenness)


def test_windows_and_thresholds_give_one_row_each(tmp_path):
    write_series(tmp_path / "x.txt", X)
    done = run_cli(tmp_path, ["-i", "x.txt", "-m", "2", "-t", "1", "-w", "1", "-s", "-o",
                              "rqa.txt", "--window", "60", "--step", "45",
                              "--thresholds", "1.0,2.5", "--network", "net.tsv"])
    assert done.returncode == 0, done.stderr
    rows = read_table(tmp_path / "net.tsv")
    starts = range(0, len(X) - 1 - 60 + 1, 45)
    assert [(int(r["first"]), float(r["e"])) for r in rows] == [
        (s + 1, e) for s in starts for e in (1.0, 2.5)]
    for row in rows:
        s = int(row["first"]) - 1
        r = rp.network(X[s:s + 61], m=2, t=1, w=1, e=float(row["e"]))
        assert int(row["vectors"]) == 60 == r.nodes
        expect_row_equal(row, r)


@pytest.mark.parametrize("args,message", [
    (["-j", "y.txt"], "a cross recurrence plot is no network of its own; add --inter-system"),
    (["--inter-system"], "--inter-system needs the second series (-j)"),
    (["-e", "-1"], "a distance plot (negative -e) gives no recurrence network"),
])
def test_refused_combinations(tmp_path, args, message):
    write_series(tmp_path / "x.txt", X)
    write_series(tmp_path / "y.txt", Y)
    done = run_cli(tmp_path, ["-i", "x.txt", "-s", "--network", "net.tsv"] + args)
    assert done.returncode == 1
    assert message in done.stderr
    assert not (tmp_path / "net.tsv").exists()
    with pytest.raises(ValueError, match="cross recurrence plot is no network"):
        rp.network(X, y=Y, kind="crp")


def test_a_network_beyond_the_scan_s_numbering_is_refused_before_any_work(tmp_path):
    # 2^24 vectors: the matrix (35 TB) is out of reach, and so is the degree pass
    n = 1 << 24
    (tmp_path / "x.txt").write_text("1\n" * n)
    (tmp_path / "net.tsv").write_text("old\n")
    done = run_cli(tmp_path, ["-i", "x.txt", "-s", "--network", "net.tsv", "-o", "rqa.txt"])
    assert done.returncode == 1
    assert ("ERROR: the recurrence network of %d nodes needs a bit matrix of 35184.37 GB" % n
            in done.stderr)
    assert "2^24 vectors or more are out of reach" in done.stderr
    assert (tmp_path / "net.tsv").read_text() == "old\n"
    assert not (tmp_path / "rqa.txt").exists()
    with pytest.raises(MemoryError, match="2\\^24 vectors or more"):
        rp.network(np.ones(n, dtype=np.float32))


DEGREE_FIGURES = ("nodes", "n_edges", "edge_density", "mean_degree", "max_degree", "assortativity")
MATRIX_FIGURES = ("global_clustering", "triangles", "transitivity", "components",
                  "largest_component", "average_path_length", "diameter")
CROSS_FIGURES = ("cross_transitivity_xy", "cross_transitivity_yx",
                 "cross_global_clustering_xy", "cross_global_clustering_yx")


def degrees_only(**kw):
    """network() with a matrix limit below any matrix: the degree pass of the scans."""
    with pytest.warns(RuntimeWarning, match="needs a bit matrix of .* the others are nan"):
        return rp.network(X, max_matrix_bytes=1, **kw)


def test_without_the_matrix_the_degree_figures_are_those_of_the_matrix(case):
    kw, a, r = case
    d = degrees_only(threads=2, **kw)
    assert r.matrix and not d.matrix
    for name in DEGREE_FIGURES + (("cross_edge_density",) if kw.get("inter_system") else ()):
        assert getattr(d, name) == getattr(r, name), name  # bit for bit
    np.testing.assert_array_equal(d.degree, r.degree)
    g = nx.from_numpy_array(a.astype(np.uint8))
    assert d.assortativity == pytest.approx(nx.degree_assortativity_coefficient(g), rel=1e-9)
    np.testing.assert_array_equal(d.degree, [g.degree(i) for i in range(len(a))])
    left_out = MATRIX_FIGURES + (CROSS_FIGURES if kw.get("inter_system") else ())
    assert all(np.isnan(getattr(d, name)) for name in left_out)
    for name in ("local_clustering", "closeness", "betweenness"):
        assert np.isnan(getattr(d, name)).all() and len(getattr(d, name)) == r.nodes
    with pytest.raises(ValueError, match="need the bit matrix"):
        d.edges()


def test_the_degree_pass_does_not_depend_on_the_thread_count():
    for kw in (CASES[2][1], CASES[7][1]):
        runs = [degrees_only(threads=n, **kw) for n in (1, 2, 7)]
        for r in runs[1:]:
            for name in DEGREE_FIGURES:
                assert getattr(r, name) == getattr(runs[0], name), name
            np.testing.assert_array_equal(r.degree, runs[0].degree)


@pytest.mark.parametrize("name,kw", [CASES[3], CASES[5], CASES[7]], ids=["rp", "jrp", "inter"])
def test_the_command_line_warns_once_and_writes_the_degree_figures(tmp_path, name, kw):
    write_series(tmp_path / "x.txt", X)
    write_series(tmp_path / "y.txt", Y)
    env_limit = dict(os.environ, RP_NETWORK_MATRIX_LIMIT="1")
    done = subprocess.run([RP_BINARY] + cli_args(kw), cwd=tmp_path, capture_output=True,
                          text=True, env=env_limit) if RP_BINARY else pytest.skip("no RP_BINARY")
    assert done.returncode == 0, done.stderr
    assert done.stderr.count("WARNING") == 1
    assert ("WARNING: the recurrence network of %d nodes needs a bit matrix of" % (
        (2 if kw.get("inter_system") else 1) * (len(X) - (kw["m"] - 1) * kw["t"]))) in done.stderr
    d = degrees_only(**kw)
    (row,) = read_table(tmp_path / "net.tsv")
    expect_row_equal(row, d)
    assert all(row[c] == "nan" for c in ("components", "largest_component", "diameter"))
    nodes = read_table(tmp_path / "nodes.tsv")
    np.testing.assert_array_equal([int(n["degree"]) for n in nodes], d.degree)
    assert {n[c] for n in nodes for c in ("local_clustering", "closeness", "betweenness")} == {"nan"}
