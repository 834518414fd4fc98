"""vexilor: a cycle-stepped NES emulator core with live NumPy views."""

from vexilor._core import NES

__all__ = ["NES"]
