"""FM2 input movies: reading and writing, bad files, the image check, and
playing with the buttons changed at the start of vertical blank."""

import base64
import hashlib
import warnings

import numpy as np
import pytest

from vexilor.movie import Movie, MovieError, image_checksum

# A header with keys this reader does not know, comments and a subtitle, and
# pads written with other pressed characters than the button letters.
FM2 = """\
version 3
emuVersion 22020
rerecordCount 12
palFlag 0
romFilename some game
romChecksum base64:AAAAAAAAAAAAAAAAAAAAAA==
guid 01234567-89AB-CDEF-0123-456789ABCDEF
fourscore 0
microphone 0
port0 1
port1 1
port2 0
FDS 0
NewPPU 0
RAMInitOption 0
RAMInitSeed 1234
comment author somebody
comment a second comment
subtitle 100 a subtitle
|0|........|........||
|1|R......A|........||
|0|XXXXXXXX|    T   ||
|2|.L.U.S.A|.......A||
"""


def test_a_movie_read_and_written_again_is_the_same_file():
    for text in (FM2, FM2.replace("\n", "\r\n")):
        movie = Movie.loads(text)
        assert movie.dumps() == text
    movie = Movie.loads(FM2)
    assert movie.get("RAMInitSeed") == "1234"
    assert [v for k, v in movie.header if k == "comment"] == ["author somebody", "a second comment"]
    # Commands, and the pads as masks in the console's order (bit 0 A ...
    # bit 7 Right): R......A is Right and A; any other character than a dot
    # or a space is pressed; T (Start) is bit 3; .L.U.S.A is Left, Up,
    # Select and A.
    assert movie.commands.tolist() == [0, 1, 0, 2]
    assert movie.pads.tolist() == [
        [0, 0],
        [0x81, 0],
        [0xFF, 0x08],
        [(1 << 6) | (1 << 4) | (1 << 2) | (1 << 0), 0x01],
    ]


def test_changed_frames_and_header_values_are_written_anew():
    movie = Movie.loads(FM2)
    movie.pads[0, 1] = 1 << 4  # Up on pad 2
    movie.set("rerecordCount", "13")
    movie.append(pad1=["down", "b"], commands=1)
    lines = movie.dumps().splitlines()
    assert "rerecordCount 13" in lines
    assert lines[-5] == "|0|........|...U....||"
    assert lines[-4] == "|1|R......A|........||"  # unchanged: kept as it was
    assert lines[-1] == "|1|..D...B.|........||"
    again = Movie.loads(movie.dumps())
    assert again.pads.tolist() == movie.pads.tolist()
    assert again.commands.tolist() == movie.commands.tolist()


def test_a_new_movie_writes_and_reads_back(tmp_path):
    movie = Movie.new(rom_filename="game", rom_checksum="base64:xyz")
    for i in range(3):
        movie.append(pad1=i, pad2=255 - i)
    path = tmp_path / "m.fm2"
    movie.write(path)
    again = Movie.read(path)
    assert again.get("romFilename") == "game"
    assert again.pads.tolist() == [[0, 255], [1, 254], [2, 253]]
    assert path.read_text() == again.dumps()


BAD = [
    ("version 2\n|0|........|........||\n", ":1:", "version 3"),
    ("version 3\n|0|.......|........||\n", ":2:", "8 columns"),
    ("version 3\n|x|........|........||\n", ":2:", "commands field"),
    ("version 3\n|0|........|........|\n", ":2:", "|commands|pad|pad|port2|"),
    ("version 3\n|0|........|........||\nport0 1\n", ":3:", "after the first frame"),
    ("version 3\nfourscore 1\n|0|........|........||\n", ":3:", "fourscore"),
    ("version 3\nport0 2\n|0|........|........||\n", ":3:", "port0 2"),
    ("version 3\nport1 0\n|0|........|........||\n", ":3:", "port1 has no pad"),
    ("version 3\nbinary 1\n", ":2:", "binary"),
    ("version 3\n|300|........|........||\n", ":2:", "0-255"),
]


@pytest.mark.parametrize("text, line, reason", BAD)
def test_bad_movies_are_refused_with_the_line_and_reason(text, line, reason):
    with pytest.raises(MovieError) as e:
        Movie.loads(text, name="bad.fm2")
    assert f"bad.fm2{line}" in str(e.value) and reason in str(e.value)


