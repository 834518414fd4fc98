"""Type stubs of the compiled module vexilor._core (re-exported by vexilor).

The docstrings here are also the module's own: tools/stub_docs.py copies
them into host/docstrings.h, which the extension is built with."""

import os
import typing
from types import TracebackType
from typing import Callable, Literal, Sequence, overload

import numpy
import numpy.typing
from typing_extensions import Buffer, Self

__version__: str
# The largest frame_stack, frameskip and noop_max an EnvCore takes (the
# smallest are 1, 1 and 0), by those names.
ENV_LIMITS: dict[str, int]

class _BindingType(type):
    """The metaclass of the module's classes (pybind11_builtins.pybind11_type
    at run time). Named here only, so that the stub states that the classes
    have one."""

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

def cartridge_info(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
) -> dict[str, typing.Any]:
    """What the emulator's cartridge loader reads from the iNES or NES 2.0
    image at ``path``, without building a console; prints nothing.

    Keys: ``format`` ("iNES" or "NES 2.0"), ``mapper`` (the mapper number:
    8 bits in iNES, 12 in NES 2.0), ``submapper`` (NES 2.0 images only),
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
            IsADirectoryError, ...) or is no regular file ("is a FIFO",
            "is a character device"); the message names the file. Files
            whose size the system does not know (/proc) are read to their
            end. The interpreter lock is released while the file is read.
        TypeError: ``path`` is not a path.
        ValueError: ``path`` contains a null character.
    """

