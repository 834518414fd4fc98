#!/usr/bin/env python3
"""Assemble the test cartridges with ca65/ld65.

Each tests/roms/<name>.s names its linker layout on its first line as
"; cfg: <layout>" (a file in tests/roms/cfg/); the image is <out>/<name>.nes.

    python3 tests/roms/build.py OUT_DIR [NAME ...]
"""

import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent


def layout_of(source: pathlib.Path) -> str:
    first = source.read_text().splitlines()[0] if source.stat().st_size else ""
    if first.startswith("; cfg:"):
        return first.split(":", 1)[1].strip()
    return "nrom32"


def build(source: pathlib.Path, out: pathlib.Path) -> pathlib.Path:
    image = out / (source.stem + ".nes")
    if image.exists() and image.stat().st_mtime >= max(
        p.stat().st_mtime
        for p in [
            source,
            *HERE.joinpath("include").iterdir(),
            HERE / "cfg" / (layout_of(source) + ".cfg"),
        ]
    ):
        return image
    obj = out / (source.stem + ".o")
    subprocess.run(["ca65", "-I", str(HERE / "include"), "-o", str(obj), str(source)], check=True)
    cfg = HERE / "cfg" / (layout_of(source) + ".cfg")
    subprocess.run(["ld65", "-C", str(cfg), "-o", str(image), str(obj)], check=True)
    return image


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    if shutil.which("ca65") is None:
        sys.exit("build.py: ca65 not found (install the Debian package cc65)")
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    names = argv[2:] or [p.stem for p in sorted(HERE.glob("*.s"))]
    for name in names:
        build(HERE / (name + ".s"), out)


if __name__ == "__main__":
    main(sys.argv)
