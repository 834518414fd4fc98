"""Every Python block of the README runs, in order, in one namespace, as a
reader would paste them: in a folder of its own where game.nes is a copy of
the demo cartridge. (The documentation site's examples are doctests, run
by tools/docs.sh.)"""

import pathlib
import re
import shutil
import warnings

import pytest

import vexilor.gym as vg

ROOT = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(text):
    return re.findall(r"^```python\n(.*?)^```", text, re.S | re.M)


def test_the_readme_examples_run(tmp_path, monkeypatch):
    pytest.importorskip("gymnasium")
    blocks = python_blocks((ROOT / "README.md").read_text())
    assert blocks, "the README has no Python blocks"
    monkeypatch.chdir(tmp_path)
    # A HOME of its own: the examples' save folder (game) is no other test's.
    (tmp_path / "home" / ".config").mkdir(parents=True)
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    shutil.copy(vg.DEMO_ROM, tmp_path / "game.nes")
    namespace = {"__name__": "readme"}
    with warnings.catch_warnings():
        # The example of a game of your own uses made-up addresses, which
        # the demo standing in for it does not have: a warning says so.
        warnings.simplefilter("ignore", UserWarning)
        for number, block in enumerate(blocks, 1):
            try:
                exec(compile(block, f"README.md python block {number}", "exec"), namespace)
            except Exception as e:
                pytest.fail(f"README.md python block {number} fails: {e!r}\n{block}")
