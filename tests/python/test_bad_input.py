"""Bad input at the Python interface, as tables: malformed images, broken and
hostile save-state files, and wrong arguments. Each must raise its documented
exception with its message, and leave the unit and the files as they were.

Images and state files built here follow the iNES and save-state layouts:
expected sizes and messages come from that arithmetic, not from a run."""

import os
import pathlib
import random
import re
import struct

import pytest

from vexilor import NES, CartridgeError, Controller, cartridge_info

STATE_SIZE = 5 + 8 + 0x10000 + 0x4000 + 256
CPU_MEM = 13
BLOCK = STATE_SIZE - 256


def tag(offset):
    """The byte at `offset` of an image body: every 1 KiB piece differs."""
    return ((offset >> 10) * 37 + offset) & 0xFF


def ines(
    prg=b"", chr_=b"", byte4=None, byte5=None, flags6=0, mapper=0, nes2=False, byte9=0, trainer=b""
):
    """An image: header, trainer, PRG, CHR. Sizes in the header default to the
    iNES units of the data given."""
    header = bytearray(b"NES\x1a" + bytes(12))
    header[4] = len(prg) // 16384 if byte4 is None else byte4
    header[5] = len(chr_) // 8192 if byte5 is None else byte5
    header[6] = (flags6 | (0x04 if trainer else 0)) | (mapper & 0x0F) << 4
    header[7] = (mapper & 0xF0) | (0x08 if nes2 else 0)
    header[9] = byte9
    return bytes(header) + trainer + prg + chr_


def body(size, start=0):
    return bytes(tag(start + i) for i in range(size))


PRG16 = body(16384)
CHR8 = body(8192, 16384)
GOOD = ines(PRG16, CHR8)


def prefix(name):
    return f"cannot load image '{name}': "


def truncated(declared, have):
    return f"truncated: the header declares {declared} bytes but the image has {have}"


NOT_INES = 'not an iNES image (the header does not start with "NES\\x1A")'
PRG_TOO_BIG = "declared PRG ROM size does not fit a signed 32-bit byte count"
CHR_TOO_BIG = "declared CHR ROM size does not fit a signed 32-bit byte count"