class NES(metaclass=_BindingType):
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

    As a context manager it is the console itself, stopped on leaving the
    block as "stop" stops it (the run thread ended, the battery RAM file
    written)::

        with NES("game.nes") as nes:
            nes.runFrames(600)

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
    battery, the battery RAM file ``ram``. A construction that fails removes
    the folders it created, if they are still empty. ``save_folder=False``
    builds the console without one: HOME is not read, nothing is created,
    no battery RAM file is read or written, and save states need
    "setSaveDir" first (the learning environments build theirs so).

    The image is read with the interpreter lock released; only regular files
    are read (a FIFO, device or folder is refused before it is opened).

    Raises:
        OSError: the image cannot be opened or read, or is no regular file
            ("is a FIFO", "is a character device", IsADirectoryError), HOME
            is not set, or the save folder cannot be created; the message
            names the file or folder and the reason.
        CartridgeError: the image is not one the emulator can run (a
            ValueError; see :func:`cartridge_info`).
        TypeError: ``CLOCK_SPEED`` is not an int or ``save_folder`` not a
            bool, or the file object's ``read()`` returned no bytes.
        ValueError: ``CLOCK_SPEED`` does not fit 32 signed bits.
        TypeError: ``rom_name`` is None, the file object's name is not
            text, ``quiet`` is not a bool or ``log`` is not callable.
        ValueError: both ``quiet=True`` and ``log`` are given.
        AttributeError: the object given as ``rom_file`` has no ``name`` or
            ``read`` (an ``object()``, for example; a float is taken as
            ``CLOCK_SPEED`` and refused with TypeError).
    """

    @overload
    def __init__(
        self,
        rom_name: str | bytes,
        CLOCK_SPEED: int = 1789773,
        *,
        quiet: bool = False,
        log: Callable[[str], object] | None = None,
        accuracy: str = "standard",
        save_folder: bool = True,
    ) -> None:
        """Loads the iNES image at the path ``rom_name``."""
    @overload
    def __init__(
        self,
        CLOCK_SPEED: int = 1789773,
        *,
        quiet: bool = False,
        log: Callable[[str], object] | None = None,
        accuracy: str = "standard",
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
        accuracy: str = "standard",
        save_folder: bool = True,
    ) -> None:
        """Loads the image that ``rom_file.read()`` returns; the save folder
        is named after ``rom_file.name``. An ``os.PathLike`` without ``read``
        is taken as a path."""
    def __enter__(self) -> Self:
        """The console itself, for ``with NES(...) as nes:``."""
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc_value: BaseException | None,
        traceback: TracebackType | None,
    ) -> Literal[False]:
        """Stops the console as "stop" does: ends the run thread if it was
        started and writes the battery RAM file if the cartridge has a
        battery. Returns False: an exception raised in the block goes on.

        Raises:
            Exception: as for "stop"; an exception of the block is then its
                context.
        """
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
            RuntimeError: the thread is already running, or another thread
                is running frames of this unit ("runFrames").
            Exception: the error with which an earlier run ended, if it was
                not reported yet.
        """
    def stop(self) -> None:
        """Ends the run thread and waits for it, then writes the battery RAM
        file if the cartridge has a battery (also without a thread).

        Called from the per-frame callable it ends the thread after the
        current step without waiting. A unit deleted while its thread runs,
        every unit still running when the interpreter exits and a unit
        leaving a ``with`` block are stopped the same way.

        Raises:
            Exception: the error the per-frame callable raised on the run
                thread, if that ended it.

        Warns:
            RuntimeWarning: the battery RAM file could not be written; the
                message names the file.
        """
    def saveState(self, slot: int) -> None:
        """Writes save state ``slot`` (a file named by the number) in the save
        folder: registers, CPU and PPU memory, mapper state; 82,189 bytes.
        The old file is replaced only once the new one is complete. Beside
        it, ``<slot>.image`` records which image the state was saved from
        (its hash and name, two lines of text).

        Raises:
            TypeError: ``slot`` is not an int (bool included).
            ValueError: ``slot`` does not fit 32 signed bits.
            OSError: the file cannot be written.
            RuntimeError: called from another thread while the run thread
                runs (call it from the per-frame callable instead), or the
                unit has no save folder (see "setSaveDir").
        """
    def loadState(self, slot: int) -> bool:
        """Restores save state ``slot``; False if there is no such file.

        The file is checked whole before anything changes, and read with the
        interpreter lock released. A slot whose ``<slot>.image`` record
        names another image (games whose images share a base name share a
        folder) is not loaded: False, and a RuntimeWarning names both
        images. A slot without the record (saved by an older version)
        loads as before.

        Raises:
            TypeError, ValueError: ``slot`` as for "saveState".
            ValueError: the file is not a save state (wrong length, PC
                outside 0-65535); the emulator is left untouched.
            OSError: the file cannot be read.
            RuntimeError: as for "saveState".
        """
    def setPaused(self, paused: bool) -> None:
        """Holds (True) or resumes (False) the run thread; the time spent
        paused is left out of the schedule. Works in every state."""
    def setSaveDir(self, path: str | bytes) -> bool:
        """Takes the folder ``path`` for the save states if it exists (True),
        else keeps the current one (False). The battery RAM file stays in
        the game's folder."""
    def getSaveDir(self) -> str:
        """The folder of the save states ("" for a blank cartridge until
        "setSaveDir")."""
    def setController(self, controller: Controller, port: int) -> None:
        """Plugs ``controller`` into port 0 (read at $4016) or 1 ($4017).

        The unit keeps the controller alive while it is plugged in.

        Raises:
            IndexError: ``port`` is not 0 or 1; nothing changes.
            TypeError: ``port`` is not an int.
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
    def runFrames(self, count: int) -> None:
        """Runs ``count`` frames on the calling thread, exactly as ``count``
        calls of "runFrame" would, with the interpreter lock released: other
        Python threads run meanwhile (two units on two threads step in
        parallel). The lock is taken again to call the per-frame callable,
        and between two frames every few milliseconds to let the interpreter
        handle signals.

        Ctrl-C (or an exception raised by another signal handler) stops it
        after the frame in progress: the frames run until then count, the
        next call goes on from there.

        Raises:
            RuntimeError: another thread (the run thread included) is
                stepping this unit, or called from inside the per-frame
                callable.
            ValueError: ``count`` is negative.
            KeyboardInterrupt: Ctrl-C, between two frames.
            Exception: whatever the per-frame callable or a signal handler
                raised.
        """
    def setPowerOnPhase(self, dots: int) -> None:
        """Chooses how the CPU and the PPU line up at power-on: the PPU starts
        ``dots`` (0, 1 or 2) dots further into its first line than it does by
        default (0), so every later PPU event falls that many dots earlier
        against the CPU's cycles. On the console the alignment is random; a
        game whose start-up code reads PPUSTATUS on the dot vertical blank
        starts (which hides the flag) may boot a frame earlier or later with
        another phase. Only before the first step.

        Raises:
            ValueError: ``dots`` is not 0, 1 or 2.
            RuntimeError: the unit has already run.
        """
    def runUntil(self, scanline: int = 241, dot: int = 1) -> None:
        """Runs until the PPU has next run the given dot of the frame, on the
        calling thread, and stops at the first instruction boundary after it,
        as "runFrame" stops after a frame's last dot (scanline 261). The
        default, the dot at which vertical blank starts, is where frames
        start in input movies: buttons set after ``runUntil()`` are the ones
        the game's NMI reads. Called on that dot's boundary already, it runs
        to the same dot of the next frame.

        Raises:
            ValueError: the dot is outside the frame (``scanline`` 0-261,
                ``dot`` 0-340).
            RuntimeError: as for "runFrame".
            Exception: whatever the per-frame callable raised.
        """
    def perFrame(self, callback: Callable[[], object] | None) -> None:
        """Calls ``callback()`` at every frame boundary, on the stepping
        thread, between two dots: the place to read a whole picture, save or
        load states while the run thread runs. Replaces the earlier one (from
        inside the callback: from the next frame on). ``None`` leaves the unit
        without a callback: the next frame boundary raises TypeError.

        The callback may refer to the unit; the garbage collector still frees
        both once nothing else refers to them.
        """
    def snapshot(self, compact: bool = False) -> bytes:
        """The emulator state as bytes, kept in memory.

        The whole state by default: CPU, PPU position and internals, OAM,
        picture, APU channels and sample buffers, counters, board registers,
        controller shift registers. A unit given it by "restore" continues
        exactly as this one would from here. The bytes carry a format version
        and the hash of the cartridge image (about 330 KB). Controllers'
        buttons, the per-frame callable and the save folder are the host's,
        not part of it. Unlike a save state it continues exactly as the
        original would have.

        With ``compact=True``, the form made for search (about 13 KB for a
        cartridge with CHR ROM and no cartridge RAM, and a snapshot and
        restore about ten times as quick): every value the console computes from
        here on continues exactly as from the whole state, but it leaves out
        what the unit redraws or already holds. Left out: the picture, except
        the rows the frame in progress has drawn (so a snapshot taken inside
        the drawn part grows by 1 KiB per line drawn, and the frame then ends
        as the original's); the sound block the host has taken; the address
        space's mirrors; and the bytes of the cartridge's ROM banks, which it
        names instead. After restoring one, the picture outside those rows
        is the restoring unit's own until the next frame draws it: taken at a
        frame boundary (after "runFrame"), the next frame's picture and every
        later one are the original's. Edits made through "cpuMem" or "ppuMem"
        to the ROM windows are not kept. "restore" tells the two forms apart.

        Raises:
            RuntimeError: as for "saveState".
        """
    def restore(self, snapshot: Buffer) -> None:
        """Puts back a state made by "snapshot" (either form) of this or
        another unit of the same image and clock speed.

        Raises:
            ValueError: the bytes are not a whole snapshot of this format
                version, were taken of another cartridge image, clock speed,
                board or profile ("accuracy"), or are damaged; the unit is
                left untouched.
            TypeError: ``snapshot`` is not bytes or a C-contiguous buffer of
                bytes (a strided or reversed view is refused); nothing is read.
            RuntimeError: as for "saveState".
        """
    @property
    def accuracy(self) -> str:
        """The profile the unit was built as: "standard" (the default: fast
        and exact to the emulator's own model of the console) or "hardware"
        (``NES(..., accuracy="hardware")``: behaves as the real console does
        where the standard profile simplifies). Snapshots restore only into a
        unit of the same profile."""
    def reset(self) -> None:
        """Presses the console's reset button: the CPU takes the reset
        vector; RAM, the cartridge and the chips' counters keep their state.
        In the hardware profile also what the real reset line does: the
        stack pointer drops by three and I is set.

        Raises:
            RuntimeError: as for "saveState".
        """

class Controller(metaclass=_BindingType):
    """A standard controller: eight buttons, all released at first.

    Example::

        pad = Controller()
        nes.setController(pad, 0)
        pad.setButtons([True, False, False, False, False, False, False, False])  # A
    """

    def __init__(self) -> None:
        """A controller with all eight buttons released."""
    def updateInputs(self, buttons: list[object]) -> None:
        """Sets the buttons from the first eight items of a list, in the order
        A, B, Select, Start, Up, Down, Left, Right (truth values); items
        after the eighth are ignored.

        The game sees them at its next strobe. Nothing changes on error.

        Raises:
            TypeError: ``buttons`` is not a list, or an item has no truth
                value usable as a button state.
            IndexError: the list has fewer than eight items; the message
                says how many it has.
        """
    def setButtons(self, buttons: Sequence[object] | numpy.typing.NDArray[numpy.generic]) -> None:
        """Sets the buttons from exactly eight truth values, in the order A,
        B, Select, Start, Up, Down, Left, Right: a list, a tuple, a NumPy
        array of bools or integers, any sequence. Otherwise as
        "updateInputs".

        Raises:
            TypeError: ``buttons`` is not a sequence (a str is refused too),
                or an item has no truth value usable as a button state.
            ValueError: ``buttons`` does not hold eight items.
        """

class EnvCore(metaclass=_BindingType):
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
    def reset(self, seed: int) -> numpy.typing.NDArray[numpy.uint8]:
        """Restores the start state, seeds the generator of sticky actions and
        no-op starts with ``seed`` (0 to 2**64 - 1), runs the no-op frames
        and returns the first observation (a new array)."""
    def step(
        self, action: int
    ) -> tuple[numpy.typing.NDArray[numpy.uint8], float, bool, bool, list[int]]:
        """Runs one step: (observation, reward, terminated, truncated, the
        variables' values). The interpreter lock is released meanwhile.
        ``vexilor.gym.NesEnv.step`` checks the action first.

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
    def restore_state(self, state: Buffer) -> None:
        """Puts back a state from "snapshot": the reward counts from there
        and the "unchanged" counters start again.

        Raises:
            ValueError: as for "restore".
            TypeError: as for "restore", naming ``state``.
        """

def check_state(state: object, name: str) -> None:
    """Refuses what "restore" and "restore_state" would refuse by its type
    alone: anything but bytes or a C-contiguous buffer of bytes.

    Raises:
        TypeError: naming ``name``; nothing is read.
    """

class EnvPool(metaclass=_BindingType):
    """Many "EnvCore" environments stepped together by a fixed set of worker
    threads, with the interpreter lock released while they work.
    ``vexilor.gym.NesVectorEnv`` is built on it.

    Its results are NumPy views of the pool's result rows, one row per
    environment, written by the calls that step or reset and changed by
    the next such call; a view keeps the rows alive (and nothing else), so
    it stays readable after "close".

    MAX_ENVS (4096) and MAX_THREADS (256) bound the environments and the
    worker threads of a pool.

    One caller at a time: a call made while another thread is inside one
    raises RuntimeError at once. A call that waits ("step", "reset",
    "recv") runs the interpreter's signal handlers about every 20 ms:
    Ctrl-C ends it with KeyboardInterrupt and leaves the pool usable.

    Raises:
        TypeError: ``cores`` holds something other than EnvCore objects.
        ValueError: ``cores`` is empty, holds more than MAX_ENVS or holds
            an EnvCore twice, ``num_threads`` is not 1 to MAX_THREADS,
            ``autoreset`` is unknown, or the environments differ in
            observation size or number of variables.
        RuntimeError: the system refused to start a worker thread.
    """

    MAX_ENVS: int
    MAX_THREADS: int

    def __init__(self, cores: list[EnvCore], num_threads: int, autoreset: str) -> None:
        """``autoreset`` is when an episode that ended starts again:
        "next_step" (the next step is the reset, its action ignored),
        "same_step" (in the step that ended it; the last observation goes to
        the final rows) or "disabled" (only when "reset" is asked for)."""
    @property
    def num_envs(self) -> int:
        """The number of environments."""
    @property
    def num_threads(self) -> int:
        """The number of worker threads."""
    @property
    def in_flight(self) -> int:
        """Environments sent and not received yet."""
    @property
    def closed(self) -> bool:
        """Whether "close" was called."""
    @property
    def observations(self) -> numpy.typing.NDArray[numpy.uint8]:
        """(num_envs, observation bytes): each environment's last
        observation, flat."""
    @property
    def final_observations(self) -> numpy.typing.NDArray[numpy.uint8]:
        """As "observations": the observation before a same-step reset
        (shape (0, observation bytes) unless autoreset is "same_step")."""
    @property
    def rewards(self) -> numpy.typing.NDArray[numpy.float64]:
        """(num_envs,): each environment's reward of its last step."""
    @property
    def values(self) -> numpy.typing.NDArray[numpy.int64]:
        """(num_envs, variables): the declared variables after the last
        step or reset."""
    @property
    def final_values(self) -> numpy.typing.NDArray[numpy.int64]:
        """As "values": the variables before a same-step reset."""
    @property
    def frames(self) -> numpy.typing.NDArray[numpy.int64]:
        """(num_envs,): frames of each episode so far."""
    @property
    def final_frames(self) -> numpy.typing.NDArray[numpy.int64]:
        """As "frames": the frames of an episode ended by a same-step
        reset."""
    @property
    def flags(
        self,
    ) -> tuple[
        numpy.typing.NDArray[numpy.bool_],
        numpy.typing.NDArray[numpy.bool_],
        numpy.typing.NDArray[numpy.bool_],
        numpy.typing.NDArray[numpy.bool_],
    ]:
        """Four (num_envs,) bool views: terminated, truncated, whether the
        last work included a reset, and whether a same-step reset filled
        the final rows."""
    def step(self, actions: numpy.typing.ArrayLike) -> None:
        """Steps every environment with its action (one per environment)
        and returns when all are done.

        Raises:
            ValueError: environments are in flight, the number of actions
                is not num_envs, or an action is outside an environment's
                action set (nothing runs).
            KeyboardInterrupt: Ctrl-C while waiting: the work not started is
                dropped (those environments have no reset flag), the rest
                finishes first.
            RuntimeError: another thread is inside a call, or the pool is
                closed.
        """
    def reset(self, env_ids: numpy.typing.ArrayLike, seeds: numpy.typing.ArrayLike) -> None:
        """Resets the environments ``env_ids``, each with its seed, and
        returns when all are done.

        Raises:
            ValueError: environments are in flight, an index is out of
                range or given twice, or the seeds are not one per index.
            KeyboardInterrupt, RuntimeError: as for "step".
        """
    def set_seeds(self, env_ids: numpy.typing.ArrayLike, seeds: numpy.typing.ArrayLike) -> None:
        """The seeds of the next resets of ``env_ids``, one per index.

        Raises:
            ValueError: as for "reset", or an environment is in flight.
            RuntimeError: as for "step".
        """
    def send(self, actions: numpy.typing.ArrayLike, env_ids: numpy.typing.ArrayLike) -> None:
        """Hands the actions of ``env_ids`` to the workers and returns at
        once; an environment must be received ("recv") before it is sent
        again.

        Raises:
            ValueError: an index is out of range, given twice or in flight,
                or an action is outside its environment's action set.
            RuntimeError: as for "step".
        """
    def recv(self, count: int) -> numpy.typing.NDArray[numpy.int64]:
        """Waits until ``count`` sent environments have finished and returns
        their indices, in the order they finished.

        Raises:
            ValueError: ``count`` is less than 1 or more than are in flight.
            KeyboardInterrupt: Ctrl-C while waiting; everything sent stays
                in flight, for a later "recv".
            RuntimeError: as for "step".
        """
    def close(self) -> None:
        """Lets the work in flight finish, joins the worker threads and lets
        the EnvCore objects go; every later call but this one raises
        RuntimeError. The result views stay readable. A call inside
        another thread is waited for.
        """
