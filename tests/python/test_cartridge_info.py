"""vexilor.cartridge_info: what the loader reads from an image's header, and
how it refuses a bad one. Images are hand-built headers; every expected value
is worked out from the header bytes (iNES: PRG in 16 KiB and CHR in 8 KiB
units; NES 2.0: a 12-bit count with byte 9's nibbles, or 2^E * (2M + 1) bytes
when the nibble is $F)."""

import os
import re

import pytest

import vexilor
from vexilor import CartridgeError, cartridge_info

KIB = 1024


def header(byte4, byte5, flags6=0, flags7=0, byte9=0):
    return bytes([0x4E, 0x45, 0x53, 0x1A, byte4, byte5, flags6, flags7, 0, byte9, 0, 0, 0, 0, 0, 0])


def expected(prg, chr_, **facts):
    """The whole dict for an image with *prg* and *chr_* bytes of ROM; the
    rest defaults to an iNES NROM with horizontal mirroring."""
    report = dict(
        format="iNES",
        mapper=0,
        board="NROM",
        supported=True,
        prg_rom_bytes=prg,
        chr_rom_bytes=chr_,
        chr_ram_bytes=0 if chr_ else 8 * KIB,
        battery=False,
        mirroring="horizontal",
        trainer=False,
    )
    report.update(facts)
    return report


# (id, header, bytes after the header, what cartridge_info reports but the file length)
ACCEPTED = [
    (
        "ines_nrom_vertical",
        header(2, 1, flags6=0x01),
        2 * 16 * KIB + 8 * KIB,
        expected(2 * 16 * KIB, 8 * KIB, mirroring="vertical"),
    ),
    # battery (bit 1), trainer (bit 2), mapper 4 in the high nibble of byte 6, no CHR ROM
    (
        "ines_mmc3_battery_trainer_chr_ram",
        header(8, 0, flags6=0x40 | 0x04 | 0x02),
        512 + 8 * 16 * KIB,
        expected(8 * 16 * KIB, 0, mapper=4, board="MMC3 (TxROM)", battery=True, trainer=True),
    ),
    # bit 3 (four-screen) wins over bit 0
    (
        "four_screen",
        header(1, 1, flags6=0x10 | 0x08 | 0x01),
        16 * KIB + 8 * KIB,
        expected(16 * KIB, 8 * KIB, mapper=1, board="MMC1 (SxROM)", mirroring="four-screen"),
    ),
    # mapper $28 = 40: high nibble from byte 7, low nibble from byte 6
    (
        "mapper_high_nibble",
        header(2, 1, flags6=0x80, flags7=0x20),
        2 * 16 * KIB + 8 * KIB,
        expected(2 * 16 * KIB, 8 * KIB, mapper=40, board="NTDEC 2722"),
    ),
    (
        "unknown_board",
        header(1, 1, flags6=0x80),
        16 * KIB + 8 * KIB,
        expected(16 * KIB, 8 * KIB, mapper=8, board=None, supported=False),
    ),
    (
        "unknown_board_255",
        header(1, 0, flags6=0xF0, flags7=0xF0),
        16 * KIB,
        expected(16 * KIB, 0, mapper=255, board=None, supported=False),
    ),
    # byte 7 bits 2-3 = 01 is not NES 2.0: byte 9 is ignored, sizes stay in units
    (
        "ines_ignores_byte9",
        header(1, 1, flags7=0x04, byte9=0xFF),
        16 * KIB + 8 * KIB,
        expected(16 * KIB, 8 * KIB),
    ),
    # NES 2.0 count form: CHR $100 units of 8 KiB from byte 9's high nibble
    (
        "nes2_counts",
        header(2, 0x00, flags6=0x20, flags7=0x08, byte9=0x10),
        2 * 16 * KIB + 0x100 * 8 * KIB,
        expected(
            2 * 16 * KIB, 0x100 * 8 * KIB, format="NES 2.0", mapper=2, board="UxROM", submapper=0
        ),
    ),
    # NES 2.0 exponent form: PRG 2^10 * (2*1 + 1), CHR 2^11 * (2*0 + 1)
    (
        "nes2_exponent",
        header(10 << 2 | 1, 11 << 2, flags6=0x30, flags7=0x08, byte9=0xFF),
        3 * KIB + 2 * KIB,
        expected(2**10 * 3, 2**11, format="NES 2.0", mapper=3, board="CNROM", submapper=0),
    ),
    # bytes beyond the declared ones are not the loader's business, but count in the file
    ("trailing_bytes", header(1, 0), 16 * KIB + 100, expected(16 * KIB, 0)),
]


