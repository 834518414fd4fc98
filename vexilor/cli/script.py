"""The demo's own input script, for ``vexilor run`` without an image; the
format itself is vexilor.inputscript's."""

from __future__ import annotations

from vexilor.inputscript import INPUT_HELP, InputScript

__all__ = ["DEMO_INPUT", "INPUT_HELP", "InputScript"]

# What the demo does when `vexilor run` is given no image and no input script:
# leave the title screen, then walk about the landscape collecting coins.
DEMO_INPUT = """\
# frames   buttons (held on those frames; frame 1 is the first one run)
30-33      start
60-140     right
90-120     up
141-240    right b
200-230    down
241-300    left
270-330    up
331-420    right
380-430    down
421-500    left b
501-560    right up
"""
