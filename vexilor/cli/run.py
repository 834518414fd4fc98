"""``vexilor run``: a cartridge run headless for a number of frames, with the
pictures, video, sound and save state asked for written at the end."""

from __future__ import annotations

import os
import pathlib
import sys
import time

from vexilor.cli.common import (
    CPU_HZ,
    DEMO_IMAGE,
    PROG,
    CliError,
    check_runnable,
    install,
    open_console,
    read_header,
)
from vexilor.cli.movie_track import read_movie
from vexilor.cli.recorder import Recorder
from vexilor.cli.script import DEMO_INPUT, InputScript


def cmd_run(args) -> int:
    demo = args.image is None
    image = pathlib.Path(args.image) if args.image else DEMO_IMAGE
    check_runnable(read_header(image))
    if args.movie and args.input:
        raise CliError("--movie and --input both give the buttons: choose one")
    movie = read_movie(args.movie, image) if args.movie else None
    if args.frames is None:
        args.frames = len(movie) if movie is not None else 600
    recorder, defaults = _recorder(args, demo)
    script = _script(args, demo and movie is None)

    nes, pads = open_console(image, args.verbose, args.accuracy)
    recorder.start(nes)
    bar = _progress(args.frames, args.progress)
    started = time.perf_counter()
    if movie is not None:
        stopped = _run_movie(nes, movie, recorder, args.frames, bar)
    else:
        stopped = _run_frames(nes, pads, script, recorder, args.frames, bar)
    if stopped is not None:
        print(f"{PROG}: stopped at frame {stopped} by the user, nothing written", file=sys.stderr)
        return 130
    wall = time.perf_counter() - started

    _report_speed(nes, image, args.frames, wall)
    written = recorder.finish(args.frames)
    if args.state is not None:
        written.append(_save_state(nes, args.state))
    nes.stop()  # writes the battery RAM of games that have it
    _report_written(written, defaults)
    return 0


def _recorder(args, demo: bool):
    """The outputs asked for, checked; the demo without any writes a picture
    and its sound. Returns the recorder and whether it holds those defaults."""
    if args.frames < 1:
        raise CliError("--frames needs a positive number of frames")
    shot, video, audio = args.screenshot, args.video, args.audio
    if args.every is not None and not shot:
        raise CliError("--every K picks which frames --screenshot writes: give --screenshot too")
    defaults = demo and not (shot or video or audio or args.state is not None)
    if defaults:
        shot, audio = "demo.png", "demo.wav"
    if args.every is not None and args.every < 1:
        raise CliError("--every needs a positive number of frames")
    if args.video_step < 1:
        raise CliError("--video-step needs a positive number of frames")
    return Recorder(shot, args.every, video, args.video_step, audio), defaults


def _script(args, demo: bool):
    """The buttons to hold: the --input script, the demo's own, or none."""
    if args.input:
        return InputScript.from_file(args.input)
    if demo:
        return InputScript(DEMO_INPUT, "demo input")
    return None


def _run_frames(nes, pads, script, recorder, frames: int, bar):
    """Runs the frames; the frame the user stopped at with Ctrl-C, or None."""
    held = None
    frame = 0
    try:
        for frame in range(1, frames + 1):
            if script is not None:
                held = _press(pads, script.buttons(frame), held)
            nes.runFrame()
            recorder.frame(frame, nes.getAudio())
            if bar is not None:
                bar.update(1)
    except KeyboardInterrupt:
        return frame
    finally:
        if bar is not None:
            bar.close()
    return None


def _run_movie(nes, movie, recorder, frames: int, bar):
    """Replays a movie's first *frames* frames (movie time: from one vertical
    blank to the next); the frame the user stopped at with Ctrl-C, or None."""
    frame = 0
    try:
        for index in movie.play(nes):
            frame = index + 1
            recorder.frame(frame, nes.getAudio())
            if bar is not None:
                bar.update(1)
            if frame >= frames:
                break
    except KeyboardInterrupt:
        return frame
    finally:
        if bar is not None:
            bar.close()
    return None


def _press(pads, now, held):
    """Hands the controllers the buttons of this frame when they change."""
    if now != held:
        pads[0].updateInputs(now[0])
        pads[1].updateInputs(now[1])
    return now


def _progress(total: int, wanted):
    """A progress bar on a terminal (tqdm), or None."""
    if wanted is False:
        return None
    if wanted is None and not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        if wanted:
            raise CliError(f"--progress needs tqdm: install it with {install('tqdm')}") from None
        print(
            f"({PROG}: no progress bar: tqdm is missing; install it with {install('tqdm')})",
            file=sys.stderr,
        )
        return None
    return tqdm(total=total, unit="frame", leave=False, file=sys.stderr, dynamic_ncols=True)


def _report_speed(nes, image: pathlib.Path, frames: int, wall: float) -> None:
    emulated = nes.cycleCount() / CPU_HZ
    print(
        f"ran {frames} frames of {image.name}: {emulated:.2f} s of console time "
        f"in {wall:.2f} s ({frames / wall if wall > 0 else float('inf'):.0f} frames/s)"
    )


def _save_state(nes, slot: int) -> str:
    nes.saveState(slot)
    return f"{os.path.join(nes.getSaveDir(), str(slot))}: save state {slot}"


def _report_written(written, defaults: bool) -> None:
    if defaults:
        where = pathlib.Path.cwd()
        print(f"no output asked for, so the demo's picture and sound went to {where}:")
    for line in written:
        print(f"wrote {line}")
