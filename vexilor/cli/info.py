"""``vexilor info``: what a cartridge image's header says."""

from __future__ import annotations

import json

from vexilor.cli.common import read_header


def _size(n: int) -> str:
    if n % 1024 == 0:
        return f"{n // 1024} KiB"
    return f"{n} bytes"


def format_info(info: dict) -> str:
    """The header facts of :func:`read_header` as aligned lines of text."""
    chr_line = "none (8 KiB of CHR RAM)" if info["chr_ram"] else _size(info["chr_rom_bytes"])
    board = info["board"] if info["supported"] else "not supported by vexilor"
    rows = [
        ("image", info["path"]),
        ("format", info["format"]),
        ("mapper", f"{info['mapper']} ({board})"),
        *([("submapper", str(info["submapper"]))] if "submapper" in info else []),
        ("PRG ROM", _size(info["prg_rom_bytes"])),
        ("CHR ROM", chr_line),
        ("battery", "yes (8 KiB of battery-backed RAM at $6000)" if info["battery"] else "no"),
        ("mirroring", info["mirroring"]),
        ("trainer", "yes (512 bytes)" if info["trainer"] else "no"),
    ]
    return "\n".join(f"{k + ':':<11}{v}" for k, v in rows)


def cmd_info(args) -> int:
    info = read_header(args.image)
    if args.json:
        print(json.dumps(info, indent=2))
    else:
        print(format_info(info))
    return 0