# (id, image bytes, reason in the ValueError after "cannot load image '<name>': ")
IMAGES = [
    # truncated in each section
    ("empty", b"", "shorter than the 16-byte iNES header (0 bytes)"),
    ("header_1", GOOD[:1], "shorter than the 16-byte iNES header (1 bytes)"),
    ("header_15", GOOD[:15], "shorter than the 16-byte iNES header (15 bytes)"),
    ("no_body", GOOD[:16], truncated(16 + 16384 + 8192, 16)),
    (
        "in_trainer",
        ines(PRG16, CHR8, trainer=bytes(512))[: 16 + 100],
        truncated(16 + 512 + 16384 + 8192, 116),
    ),
    (
        "after_trainer",
        ines(PRG16, CHR8, trainer=bytes(512))[: 16 + 512],
        truncated(16 + 512 + 16384 + 8192, 528),
    ),
    ("in_prg", GOOD[: 16 + 8000], truncated(16 + 16384 + 8192, 16 + 8000)),
    ("prg_only", GOOD[: 16 + 16384], truncated(16 + 16384 + 8192, 16 + 16384)),
    ("chr_one_short", GOOD[:-1], truncated(16 + 16384 + 8192, 16 + 16384 + 8191)),
    # wrong magic
    ("magic_nul", b"NES\x00" + GOOD[4:], NOT_INES),
    ("magic_lower", b"nes\x1a" + GOOD[4:], NOT_INES),
    ("magic_reversed", b"\x1aSEN" + GOOD[4:], NOT_INES),
    ("text_file", b"this is not a cartridge image\n" * 10, NOT_INES),
    # zero and oversized sizes
    ("prg_zero", ines(b"", CHR8, byte4=0), "no PRG ROM"),
    ("prg_zero_nes2", ines(b"", b"", byte4=0, nes2=True), "no PRG ROM"),
    ("ines_prg_255", ines(PRG16, CHR8, byte4=255), truncated(16 + 255 * 16384 + 8192, len(GOOD))),
    ("ines_chr_255", ines(PRG16, CHR8, byte5=255), truncated(16 + 16384 + 255 * 8192, len(GOOD))),
    (
        "nes2_units_max",
        ines(PRG16, b"", byte4=0xFF, nes2=True, byte9=0x0E),
        truncated(16 + 0xEFF * 16384, 16 + 16384),
    ),
    # NES 2.0 exponent form: 2^E * (2M + 1) bytes, E = byte >> 2, M = byte & 3
    (
        "exp_prg_512",
        ines(body(512), b"", byte4=9 << 2, nes2=True, byte9=0x0F),
        "less than 1 KiB of PRG ROM (512 bytes)",
    ),
    (
        "exp_prg_1",
        ines(body(1), b"", byte4=0, nes2=True, byte9=0x0F),
        "less than 1 KiB of PRG ROM (1 bytes)",
    ),
    (
        "exp_chr_768",
        ines(body(1024), body(768), byte4=10 << 2, byte5=8 << 2 | 1, nes2=True, byte9=0xFF),
        "less than 1 KiB of CHR ROM (768 bytes)",
    ),
    ("exp_prg_2gib", ines(PRG16, b"", byte4=31 << 2, nes2=True, byte9=0x0F), PRG_TOO_BIG),
    ("exp_prg_3gib", ines(PRG16, b"", byte4=30 << 2 | 1, nes2=True, byte9=0x0F), PRG_TOO_BIG),
    ("exp_prg_2e63", ines(PRG16, b"", byte4=63 << 2 | 3, nes2=True, byte9=0x0F), PRG_TOO_BIG),
    ("exp_chr_2e40", ines(PRG16, CHR8, byte5=40 << 2, nes2=True, byte9=0xF0), CHR_TOO_BIG),
    (
        "exp_prg_1gib",
        ines(PRG16, b"", byte4=30 << 2, nes2=True, byte9=0x0F),
        truncated(16 + 2**30, 16 + 16384),
    ),
]


def _unchanged_files(folder):
    return sorted(
        (p.name, p.read_bytes() if p.is_file() else None) for p in pathlib.Path(folder).iterdir()
    )


@pytest.mark.parametrize(
    "image, reason", [case[1:] for case in IMAGES], ids=[case[0] for case in IMAGES]
)
def test_malformed_images_are_refused(tmp_path, home, image, reason):
    path = tmp_path / "broken cart.nes"
    path.write_bytes(image)
    game_folder = home / ".config" / "Parvolen" / "broken_cart"
    expected = "^" + re.escape(prefix(str(path)) + reason) + "$"
    with pytest.raises(ValueError, match=expected):
        NES(str(path))
    with open(path, "rb") as f, pytest.raises(ValueError, match=expected):
        NES(f)
    with pytest.raises(ValueError, match=expected):
        NES(rom_file=pathlib.Path(path), CLOCK_SPEED=5)
    # The header reader refuses exactly what the console refuses, in its words.
    with pytest.raises(CartridgeError, match=expected):
        cartridge_info(path)
    assert path.read_bytes() == image
    # A failed construction removes the game folder it made for the image.
    assert not game_folder.exists()


@pytest.mark.parametrize(
    "image",
    [
        # the smallest images each rule lets through
        ines(body(1024), b"", byte4=10 << 2, nes2=True, byte9=0x0F),
        ines(body(3584), body(1024), byte4=9 << 2 | 3, byte5=10 << 2, nes2=True, byte9=0xFF),
        ines(PRG16, b"", mapper=255, trainer=bytes(512)),
        GOOD + b"trailing bytes are ignored",
    ],
    ids=["exp_1k", "exp_odd_sizes", "trainer_unsupported_board", "trailing"],
)
def test_boundary_images_load_and_run(tmp_path, image):
    path = tmp_path / "edge.nes"
    path.write_bytes(image)
    nes = NES(str(path))
    for _ in range(3):
        nes.runFrame()
    assert nes.frameCount() == 3
    assert path.read_bytes() == image


# --- save-state files --------------------------------------------------------

