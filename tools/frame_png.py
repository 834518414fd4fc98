#!/usr/bin/env python3
"""Write an emulator's picture to a PNG file, to look at it.

As a function, from Python:

    import vexilor
    from frame_png import write_png
    nes = vexilor.NES("game.nes")
    nes.runFrame()
    write_png(nes, "frame.png")          # or write_png(nes.getImg(), ...)

From the command line, running a cartridge for some frames:

    python3 tools/frame_png.py game.nes frame.png [--frames N] [--scale S]

or converting a raw dump of the picture (240 x 256 x 3 bytes, rows of
red-green-blue pixels, as the PPU's frame array holds them):

    python3 tools/frame_png.py --raw frame.raw frame.png
"""

import argparse
import sys

from PIL import Image

HEIGHT, WIDTH = 240, 256
FRAME_BYTES = HEIGHT * WIDTH * 3


def to_image(picture, scale=1):
    """A Pillow image of a picture: an object with getImg() (the unit), a
    240 x 256 x 3 uint8 array, or the 184,320 raw bytes."""
    if hasattr(picture, "getImg"):
        picture = picture.getImg()
    data = (
        bytes(memoryview(picture).cast("B"))
        if not isinstance(picture, (bytes, bytearray))
        else bytes(picture)
    )
    if len(data) != FRAME_BYTES:
        raise ValueError(f"a picture has {FRAME_BYTES} bytes, this one {len(data)}")
    image = Image.frombytes("RGB", (WIDTH, HEIGHT), data)
    if scale != 1:
        image = image.resize((WIDTH * scale, HEIGHT * scale), Image.NEAREST)
    return image


def write_png(picture, path, scale=1):
    """Writes the picture (see to_image) to path as a PNG."""
    to_image(picture, scale).save(path, format="PNG")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="iNES image (or a raw picture dump with --raw)")
    parser.add_argument("png", help="PNG file to write")
    parser.add_argument("--raw", action="store_true", help="source is a raw 240x256x3 picture dump")
    parser.add_argument("--frames", type=int, default=60, help="frames to run first (default 60)")
    parser.add_argument("--scale", type=int, default=1, help="pixel size in the PNG (default 1)")
    args = parser.parse_args(argv)
    if args.raw:
        with open(args.source, "rb") as f:
            picture = f.read()
    else:
        import vexilor

        picture = vexilor.NES(args.source)
        for _ in range(args.frames):
            picture.runFrame()
    write_png(picture, args.png, args.scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
