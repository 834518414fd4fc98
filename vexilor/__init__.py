"""vexilor: a cycle-stepped NES emulator core with live NumPy views."""

from vexilor._core import NES, Controller
from vexilor._core import CartridgeError as CartridgeError
from vexilor._core import __version__ as __version__
from vexilor._core import boards as boards
from vexilor._core import cartridge_info as cartridge_info

__all__ = ["NES", "Controller"]
