"""vexilor: a cycle-stepped NES emulator core with live NumPy views."""

from vexilor._core import NES, Controller, __version__

__all__ = ["NES", "Controller"]
