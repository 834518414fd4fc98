"""What the console reads from disk: only regular files (never blocking on a
FIFO or device), the NES 2.0 mapper number and submapper, save slots that
remember their image, and units built without a save folder."""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import textwrap
import warnings

import pytest

from vexilor import NES, CartridgeError, cartridge_info

STATE_SIZE = 5 + 8 + 0x10000 + 0x4000 + 256


def image(prg_fill, mapper=0, nes2=False, byte8=0, battery=False, prg_banks=2):
    """An image with `prg_banks` 16 KiB banks, each filled with its own byte
    from `prg_fill` on, and one 8 KiB CHR bank."""
    header = bytearray(b"NES\x1a" + bytes(12))
    header[4], header[5] = prg_banks, 1
    header[6] = (mapper & 0x0F) << 4 | (0x02 if battery else 0)
    header[7] = (mapper & 0xF0) | (0x08 if nes2 else 0)
    header[8] = byte8
    prg = b"".join(bytes([prg_fill + i]) * 16384 for i in range(prg_banks))
    return bytes(header) + prg + bytes(8192)


def run_isolated(code, home=None, timeout=60):
    """Runs `code` in a fresh interpreter; a hang there fails the test instead
    of stopping the suite. HOME is removed when `home` is None."""
    env = dict(os.environ)
    env.pop("HOME", None)
    if home is not None:
        env["HOME"] = str(home)
    # From another folder: the source folder's vexilor (no compiled core)
    # must not come first on the new interpreter's path.
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        cwd=tempfile.gettempdir(),
        env=env,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


# --- files that are no regular files -------------------------------------------


