"""vexilor: a cycle-stepped NES emulator core with live NumPy views."""

try:
    from vexilor._core import NES, Controller
except ModuleNotFoundError as _missing:  # pragma: no cover - the source folder
    if _missing.name != "vexilor._core":
        raise
    raise ImportError(
        "vexilor's compiled core (vexilor._core) is not in "
        f"{__path__[0]}: this is the source folder, which has no built extension. "
        "Install the package (pip install .) and run it from another folder"
    ) from None
from vexilor._core import CartridgeError as CartridgeError
from vexilor._core import __version__ as __version__
from vexilor._core import boards as boards
from vexilor._core import cartridge_info as cartridge_info
from vexilor.ram_search import RamSearch as RamSearch  # noqa: E402

__all__ = ["NES", "Controller"]
