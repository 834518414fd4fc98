"""The save folder, save states and the battery RAM file."""

import os
import pathlib
import shutil
import struct

import pytest

from vexilor import NES

STATE_SIZE = 5 + 8 + 65536 + 16384 + 256
CPU_MEM = 13
PPU_MEM = CPU_MEM + 65536
MAPPER_BLOCK = PPU_MEM + 16384


def copy_as(rom_path, folder, name):
    """The cartridge at rom_path copied to folder/name."""
    target = pathlib.Path(folder) / name
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(rom_path, target)
    return str(target)


def state_file(nes, slot):
    return pathlib.Path(nes.getSaveDir()) / str(slot)


def snapshot(nes):
    """Everything a state holds, read through the views."""
    return bytes(nes.cpuMem()), bytes(nes.ppuMem())


# --- the game folder ------------------------------------------------------


@pytest.mark.parametrize(
    "name, base",
    [
        ("Super Mario Bros.nes", "Super_Mario_Bros"),
        ("C:\\games\\zelda.nes", "zelda"),  # backslashes end the base name too
        ("saves.old/game", "game"),  # a dot before the last separator does not count
        ("archive.tar.gz", "archive.tar"),  # only the last dot
        ("two  spaces.v1.nes", "two__spaces.v1"),
    ],
)
def test_base_name_rule(rom, home, tmp_path, capfd, name, base):
    path = copy_as(rom("host_loop"), tmp_path, name)
    capfd.readouterr()
    nes = NES(path)
    folder = home / ".config" / "Parvolen" / base
    lines = capfd.readouterr().out.splitlines()
    assert lines[:2] == [f"LINUX, {home}/.config", str(folder)]
    assert "Folder already exists. Checking for save..." not in lines
    assert nes.getSaveDir() == str(folder)
    assert folder.is_dir()
    with open(path, "rb") as f:  # the same rule through a file object's name
        again = NES(f)
    assert again.getSaveDir() == str(folder)
    assert capfd.readouterr().out.splitlines()[2] == "Folder already exists. Checking for save..."


def test_bare_extension_uses_the_parvolen_folder_itself(rom, home, tmp_path, capfd):
    path = copy_as(rom("host_loop"), tmp_path, ".nes")
    capfd.readouterr()
    nes = NES(path)
    parvolen = home / ".config" / "Parvolen"
    assert capfd.readouterr().out.splitlines()[1:3] == [
        f"{parvolen}/",
        "Folder already exists. Checking for save...",
    ]
    assert nes.getSaveDir() == f"{parvolen}/"


def test_set_save_dir(rom, tmp_path):
    nes = NES(rom("host_loop"))
    game = nes.getSaveDir()
    assert nes.setSaveDir(str(tmp_path / "absent")) is False
    assert nes.getSaveDir() == game
    assert nes.setSaveDir(str(tmp_path)) is True
    assert nes.getSaveDir() == str(tmp_path)
    nes.saveState(2)
    assert (tmp_path / "2").stat().st_size == STATE_SIZE


# --- state file layout and round trips ---------------------------------------


def test_state_file_layout(rom):
    nes = NES(rom("host_spin"))
    nes.runFrame()
    nes.saveState(3)
    data = state_file(nes, 3).read_bytes()
    assert len(data) == STATE_SIZE
    p, a, x, y, sp = data[:5]
    assert (a, x, y, sp) == (0x11, 0x22, 0x33, 0xFD)
    assert p & 0xCF == 0x04  # only I of N V D I Z C set (bits 4 and 5 not checked)
    assert data[5:13] == bytes([0x23, 0xC1, 0, 0, 0, 0, 0, 0])  # PC $C123, 64-bit little-endian
    cpu, ppu = snapshot(nes)
    assert data[CPU_MEM:PPU_MEM] == cpu
    assert data[PPU_MEM:MAPPER_BLOCK] == ppu
    assert data[MAPPER_BLOCK:] == bytes(256)  # NROM writes nothing; the rest is zero
    nes.saveState(-1)
    assert state_file(nes, -1).read_bytes() == data


def test_load_restores_registers_and_memories(rom):
    nes = NES(rom("host_spin"))
    nes.runFrame()
    nes.saveState(4)
    saved = state_file(nes, 4).read_bytes()
    before = snapshot(nes)
    mem = nes.cpuMem()
    mem[0x0000:0x0800] = 0xEE
    nes.ppuMem()[0x2000:0x2400] = 0x77
    nes.runFrame()
    assert nes.loadState(4) is True
    assert snapshot(nes) == before
    nes.saveState(5)
    assert state_file(nes, 5).read_bytes() == saved  # registers too


