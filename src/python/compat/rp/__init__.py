"""The former name of the package rpqa, kept for one release: ``import rp`` gives rpqa itself.

Use ``import rpqa`` (or ``import rpqa as rp``); this name goes away in the next release.
"""
import sys
import warnings

import rpqa

# stacklevel 2 names the line that imported rp: warnings skips the import machinery's frames.
warnings.warn("the package 'rp' is now called 'rpqa': use 'import rpqa'; the name 'rp' goes "
              "away in the next release", DeprecationWarning, stacklevel=2)

# The same module object under both names: rp.rqa is rpqa.rqa, results are interchangeable.
sys.modules[__name__] = rpqa
