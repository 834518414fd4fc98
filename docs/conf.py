"""Sphinx settings of vexilor's documentation site: MyST Markdown pages,
API pages from the docstrings (autodoc with napoleon for their Args: and
Raises: sections), and doctest for the pages' examples.

    sphinx-build -W -b html docs build/docs/html       # the site
    sphinx-build -W -b doctest docs build/docs/doctest # its examples run
(tools/docs.sh runs both; the test command calls it.)"""

project = "vexilor"
author = "the vexilor developers"
extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.doctest",
]
source_suffix = {".md": "markdown"}
exclude_patterns = ["_build"]
myst_enable_extensions = ["colon_fence"]
myst_heading_anchors = 3
html_theme = "alabaster"
html_static_path = []
autodoc_member_order = "bysource"
# Gymnasium's and PettingZoo's own method docstrings are not ours to show.
autodoc_inherit_docstrings = False
autodoc_typehints = "description"
napoleon_google_docstring = True
napoleon_numpy_docstring = False
suppress_warnings = ["myst.xref_missing"]

# The pages' examples are {doctest} blocks and run; the >>> examples inside
# API docstrings are shown as they are (some name images of their own).
doctest_test_doctest_blocks = ""

# Every example starts in a folder of its own with a copy of the demo
# cartridge called game.nes, and a HOME of its own for save folders.
doctest_global_setup = """
import os, shutil, tempfile
_folder = tempfile.mkdtemp(prefix="vexilor-docs-")
os.makedirs(os.path.join(_folder, ".config"), exist_ok=True)
os.environ["HOME"] = _folder
os.chdir(_folder)
import vexilor, vexilor.gym
shutil.copy(vexilor.gym.DEMO_ROM, "game.nes")
"""
doctest_global_cleanup = """
import shutil
os.chdir("/")
shutil.rmtree(_folder, ignore_errors=True)
"""