@pytest.mark.parametrize(
    "image, view, window, choose, other, bank_bytes",
    [
        # UxROM: every byte of PRG bank n is n; the block holds the 1 KiB index.
        ("host_uxrom", "cpuMem", slice(0x8000, 0xC000), 3, 5, struct.pack("<i", 3 * 16)),
        # CNROM: every byte of CHR bank n is n; the block holds the 1 KiB index.
        ("host_cnrom", "ppuMem", slice(0x0000, 0x2000), 2, 1, struct.pack("<i", 2 * 8)),
    ],
)
def test_round_trip_restores_the_bank(rom, image, view, window, choose, other, bank_bytes):
    nes = NES(rom(image))
    nes.runFrame()  # the program has set itself up
    nes.cpuMem()[0x0300] = choose
    nes.runFrame()
    assert set(getattr(nes, view)()[window]) == {choose}
    nes.saveState(1)
    saved = state_file(nes, 1).read_bytes()
    assert saved[MAPPER_BLOCK : MAPPER_BLOCK + 4] == bank_bytes

    nes.cpuMem()[0x0300] = other
    nes.runFrame()
    assert set(getattr(nes, view)()[window]) == {other}
    assert nes.loadState(1) is True
    assert set(getattr(nes, view)()[window]) == {choose}
    nes.saveState(2)
    assert state_file(nes, 2).read_bytes() == saved  # the board's own bank came back too
    nes.runFrame()  # the program sees its last choice again: no switch
    assert set(getattr(nes, view)()[window]) == {choose}


def _kib_pieces(path, start, length):
    """Every 1 KiB piece of the image's PRG or CHR data."""
    data = pathlib.Path(path).read_bytes()[start : start + length]
    return {data[i : i + 1024] for i in range(0, length, 1024)}


@pytest.mark.parametrize(
    "image, view, window, where",
    [
        # the $8000 window from 128 KiB of PRG, or PPU $0000 from 32 KiB of CHR
        ("host_uxrom", "cpuMem", slice(0x8000, 0xC000), (16, 0x20000)),
        ("host_cnrom", "ppuMem", slice(0x0000, 0x2000), (16 + 0x8000, 0x8000)),
    ],
)
@pytest.mark.parametrize("bank", [0x7FFFFFF0, -16, 4096, -(2**31), 5])
def test_hostile_bank_numbers_stay_inside_the_cartridge(rom, image, view, window, where, bank):
    nes = NES(rom(image))
    nes.runFrame()
    nes.saveState(1)
    path = state_file(nes, 1)
    data = bytearray(path.read_bytes())
    data[MAPPER_BLOCK : MAPPER_BLOCK + 4] = struct.pack("<i", bank)
    path.write_bytes(bytes(data))
    assert nes.loadState(1) is True
    shown = bytes(getattr(nes, view)()[window])
    pieces = _kib_pieces(rom(image), *where)
    assert all(shown[i : i + 1024] in pieces for i in range(0, len(shown), 1024))
    nes.runFrame()


def test_missing_slot_returns_false_and_changes_nothing(rom):
    nes = NES(rom("host_spin"))
    nes.runFrame()
    before = snapshot(nes)
    assert nes.loadState(99) is False
    assert snapshot(nes) == before


def _with_pc(data, pc):
    data = bytearray(data)
    data[5:13] = struct.pack("<q", pc)
    return bytes(data)


@pytest.mark.parametrize(
    "corrupt, message",
    [
        (lambda d: d[:-1], "82188 bytes"),
        (lambda d: d[:100], "100 bytes"),
        (lambda d: b"", "0 bytes"),
        (lambda d: d + b"\0", "more than 82189"),
        (lambda d: _with_pc(d, 65536), "65536"),
        (lambda d: _with_pc(d, -1), "-1"),
        (lambda d: _with_pc(d, 2**63 - 1), "outside"),
    ],
)
def test_bad_state_files_are_refused_before_any_change(rom, corrupt, message):
    nes = NES(rom("host_spin"))
    nes.runFrame()
    nes.saveState(6)
    good = state_file(nes, 6).read_bytes()
    state_file(nes, 7).write_bytes(corrupt(good))
    nes.cpuMem()[0x0010] = 0x99  # differs from the file: a partial load would show
    before = snapshot(nes)
    with pytest.raises(ValueError, match=message):
        nes.loadState(7)
    assert snapshot(nes) == before
    nes.saveState(8)
    assert state_file(nes, 8).read_bytes()[:13] == good[:13]  # registers untouched