# One image per board, built here: PRG and CHR tagged per 1 KiB piece.
BOARDS = {
    "nrom": dict(mapper=0, prg=body(32768), chr_=body(8192, 32768)),
    "mmc1": dict(mapper=1, prg=body(131072), chr_=b""),
    "uxrom": dict(mapper=2, prg=body(131072), chr_=b""),
    "cnrom": dict(mapper=3, prg=body(32768), chr_=body(32768, 32768)),
    "mmc3": dict(mapper=4, prg=body(131072), chr_=body(65536, 131072)),
    "ntdec2722": dict(mapper=40, prg=body(65536), chr_=body(8192, 65536)),
    "unsupported": dict(mapper=8, prg=body(32768), chr_=body(8192, 32768)),
}


@pytest.fixture(params=sorted(BOARDS))
def board(request, tmp_path):
    """(name, unit, PRG bytes, CHR bytes): a unit of that board that has run
    two frames."""
    board_image = BOARDS[request.param]
    path = tmp_path / f"{request.param}.nes"
    path.write_bytes(ines(board_image["prg"], board_image["chr_"], mapper=board_image["mapper"]))
    nes = NES(str(path))
    nes.setSaveDir(str(tmp_path))
    nes.runFrame()
    nes.runFrame()
    return request.param, nes, board_image["prg"], board_image["chr_"]


def everything(nes, tmp_path):
    """The whole emulator state a save holds, read back by saving a state
    into a folder of its own, plus OAM and the counters."""
    aside = tmp_path / "aside"
    aside.mkdir(exist_ok=True)
    here = nes.getSaveDir()
    nes.setSaveDir(str(aside))
    nes.saveState(0)
    nes.setSaveDir(here)
    state = (aside / "0").read_bytes()
    (aside / "0").unlink()
    return state, bytes(nes.OAM()), nes.frameCount(), nes.cycleCount()


def with_pc(data, pc):
    return data[:5] + struct.pack("<q", pc) + data[13:]


# (id, change to a valid state file, reason after "not a save state: <path> ")
BROKEN_STATES = [
    ("empty", lambda d: b"", "is 0 bytes long, a save state is 82189"),
    ("one_byte", lambda d: d[:1], "is 1 bytes long, a save state is 82189"),
    ("registers_only", lambda d: d[:13], "is 13 bytes long, a save state is 82189"),
    ("no_mapper_block", lambda d: d[:BLOCK], f"is {BLOCK} bytes long, a save state is 82189"),
    ("one_short", lambda d: d[:-1], "is 82188 bytes long, a save state is 82189"),
    ("one_long", lambda d: d + b"\0", "is more than 82189 bytes long, a save state is 82189"),
    ("twice", lambda d: d + d, "is more than 82189 bytes long, a save state is 82189"),
    ("pc_65536", lambda d: with_pc(d, 65536), "holds PC 65536, outside 0-65535"),
    ("pc_minus_1", lambda d: with_pc(d, -1), "holds PC -1, outside 0-65535"),
    ("pc_max", lambda d: with_pc(d, 2**63 - 1), f"holds PC {2**63 - 1}, outside 0-65535"),
    ("pc_min", lambda d: with_pc(d, -(2**63)), f"holds PC {-(2**63)}, outside 0-65535"),
    ("pc_high_byte", lambda d: d[:12] + b"\x01" + d[13:], None),  # PC + 2^56, computed below
]


@pytest.mark.parametrize(
    "corrupt, reason", [c[1:] for c in BROKEN_STATES], ids=[c[0] for c in BROKEN_STATES]
)
def test_broken_state_files_are_refused_and_change_nothing(board, tmp_path, corrupt, reason):
    _, nes, _, _ = board
    nes.saveState(1)
    bad = corrupt((tmp_path / "1").read_bytes())
    if reason is None:
        reason = f"holds PC {struct.unpack('<q', bad[5:13])[0]}, outside 0-65535"
    (tmp_path / "2").write_bytes(bad)
    before = everything(nes, tmp_path)
    files = _unchanged_files(tmp_path)
    with pytest.raises(
        ValueError, match="^" + re.escape(f"not a save state: {tmp_path / '2'} {reason}") + "$"
    ):
        nes.loadState(2)
    assert everything(nes, tmp_path) == before
    assert _unchanged_files(tmp_path) == files
    nes.runFrame()