def test_bad_files_name_the_file(tmp_path):
    with pytest.raises(MovieError, match="does not exist"):
        Movie.read(tmp_path / "missing.fm2")
    with pytest.raises(MovieError, match="not a regular file"):
        Movie.read(tmp_path)
    binary = tmp_path / "b.fm2"
    binary.write_bytes(b"version 3\n\xff\xfe")
    with pytest.raises(MovieError, match="b.fm2: not a text file"):
        Movie.read(binary)


def test_the_checksum_is_the_md5_of_prg_and_chr(tmp_path):
    prg = bytes(range(256)) * 64  # 16 KiB
    chr_ = bytes(8192)
    image = b"NES\x1a\x01\x01\x00\x00" + bytes(8) + prg + chr_
    expected = "base64:" + base64.b64encode(hashlib.md5(prg + chr_).digest()).decode()
    assert image_checksum(image) == expected
    # A trainer is not part of it.
    trained = b"NES\x1a\x01\x01\x04\x00" + bytes(8) + bytes(512) + prg + chr_
    assert image_checksum(trained) == expected
    movie = Movie.new(rom_checksum=expected)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert movie.check_image(image)
    other = Movie.new(rom_filename="other game", rom_checksum="base64:AAAA")
    with pytest.warns(RuntimeWarning, match="other game"):
        assert not other.check_image(image, "mine.nes")


def test_frames_take_masks_or_button_names():
    movie = Movie.new()
    movie.append(pad1=["a", "right"], pad2=np.uint8(8))
    assert movie.pads.tolist() == [[0x81, 0x08]]
    for bad, error in (
        (256, ValueError),
        ("a", TypeError),
        (["jump"], ValueError),
        (None, TypeError),
    ):
        with pytest.raises(error, match="pad1"):
            movie.append(pad1=bad)
    assert len(movie) == 1


def _console_order(byte):
    """A byte the cartridge assembled from eight reads (A in bit 7) as a
    mask in BUTTONS order (A in bit 0)."""
    return int(f"{int(byte):08b}"[::-1], 2)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_buttons_change_where_vertical_blank_starts(rom, accuracy):
    """movie_pads reads the pad in its NMI and again early in the next
    picture. Frame N of the movie holds the buttons N: both reads after one
    vertical blank must see the same frame's buttons, and every NMI the next
    frame's."""
    from vexilor import NES

    movie = Movie.new()
    for frame in range(40):
        movie.append(pad1=frame)
    nes = NES(rom("movie_pads"), quiet=True, accuracy=accuracy)
    assert list(movie.play(nes)) == list(range(40))
    ram = nes.cpuMem()
    count = int(ram[0])
    # Two vertical blanks pass before the cartridge turns its NMI on: with
    # the two lead-in frames, its first NMI comes in movie frame 4.
    assert count == 40 - 4
    nmi = [_console_order(b) for b in ram[0x200 : 0x200 + count]]
    late = [_console_order(b) for b in ram[0x300 : 0x300 + count - 1]]
    assert nmi == list(range(4, 40))
    assert late == nmi[:-1]
    # Buttons changed where runFrame ends a frame instead are seen a frame
    # apart by the two reads: the difference the movie's timing makes.
    nes = NES(rom("movie_pads"), quiet=True, accuracy=accuracy)
    pad = __import__("vexilor").Controller()
    nes.setController(pad, 0)
    for frame in range(2, 12):
        pad.setButtons([bool(frame >> i & 1) for i in range(8)])
        nes.runFrame()
    ram = nes.cpuMem()
    assert [_console_order(b) for b in ram[0x300:0x304]] == [
        _console_order(b) + 1 for b in ram[0x200:0x204]
    ]


def test_stopping_anywhere_and_going_on_from_a_snapshot(rom):
    from vexilor import NES

    movie = Movie.new()
    for frame in range(30):
        movie.append(pad1=frame * 3 & 0xFF)
    whole = NES(rom("movie_pads"), quiet=True)
    for _ in movie.play(whole):
        pass
    first = NES(rom("movie_pads"), quiet=True)
    for frame in movie.play(first):
        if frame == 14:
            break
    state = first.snapshot()
    second = NES(rom("movie_pads"), quiet=True)
    second.restore(state)
    for _ in movie.play(second, start=15):
        pass
    assert second.snapshot() == whole.snapshot()


