"""The hardware profile's PPU seen from programs: sprite memory while the
chip renders."""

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