def test_state_path_that_is_a_folder(rom):
    nes = NES(rom("host_spin"))
    state_file(nes, 9).mkdir()
    with pytest.raises(IsADirectoryError, match="9"):
        nes.loadState(9)
    with pytest.raises(IsADirectoryError):
        nes.saveState(9)
    assert os.listdir(nes.getSaveDir()).count("9") == 1  # no stray temporary file
    assert [n for n in os.listdir(nes.getSaveDir()) if ".tmp" in n] == []


def test_save_replaces_the_old_file_whole(rom, tmp_path):
    nes = NES(rom("host_echo"))
    nes.setSaveDir(str(tmp_path))
    nes.runFrame()
    nes.saveState(1)
    old = (tmp_path / "1").read_bytes()
    os.link(tmp_path / "1", tmp_path / "kept")  # a second name for the old file
    nes.cpuMem()[0x0300] = 0x10
    nes.runFrame()
    nes.saveState(1)
    assert (tmp_path / "kept").read_bytes() == old  # not rewritten in place
    assert (tmp_path / "1").read_bytes() != old
    assert sorted(os.listdir(tmp_path)) == ["1", "1.image", "kept"]


def test_unwritable_save_folder_raises_oserror(rom, tmp_path):
    nes = NES(rom("host_spin"))
    not_a_folder = tmp_path / "plain-file"
    not_a_folder.write_bytes(b"x")
    assert nes.setSaveDir(str(not_a_folder)) is True  # it exists
    with pytest.raises(NotADirectoryError, match="plain-file"):
        nes.saveState(1)


def test_unit_without_cartridge_has_no_save_folder(tmp_path):
    nes = NES()
    with pytest.raises(RuntimeError, match="setSaveDir"):
        nes.saveState(1)
    with pytest.raises(RuntimeError, match="setSaveDir"):
        nes.loadState(1)
    assert not pathlib.Path("/1").exists()
    assert nes.setSaveDir(str(tmp_path)) is True
    nes.runFrame()
    nes.saveState(1)
    assert nes.loadState(1) is True
    nes.stop()  # no battery: nothing written, no error


# --- battery RAM ------------------------------------------------------------


def test_stop_writes_the_battery_ram_and_the_next_unit_loads_it(rom, tmp_path):
    path = copy_as(rom("host_battery"), tmp_path, "keeper.nes")
    nes = NES(path)
    ram_file = pathlib.Path(nes.getSaveDir()) / "ram"
    assert not ram_file.exists()
    nes.cpuMem()[0x6000:0x6004] = [1, 2, 3, 4]
    nes.runFrame()
    nes.stop()  # no thread: still writes
    saved = ram_file.read_bytes()
    assert len(saved) == 8192
    assert saved == bytes(nes.cpuMem()[0x6000:0x8000])
    assert saved[:4] == bytes([1, 2, 3, 4]) and saved[-1] != 0  # the program counts in $7FFF
    again = NES(path)
    assert bytes(again.cpuMem()[0x6000:0x8000]) == saved


def test_each_unit_writes_its_own_battery_ram(rom, tmp_path):
    first = NES(copy_as(rom("host_battery"), tmp_path, "alpha.nes"))
    second = NES(copy_as(rom("host_battery"), tmp_path, "beta.nes"))
    first.cpuMem()[0x6000] = 0xAA
    second.cpuMem()[0x6000] = 0xBB
    second.setSaveDir(str(tmp_path))  # states move, the battery RAM does not
    first.stop()
    alpha = pathlib.Path(first.getSaveDir())
    beta = alpha.parent / "beta"
    assert (alpha / "ram").read_bytes()[0] == 0xAA
    assert not (beta / "ram").exists()
    second.stop()
    assert (beta / "ram").read_bytes()[0] == 0xBB
    assert (alpha / "ram").read_bytes()[0] == 0xAA
    assert not (tmp_path / "ram").exists()


def test_unwritable_battery_ram_is_reported(rom, tmp_path):
    nes = NES(copy_as(rom("host_battery"), tmp_path, "blocked.nes"))
    ram_file = pathlib.Path(nes.getSaveDir()) / "ram"
    ram_file.mkdir()  # nothing can be written under that name
    with pytest.warns(RuntimeWarning, match=str(ram_file)):
        nes.stop()
    assert ram_file.is_dir() and os.listdir(ram_file) == []
    assert [n for n in os.listdir(ram_file.parent) if n != "ram"] == []