def test_a_fifo_is_refused_without_opening_it(tmp_path):
    """A FIFO with no writer would block an open for reading forever (with
    the interpreter lock held: every thread would stop). It is refused
    before it is opened, as image, save state and battery RAM file, while
    another thread of the same interpreter keeps running."""
    fifo = tmp_path / "pipe.nes"
    os.mkfifo(fifo)
    good = tmp_path / "cart.nes"
    good.write_bytes(image(0x10, battery=True))
    home = tmp_path / "home"
    (home / ".config").mkdir(parents=True)
    code = f"""
        import os, threading, time, warnings
        from vexilor import NES, cartridge_info

        ticks = [0]
        done = threading.Event()
        def tick():
            while not done.is_set():
                ticks[0] += 1
                time.sleep(0.001)
        ticker = threading.Thread(target=tick, daemon=True)
        ticker.start()
        while ticks[0] == 0:
            time.sleep(0.001)

        def outcome(call):
            try:
                call()
            except Exception as e:
                return f"{{type(e).__name__}}: {{e}}"
            return "no error"

        print(outcome(lambda: cartridge_info({str(fifo)!r})))
        print(outcome(lambda: NES({str(fifo)!r}, quiet=True)))
        nes = NES({str(good)!r}, quiet=True)
        nes.setSaveDir({str(tmp_path)!r})
        os.mkfifo(os.path.join({str(tmp_path)!r}, "4"))
        print(outcome(lambda: nes.loadState(4)))
        # The battery RAM file of the game folder: a FIFO is not read.
        folder = os.path.join(os.environ["HOME"], ".config", "Parvolen", "cart")
        os.mkfifo(os.path.join(folder, "ram"))
        lines = []
        NES({str(good)!r}, log=lines.append)
        print([l for l in lines if "RAM file" in l][-1])
        before = ticks[0]
        time.sleep(0.05)
        print("ticking" if ticks[0] > before else "stopped")
        done.set()
        """
    result = run_isolated(code, home=home, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == f"OSError: cannot open image '{fifo}': is a FIFO"
    assert lines[1] == f"OSError: cannot open image '{fifo}': is a FIFO"
    assert lines[2] == f"OSError: cannot open save state '{tmp_path / '4'}': is a FIFO"
    ram = home / ".config" / "Parvolen" / "cart" / "ram"
    assert lines[3] == f"RAM file not readable: {ram}: is a FIFO"
    assert lines[4] == "ticking"


@pytest.mark.parametrize(
    "path, error, message",
    [
        ("/dev/zero", OSError, "^cannot open image '/dev/zero': is a character device$"),
        ("/dev/urandom", OSError, "^cannot open image '/dev/urandom': is a character device$"),
        ("/dev/null", OSError, "^cannot open image '/dev/null': is a character device$"),
        # /proc files are regular but report size 0: read to their end, they
        # are text, not an image (not "shorter than the header (0 bytes)").
        ("/proc/self/maps", CartridgeError, re.escape("not an iNES image")),
        ("/proc", IsADirectoryError, "cannot open image '/proc': is a directory$"),
    ],
    ids=["zero", "urandom", "null", "proc_maps", "folder"],
)
def test_special_files_are_refused_by_what_they_are(home, path, error, message):
    parvolen = home / ".config" / "Parvolen"
    folders = sorted(os.listdir(parvolen)) if parvolen.exists() else []
    with pytest.raises(error, match=message):
        cartridge_info(path)
    with pytest.raises(error, match=message) as raised:
        NES(path, quiet=True)
    if error is CartridgeError:
        assert raised.value.reason == "not_ines" and raised.value.file_bytes > 0
        assert raised.value.path == path
    # Nothing is left behind in the save area.
    assert (sorted(os.listdir(parvolen)) if parvolen.exists() else []) == folders


def test_a_file_of_unknown_size_is_read_to_its_end(tmp_path):
    """The size the file system reports is not trusted: an image read
    through /proc/self/fd (a link to the real file) loads whole."""
    path = tmp_path / "cart.nes"
    path.write_bytes(image(0x20))
    with open(path, "rb") as f:
        info = cartridge_info(f"/proc/self/fd/{f.fileno()}")
    assert info["file_bytes"] == 16 + 2 * 16384 + 8192


def test_nes_refuses_a_bad_image_with_cartridge_error(tmp_path):
    path = tmp_path / "short.nes"
    path.write_bytes(image(0x10)[:100])
    with pytest.raises(CartridgeError, match="truncated") as raised:
        NES(str(path), quiet=True)
    assert isinstance(raised.value, ValueError)
    assert (raised.value.reason, raised.value.file_bytes) == ("truncated", 100)
    assert raised.value.path == str(path)
    with open(path, "rb") as f, pytest.raises(CartridgeError, match="truncated"):
        NES(f, quiet=True)


class _Reader:
    def __init__(self, name, data):
        self.name, self.data = name, data

    def read(self):
        return self.data


@pytest.mark.parametrize(
    "data, error",
    [
        (image(0x30).decode("latin-1"), "not str"),
        (None, "not NoneType"),
        (list(image(0x30)), "not list"),
    ],
    ids=["str", "none", "list"],
)
def test_a_file_object_must_read_bytes(home, data, error):
    parvolen = home / ".config" / "Parvolen"
    with pytest.raises(
        TypeError, match=r"^NES\(\): the file object's read\(\) must return bytes, " + error
    ):
        NES(_Reader("text.nes", data), quiet=True)
    assert not (parvolen / "text").exists()  # the folder made for it is gone again


def test_a_file_object_may_read_any_bytes_buffer():
    for data in (bytearray(image(0x30)), memoryview(image(0x30))):
        nes = NES(_Reader("buffer.nes", data), quiet=True, save_folder=False)
        assert nes.cpuMem()[0x8000] == 0x30


def test_a_failed_construction_keeps_a_folder_it_did_not_make(tmp_path, home):
    folder = home / ".config" / "Parvolen" / "kept"
    folder.mkdir(parents=True, exist_ok=True)
    path = tmp_path / "kept.nes"
    path.write_bytes(b"NES\x1a")
    with pytest.raises(CartridgeError):
        NES(str(path), quiet=True)
    assert folder.is_dir()


# --- NES 2.0 mapper numbers ------------------------------------------------------


def test_nes2_mapper_bits_8_to_11_select_the_board(tmp_path):
    """260 = $104: byte 8 bit 0 adds 256 to MMC3's 4. No board has that
    number, so the cartridge maps no PRG ($8000-$FFFF stay zero); an MMC3
    would show its last bank at $E000."""
    unknown = tmp_path / "m260.nes"
    unknown.write_bytes(image(0x40, mapper=4, nes2=True, byte8=0x01, prg_banks=4))
    info = cartridge_info(unknown)
    assert (info["mapper"], info["submapper"]) == (260, 0)
    assert (info["board"], info["supported"]) == (None, False)
    nes = NES(str(unknown), quiet=True, save_folder=False)
    assert not nes.cpuMem()[0x8000:].any()

    mmc3 = tmp_path / "m4s1.nes"
    mmc3.write_bytes(image(0x40, mapper=4, nes2=True, byte8=0x10, prg_banks=4))
    info = cartridge_info(mmc3)
    assert (info["mapper"], info["submapper"]) == (4, 1)
    assert (info["board"], info["supported"]) == ("MMC3 (TxROM)", True)
    nes = NES(str(mmc3), quiet=True, save_folder=False)
    assert (nes.cpuMem()[0xE000:] == 0x43).all()  # last of 4 banks: $40 + 3


def test_ines_ignores_byte_8(tmp_path):
    path = tmp_path / "ines.nes"
    path.write_bytes(image(0x40, mapper=4, byte8=0x31, prg_banks=4))
    info = cartridge_info(path)
    assert info["mapper"] == 4 and "submapper" not in info
    assert list(info) == [
        "format",
        "mapper",
        "board",
        "supported",
        "prg_rom_bytes",
        "chr_rom_bytes",
        "chr_ram_bytes",
        "battery",
        "mirroring",
        "trainer",
        "file_bytes",
    ]


# --- save slots and their image ------------------------------------------------


def test_a_slot_of_another_image_with_the_same_name_is_not_loaded(tmp_path):
    """Two different games both named twin.nes share the game folder; the
    second finds the first one's slot, refuses it and says why."""
    first, second = tmp_path / "a" / "twin.nes", tmp_path / "b" / "twin.nes"
    first.parent.mkdir(), second.parent.mkdir()
    first.write_bytes(image(0x10))
    second.write_bytes(image(0x60))
    saver = NES(str(first), quiet=True)
    saver.runFrame()
    saver.saveState(2)
    folder = pathlib.Path(saver.getSaveDir())
    assert (folder / "2").stat().st_size == STATE_SIZE  # the slot's layout is unchanged
    record = (folder / "2.image").read_text().splitlines()
    assert re.fullmatch(r"image [0-9a-f]{16}", record[0]) and record[1] == str(first)

    other = NES(str(second), quiet=True)
    assert other.getSaveDir() == str(folder)
    before = bytes(other.cpuMem())
    with pytest.warns(RuntimeWarning) as caught:
        assert other.loadState(2) is False
    message = str(caught[0].message)
    assert f"'{first}'" in message and f"'{second}'" in message and "slot 2" in message
    assert bytes(other.cpuMem()) == before

    # The image that saved it loads it, and so does any unit once the slot
    # has no record (as slots saved by older versions have none).
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert NES(str(first), quiet=True).loadState(2) is True
        (folder / "2.image").unlink()
        assert other.loadState(2) is True
    assert other.cpuMem()[0x8000] == 0x10  # the first game's banks, from the state


def test_a_slot_record_follows_each_save(tmp_path):
    nes = NES(str(_write(tmp_path / "one.nes", image(0x10))), quiet=True)
    nes.setSaveDir(str(tmp_path))
    nes.saveState(-1)  # negative slots name files with a minus sign
    assert (tmp_path / "-1").stat().st_size == STATE_SIZE
    assert (tmp_path / "-1.image").read_text().endswith(f"\n{tmp_path / 'one.nes'}\n")
    other = NES(str(_write(tmp_path / "two.nes", image(0x70))), quiet=True)
    other.setSaveDir(str(tmp_path))
    other.saveState(-1)  # replaces state and record
    assert (tmp_path / "-1.image").read_text().endswith(f"\n{tmp_path / 'two.nes'}\n")
    assert other.loadState(-1) is True
    with pytest.warns(RuntimeWarning, match="one.nes"):
        assert nes.loadState(-1) is False


def _write(path, data):
    path.write_bytes(data)
    return path


# --- units without a save folder -----------------------------------------------


def test_save_folder_false_reads_no_home_and_writes_nothing(tmp_path, home):
    path = tmp_path / "battery.nes"
    path.write_bytes(image(0x10, battery=True))
    parvolen = home / ".config" / "Parvolen"
    before = sorted(os.listdir(parvolen)) if parvolen.exists() else []
    lines = []
    nes = NES(str(path), log=lines.append, save_folder=False)
    assert nes.getSaveDir() == ""
    assert not [line for line in lines if "Parvolen" in line or "RAM file" in line]
    with pytest.raises(RuntimeError, match="setSaveDir"):
        nes.saveState(1)
    nes.runFrame()
    nes.stop()  # a battery, but no folder: nothing written
    assert (sorted(os.listdir(parvolen)) if parvolen.exists() else []) == before
    assert nes.setSaveDir(str(tmp_path)) is True
    nes.saveState(1)
    assert nes.loadState(1) is True


ENV_CODE = """
    import os, sys
    from vexilor.gym import NesEnv
    env = NesEnv({rom!r})
    env.reset(seed=1)
    env.step(0)
    env.close()
    print("stepped")
    """


@pytest.mark.parametrize("home_kind", ["unset", "unwritable", "empty"])
def test_learning_environments_need_no_home(rom, tmp_path, home_kind):
    """HOME unset, one where nothing can be created (/proc refuses new
    folders even to the superuser), and an empty one that stays empty."""
    home = {"unset": None, "unwritable": "/proc", "empty": tmp_path}[home_kind]
    result = run_isolated(ENV_CODE.format(rom=rom("env_counter")), home=home, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().endswith("stepped")
    if home_kind == "empty":
        assert os.listdir(tmp_path) == []