@pytest.mark.parametrize(
    "head, body, facts", [c[1:] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED]
)
def test_reports_what_the_header_declares(tmp_path, capfd, head, body, facts):
    path = tmp_path / "cart.nes"
    path.write_bytes(head + bytes(body))
    info = cartridge_info(path)
    assert info == dict(facts, file_bytes=16 + body)
    # The loader's diagnostic lines ("No Battery", "iNES", ...) stay unprinted.
    assert capfd.readouterr() == ("", "")


def test_takes_any_kind_of_path(tmp_path, monkeypatch):
    path = tmp_path / "cart.nes"
    path.write_bytes(header(1, 1) + bytes(16 * KIB + 8 * KIB))
    monkeypatch.chdir(tmp_path)
    reports = [cartridge_info(p) for p in (path, str(path), os.fsencode(path), "cart.nes")]
    assert all(r == reports[0] for r in reports)
    assert vexilor.cartridge_info is vexilor._core.cartridge_info
    with pytest.raises(TypeError):
        cartridge_info(3)
    with pytest.raises(ValueError, match="null character"):
        cartridge_info(str(path) + "\0")


# (id, image, reason, bytes the header declares when the image is cut short)
REFUSED = [
    ("no_header", b"NES\x1a\x01", "no_header", None),
    ("empty", b"", "no_header", None),
    ("not_ines", b"NES\x1b" + header(1, 0)[4:] + bytes(16 * KIB), "not_ines", None),
    ("no_prg", header(0, 1) + bytes(8 * KIB), "no_prg_rom", None),
    # NES 2.0 exponent form: 2^9 * 1 bytes of PRG
    ("prg_below_1k", header(9 << 2, 0, flags7=0x08, byte9=0x0F) + bytes(512), "small_rom", None),
    # 2^31 bytes of PRG, one more than a signed 32-bit count holds
    ("prg_2gib", header(31 << 2, 0, flags7=0x08, byte9=0x0F) + bytes(16 * KIB), "too_large", None),
    (
        "chr_cut",
        header(2, 1) + bytes(2 * 16 * KIB + 8 * KIB - 1),
        "truncated",
        16 + 2 * 16 * KIB + 8 * KIB,
    ),
    (
        "trainer_missing",
        header(1, 0, flags6=0x04) + bytes(16 * KIB),
        "truncated",
        16 + 512 + 16 * KIB,
    ),
    ("header_only", header(1, 1), "truncated", 16 + 16 * KIB + 8 * KIB),
]


@pytest.mark.parametrize(
    "image, reason, declared", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED]
)
def test_refusals_name_the_file_and_the_rule(tmp_path, capfd, image, reason, declared):
    path = tmp_path / "bad cart.nes"
    path.write_bytes(image)
    with pytest.raises(CartridgeError) as caught:
        cartridge_info(path)
    error = caught.value
    assert isinstance(error, ValueError)  # what NES() raises for the same image
    assert str(error).startswith(f"cannot load image '{path}': ")
    assert (error.path, error.reason, error.declared_bytes, error.file_bytes) == (
        str(path),
        reason,
        declared,
        len(image),
    )
    assert capfd.readouterr() == ("", "")


def test_unreadable_files_are_os_errors_naming_the_file(tmp_path):
    missing = tmp_path / "nothere.nes"
    with pytest.raises(FileNotFoundError, match=re.escape(str(missing))):
        cartridge_info(missing)
    with pytest.raises(IsADirectoryError, match=re.escape(str(tmp_path))):
        cartridge_info(tmp_path)
