"""Type stubs of the compiled module vexilor._core (re-exported by vexilor)."""

from typing import Callable, overload

import numpy
import numpy.typing
import os
import typing

__version__: str

def boards() -> dict[int, str]:
    """The cartridge boards the emulator runs: iNES mapper number to board
    name, by ascending number. An image with any other number loads with a
    board that places no program.

    Example::

        >>> import vexilor
        >>> vexilor.boards()[4]
        'MMC3 (TxROM)'
    """

class CartridgeError(ValueError):
    """A cartridge image the emulator cannot run, from :func:`cartridge_info`.

    The message names the file and the reason, as ``NES()`` words it; the
    attributes say the same for programs.
    """

    path: str | bytes
    """The path as given (after ``os.fspath``)."""
    reason: typing.Literal[
        "no_header", "not_ines", "too_large", "no_prg_rom", "small_rom", "truncated"
    ]
    """Which rule the image breaks: shorter than the 16-byte header; not
    starting with ``NES`` $1A; a declared ROM size of 2 GiB or more; no PRG
    ROM; PRG ROM, or CHR ROM other than none, under 1 KiB; shorter than the
    header, trainer and ROMs it declares."""
    file_bytes: int
    """The length of the file."""
    declared_bytes: int | None
    """For "truncated": the length the header declares (16, 512 more with a
    trainer, the PRG and CHR ROM sizes); otherwise None."""
    def __init__(self, message: str, /) -> None:
        """Raised by :func:`cartridge_info`, which sets the attributes."""

def cartridge_info(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
) -> dict[str, typing.Any]:
    """What the emulator's cartridge loader reads from the iNES or NES 2.0
    image at ``path``, without building a console; prints nothing.

    Keys: ``format`` ("iNES" or "NES 2.0"), ``mapper`` (the mapper number),
    ``board`` (its name in :func:`boards`, None for a number the emulator
    has no board for) and ``supported`` (whether it has one),
    ``prg_rom_bytes``, ``chr_rom_bytes``, ``chr_ram_bytes`` (the 8 KiB of
    pattern memory a cartridge without CHR ROM gets), ``battery``,
    ``mirroring`` ("horizontal", "vertical" or "four-screen", from the
    header; boards with a mirroring register change it while running),
    ``trainer`` and ``file_bytes``.

    Example::

        >>> info = vexilor.cartridge_info("game.nes")
        >>> info["board"], info["prg_rom_bytes"]
        ('MMC3 (TxROM)', 262144)

    Raises:
        CartridgeError: the loader refuses the image (see its ``reason``).
        OSError: the file cannot be opened or read (FileNotFoundError,
            IsADirectoryError, ...); the message names the file.
        TypeError: ``path`` is not a path.
        ValueError: ``path`` contains a null character.
    """

