"""The RAM search: its filters keep what the named comparison with the last
snapshot keeps, undo puts back the last filter, a counter of a test
cartridge is found in a few filters; the watch list of ``vexilor play``."""

import json

import numpy as np
import pytest

import vexilor
from vexilor.cli import main as cli_main
from vexilor.ram_search import load_addresses, parse_addresses

# tests/roms/env_counter.s: NMI adds 1 to $10 every frame, A held adds 1 to
# $11, B held takes 1 from $12.
FRAMES, COUNTER, LEVEL = 0x10, 0x11, 0x12


def counter_unit(rom):
    nes = vexilor.NES(rom("env_counter"), quiet=True)
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    return nes, pad


def run(nes, pad, frames, buttons=()):
    pad.updateInputs(
        [b in buttons for b in ("a", "b", "select", "start", "up", "down", "left", "right")]
    )
    nes.runFrames(frames)


def test_finds_the_counter_in_a_few_filters(rom):
    nes, pad = counter_unit(rom)
    run(nes, pad, 5)
    search = vexilor.RamSearch(nes)
    assert len(search) == 0x800 + 0x2000  # CPU RAM and cartridge RAM
    run(nes, pad, 4, ["a"])
    search.increased()  # the counter went up, and so did the frame count
    run(nes, pad, 4)
    search.unchanged()  # the counter stood still; the frame count did not
    run(nes, pad, 3, ["a"])
    search.changed_by(3)
    assert list(search.candidates()) == [COUNTER]
    assert search.candidates()[COUNTER] == nes.cpuMem()[COUNTER]
    # The level goes down with B: found by decreased and equal.
    search = vexilor.RamSearch(nes, regions="ram", signed=True)
    run(nes, pad, 2, ["b"])
    search.decreased()
    run(nes, pad, 2, ["b"])
    assert search.equal(-4) == 1 and list(search.candidates()) == [LEVEL]


@pytest.mark.parametrize(
    "filter, argument, kept",
    [
        # addresses 0-4 go 10->10, 10->11, 10->9, 10->13, 250->4 (a wrap)
        ("changed", None, [1, 2, 3, 4]),
        ("unchanged", None, [0]),
        ("increased", None, [1, 3]),
        ("decreased", None, [2, 4]),
        ("changed_by", 3, [3]),
        ("changed_by", -1, [2]),
        ("changed_by", 10, [4]),  # 250 + 10 wraps to 4
        ("equal", 10, [0]),
        ("not_equal", 10, [1, 2, 3, 4]),
        ("greater", 10, [1, 3]),
        ("less", 10, [2, 4]),
    ],
)
def test_each_filter_against_the_last_snapshot(rom, filter, argument, kept):
    nes = vexilor.NES(rom("env_counter"), quiet=True)  # never run: only pokes
    ram = nes.cpuMem()
    ram[5:0x800] = 77  # the rest of RAM holds 77 throughout
    ram[0:5] = [10, 10, 10, 10, 250]
    search = vexilor.RamSearch(nes, regions="ram")
    ram[0:5] = [10, 11, 9, 13, 4]
    left = getattr(search, filter)(*([] if argument is None else [argument]))
    rest = filter in ("unchanged", "not_equal", "greater")  # what 77 -> 77 passes
    assert list(search.addresses) == kept + (list(range(5, 0x800)) if rest else [])
    assert left == len(search)


def test_the_snapshot_moves_with_each_filter_and_undo_puts_it_back(rom):
    nes = vexilor.NES(rom("env_counter"), quiet=True)
    ram = nes.cpuMem()
    ram[0x6000] = 1
    search = vexilor.RamSearch(nes, regions="cartridge")
    ram[0x6000] = 2
    search.increased()
    assert search.candidates() == {0x6000: 2}
    assert "$6000     1 ->    2" in search.table()  # before the filter, and now
    ram[0x6000] = 3  # 2 -> 3: compared with the snapshot of the last filter
    assert search.changed_by(1) == 1
    ram[0x6000] = 3
    search.changed()  # nothing changed since: none left
    assert len(search) == 0
    assert search.undo() == 1 and search.candidates() == {0x6000: 3}
    ram[0x6000] = 5
    assert search.changed_by(2) == 1  # the snapshot undo put back holds 3
    search.undo()
    search.undo()
    search.undo()
    assert len(search) == 0x2000
    with pytest.raises(ValueError, match="no filter to undo"):
        search.undo()
    search.snapshot()  # a new reference without filtering
    assert search.unchanged() == 0x2000
    search.restart()
    assert len(search) == 0x2000
    assert "candidates" in search.table() and "$6000" in search.table()


