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