class NES:
    """One emulated console with one cartridge.

    Build it from an iNES image, by path or from a file object opened for
    binary reading, or with no image at all (a blank cartridge)::

        nes = NES("game.nes")
        with open("game.nes", "rb") as f:
            nes = NES(f)
        nes = NES()                      # blank cartridge, no save folder
        nes = NES("game.nes", CLOCK_SPEED=3579545)

    ``CLOCK_SPEED`` is in CPU cycles per second; 0 or less means "as fast as
    the host allows" when running on the run thread.

    While it is built the console prints its diagnostic lines (save folder,
    cartridge loader, reset) on standard output. ``quiet=True`` drops them;
    ``log=f`` hands each line, without its line break, to ``f(line)``
    instead::

        nes = NES("game.nes", quiet=True)
        lines = []
        nes = NES("game.nes", log=lines.append)

    An error raised by ``f`` is raised by the constructor once the console is
    built (the console is then dropped).

    The game's save folder is ``$HOME/.config/Parvolen/<base name>``, where the
    base name is the image's file name up to its last dot, spaces turned into
    underscores. It holds the numbered save states and, for cartridges with a
    battery, the battery RAM file ``ram``.

    Raises:
        OSError: the image cannot be opened or read, HOME is not set, or the
            save folder cannot be created; the message names the file or
            folder and the reason.
        ValueError: the image is not one the emulator can run.
        TypeError: ``rom_name`` is None, the file object's name is not
            text, ``quiet`` is not a bool or ``log`` is not callable.
        ValueError: both ``quiet=True`` and ``log`` are given.
        AttributeError: the object given as ``rom_file`` has no ``name`` or
            ``read`` (a float, for example).
    """

    @overload
    def __init__(
        self,
        rom_name: str | bytes,
        CLOCK_SPEED: int = 1789773,
        *,
        quiet: bool = False,
        log: Callable[[str], object] | None = None,
    ) -> None:
        """Loads the iNES image at the path ``rom_name``."""
    @overload
    def __init__(
        self,
        CLOCK_SPEED: int = 1789773,
        *,
        quiet: bool = False,
        log: Callable[[str], object] | None = None,
    ) -> None:
        """A console with a blank cartridge and no save folder."""
    @overload
    def __init__(
        self,
        rom_file: object,
        CLOCK_SPEED: int = 1789773,
        *,
        quiet: bool = False,
        log: Callable[[str], object] | None = None,
    ) -> None:
        """Loads the image that ``rom_file.read()`` returns; the save folder
        is named after ``rom_file.name``. An ``os.PathLike`` without ``read``
        is taken as a path."""
    def cpuMem(self) -> numpy.typing.NDArray[numpy.uint8]:
        """The CPU address space $0000-$FFFF as a live, writable array.

        Shape (65536,). Writing an element changes the emulator's memory at
        once (the way to poke RAM); the array keeps the unit alive.
        """
    def ppuMem(self) -> numpy.typing.NDArray[numpy.uint8]:
        """The PPU address space $0000-$3FFF as a live, writable array of
        shape (16384,)."""
    def OAM(self) -> numpy.typing.NDArray[numpy.uint8]:
        """Sprite memory as a live, writable array of shape (256,): sprite
        i / 4, byte i % 4 (Y, tile, attributes, X)."""
    def getImg(self) -> numpy.typing.NDArray[numpy.uint8]:
        """The picture the PPU draws into: a live (240, 256, 3) RGB array
        with strides (768, 3, 1).

        It is the drawing buffer itself, not a copy: copy it to keep a frame.
        Inside the per-frame callable it holds exactly the frame just
        completed.
        """
    def colorLookup(self) -> numpy.typing.NDArray[numpy.uint8]:
        """The 64-colour palette as a (64, 3) RGB array. Writing to it changes
        the palette copy that every later "colorLookup" shows, not the
        picture."""
    def getAudio(self) -> bytes:
        """The newest completed block of sound, once.

        Returns 2048 bytes (1024 signed 16-bit mono samples in the machine's
        byte order at 44100 samples per emulated second) the first time it is
        asked for after a block was completed, else ``b""``. Blocks completed
        between two calls are lost except the newest.
        """
    def start(self) -> None:
        """Runs the console at its clock speed on a background thread.

        The per-frame callable then runs on that thread. The schedule counts
        from the emulated time already run.

        Raises:
            RuntimeError: the thread is already running.
            Exception: the error with which an earlier run ended, if it was
                not reported yet.
        """
    def stop(self) -> None:
        """Ends the run thread and waits for it, then writes the battery RAM
        file if the cartridge has a battery (also without a thread).

        Called from the per-frame callable it ends the thread after the
        current step without waiting. A unit deleted while its thread runs,
        and every unit still running when the interpreter exits, is stopped
        the same way.

        Raises:
            Exception: the error the per-frame callable raised on the run
                thread, if that ended it.

        Warns:
            RuntimeWarning: the battery RAM file could not be written; the
                message names the file.
        """
    def saveState(self, slot: int, /) -> None:
        """Writes save state ``slot`` (a file named by the number) in the save
        folder: registers, CPU and PPU memory, mapper state; 82,189 bytes.
        The old file is replaced only once the new one is complete.

        Raises:
            OSError: the file cannot be written.
            RuntimeError: called from another thread while the run thread
                runs (call it from the per-frame callable instead), or the
                unit has no save folder (see "setSaveDir").
        """
    def loadState(self, slot: int, /) -> bool:
        """Restores save state ``slot``; False if there is no such file.

        The file is checked whole before anything changes.

        Raises:
            ValueError: the file is not a save state (wrong length, PC
                outside 0-65535); the emulator is left untouched.
            OSError: the file cannot be read.
            RuntimeError: as for "saveState".
        """
    def setPaused(self, paused: bool, /) -> None:
        """Holds (True) or resumes (False) the run thread; the time spent
        paused is left out of the schedule. Works in every state."""
    def setSaveDir(self, folder: str | bytes, /) -> bool:
        """Takes ``folder`` for the save states if it exists (True), else
        keeps the current one (False). The battery RAM file stays in the
        game's folder."""
    def getSaveDir(self) -> str:
        """The folder of the save states ("" for a blank cartridge until
        "setSaveDir")."""
    def setController(self, controller: Controller, port: int, /) -> None:
        """Plugs ``controller`` into port 0 (read at $4016) or 1 ($4017).

        The unit keeps the controller alive while it is plugged in.

        Raises:
            IndexError: ``port`` is not 0 or 1; nothing changes.
        """
    def frameCount(self) -> int:
        """Frames completed since construction."""
    def cycleCount(self) -> int:
        """CPU cycles run since construction."""
    def runFrame(self) -> None:
        """Runs until the next frame is complete (the per-frame callable runs
        inside), on the calling thread.

        Raises:
            RuntimeError: the run thread is running, or called from inside
                the per-frame callable.
            Exception: whatever the per-frame callable raised.
        """
    def runFrames(self, count: int, /) -> None:
        """Runs ``count`` frames on the calling thread, as ``count`` calls of
        "runFrame" would, with the interpreter lock released except while the
        per-frame callable runs.

        Raises:
            ValueError: ``count`` is negative.
            RuntimeError: the run thread or another thread is stepping the
                unit, or called from inside the per-frame callable.
            Exception: whatever the per-frame callable raised.
        """
    def snapshot(self) -> bytes:
        """The whole emulator state (chips, positions, sound buffers, board
        registers) in memory, for "restore" on a unit of the same image and
        clock speed. Unlike a save state it continues exactly as the original
        would have."""
    def restore(self, data: bytes | bytearray | memoryview, /) -> None:
        """Puts a "snapshot" back.

        Raises:
            ValueError: the snapshot is damaged, of another version, image,
                clock speed or board; nothing changes.
        """
    def perFrame(self, callback: Callable[[], None] | None, /) -> None:
        """Calls ``callback()`` at every frame boundary, on the stepping
        thread, between two dots: the place to read a whole picture, save or
        load states while the run thread runs. Replaces the earlier one (from
        inside the callback: from the next frame on). ``None`` leaves the unit
        without a callback: the next frame boundary raises TypeError.

        The callback may refer to the unit; the garbage collector still frees
        both once nothing else refers to them.
        """
    def runFrames(self, count: int, /) -> None:
        """Runs ``count`` frames on the calling thread, exactly as ``count``
        calls of "runFrame" would, with the interpreter lock released: other
        Python threads run meanwhile (two units on two threads step in
        parallel). The lock is taken again only to call the per-frame
        callable.

        Raises:
            RuntimeError: another thread (the run thread included) is
                stepping this unit, or called from inside the per-frame
                callable.
            ValueError: ``count`` is negative.
            Exception: whatever the per-frame callable raised.
        """
    def snapshot(self) -> bytes:
        """The whole emulator state as bytes, kept in memory: CPU, PPU
        position and internals, OAM, picture, APU channels and sample
        buffers, counters, board registers, controller shift registers.

        A unit given it by "restore" continues exactly as this one would
        from here. The bytes carry a format version and the hash of the
        cartridge image (about 330 KB). Controllers' buttons, the per-frame
        callable and the save folder are the host's, not part of it.

        Raises:
            RuntimeError: as for "saveState".
        """
    def restore(self, snapshot: bytes | bytearray | memoryview, /) -> None:
        """Puts back a state made by "snapshot" of this or another unit of
        the same image and clock speed.

        Raises:
            ValueError: the bytes are not a whole snapshot of this format
                version, were taken of another cartridge image, clock speed
                or board, or are damaged; the unit is left untouched.
            TypeError: ``snapshot`` is not a bytes-like object.
            RuntimeError: as for "saveState".
        """

