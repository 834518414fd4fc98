"""What ``vexilor run`` writes of the frames it runs: PNG screenshots, an
animated GIF and a WAV file of the sound."""

from __future__ import annotations

import pathlib
import wave

from vexilor.cli.common import HEIGHT, SAMPLE_RATE, WIDTH, CliError, need


def check_suffix(path, wanted: str, option: str, hint: str) -> None:
    suffix = pathlib.Path(path).suffix.lower()
    if suffix != wanted:
        shown = suffix or "no extension"
        raise CliError(f"{option} writes {hint} files named *{wanted}, not {shown} ({str(path)!r})")


def numbered(path: pathlib.Path, frame: int) -> pathlib.Path:
    """NAME-<frame>.png beside NAME.png."""
    return path.with_name(f"{path.stem}-{frame:06d}{path.suffix}")


def gif_durations(count: int, step: int):
    """Per-frame GIF delays in milliseconds (whole centiseconds, as GIF stores
    them) whose running sum follows the console's 60 frames a second."""
    frame_ms = 1000.0 * step / 60.0
    marks = [int(k * frame_ms / 10) * 10 for k in range(count + 1)]
    return [max(marks[k + 1] - marks[k], 10) for k in range(count)]


def _count(n: int, noun: str) -> str:
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


class Screenshots:
    """The last frame as a PNG, or with *every* K every Kth frame as
    NAME-<frame>.png."""

    def __init__(self, path: pathlib.Path, every, Image, np):
        self.path, self.every, self.Image, self.np = path, every, Image, np
        self.saved = []

    def frame(self, number: int, picture) -> None:
        if self.every and number % self.every == 0:
            target = numbered(self.path, number)
            self._save(picture, target)
            self.saved.append(target)

    def finish(self, frames: int, picture) -> str:
        if not self.every:
            self._save(picture, self.path)
            return f"{self.path}: frame {frames}, {WIDTH}x{HEIGHT} PNG"
        if not self.saved:
            return f"no screenshot: the run ended before frame {self.every}"
        return (
            f"{numbered(self.path, self.every)} ... {self.saved[-1].name}: "
            f"{len(self.saved)} PNG frames, every {self.every}"
        )

    def _save(self, picture, target) -> None:
        self.Image.fromarray(self.np.array(picture)).save(target)


class Video:
    """Every *step*th frame as an animated GIF that keeps the console's time."""

    def __init__(self, path: pathlib.Path, step: int, Image, np, colours):
        self.path, self.step, self.Image, self.np = path, step, Image, np
        # Every NES colour is one of the 64 of the console's palette, so a GIF
        # with that palette holds the frames exactly.
        self.palette = Image.new("P", (1, 1))
        colours = np.asarray(colours, dtype=np.uint8).reshape(-1)
        self.palette.putpalette(colours.tolist() + [0] * (768 - colours.size))
        self.frames = []
        self.last, self.repeats = None, 0

    def frame(self, number: int, picture) -> None:
        if number % self.step:
            return
        still = self.np.array(picture)
        # The GIF writer folds a frame equal to the one before into that
        # one's delay; count them to report the file honestly.
        if self.last is not None and self.np.array_equal(still, self.last):
            self.repeats += 1
        self.last = still
        image = self.Image.fromarray(still)
        self.frames.append(image.quantize(palette=self.palette, dither=self.Image.Dither.NONE))

    def finish(self) -> str:
        if not self.frames:
            return f"no video: the run ended before frame {self.step}"
        durations = gif_durations(len(self.frames), self.step)
        first, rest = self.frames[0], self.frames[1:]
        first.save(self.path, save_all=True, append_images=rest, duration=durations, loop=0)
        folded = (
            f", {self.repeats} unchanged ones folded into the one before" if self.repeats else ""
        )
        shown = _count(len(self.frames) - self.repeats, "frame")
        return (
            f"{self.path}: {shown} (every {self.step}{folded}), "
            f"{sum(durations) / 1000:.2f} s animated GIF"
        )


class Sound:
    """The sound chip's sample blocks as a 16-bit mono WAV file."""

    def __init__(self, path: pathlib.Path, np):
        self.path, self.np = path, np
        self.blocks = []
        self.first = True

    def block(self, block: bytes) -> None:
        if not block:
            return
        # The first block after power-on is the silent one the sound chip
        # hands over before it has made any sample.
        if not (self.first and not any(block)):
            self.blocks.append(block)
        self.first = False

    def finish(self) -> str:
        samples = self.np.frombuffer(b"".join(self.blocks), dtype=self.np.int16).astype("<i2")
        with wave.open(str(self.path), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(SAMPLE_RATE)
            out.writeframes(samples.tobytes())
        return (
            f"{self.path}: {samples.size} samples, {samples.size / SAMPLE_RATE:.2f} s "
            f"of {SAMPLE_RATE} Hz mono 16-bit WAV"
        )


class Recorder:
    """Every output one run asks for (a path of None: not asked for).

    Built before the console, so that a wrong file name or a missing picture
    library is reported before anything runs; :meth:`start` then attaches it
    to the console, :meth:`frame` sees each frame and :meth:`finish` writes
    the files.
    """

    def __init__(self, shot=None, every=None, video=None, video_step: int = 2, audio=None):
        if shot:
            check_suffix(shot, ".png", "--screenshot", "PNG")
        if video:
            check_suffix(video, ".gif", "--video", "animated GIF")
        if audio:
            check_suffix(audio, ".wav", "--audio", "WAV")
        self.Image = need("PIL.Image", "writing PNG and GIF") if (shot or video) else None
        import numpy as np

        self.np = np
        self.shot, self.every = shot and pathlib.Path(shot), every
        self.video_path, self.video_step = video and pathlib.Path(video), video_step
        self.audio = audio and pathlib.Path(audio)
        self.picture = self.shots = self.video = self.sound = None

    def start(self, nes) -> None:
        self.picture = nes.getImg()  # a live view of the console's picture
        Image, np = self.Image, self.np
        if self.shot:
            self.shots = Screenshots(self.shot, self.every, Image, np)
        if self.video_path:
            self.video = Video(self.video_path, self.video_step, Image, np, nes.colorLookup())
        if self.audio:
            self.sound = Sound(self.audio, np)

    def frame(self, number: int, block: bytes) -> None:
        """After frame *number* has run, with the sound block it completed."""
        if self.sound is not None:
            self.sound.block(block)
        if self.shots is not None:
            self.shots.frame(number, self.picture)
        if self.video is not None:
            self.video.frame(number, self.picture)

    def finish(self, frames: int):
        """Writes the files; one line for each, saying what it holds."""
        lines = []
        if self.shots is not None:
            lines.append(self.shots.finish(frames, self.picture))
        if self.video is not None:
            lines.append(self.video.finish())
        if self.sound is not None:
            lines.append(self.sound.finish())
        return lines
