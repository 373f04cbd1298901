"""The example script runs headless and draws its two pictures."""
import os
import subprocess
import sys

import pytest

import rpqa as rp
from conftest import SOURCE_DIR, example, optional_module


def test_example_script_writes_its_pictures_and_prints_the_measures(tmp_path):
    optional_module("matplotlib")
    image = optional_module("PIL.Image")
    script = os.path.join(SOURCE_DIR, "examples", "python_example.py")
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path / "mpl"))
    done = subprocess.run([sys.executable, script, str(tmp_path)], capture_output=True,
                          text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    printed = dict(line.split() for line in done.stdout.splitlines()[:19])
    r = rp.rqa(example("lorenz_x.txt"), m=3, t=5, e=1.5)
    assert printed == {name: "%.6g" % value for name, value in r.as_dict().items()}
    for name, size in (("lorenz_rp.png", (592, 608)), ("lorenz_distance.png", (528, 480)),
                       ("lorenz_hist_l.png", (480, 240))):
        with image.open(tmp_path / name) as png:
            assert png.format == "PNG" and png.size == size


def test_readme_shows_the_committed_pictures_of_the_example():
    readme = open(os.path.join(SOURCE_DIR, "README.md")).read()
    for name in ("python_lorenz_rp.png", "python_lorenz_distance.png", "python_lorenz_hist_l.png"):
        assert "]: docs/img/" + name in readme
        assert os.path.isfile(os.path.join(SOURCE_DIR, "docs", "img", name))
