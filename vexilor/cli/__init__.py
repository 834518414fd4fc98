"""The ``vexilor`` command: run a cartridge headless, play it in a window, or
describe its header.

    vexilor run [IMAGE] [--frames N] [--input FILE | --movie FM2]
                [--screenshot PNG [--every K]] [--video GIF] [--audio WAV] [--state SLOT]
                [--accuracy hardware|standard]
    vexilor play [IMAGE] [--scale N] [--watch ADDRESSES|FILE] [--record FM2] [--movie FM2]
                 [--accuracy hardware|standard]
    vexilor info IMAGE [--json]

Without IMAGE, ``run`` and ``play`` use the demo cartridge that ships inside
the package. Both run the console's hardware profile unless ``--accuracy
standard`` asks for the standard one (``vexilor.NES``'s default). The
picture, sound and window libraries (Pillow, tqdm, pygame) are the
package's ``cli`` extra; importing :mod:`vexilor` needs none of them,
and the command names the one to install when an output asks for it.
"""

from __future__ import annotations

import argparse
import sys

from vexilor.cli.common import (
    ACCURACIES,
    BUTTONS,
    CPU_HZ,
    DATA,
    DEMO_IMAGE,
    HEIGHT,
    INSTALL_HINT,
    PROG,
    SAMPLE_RATE,
    TOOLS_ACCURACY,
    USER_ERRORS,
    WIDTH,
    CliError,
    check_runnable,
    open_console,
    read_header,
)
from vexilor.cli.info import cmd_info, format_info
from vexilor.cli.play import KEYS_HELP, cmd_play, play
from vexilor.cli.play import _read_stick as _read_stick
from vexilor.cli.run import cmd_run
from vexilor.cli.script import DEMO_INPUT, INPUT_HELP, InputScript
from vexilor.cli.window import Window, WindowError
from vexilor.inputscript import InputScriptError

__all__ = [
    "BUTTONS",
    "CPU_HZ",
    "DATA",
    "DEMO_IMAGE",
    "DEMO_INPUT",
    "HEIGHT",
    "INPUT_HELP",
    "INSTALL_HINT",
    "KEYS_HELP",
    "PROG",
    "SAMPLE_RATE",
    "WIDTH",
    "CliError",
    "InputScript",
    "InputScriptError",
    "USER_ERRORS",
    "Window",
    "WindowError",
    "build_parser",
    "check_runnable",
    "format_info",
    "main",
    "open_console",
    "play",
    "read_header",
]


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Run, play or inspect NES cartridge images with the vexilor emulator.",
        epilog="Without IMAGE, run and play use the demo cartridge that ships with vexilor.",
    )
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    _add_run(sub)
    _add_play(sub)
    _add_info(sub)
    return parser


def _add_accuracy(command) -> None:
    command.add_argument(
        "--accuracy",
        choices=ACCURACIES,
        default=TOOLS_ACCURACY,
        help=f"the console's profile (default {TOOLS_ACCURACY}: the console's own "
        "behaviour, which real games depend on; standard is faster)",
    )


def _add_run(sub) -> None:
    run = sub.add_parser(
        "run",
        help="run a cartridge without a window and write pictures, video, sound",
        description=(
            "Run a cartridge headless for a number of frames and write what is asked.\n"
            "Without IMAGE it runs the demo with its own input script and, when no\n"
            "output is asked for, writes demo.png and demo.wav in the current folder."
        ),
        epilog=INPUT_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    run.add_argument("image", nargs="?", metavar="IMAGE", help="iNES cartridge image (.nes)")
    run.add_argument(
        "--frames",
        type=int,
        default=None,
        metavar="N",
        help="frames to run (default 600, ten seconds; with --movie, the movie's length)",
    )
    run.add_argument("--input", metavar="FILE", help="input script: buttons held on which frames")
    run.add_argument(
        "--movie",
        metavar="FM2",
        help="replay an FM2 input movie (frames from one vertical blank to the next; "
        "--frames defaults to the movie's length)",
    )
    run.add_argument("--screenshot", metavar="PNG", help="write the last frame as a PNG")
    run.add_argument(
        "--every",
        type=int,
        metavar="K",
        help="with --screenshot: write every Kth frame instead, as NAME-<frame>.png",
    )
    run.add_argument("--video", metavar="GIF", help="write an animated GIF")
    run.add_argument(
        "--video-step",
        type=int,
        default=2,
        metavar="K",
        help="frames per GIF frame (default 2: 30 frames a second)",
    )
    run.add_argument("--audio", metavar="WAV", help="write the sound (44100 Hz mono 16-bit WAV)")
    run.add_argument("--state", type=int, metavar="SLOT", help="save state SLOT at the end")
    run.add_argument(
        "--progress",
        action="store_const",
        const=True,
        default=None,
        help="show a progress bar (default: when standard error is a terminal)",
    )
    run.add_argument(
        "--no-progress", dest="progress", action="store_const", const=False, help="no progress bar"
    )
    run.add_argument("--verbose", action="store_true", help="show the emulator core's own messages")
    _add_accuracy(run)
    run.set_defaults(func=cmd_run)


def _add_play(sub) -> None:
    pl = sub.add_parser(
        "play",
        help="play a cartridge in a window with sound, keyboard and game controllers",
        description="Play a cartridge in a window (the demo without IMAGE).",
        epilog=KEYS_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    pl.add_argument("image", nargs="?", metavar="IMAGE", help="iNES cartridge image (.nes)")
    pl.add_argument("--scale", type=int, default=3, metavar="N", help="window scale (default 3)")
    pl.add_argument("--verbose", action="store_true", help="show the emulator core's own messages")
    pl.add_argument(
        "--watch",
        metavar="ADDRESSES|FILE",
        help="draw these CPU addresses' bytes over the game, e.g. 0x75A,0x7E0, or the "
        "candidates of a saved vexilor.RamSearch (its JSON file)",
    )
    pl.add_argument(
        "--record",
        metavar="FM2",
        help="record both controllers and the reset button into an FM2 input movie",
    )
    pl.add_argument(
        "--movie",
        metavar="FM2",
        help="play an FM2 input movie; pressing any button takes over from there",
    )
    _add_accuracy(pl)
    pl.set_defaults(func=cmd_play)


def _add_info(sub) -> None:
    inf = sub.add_parser(
        "info",
        help="show what a cartridge image's header says",
        description="Show what a cartridge image's iNES header says.",
    )
    inf.add_argument("image", metavar="IMAGE", help="iNES cartridge image (.nes)")
    inf.add_argument("--json", action="store_true", help="print JSON for machines")
    inf.set_defaults(func=cmd_info)


def main(argv=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.command is None:
        parser.print_help()
        return 2
    try:
        return args.func(args)
    except USER_ERRORS as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG}: stopped by the user", file=sys.stderr)
        return 130