class Controller:
    """A standard controller: eight buttons, all released at first.

    Example::

        pad = Controller()
        nes.setController(pad, 0)
        pad.updateInputs([True, False, False, False, False, False, False, False])  # A
    """

    def __init__(self) -> None:
        """A controller with all eight buttons released."""
    def updateInputs(self, buttons: list[object], /) -> None:
        """Sets the buttons from the first eight items of a list, in the order
        A, B, Select, Start, Up, Down, Left, Right (truth values).

        The game sees them at its next strobe. Nothing changes on error.

        Raises:
            IndexError: the list has fewer than eight items.
            TypeError: an item has no truth value usable as a button state.
        """

class EnvCore:
    """The step of a learning environment over one "NES" unit, done in C++:
    buttons held for some frames (with sticky actions), the observation
    (picture, grayscale or RAM; max-pooled, area-averaged, stacked), and the
    reward and the episode end read from declared RAM variables.
    ``vexilor.gym.NesEnv`` is built on it and documents every setting.

    Building it takes the unit's present state as the start state and makes
    the unit's own controller 1 the one it presses.

    Raises:
        ValueError: a setting is out of range or unknown.
        TypeError: ``nes`` is not an NES object.
    """

    def __init__(
        self,
        nes: NES,
        obs_type: str,
        height: int,
        width: int,
        frame_stack: int,
        frameskip: int,
        max_pool: bool,
        repeat_action_probability: float,
        noop_max: int,
        max_episode_steps: int,
        actions: list[int],
        variables: list[tuple[int, int, bool, str]],
        reward: list[float],
        done: list[tuple[int, str, int]],
    ) -> None:
        """``actions``: the buttons of each discrete action (bit i is button
        i of A, B, Select, Start, Up, Down, Left, Right), or empty when an
        action is the buttons themselves. ``variables``: (address, size,
        big endian, "unsigned" | "signed" | "bcd" | "digits"). ``reward``:
        one coefficient per variable. ``done``: (variable index, test,
        value), the test one of ==, !=, <, >, <=, >= or "unchanged"."""
    @property
    def observation_shape(self) -> tuple[int, ...]:
        """The shape of every observation."""
    @property
    def episode_frames(self) -> int:
        """Frames run since the last reset, its no-op frames included."""
    @property
    def episode_steps(self) -> int:
        """Steps since the last reset."""
    def reset(self, seed: int, /) -> numpy.typing.NDArray[numpy.uint8]:
        """Restores the start state, seeds the generator of sticky actions and
        no-op starts with ``seed`` (0 to 2**64 - 1), runs the no-op frames
        and returns the first observation (a new array)."""
    def step(
        self, action: int, /
    ) -> tuple[numpy.typing.NDArray[numpy.uint8], float, bool, bool, list[int]]:
        """Runs one step: (observation, reward, terminated, truncated, the
        variables' values). The interpreter lock is released meanwhile.

        Raises:
            ValueError: the action is outside the action set (nothing runs).
            RuntimeError: another thread steps the unit.
        """
    def values(self) -> list[int]:
        """The declared variables as read after the last reset or step."""
    def start_state(self) -> bytes:
        """The start state, as "snapshot" takes it."""
    def set_start_from_unit(self) -> None:
        """Takes the unit's present state as the new start state."""
    def restore_state(self, state: bytes | bytearray | memoryview, /) -> None:
        """Puts back a state from "snapshot": the reward counts from there
        and the "unchanged" counters start again.

        Raises:
            ValueError: as for "restore".
        """