def test_reset_and_power_commands(rom):
    from vexilor import NES

    movie = Movie.new()
    for frame in range(12):
        movie.append(pad1=frame)
    movie.commands[8] = 2  # power: back to power-on, then a new lead-in
    nes = NES(rom("movie_pads"), quiet=True)
    for _ in movie.play(nes):
        pass
    # After the power command the cartridge starts again: frames 8-9 are
    # the lead-in, 10-11 its two waits, so no NMI has come yet.
    assert nes.cpuMem()[0] == 0
    again = NES(rom("movie_pads"), quiet=True)
    for frame in movie.play(again):
        if frame == 3:
            break
    with pytest.raises(MovieError, match="frame 8: a power command"):
        for _ in movie.play(again, start=4):
            pass


def test_the_image_check_and_power_on_phase_arguments(rom, tmp_path):
    from vexilor import NES

    with open(rom("movie_pads"), "rb") as f:
        image = f.read()
    good = Movie.new(rom_checksum=image_checksum(image))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        good.unit(rom("movie_pads"), quiet=True)
    with pytest.warns(RuntimeWarning, match="movie_pads"):
        Movie.new(rom_checksum="base64:AAAA").unit(rom("movie_pads"), quiet=True)
    nes = NES(rom("movie_pads"), quiet=True)
    for bad, error, text in (
        ((3,), ValueError, "0, 1 or 2"),
        ((-1,), ValueError, "0, 1 or 2"),
    ):
        with pytest.raises(error, match=text):
            nes.setPowerOnPhase(*bad)
    for bad in ((262, 0), (0, 341), (-1, 0)):
        with pytest.raises(ValueError, match="scanline 0-261"):
            nes.runUntil(*bad)
    nes.setPowerOnPhase(2)
    nes.runFrame()
    with pytest.raises(RuntimeError, match="before the first step"):
        nes.setPowerOnPhase(1)


def test_a_later_phase_brings_vertical_blank_earlier(rom):
    """The PPU starting k dots further into its line reaches scanline 241
    k dots sooner: the instruction boundary after it comes no later."""
    from vexilor import NES

    cycles = []
    for phase in (0, 1, 2):
        nes = NES(rom("movie_pads"), quiet=True, accuracy="hardware")
        nes.setPowerOnPhase(phase)
        nes.runUntil()
        cycles.append(nes.cycleCount())
    assert cycles[0] >= cycles[1] >= cycles[2]
    # 241 lines of 341 dots from dot 25 of line 0, three dots a cycle.
    assert abs(cycles[0] - (241 * 341 + 2 - 25) / 3) < 8


def test_demonstrations_follow_the_movie_with_the_env_actions(rom):
    """env_counter counts frames with A held (see its source); a movie that
    holds A on its frames gives a trajectory whose reward is that count."""
    from vexilor.movie import demonstrations, nearest_action

    masks = [0, 1 << 7, (1 << 7) | 1, 1 << 6]  # none, right, right+A, left
    assert nearest_action(1 << 7, masks) == 1
    assert nearest_action((1 << 7) | 1 | (1 << 3), masks) == 2  # Start dropped
    assert nearest_action(1, masks) == 0  # A alone: none and right+A tie... 1 button off each
    movie = Movie.new()
    for frame in range(2 + 40):  # two lead-in frames, then ten steps of four
        movie.append(pad1=["right", "a"] if frame < 22 else ["left"])
    demo = demonstrations(
        movie,
        rom("env_counter"),
        frameskip=4,
        obs_type="ram",
        actions=[[], ["right"], ["right", "a"], ["left"]],
        variables={"counter": 0x11},
        reward={"counter": 1},
    )
    assert len(demo) == 10
    assert demo.observations.shape == (11, 2048)
    assert demo.actions.tolist() == [2] * 5 + [3] * 5
    assert demo.matched == 1.0
    # Every NMI with A held counts: four a step once the NMI runs, none
    # after A is let go.
    assert demo.rewards[1:5].tolist() == [4.0] * 4
    assert demo.rewards[5:].tolist() == [0.0] * 5
    assert not demo.terminated.any() and not demo.truncated.any()
    with pytest.raises(ValueError, match="start_frames is set by the movie"):
        demonstrations(movie, rom("env_counter"), start_frames=3)
