"""vexilor: a cycle-stepped NES emulator core with live NumPy views."""

try:
    from vexilor._core import NES, CartridgeError, Controller, __version__, boards, cartridge_info
except ModuleNotFoundError as e:
    if e.name != "vexilor._core":
        raise
    import pathlib as _pathlib

    _here = _pathlib.Path(__file__).resolve().parent
    _source = (_here.parent / "pyproject.toml").exists()
    raise ModuleNotFoundError(
        f"vexilor's compiled emulator (vexilor._core) is not in {_here}"
        + (
            ": that is vexilor's source folder, which Python finds before the "
            "installed package. Build and install it with `python3 -m pip install .` "
            "there, then run Python from another folder"
            if _source
            else ": the package was not built; reinstall it with `python3 -m pip install`"
        ),
        name="vexilor._core",
    ) from None

from vexilor.ram_search import RamSearch  # noqa: E402

__all__ = [
    "NES",
    "CartridgeError",
    "Controller",
    "RamSearch",
    "__version__",
    "boards",
    "cartridge_info",
]
