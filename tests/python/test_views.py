"""Array views of memories, picture and palette; the audio block hand-over."""

import gc
import weakref

import numpy as np
import pytest

from vexilor import NES

VIEWS = [
    # method, shape, strides
    ("cpuMem", (65536,), (1,)),
    ("ppuMem", (16384,), (1,)),
    ("OAM", (256,), (1,)),
    ("getImg", (240, 256, 3), (768, 3, 1)),
    ("colorLookup", (64, 3), (3, 1)),
]
UNIT_VIEWS = [name for name, _, _ in VIEWS if name != "colorLookup"]

# Palette entries from the console's colour table (index: red, green, blue).
COLOUR_00 = (96, 96, 96)
COLOUR_21 = (83, 174, 255)
COLOUR_12 = (75, 48, 255)


@pytest.fixture
def nes(rom):
    return NES(rom("host_echo"))


@pytest.mark.parametrize("name, shape, strides", VIEWS)
def test_view_layout(nes, name, shape, strides):
    view = getattr(nes, name)()
    assert view.shape == shape
    assert view.strides == strides
    assert view.dtype == np.uint8
    assert view.flags.writeable
    assert not view.flags.owndata


@pytest.mark.parametrize("name", UNIT_VIEWS)
def test_views_share_the_unit_buffer(nes, name):
    first, second = getattr(nes, name)(), getattr(nes, name)()
    assert first is not second
    assert first.base is nes
    assert first.ctypes.data == second.ctypes.data
    first.flat[5] = 0x5C
    assert second.flat[5] == 0x5C


@pytest.mark.parametrize("name", UNIT_VIEWS)
def test_view_keeps_its_unit_alive(rom, name):
    nes = NES(rom("host_echo"))
    alive = weakref.ref(nes)
    view = getattr(nes, name)()
    del nes
    gc.collect()
    assert alive() is not None
    view.flat[-1] = 7  # still the unit's memory, not freed
    assert view.flat[-1] == 7
    del view
    gc.collect()
    assert alive() is None


def test_poking_ram_reaches_the_program(nes):
    mem = nes.cpuMem()  # made before the frames run, still live after
    mem[0x0300] = 0x41
    nes.runFrame()
    assert mem[0x6001] == 0x42
    mem[0x0300] = 0xFF
    nes.runFrame()
    assert nes.cpuMem()[0x6001] == 0x00


def test_picture_view_follows_the_backdrop(nes):
    img = nes.getImg()
    assert (img == COLOUR_00).all()  # the PPU starts with colour 0 everywhere
    nes.ppuMem()[0x3F00] = 0x21
    nes.runFrame()
    nes.runFrame()
    assert (img == COLOUR_21).all()  # rendering off: every pixel shows $3F00


def test_colour_lookup_is_the_palette_and_process_wide(rom):
    first, second = NES(), NES(rom("host_echo"))
    table = first.colorLookup()
    assert tuple(table[0x00]) == COLOUR_00
    assert tuple(table[0x21]) == COLOUR_21
    assert tuple(table[0x12]) == COLOUR_12
    saved = table[0].copy()
    try:
        table[0] = (1, 2, 3)
        assert tuple(second.colorLookup()[0]) == (1, 2, 3)
        # The picture uses the PPU's own table, not this copy.
        second.runFrame()
        second.runFrame()
        assert tuple(second.getImg()[100, 100]) == COLOUR_00
    finally:
        table[0] = saved


def test_audio_block_is_handed_out_once(nes):
    assert nes.getAudio() == b""
    # 1024 samples at 44100 per second take about 1.4 frames.
    nes.runFrame()
    nes.runFrame()
    block = nes.getAudio()
    assert isinstance(block, bytes)
    assert len(block) == 2048
    assert np.frombuffer(block, dtype=np.int16).shape == (1024,)
    assert nes.getAudio() == b""
