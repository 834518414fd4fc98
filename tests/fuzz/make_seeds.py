#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/.

The seeds are committed; run this again only to change them:

    python3 tests/fuzz/make_seeds.py

Input formats (see targets.cpp):
  image    any bytes, read as an iNES image
  state    [board, mode] + a state file (mode bit 0 clear) or patches laid
           over a valid state of that board (mode bit 0 set)
  snapshot [board, mode] + (area, offset high, offset low, value) patches over
           the fields of an in-memory snapshot (areas: CPU fields, PPU
           fields, APU and board fields, PPU registers, sound registers)
  console  [board, flags, prg shape, chr shape, frames] + two controller
           bytes per frame + program bytes repeated over PRG and CHR
           (flags: bits 0-3 header byte 6, bit 4 NES 2.0 exponent sizes,
           bit 5 save/load round trip, bit 6 a lock-step twin, bit 7 a
           snapshot restored into a fresh unit; frames byte: bits 2-7 pick
           the frame and instruction of that snapshot)
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
BOARDS = [0, 1, 2, 3, 4, 40, 7]  # index 6: an unsupported number


def ines(mapper, prg16, chr8, flags6=0, body=None, nes2=False, byte9=0):
    header = bytearray(b"NES\x1a" + bytes(12))
    header[4], header[5] = prg16, chr8
    header[6] = (flags6 & 0x0F) | (mapper & 0x0F) << 4
    header[7] = (mapper & 0xF0) | (0x08 if nes2 else 0)
    header[9] = byte9
    return bytes(header) + (body or b"")


def exponent_size(field):
    return (1 << (field >> 2)) * (2 * (field & 3) + 1)


def program():
    """256 bytes that every PRG page repeats: a loop that strobes and reads the
    controller, writes every board register, the PPU address and data ports
    and the sound registers, with rendering and the NMI (an OAM DMA) on. The
    vectors sit at the end of the page, so every page start is the program."""
    code = bytes(
        [
            0x78,
            0xD8,
            0xA2,
            0xFF,
            0x9A,  # SEI CLD LDX #$FF TXS
            0xA9,
            0x80,
            0x8D,
            0x00,
            0x20,  # LDA #$80 STA $2000
            0xA9,
            0x1E,
            0x8D,
            0x01,
            0x20,  # LDA #$1E STA $2001
            # loop ($800F):
            0xA9,
            0x01,
            0x8D,
            0x16,
            0x40,  # LDA #1 STA $4016
            0xA9,
            0x00,
            0x8D,
            0x16,
            0x40,  # LDA #0 STA $4016
            0xAD,
            0x16,
            0x40,
            0x85,
            0x01,  # LDA $4016 STA $01
            0xE6,
            0x00,
            0xA5,
            0x00,  # INC $00 LDA $00
            0x8D,
            0x00,
            0x80,
            0x8D,
            0x01,
            0x80,  # STA $8000 STA $8001
            0x8D,
            0x00,
            0xA0,
            0x8D,
            0x01,
            0xA0,  # STA $A000 STA $A001
            0x8D,
            0x00,
            0xC0,
            0x8D,
            0x01,
            0xC0,  # STA $C000 STA $C001
            0x8D,
            0x00,
            0xE0,
            0x8D,
            0x01,
            0xE0,  # STA $E000 STA $E001
            0x8D,
            0x06,
            0x20,
            0x8D,
            0x07,
            0x20,  # STA $2006 STA $2007
            0xAD,
            0x02,
            0x20,  # LDA $2002
            0xA9,
            0x1F,
            0x8D,
            0x15,
            0x40,  # LDA #$1F STA $4015
            0x8D,
            0x00,
            0x40,
            0x8D,
            0x03,
            0x40,  # STA $4000 STA $4003
            0x8D,
            0x10,
            0x40,
            0x8D,
            0x13,
            0x40,  # STA $4010 STA $4013
            0x4C,
            0x0F,
            0x80,  # JMP loop
        ]
    )
    nmi = bytes([0xA9, 0x02, 0x8D, 0x14, 0x40, 0x40])  # LDA #2 STA $4014 RTI
    page = bytearray(256)
    page[: len(code)] = code
    page[0x80 : 0x80 + len(nmi)] = nmi
    page[0xFA:0x100] = bytes([0x80, 0x80, 0x00, 0x80, 0x00, 0x80])
    return bytes(page)


def image_seeds():
    seeds = {}
    page = program()
    for number in BOARDS:
        # iNES: 16 KiB of PRG (the program's page repeated), 8 KiB of CHR.
        seeds[f"ines_mapper{number}"] = ines(number, 1, 1, 0x01, page * 64 + bytes(8192))
        # NES 2.0 exponent form: 1 KiB of PRG, CHR RAM.
        seeds[f"nes2_small_mapper{number}"] = ines(number, 10 << 2, 0, 0x00, page * 4, True, 0x0F)
    seeds["trainer_battery_fourscreen"] = ines(
        4, 10 << 2 | 1, 10 << 2, 0x0E, bytes(512) + page * 12 + bytes(1024), True, 0xFF
    )
    seeds["nes2_units"] = ines(2, 1, 0, 0x00, page * 64, True, 0x00)
    seeds["truncated"] = ines(0, 2, 1, 0, page * 3)
    seeds["wrong_magic"] = b"NES\x00" + bytes(12) + page
    seeds["short"] = b"NES\x1a\x01"
    return seeds