def test_state_slot_that_is_not_a_file(board, tmp_path):
    _, nes, _, _ = board
    (tmp_path / "3").mkdir()
    os.symlink(tmp_path / "4", tmp_path / "4")  # a link to itself
    before = everything(nes, tmp_path)
    with pytest.raises(IsADirectoryError, match=re.escape(str(tmp_path / "3"))):
        nes.loadState(3)
    with pytest.raises(OSError, match=re.escape(str(tmp_path / "4"))):
        nes.loadState(4)
    assert everything(nes, tmp_path) == before


def _pieces(data):
    return {data[i : i + 1024] for i in range(0, len(data), 1024)}


HOSTILE_BLOCKS = {
    "zeros": bytes(256),
    "ones": b"\xff" * 256,
    "high_bits": b"\x80" * 256,
    "int_max": struct.pack("<i", 2**31 - 1) * 64,
    "int_min": struct.pack("<i", -(2**31)) * 64,
    "misaligned": struct.pack("<i", 0x7FFFFFF3) + bytes(252),
    "random": bytes(random.Random(5).randrange(256) for _ in range(256)),
}


@pytest.mark.parametrize("block", HOSTILE_BLOCKS.values(), ids=HOSTILE_BLOCKS.keys())
def test_hostile_mapper_blocks_stay_inside_the_cartridge(board, tmp_path, block):
    name, nes, prg, chr_ = board
    nes.saveState(1)
    hostile = (tmp_path / "1").read_bytes()[:BLOCK] + block
    (tmp_path / "5").write_bytes(hostile)
    assert nes.loadState(5) is True
    assert (tmp_path / "5").read_bytes() == hostile
    for _ in range(3):  # the program goes on switching banks from there
        nes.runFrame()
        upper = bytes(nes.cpuMem()[0x8000:0x10000])
        if name == "unsupported":
            assert upper == bytes(0x8000)  # this board maps no program at all
        else:
            # MMC3 and NTDEC2722 leave a window at 0 until the program selects
            # a bank for it.
            pieces = _pieces(prg) | {bytes(1024)}
            assert all(upper[i : i + 1024] in pieces for i in range(0, 0x8000, 1024))
        if chr_:
            patterns = bytes(nes.ppuMem()[0x0000:0x2000])
            pieces = _pieces(chr_)
            assert all(patterns[i : i + 1024] in pieces for i in range(0, 0x2000, 1024))
    # What was restored saves back the same way: a second round trip is exact.
    nes.saveState(6)
    assert nes.loadState(6) is True
    nes.saveState(7)
    assert (tmp_path / "6").read_bytes() == (tmp_path / "7").read_bytes()


# --- arguments -------------------------------------------------------------------


def _mismatch(method):
    """The binding layer's overload-mismatch error for `method`."""
    return "^" + re.escape(f"{method}(): incompatible function arguments")


PAD = Controller()

