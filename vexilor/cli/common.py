"""What every command shares: the error it reports, the cartridge's header as
the core's loader reads it, and a console with its two controllers."""

from __future__ import annotations

import importlib
import os
import pathlib

from vexilor._profiles import ACCURACIES as ACCURACIES
from vexilor._profiles import TOOLS_ACCURACY as TOOLS_ACCURACY
from vexilor._window import HEIGHT as HEIGHT
from vexilor._window import WIDTH as WIDTH
from vexilor._window import WindowError
from vexilor.inputscript import BUTTONS as BUTTONS
from vexilor.inputscript import InputScriptError

PROG = "vexilor"
# The cli extra, from vexilor's source folder; each library alone by its name.
INSTALL_HINT = "python3 -m pip install '.[cli]' in vexilor's source folder"

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
DEMO_IMAGE = DATA / "demo.nes"

CPU_HZ = 1789773
SAMPLE_RATE = 44100


class CliError(Exception):
    """A problem the user can fix; printed as one line, exit status 1."""


# Problems the user can fix, the command's own and those of the library
# parts it uses (input scripts, the window): each printed as one line.
USER_ERRORS = (CliError, InputScriptError, WindowError)


def install(package: str) -> str:
    """How to install *package*: by its own name, or with the cli extra."""
    return f"python3 -m pip install {package} (or {INSTALL_HINT})"


def core():
    """The compiled module, imported when a command first needs it."""
    import vexilor._core as compiled

    return compiled


def need(module: str, purpose: str):
    """Imports *module*, or names the package that provides it."""
    try:
        return importlib.import_module(module)
    except ImportError:
        package = {"PIL": "Pillow"}.get(module.split(".")[0], module.split(".")[0])
        raise CliError(f"{purpose} needs {package}: install it with {install(package)}") from None


# ---------------------------------------------------------------------------
# Cartridge header
# ---------------------------------------------------------------------------


def read_header(path) -> dict:
    """What the iNES (or NES 2.0) header of the image at *path* declares, as
    the emulator's loader reads it.

    Raises CliError for a missing file, a file that is not an iNES image and
    an image the loader refuses, such as one shorter than its header says.
    """
    path = pathlib.Path(path)
    compiled = core()
    try:
        loaded = compiled.cartridge_info(path)
    except OSError as e:
        raise CliError(_unreadable(path, e)) from None
    except compiled.CartridgeError as e:
        raise CliError(_refused(path, e)) from None
    facts = {
        "path": str(path),
        "format": loaded["format"],
        "mapper": loaded["mapper"],
        "board": loaded["board"] or "unknown",
        "supported": loaded["supported"],
        "prg_rom_bytes": loaded["prg_rom_bytes"],
        "chr_rom_bytes": loaded["chr_rom_bytes"],
        "chr_ram": loaded["chr_ram_bytes"] > 0,
        "chr_ram_bytes": loaded["chr_ram_bytes"],
        "battery": loaded["battery"],
        "mirroring": loaded["mirroring"],
        "trainer": loaded["trainer"],
        "file_bytes": loaded["file_bytes"],
    }
    if "submapper" in loaded:  # NES 2.0 only: iNES reports stay as they were
        facts = dict(
            (*list(facts.items())[:3], ("submapper", loaded["submapper"]), *list(facts.items())[3:])
        )
    return facts


def _unreadable(path: pathlib.Path, error: OSError) -> str:
    if isinstance(error, FileNotFoundError):
        return f"no such file: {str(path)!r}"
    if isinstance(error, IsADirectoryError):
        return f"{str(path)!r} is a folder, not a cartridge image"
    if not error.errno:  # no regular file: the loader says what it is
        return str(error)
    return f"cannot read {str(path)!r}: {os.strerror(error.errno)}"


def _refused(path: pathlib.Path, error) -> str:
    if error.reason in ("no_header", "not_ines"):
        return f"{str(path)!r} is not an iNES cartridge image (it does not start with 'NES' $1A)"
    if error.reason == "no_prg_rom":
        return f"{str(path)!r} declares no PRG ROM, so there is no program to run"
    if error.reason == "truncated":
        return (
            f"{str(path)!r} is cut short: its header announces {error.declared_bytes} bytes "
            f"but the file has {error.file_bytes}"
        )
    return f"cannot load {str(path)!r}: {error}"


def check_runnable(info: dict) -> None:
    """Refuses a cartridge whose board the emulator does not have."""
    if not info["supported"]:
        known = ", ".join(str(n) for n in sorted(core().boards()))
        raise CliError(
            f"{info['path']!r} uses mapper {info['mapper']}, which vexilor does not "
            f"emulate (supported mappers: {known})"
        )


# ---------------------------------------------------------------------------
# The emulator
# ---------------------------------------------------------------------------


def open_console(path, verbose: bool = False, accuracy: str = TOOLS_ACCURACY):
    """An emulator for the image at *path* in the profile *accuracy* (the
    hardware one unless told otherwise), with two controllers plugged in."""
    compiled = core()
    _make_config_folder()
    try:
        # The core's own lines (folder, loader, reset) only when asked for.
        nes = compiled.NES(str(path), quiet=not verbose, accuracy=accuracy)
    except Exception as e:  # the core's refusal of an image or a folder
        raise CliError(f"cannot load {str(path)!r}: {e}") from None
    pads = (compiled.Controller(), compiled.Controller())
    nes.setController(pads[0], 0)
    nes.setController(pads[1], 1)
    return nes, pads


def _make_config_folder() -> None:
    # The save folder is $HOME/.config/Parvolen/<game>; the emulator makes
    # the last two levels, a fresh account may lack the first.
    home = os.environ.get("HOME")
    if not home:
        raise CliError("HOME is not set: the emulator keeps its save folder under $HOME/.config")
    try:
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    except OSError as e:
        raise CliError(f"cannot make {os.path.join(home, '.config')}: {e.strerror}") from None
