"""Threads: results independent of their number, the interpreter free during a scan, Ctrl-C."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import rpqa as rp
from conftest import example

LX = example("lorenz_x.txt")
LY = example("lorenz_y.txt")
NOISE = np.random.default_rng(7).random(30000)


@pytest.mark.parametrize("kind", ["rp", "crp", "jrp"])
def test_results_do_not_depend_on_the_thread_count(kind):
    y = None if kind == "rp" else LY
    runs = [rp.rqa(LX, y=y, kind=kind, m=3, t=5, e=3.0, w=2, threads=n) for n in (1, 2, 7)]
    points = [rp.recurrence_plot(LX[:1500], y=None if y is None else y[:1500], kind=kind, m=3,
                                 t=5, e=3.0, threads=n) for n in (1, 2, 7)]
    for r, p in zip(runs[1:], points[1:]):
        assert r.as_dict() == pytest.approx(runs[0].as_dict(), nan_ok=True, rel=0, abs=0)
        for name in ("hist_l", "hist_v", "hist_w", "hist_t1", "hist_t2"):
            np.testing.assert_array_equal(getattr(r, name), getattr(runs[0], name))
        np.testing.assert_array_equal(p[0], points[0][0])  # same points in the same order
        np.testing.assert_array_equal(p[1], points[0][1])


@pytest.mark.parametrize("opts", [dict(thresholds=[1.0, 2.0, 3.5]), dict(rr=0.05)])
def test_windows_scanned_at_once_do_not_depend_on_the_thread_count(opts):
    # small windows: one thread each, several at once, every row in its place
    runs = [rp.windowed_rqa(LX, m=3, t=5, w=2, window=120, step=37, threads=n, **opts)
            for n in (1, 2, 7)]
    assert len(runs[0]) > 70
    for r in runs[1:]:
        for name, values in runs[0].as_dict().items():
            np.testing.assert_array_equal(r.as_dict()[name], values)


def test_scans_from_several_python_threads_at_once_match_one_by_one():
    params = [dict(m=3, t=5, e=e) for e in (1.0, 2.0, 3.0, 4.0)]
    alone = [rp.rqa(LX, **p).as_dict() for p in params]
    together = [None] * len(params)

    def work(i):
        together[i] = rp.rqa(LX, threads=1, **params[i]).as_dict()

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(params))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert together == alone


def test_the_interpreter_is_released_during_a_scan():
    # A second thread stamps the clock as fast as it can. Holding the interpreter lock for the
    # whole scan would leave no stamp inside it.
    stamps = []
    stop = threading.Event()

    def stamp():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    ticker = threading.Thread(target=stamp)
    ticker.start()
    try:
        t0 = time.perf_counter()
        rp.rqa(NOISE, e=0.001, threads=1)  # a core left for the other thread
        t1 = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    middle = (t0 + 0.25 * (t1 - t0), t1 - 0.25 * (t1 - t0))
    inside = sum(middle[0] < s < middle[1] for s in stamps)
    assert inside > 1000, (inside, t1 - t0)


@pytest.mark.parametrize("threads", [1, None])
def test_ctrl_c_stops_a_long_scan_with_keyboard_interrupt_and_the_module_goes_on(threads):
    # Seconds of scanning on any machine here; the signal comes after 0.2 s.
    noise = np.random.default_rng(8).random(150000)
    finished = False

    def interrupt():
        time.sleep(0.2)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    started = time.perf_counter()
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        rp.rqa(noise, e=0.001, threads=threads)
        finished = True
        time.sleep(5)
    elapsed = time.perf_counter() - started
    sender.join()
    assert not finished  # raised by the scan, not by the sleep after it
    if threads == 1 and rp._rp.cancel_stops_scan:
        # 0.2 s, a poll of 50 ms, the scan's next look at its flag. With several threads the
        # workers also pass the rest of the scan's barriers, slow on a loaded machine.
        assert elapsed < 1.5
    r = rp.rqa(LX, m=3, t=5, e=1.5)
    assert r.l_max == rp.rqa(LX, m=3, t=5, e=1.5, threads=1).l_max