# (id, call on a unit, exception type, message pattern)
BAD_CALLS = [
    (
        "port_2",
        lambda n: n.setController(PAD, 2),
        IndexError,
        "^controller port must be 0 or 1, not 2$",
    ),
    (
        "port_minus_1",
        lambda n: n.setController(PAD, -1),
        IndexError,
        "^controller port must be 0 or 1, not -1$",
    ),
    (
        "port_int_min",
        lambda n: n.setController(PAD, -(2**31)),
        IndexError,
        f"^controller port must be 0 or 1, not {-(2**31)}$",
    ),
    (
        "port_beyond_int",
        lambda n: n.setController(PAD, 2**32),
        IndexError,
        f"^controller port must be 0 or 1, not {2**32}$",
    ),
    (
        "port_none",
        lambda n: n.setController(PAD, None),
        TypeError,
        "^setController: port must be an int, not NoneType$",
    ),
    (
        "port_float",
        lambda n: n.setController(PAD, 0.0),
        TypeError,
        "^setController: port must be an int, not float$",
    ),
    (
        "port_bool",
        lambda n: n.setController(PAD, True),
        TypeError,
        "^setController: port must be an int, not bool$",
    ),
    (
        "controller_none",
        lambda n: n.setController(None, 0),
        TypeError,
        "^setController: controller must be a Controller, not NoneType$",
    ),
    (
        "controller_list",
        lambda n: n.setController([True] * 8, 0),
        TypeError,
        "^setController: controller must be a Controller, not list$",
    ),
    (
        "save_slot_beyond_int",
        lambda n: n.saveState(2**31),
        ValueError,
        f"^saveState: slot must be from {-(2**31)} to {2**31 - 1}, not {2**31}$",
    ),
    (
        "save_slot_2e40",
        lambda n: n.saveState(2**40),
        ValueError,
        f"^saveState: slot must be from {-(2**31)} to {2**31 - 1}, not {2**40}$",
    ),
    (
        "save_slot_below_int",
        lambda n: n.saveState(-(2**31) - 1),
        ValueError,
        f"^saveState: slot must be from {-(2**31)} to {2**31 - 1}, not {-(2**31) - 1}$",
    ),
    (
        "save_slot_none",
        lambda n: n.saveState(None),
        TypeError,
        "^saveState: slot must be an int, not NoneType$",
    ),
    (
        "save_slot_text",
        lambda n: n.saveState("1"),
        TypeError,
        "^saveState: slot must be an int, not str$",
    ),
    (
        "save_slot_float",
        lambda n: n.saveState(1.0),
        TypeError,
        "^saveState: slot must be an int, not float$",
    ),
    (
        "save_slot_true",
        lambda n: n.saveState(True),
        TypeError,
        "^saveState: slot must be an int, not bool$",
    ),
    (
        "load_slot_false",
        lambda n: n.loadState(False),
        TypeError,
        "^loadState: slot must be an int, not bool$",
    ),
    (
        "load_slot_beyond_int",
        lambda n: n.loadState(2**40),
        ValueError,
        f"^loadState: slot must be from {-(2**31)} to {2**31 - 1}, not {2**40}$",
    ),
    (
        "load_slot_none",
        lambda n: n.loadState(None),
        TypeError,
        "^loadState: slot must be an int, not NoneType$",
    ),
    ("load_no_slot", lambda n: n.loadState(), TypeError, _mismatch("loadState")),
    ("pause_text", lambda n: n.setPaused("yes"), TypeError, "^setPaused: paused must be a bool"),
    ("save_dir_none", lambda n: n.setSaveDir(None), TypeError, "^setSaveDir: path must be a str"),
    ("save_dir_int", lambda n: n.setSaveDir(5), TypeError, "^setSaveDir: path must be a str"),
    ("per_frame_int", lambda n: n.perFrame(5), TypeError, "^perFrame: callback must be callable"),
    ("per_frame_text", lambda n: n.perFrame("print"), TypeError, "^perFrame: callback must be"),
    ("run_frame_extra", lambda n: n.runFrame(1), TypeError, _mismatch("runFrame")),
    (
        "update_none",
        lambda n: PAD.updateInputs(None),
        TypeError,
        "^updateInputs: buttons must be a list",
    ),
    (
        "update_tuple",
        lambda n: PAD.updateInputs((True,) * 8),
        TypeError,
        "^updateInputs: buttons must be a list",
    ),
    (
        "update_short",
        lambda n: PAD.updateInputs([True] * 7),
        IndexError,
        "^"
        + re.escape(
            "updateInputs: list index out of range: the list must hold 8 buttons "
            "(A, B, Select, Start, Up, Down, Left, Right), it holds 7"
        )
        + "$",
    ),
    (
        "set_buttons_short",
        lambda n: PAD.setButtons([True] * 7),
        ValueError,
        "^setButtons: buttons must hold 8 buttons",
    ),
    (
        "set_buttons_none",
        lambda n: PAD.setButtons(None),
        TypeError,
        "^setButtons: buttons must be a sequence",
    ),
    (
        "set_buttons_bad_item",
        lambda n: PAD.setButtons((True,) * 7 + ("x",)),
        TypeError,
        "^setButtons: item 7 is a str",
    ),
    (
        "run_frames_negative",
        lambda n: n.runFrames(-1),
        ValueError,
        "^runFrames: the count must be 0 or more, not -1$",
    ),
    (
        "run_frames_2e70",
        lambda n: n.runFrames(2**70),
        ValueError,
        f"^runFrames: the count must be from 0 to {2**63 - 1}, not {2**70}$",
    ),
    (
        "run_frames_text",
        lambda n: n.runFrames("5"),
        TypeError,
        "^runFrames: the count must be an int, not str$",
    ),
    ("exit_missing_arguments", lambda n: n.__exit__(None), TypeError, _mismatch("__exit__")),
    (
        "update_bad_item",
        lambda n: PAD.updateInputs([True] * 7 + ["x"]),
        TypeError,
        "^updateInputs: item 7 is a str",
    ),
]


