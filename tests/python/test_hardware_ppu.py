"""The hardware profile's PPU seen from programs: sprite memory while the
chip renders, greyscale and colour emphasis."""

import numpy as np

import vexilor


def _run(path, accuracy, frames):
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    for _ in range(frames):
        nes.runFrame()
    return nes


def _stored(value, index):
    """What OAM keeps of a byte written at `index`: attribute bytes have no
    bits 2-4."""
    return value & 0xE3 if index % 4 == 2 else value


def test_sprite_memory_ignores_writes_while_the_ppu_renders(rom):
    """ppu_oam_rendering copies a page by OAM DMA from about 1,900 cycles
    into a vertical blank (which lasts 20 lines, about 2,273 cycles, the DMA
    one byte in two cycles), so the copy runs on into the pre-render line;
    later it writes $2004 during the picture. On the console only the bytes
    written during the blank are stored: the rest of OAM keeps the page
    copied before, and no write reaches OAM while the chip renders."""
    nes = _run(rom("ppu_oam_rendering"), "hardware", 10)
    assert nes.cpuMem()[0x6100] == 0xA5
    oam = [int(v) for v in nes.OAM()]
    stored = next(i for i in range(256) if oam[i] != _stored(0x80 | i, i))
    # (2273 - 1900) / 2 bytes, less the cycles the program and the DMA's
    # own start take.
    assert 150 <= stored <= 190
    assert oam == [_stored(0x80 | i, i) for i in range(stored)] + [
        _stored(0xEE, i) for i in range(stored, 256)
    ]
    # The standard profile stores every write, the last four $2004 writes
    # (of $55) included, from where the copy left OAMADDR.
    standard = [int(v) for v in _run(rom("ppu_oam_rendering"), "standard", 10).OAM()]
    assert standard[:4] == [_stored(0x55, i) for i in range(4)]


# ppu_emphasis: 16 stripes of 16 pixels, stripe s showing colour s mod 4 of
# background palette s / 4; palette group g holds colours 13g (the
# backdrop, colour 0 of every palette) and 13g + 1 + 3p + c - 1 (colour c of
# palette p), modulo 64. The top half of each frame is drawn with the
# emphasis the program reports, the bottom half with greyscale as well.
TOP_LINES, BOTTOM_LINES = (4, 60, 99), (185, 235)


def _stripe_index(group, stripe):
    p, c = divmod(stripe, 4)
    return (13 * group + (1 + 3 * p + c - 1 if c else 0)) % 64


def _emphasised(rgb, emphasis):
    """A colour under emphasis bits `emphasis` (1 red, 2 green, 4 blue):
    each bit dims the two other primaries to 0.816 of their level, a
    primary dimmed by two bits to 0.816 squared, rounded once."""
    dimmed = []
    for c, v in enumerate(rgb):
        dims = bin(emphasis & ~(1 << c) & 7).count("1")
        dimmed.append((int(v) * 816**dims + 1000**dims // 2) // 1000**dims)
    return tuple(dimmed)


def _emphasis_frames(path, accuracy, frames=44):
    """(group, PPUMASK, picture) of each frame, from the second on: the
    setting the program reported at the end of the frame before."""
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    for _ in range(3):
        nes.runFrame()
    shown = []
    for _ in range(frames):
        group, mask = int(nes.cpuMem()[0x10]), int(nes.cpuMem()[0x11])
        nes.runFrame()
        shown.append((group, mask, np.array(nes.getImg())))
    return shown, nes.colorLookup()


def test_greyscale_and_emphasis_change_the_colours_drawn(rom):
    """Every stripe of the top half is its colour with the other primaries
    dimmed by each emphasis bit; of the bottom half, the colour of its
    index & $30, emphasised the same way. Over the 8 emphasis settings the
    64 colours give every distinct colour that arithmetic gives, far more
    than the 64-colour table's."""
    shown, base = _emphasis_frames(rom("ppu_emphasis"), "hardware")
    seen_settings, seen_colours = set(), set()
    for group, mask, picture in shown:
        emphasis = mask >> 5
        assert mask & 0x1F == 0x0A
        seen_settings.add((group, emphasis))
        for stripe in range(16):
            k = _stripe_index(group, stripe)
            x = 16 * stripe + 8
            for y in TOP_LINES:
                assert tuple(picture[y, x]) == _emphasised(base[k], emphasis), (group, mask, stripe)
                seen_colours.add(tuple(picture[y, x]))
            for y in BOTTOM_LINES:
                assert tuple(picture[y, x]) == _emphasised(base[k & 0x30], emphasis), (
                    group,
                    mask,
                    stripe,
                )
    assert seen_settings == {(g, e) for g in range(5) for e in range(8)}
    expected = {_emphasised(base[k], e) for k in range(64) for e in range(8)}
    assert seen_colours == expected
    assert len(expected) > 5 * len({tuple(c) for c in base})


def test_standard_profile_ignores_greyscale_and_emphasis(rom):
    """The standard profile draws every stripe in its colour of the 64-colour
    table, whatever PPUMASK bits 0 and 5-7 hold."""
    shown, base = _emphasis_frames(rom("ppu_emphasis"), "standard", frames=12)
    assert any(mask >> 5 for _, mask, _ in shown)
    for group, mask, picture in shown:
        for stripe in range(16):
            k = _stripe_index(group, stripe)
            for y in TOP_LINES + BOTTOM_LINES:
                assert tuple(picture[y, 16 * stripe + 8]) == tuple(base[k])


def test_greyscale_reaches_palette_reads(rom):
    """ppu_greyscale_read reads palette entry $3F01 ($2C) through $2007
    without and with greyscale: on the console the second read, like a
    drawn colour, keeps bits 4-5 only ($20). The standard profile reads
    $2C both times."""
    hardware = _run(rom("ppu_greyscale_read"), "hardware", 4).cpuMem()
    assert hardware[0x6100] == 0xA5
    assert [int(hardware[0x6000]) & 0x3F, int(hardware[0x6001]) & 0x3F] == [0x2C, 0x20]
    standard = _run(rom("ppu_greyscale_read"), "standard", 4).cpuMem()
    assert [int(standard[0x6000]) & 0x3F, int(standard[0x6001]) & 0x3F] == [0x2C, 0x2C]