def state_seeds():
    seeds = {}
    for i, number in enumerate(BOARDS):
        # Patches over a valid state: registers with PC $8014, then a board
        # block that asks for far-away banks, then pokes into the PPU and
        # sound registers and the stack.
        block = (
            struct.pack("<i", 0x7FFFFFF0)
            + bytes([0xC7, 0x40, 1, 0x80, 1, 0, 0])
            + struct.pack("<i", -5)
        )
        pokes = b"".join(
            bytes([0, a >> 8, a & 0xFF, v])
            for a, v in [
                (0x2000, 0x80),
                (0x2001, 0x1E),
                (0x4015, 0x1F),
                (0x4010, 0x8F),
                (0x4013, 0xFF),
                (0x01FF, 0x80),
                (0x01FE, 0x14),
            ]
        )
        seeds[f"patched_board{number}"] = (
            bytes([i, 0x01])
            + bytes([0x24, 1, 2, 3, 0xFD, 0x14, 0x80])
            + block
            + bytes(256 - len(block))
            + pokes
        )
        # The same with odd bank counts (3 KiB PRG, 5 KiB CHR) and CHR RAM.
        seeds[f"patched_odd_board{number}"] = (
            bytes([i, 0x0D]) + bytes([0x24, 0, 0, 0, 0xFF, 0x00, 0x80]) + block
        )
    # A whole state file as it is: PC $8000, the program in memory.
    memory = bytearray(0x10000)
    for base in range(0x8000, 0x10000, 256):
        memory[base : base + 256] = program()
    state = (
        bytes([0x24, 0, 0, 0, 0xFD])
        + struct.pack("<q", 0x8000)
        + bytes(memory)
        + bytes(0x4000)
        + bytes(256)
    )
    seeds["whole_file_uxrom"] = bytes([2, 0x00]) + state
    seeds["whole_file_bad_pc"] = (
        bytes([4, 0x00]) + state[:5] + struct.pack("<q", 0x10000) + state[13:]
    )
    seeds["short_file"] = bytes([1, 0x00]) + state[:100]
    return seeds


def snapshot_seeds():
    seeds = {}
    for i, number in enumerate(BOARDS):
        seeds[f"untouched_board{number}"] = bytes([i, 0x00])
        # A few bytes in each field area: CPU, PPU, APU and board.
        patches = b"".join(
            bytes([area, 0, offset, value])
            for area, offset, value in [
                (0, 5, 0x80),
                (1, 3, 0x07),
                (1, 40, 0xFF),
                (2, 10, 0x30),
                (2, 200, 0x01),
            ]
        )
        seeds[f"patched_board{number}"] = bytes([i, 0x28]) + patches
        # Rendering with sprites and NMI on, every sound channel on.
        registers = b"".join(
            bytes([area, 0, offset, value])
            for area, offset, value in [
                (3, 0, 0x80),
                (3, 1, 0x1E),
                (4, 0x15, 0x1F),
                (4, 0x10, 0x8F),
                (4, 0x17, 0x00),
            ]
        )
        seeds[f"rendering_board{number}"] = bytes([i, 0x10]) + registers + patches
    return seeds


def console_seeds():
    seeds = {}
    page = program()
    for i, number in enumerate(BOARDS):
        for prg_shape, chr_shape in [(1, 1), (3, 0)]:
            header = bytes([i, 0x01, prg_shape, chr_shape, 2])
            seeds[f"board{number}_prg{prg_shape}_chr{chr_shape}"] = (
                header + bytes([0x01, 0x80, 0x09, 0x00, 0x10, 0x20]) + page
            )
        # NES 2.0 exponent sizes: 3 KiB of PRG, 5 KiB of CHR.
        header = bytes([i, 0x10, 0x12, 0x21, 1])
        seeds[f"board{number}_odd_sizes"] = header + bytes([0xFF, 0x00, 0x00, 0x00]) + page
        # A twin stepped one instruction at a time alongside.
        seeds[f"board{number}_lock_step"] = (
            bytes([i, 0x61, 2, 2, 1]) + bytes([0x08, 0x00, 0x10, 0x00]) + page
        )
        # Two frames, a snapshot 352 instructions into the second restored
        # into a fresh unit, and a save/load round trip.
        seeds[f"board{number}_snapshot_point"] = (
            bytes([i, 0xA1, 2, 2, 0x2E]) + bytes([0x01, 0x00, 0x80, 0x00]) + page
        )
    seeds["no_program"] = bytes([4, 0x28, 2, 2, 2])
    return seeds


def main():
    for target, seeds in [
        ("image", image_seeds()),
        ("state", state_seeds()),
        ("snapshot", snapshot_seeds()),
        ("console", console_seeds()),
    ]:
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
