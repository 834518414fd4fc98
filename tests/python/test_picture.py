"""The picture as the host sees it: "getImg" after "runFrame" and inside the
per-frame callback, compared with the picture that the test cartridge
draws; tools/frame_png.py writes it to a PNG."""

import pathlib
import sys

import numpy as np
import pytest

from vexilor import NES

ROOT = pathlib.Path(__file__).resolve().parents[2]
DONE, DONE_MARK = 0x6100, 0xA5

# The console colours these cartridges use, red-green-blue.
RGB = {
    0x05: (128, 0, 36),
    0x0F: (0, 0, 0),
    0x12: (75, 48, 255),
    0x16: (199, 46, 0),
    0x21: (83, 174, 255),
    0x27: (250, 158, 0),
    0x2A: (66, 246, 15),
    0x38: (232, 230, 129),
}


def stripes(colours):
    """Vertical stripes 8 pixels wide cycling through four colours."""
    row = np.array([RGB[colours[(c >> 3) & 3]] for c in range(256)], dtype=np.uint8)
    return np.broadcast_to(row, (240, 256, 3))


def run_until_done(nes, max_frames=60):
    for _ in range(max_frames):
        if nes.cpuMem()[DONE] == DONE_MARK:
            return
        nes.runFrame()
    pytest.fail("the test cartridge did not finish")


def test_picture_after_run_frame(rom):
    nes = NES(rom("ppu_palette"))
    run_until_done(nes)
    img = nes.getImg()
    assert img.shape == (240, 256, 3) and img.dtype == np.uint8
    # Backdrop written through $3F10 ($3F30 is a byte of its own), palette 0
    # through $3F21-$3F23.
    np.testing.assert_array_equal(img, stripes([0x05, 0x16, 0x27, 0x38]))


def test_picture_in_the_per_frame_callback(rom):
    nes = NES(rom("ppu_rendering_off"))
    shots = []
    nes.perFrame(lambda: shots.append(nes.getImg().copy()))
    run_until_done(nes)
    on = stripes([0x0F, 0x16, 0x2A, 0x12])
    off = np.broadcast_to(np.array(RGB[0x21], dtype=np.uint8), (240, 256, 3))
    kinds = [
        "on" if np.array_equal(s, on) else "off" if np.array_equal(s, off) else "other"
        for s in shots
    ]
    # Each callback sees one whole frame: first the stripes, then, once the
    # program switched rendering off, nothing but the backdrop.
    assert "on" in kinds and kinds[-1] == "off"
    assert kinds.index("off") > kinds.index("on")
    assert all(k == "off" for k in kinds[kinds.index("off") :])


def test_frame_png_writes_the_picture(rom, tmp_path):
    Image = pytest.importorskip("PIL.Image")
    sys.path.insert(0, str(ROOT / "tools"))
    try:
        import frame_png
    finally:
        sys.path.pop(0)
    nes = NES(rom("ppu_palette"))
    run_until_done(nes)
    frame_png.write_png(nes, tmp_path / "frame.png")
    frame_png.write_png(nes.getImg(), tmp_path / "big.png", scale=2)
    with Image.open(tmp_path / "frame.png") as png:
        assert png.size == (256, 240)
        np.testing.assert_array_equal(np.asarray(png.convert("RGB")), nes.getImg())
    with Image.open(tmp_path / "big.png") as png:
        assert png.size == (512, 480)
        np.testing.assert_array_equal(np.asarray(png.convert("RGB"))[::2, ::2], nes.getImg())
    with pytest.raises(ValueError):
        frame_png.write_png(b"short", tmp_path / "bad.png")