@pytest.mark.parametrize(
    "call, error, message", [c[1:] for c in BAD_CALLS], ids=[c[0] for c in BAD_CALLS]
)
def test_bad_arguments_raise_and_change_nothing(rom, tmp_path, call, error, message):
    nes = NES(rom("host_joy"))
    nes.setSaveDir(str(tmp_path))
    nes.setController(PAD, 0)
    PAD.updateInputs([True, False] * 4)
    nes.runFrame()
    before = everything(nes, tmp_path), nes.getSaveDir()
    files = _unchanged_files(tmp_path)
    with pytest.raises(error, match=message):
        call(nes)
    assert (everything(nes, tmp_path), nes.getSaveDir()) == before
    assert _unchanged_files(tmp_path) == files
    # The controller still holds the buttons set before, and is still plugged.
    nes.cpuMem()[0x0300] = 1  # host_joy: strobe, then read both ports to $6000
    nes.runFrame()
    assert [b & 1 for b in nes.cpuMem()[0x6000:0x6008]] == [1, 0] * 4


@pytest.mark.parametrize(
    "folder", ["missing", "exists\0tail", ""], ids=["missing", "null_char", "empty"]
)
def test_save_dir_that_is_no_folder_is_refused(rom, tmp_path, folder):
    nes = NES(rom("host_loop"))
    (tmp_path / "exists").mkdir()
    before = nes.getSaveDir()
    name = str(tmp_path / folder) if folder else folder
    assert nes.setSaveDir(name) is False
    assert nes.getSaveDir() == before


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda: NES(None), TypeError, "not None"),
        (lambda: NES(rom_name=None), TypeError, "None"),
        (lambda: NES("game\0.nes"), ValueError, "^path contains a null character$"),
        (lambda: NES(b"game\0.nes"), ValueError, "^path contains a null character$"),
        (lambda: NES(3.5), TypeError, "^NES\\(\\): CLOCK_SPEED must be an int, not float$"),
        (lambda: NES(object()), AttributeError, "name"),
        (
            lambda: NES("x.nes", CLOCK_SPEED="fast"),
            TypeError,
            "^NES\\(\\): CLOCK_SPEED must be an int, not str$",
        ),
        (
            lambda: NES("x.nes", CLOCK_SPEED=2**31),
            ValueError,
            f"^NES\\(\\): CLOCK_SPEED must be from {-(2**31)} to {2**31 - 1}, not {2**31}$",
        ),
        (
            lambda: NES(CLOCK_SPEED=None),
            TypeError,
            "^NES\\(\\): CLOCK_SPEED must be an int, not NoneType$",
        ),
        (
            lambda: NES(CLOCK_SPEED=2**40),
            ValueError,
            f"^NES\\(\\): CLOCK_SPEED must be from {-(2**31)} to {2**31 - 1}, not {2**40}$",
        ),
        (
            lambda: NES(CLOCK_SPEED=True),
            TypeError,
            "^NES\\(\\): CLOCK_SPEED must be an int, not bool$",
        ),
        (
            lambda: NES("x.nes", save_folder=1),
            TypeError,
            "^NES\\(\\): save_folder must be True or False, not int$",
        ),
    ],
    ids=[
        "none",
        "rom_name_none",
        "nul_path",
        "nul_bytes_path",
        "float",
        "object",
        "clock_text",
        "clock_beyond_int",
        "clock_none",
        "clock_2e40",
        "clock_bool",
        "save_folder_int",
    ],
)
def test_bad_constructor_arguments(home, build, error, message):
    parvolen = home / ".config" / "Parvolen"
    folders = sorted(os.listdir(parvolen)) if parvolen.exists() else []
    with pytest.raises(error, match=message):
        build()
    assert (sorted(os.listdir(parvolen)) if parvolen.exists() else []) == folders