def test_bad_arguments_are_refused(rom):
    nes = vexilor.NES(rom("env_counter"), quiet=True)
    with pytest.raises(ValueError, match="regions: \\['rom'\\]"):
        vexilor.RamSearch(nes, regions=("ram", "rom"))
    with pytest.raises(TypeError, match="nes must be"):
        vexilor.RamSearch("game.nes")
    search = vexilor.RamSearch(nes)
    for call, error in (
        (lambda: search.equal(256), ValueError),
        (lambda: search.equal(-1), ValueError),
        (lambda: search.equal(1.5), TypeError),
        (lambda: search.changed_by(300), ValueError),
        (lambda: search.changed_by(True), TypeError),
    ):
        with pytest.raises(error):
            call()
    assert len(search) == 0x2800  # refused filters keep every candidate


def test_saved_searches_and_address_lists(rom, tmp_path):
    nes = vexilor.NES(rom("env_counter"), quiet=True)
    search = vexilor.RamSearch(nes, regions="ram")
    nes.cpuMem()[0x75A] = 7
    search.changed()
    search.save(tmp_path / "lives.json")
    assert load_addresses(tmp_path / "lives.json") == [0x75A]
    assert parse_addresses("0x75A,$7E0 1882") == [0x75A, 0x7E0, 1882]
    for bad, pattern in (("0x10000", "outside"), ("lives", "not an address"), ("", "no addr")):
        with pytest.raises(ValueError, match=pattern):
            parse_addresses(bad)
    (tmp_path / "bad.json").write_text(json.dumps({"addresses": [70000]}))
    with pytest.raises(ValueError, match="bad.json: addresses"):
        load_addresses(tmp_path / "bad.json")


@pytest.fixture
def dummy_sdl(monkeypatch):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    try:
        import pygame
    except ImportError:
        pytest.skip("pygame is not installed, so the window cannot be tried")
    return pygame


def test_play_draws_the_watch_list(dummy_sdl, rom, tmp_path):
    pygame = dummy_sdl
    from vexilor.cli import play

    drawn = []

    def on_frame(frames):
        screen = pygame.display.get_surface()
        # The panel is black with white text in the top-left corner; the
        # test cartridge's picture there is not black.
        corner = pygame.surfarray.array3d(screen)[:40, :12]
        drawn.append(bool((corner == 255).all(axis=2).any() and (corner == 0).all(axis=2).any()))
        if frames == 3:
            pygame.event.post(pygame.event.Event(pygame.QUIT))

    assert play(rom("env_counter"), scale=1, on_frame=on_frame, watch=[FRAMES, COUNTER]) == 3
    assert drawn == [True, True, True]


def test_the_watch_option(dummy_sdl, rom, tmp_path, capsys):
    from vexilor.cli.watch import WatchList, watch_addresses

    assert watch_addresses("0x10,0x11") == [FRAMES, COUNTER]
    (tmp_path / "search.json").write_text(json.dumps({"addresses": [17]}))
    assert watch_addresses(str(tmp_path / "search.json")) == [COUNTER]
    memory = np.zeros(0x10000, dtype=np.uint8)
    memory[0x75A] = 200
    assert WatchList([0x75A], memory).lines() == ["$075A 200 $C8"]
    assert WatchList(range(20), memory).lines()[-1] == "+4 more"
    assert cli_main(["play", rom("env_counter"), "--watch", "0x75A,lives"]) == 1
    assert "--watch: 'lives' is not an address" in capsys.readouterr().err
