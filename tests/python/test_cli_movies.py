"""Input movies on the command line: ``vexilor run --movie`` replays one
headless, ``vexilor play --record`` records what is played (buttons changed
at the start of vertical blank, so the file plays the same on any emulator
that counts frames that way), and ``--movie`` watches one until the player
takes over."""

import pathlib

import numpy as np
import pytest

import vexilor
import vexilor.gym
from vexilor import cli
from vexilor.movie import Movie, image_checksum

DEMO = pathlib.Path(vexilor.gym.DEMO_ROM)
# The demo leaves its title screen with Start; Right walks the player.
START, RIGHT = 1 << 3, 1 << 7


def demo_movie(frames=240):
    movie = Movie.new(rom_filename="demo", rom_checksum=image_checksum(DEMO.read_bytes()))
    for frame in range(frames):
        movie.append(pad1=START if 40 <= frame < 44 else RIGHT if frame >= 80 else 0)
    return movie


def replayed(movie, frames=None):
    """A new unit after the movie (its first *frames* frames), taking each
    frame's sound as the command does."""
    nes = vexilor.NES(str(DEMO), quiet=True)
    for frame in movie.play(nes):
        nes.getAudio()
        if frames is not None and frame + 1 >= frames:
            break
    return nes


def test_run_replays_a_movie_and_writes_its_last_frame(tmp_path, home):
    pytest.importorskip("PIL")
    from PIL import Image

    path = tmp_path / "walk.fm2"
    demo_movie().write(path)
    shot = tmp_path / "last.png"
    assert cli.main(["run", str(DEMO), "--movie", str(path), "--screenshot", str(shot)]) == 0
    reference = replayed(Movie.read(path))
    assert np.array_equal(np.array(Image.open(shot).convert("RGB")), reference.getImg())
    # --frames stops earlier, at that movie frame.
    assert (
        cli.main(
            ["run", str(DEMO), "--movie", str(path), "--frames", "100", "--screenshot", str(shot)]
        )
        == 0
    )
    assert np.array_equal(
        np.array(Image.open(shot).convert("RGB")), replayed(Movie.read(path), 100).getImg()
    )


def test_run_refuses_a_bad_movie_and_warns_about_another_image(tmp_path, home, capsys):
    bad = tmp_path / "bad.fm2"
    bad.write_text("version 3\n|x|........|........||\n")
    assert cli.main(["run", str(DEMO), "--movie", str(bad)]) != 0
    assert "bad.fm2:2: the commands field" in capsys.readouterr().err
    other = tmp_path / "other.fm2"
    movie = demo_movie(10)
    movie.set("romChecksum", "base64:AAAAAAAAAAAAAAAAAAAAAA==")
    movie.write(other)
    assert cli.main(["run", str(DEMO), "--movie", str(other), "--no-progress"]) == 0
    assert "warning: the movie was made with" in capsys.readouterr().out
    assert cli.main(["run", str(DEMO), "--movie", str(other), "--input", str(bad)]) != 0


@pytest.fixture
def dummy_sdl(monkeypatch):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    monkeypatch.setenv("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    try:
        import pygame
    except ImportError:
        pytest.skip("pygame is not installed, so the window cannot be tried")
    return pygame


class Keys:
    """pygame.key.get_pressed() for a script of held keys per displayed frame."""

    def __init__(self, pygame, script):
        self.pygame, self.script, self.frame = pygame, script, 0

    def __call__(self):
        held = self.script(self.frame)
        return _Pressed(held)


class _Pressed:
    def __init__(self, held):
        self.held = held

    def __getitem__(self, key):
        return key in self.held


def test_a_recorded_session_replays_to_the_same_state_and_picture(
    dummy_sdl, tmp_path, home, monkeypatch
):
    pygame = dummy_sdl
    keys = Keys(
        pygame,
        lambda f: {pygame.K_RETURN} if 30 <= f < 34 else {pygame.K_RIGHT} if f >= 60 else set(),
    )
    monkeypatch.setattr(pygame.key, "get_pressed", keys)
    ended = {}

    def on_frame(frames):
        keys.frame = frames
        if frames == 100:  # the reset button, then a while longer
            pygame.event.post(
                pygame.event.Event(pygame.KEYDOWN, key=pygame.K_F2, mod=0, unicode="", scancode=0)
            )
        if frames == 160:
            pygame.event.post(pygame.event.Event(pygame.QUIT))

    def on_quit(nes):
        ended["state"], ended["picture"] = nes.snapshot(), np.array(nes.getImg())

    record = tmp_path / "played.fm2"
    played = cli.play(
        str(DEMO),
        scale=1,
        on_frame=on_frame,
        record=str(record),
        on_quit=on_quit,
        accuracy="standard",  # replayed()'s profile
    )
    assert played == 160
    movie = Movie.read(record)
    # Two lead-in frames, then one per frame played; the reset is a command.
    assert len(movie) == 2 + 160
    assert movie.commands.tolist().count(1) == 1
    assert movie.get("romChecksum") == image_checksum(DEMO.read_bytes())
    nes = replayed(movie)
    assert nes.snapshot() == ended["state"]
    assert np.array_equal(nes.getImg(), ended["picture"])


def test_watching_a_movie_hands_over_to_the_player(dummy_sdl, tmp_path, home, monkeypatch):
    pygame = dummy_sdl
    source = tmp_path / "source.fm2"
    demo_movie(400).write(source)
    # The player presses Left from displayed frame 120 on.
    keys = Keys(pygame, lambda f: {pygame.K_LEFT} if f >= 120 else set())
    monkeypatch.setattr(pygame.key, "get_pressed", keys)

    def on_frame(frames):
        keys.frame = frames
        if frames == 150:
            pygame.event.post(pygame.event.Event(pygame.QUIT))

    record = tmp_path / "continued.fm2"
    cli.play(str(DEMO), scale=1, on_frame=on_frame, movie=str(source), record=str(record))
    movie = Movie.read(record)
    original = Movie.read(source)
    LEFT = 1 << 6
    # The movie's frames until the player took over, then the player's.
    taken = 2 + 120
    assert movie.pads[:taken, 0].tolist() == original.pads[:taken, 0].tolist()
    assert set(movie.pads[taken:, 0].tolist()) == {LEFT}
