"""The package's name, its former name and its one version."""
import os
import re
import subprocess
import sys

import rpqa
from conftest import SOURCE_DIR


def read(name):
    with open(os.path.join(SOURCE_DIR, name)) as f:
        return f.read()


def test_the_version_is_cmakes_and_pyproject_reads_it_from_there():
    cmake_version = re.search(r"^project\(rp VERSION ([0-9.]+)", read("CMakeLists.txt"),
                              re.M).group(1)
    assert rpqa.__version__ == cmake_version
    pyproject = read("pyproject.toml")
    assert re.search(r'^dynamic = \["version"\]$', pyproject, re.M)
    regex = re.search(r"^regex = '(.*)'$", pyproject, re.M).group(1)
    assert re.search(regex, read("CMakeLists.txt")).group("value") == cmake_version


def test_import_rp_warns_once_at_the_importing_line_and_gives_rpqa_itself():
    code = ("import warnings\n"
            "warnings.simplefilter('always')\n"
            "with warnings.catch_warnings(record=True) as seen:\n"
            "    import rp\n"
            "    import rp as again\n"
            "import rpqa\n"
            "assert rp is rpqa and again is rpqa and rp.rqa is rpqa.rqa\n"
            "(w,) = seen\n"
            "assert w.category is DeprecationWarning, w\n"
            "assert \"use 'import rpqa'\" in str(w.message), w\n"
            "assert w.lineno == 4 and w.filename == '<string>', (w.filename, w.lineno)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr


def test_licence_and_citation_name_the_same_licence_and_version():
    assert read("LICENSE").startswith("MIT License\n\nCopyright (c) 2027 the rp developers\n")
    citation = read("CITATION.cff")
    assert re.search(r'^version: "%s"$' % re.escape(rpqa.__version__), citation, re.M)
    assert re.search(r"^license: MIT$", citation, re.M)
    assert re.search(r'^license = "MIT"$', read("pyproject.toml"), re.M)