@pytest.mark.parametrize("name", ["...", "...nes", "back\\...", "....", ". .nes"])
def test_image_names_stay_inside_the_save_area(tmp_path, home, name):
    parvolen = (home / ".config" / "Parvolen").resolve()
    path = tmp_path / name
    path.write_bytes(ines(PRG16, CHR8, flags6=0x02))  # with a battery
    before = sorted(os.listdir(home / ".config"))
    nes = NES(str(path))
    nes.saveState(1)
    nes.stop()  # writes the battery RAM file
    folder = pathlib.Path(nes.getSaveDir()).resolve()
    assert folder == parvolen or parvolen in folder.parents
    assert (folder / "1").is_file() and (folder / "ram").is_file()
    assert sorted(os.listdir(home / ".config")) == sorted(set(before) | {"Parvolen"})


# --- forged snapshots ----------------------------------------------------------

MASK = 2**64 - 1


def snapshot_checksum(payload):
    """The snapshot checksum (host/snapshot.cpp): running sums of the eight
    64-bit words of each 64-byte block and sums of those sums, folded with
    the bytes past the last whole block. It detects damage; anyone can
    recompute it, so a forged snapshot carries a valid one."""
    import numpy as np

    blocks = len(payload) // 64
    words = np.frombuffer(payload[: blocks * 64], dtype="<u8").reshape(blocks, 8)
    with np.errstate(over="ignore"):
        a = words.sum(axis=0, dtype=np.uint64)
        b = np.cumsum(words, axis=0, dtype=np.uint64).sum(axis=0, dtype=np.uint64)
    h = (0x9E3779B97F4A7C15 * (len(payload) + 1)) & MASK
    for k in range(8):
        h = ((h ^ int(a[k])) * 0x100000001B3) & MASK
        h = ((h ^ int(b[k])) * 0x100000001B3) & MASK
        h ^= h >> 29
    for byte in payload[blocks * 64 :]:
        h = ((h ^ byte) * 0x100000001B3) & MASK
    return h ^ (h >> 32)


def forged(snapshot, offset, data):
    """`snapshot` with payload bytes at `offset` replaced and a valid checksum."""
    payload = bytearray(snapshot[40:])
    payload[offset : offset + len(data)] = data
    return snapshot[:32] + struct.pack("<Q", snapshot_checksum(bytes(payload))) + bytes(payload)


# Payload offsets of the first CPU fields: A X Y P SP, PC, ins_len, cycles,
# then the NMI sample, the IRQ request and the NMI line.
CPU_CYCLES, CPU_IRQ_PENDING = 8, 17


def test_forged_snapshots_are_checked_beyond_the_checksum(rom):
    nes = NES(rom("host_loop"))
    nes.runFrame()
    good = nes.snapshot()
    assert forged(good, 0, b"") == good  # the checksum is computed as the unit does
    before = nes.snapshot()
    cycles = struct.unpack("<Q", good[40 + CPU_CYCLES : 48 + CPU_CYCLES])[0]
    # The CPU far ahead of the PPU and APU: the next step would catch them
    # up for hours.
    for far in (cycles + 2**33, cycles + 2**60, 2**64 - 1):
        with pytest.raises(
            ValueError, match="^restore: the cycle counters of CPU, PPU and APU are too far apart$"
        ):
            nes.restore(forged(good, CPU_CYCLES, struct.pack("<Q", far)))
        assert nes.snapshot() == before
    # A flag byte other than 0 or 1 is read as set.
    nes.restore(forged(good, CPU_IRQ_PENDING, b"\x02"))
    assert nes.snapshot()[40 + CPU_IRQ_PENDING] == 1
    nes.runFrame()
