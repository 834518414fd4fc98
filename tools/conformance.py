#!/usr/bin/env python3
"""Runs the public NES test programs of a folder and reports each result.

    python3 tools/conformance.py FOLDER [--accuracy standard|hardware]
                                 [--expect LIST] [--jobs N] [--only TEXT]

Every ``.nes`` file under FOLDER runs in its own process (a program that
hangs or crashes the emulator costs only its own line), with its own HOME
so that save folders land in a scratch folder. One line per program, then
"N passed, N failed".

How a program reports its result (the folder's README):

- most write a status at $6000 once $6001-$6003 hold DE B0 61: $80 while
  running, $81 when they want the reset button pressed, $00 passed, any
  other value failed; the text they print is kept from $6004 on;
- the sprite hit and sprite overflow programs keep their result at $F8
  (1 passed, N >= 2 test N failed) once $07F1 holds $A5;
- the rest only print on screen; their text is read from the first
  nametable ("Passed", "Failed", "Error N"). Some of them print only
  their output and its checksum, which may take one of several values on
  the console (it depends on how the CPU and the PPU line up at power):
  their source's header lists them, and a checksum on that list passes.
  Two only measure (how often DMC DMA meets a controller read) and print a
  count: they pass when they get to it, their own checks having held;
- a program that asks for buttons ("Press indicated buttons") gets each
  button it names pressed, then released.

With ``--expect LIST`` (one program path per line, relative to FOLDER) the
run fails when a program of the list does not pass, and names the programs
that pass without being on it, so that the list can be raised.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# Frames a program may take before it counts as hung; the slowest known
# programs need about two thousand.
FRAME_BUDGET = 3600
# Frames to hold before pressing reset once a program asks for it: the
# programs wait for the button in a loop, and a real press lasts a while.
RESET_DELAY = 10
# Seconds of real time for one program's process.
PROCESS_TIMEOUT = 300

SIGNATURE = bytes([0xDE, 0xB0, 0x61])
# The programs that print a count, and the line that ends them.
MEASUREMENTS = {
    "count_errors.nes": re.compile(r"Conflicts: \d+/1000"),
    "count_errors_fast.nes": re.compile(r"Errors: \d+/1000"),
}
# Frames to hold a button that a program asks for, and to let go after.
BUTTON_FRAMES = 10
BUTTONS = ("A", "B", "Select", "Start", "Up", "Down", "Left", "Right")
ZERO_PAGE_REPORTERS = ("sprite_hit_tests", "sprite_overflow_tests")


def screen_text(nes) -> str:
    """The first nametable as text: the test programs' font puts each
    character at its ASCII code."""
    table = bytes(nes.ppuMem()[0x2000:0x23C0])
    rows = []
    for row in range(30):
        line = table[row * 32 : row * 32 + 32]
        rows.append("".join(chr(b) if 32 <= b < 127 else " " for b in line).rstrip())
    return "\n".join(r for r in rows if r)


def saved_text(memory) -> str:
    raw = bytes(memory[0x6004:0x7000])
    return raw.split(b"\0", 1)[0].decode("ascii", "replace").strip()


def one_line(text: str, width: int = 200) -> str:
    """A program's text on one line: terminal colour codes dropped, lines
    joined, cut to `width` characters."""
    text = re.sub(r"\x1b\[[0-9;]*m", "", text)
    joined = " / ".join(line.strip() for line in text.splitlines() if line.strip())
    return joined if len(joined) <= width else joined[: width - 3] + "..."


def judge_status(nes, memory, state) -> tuple[str, str] | None:
    """$6000 protocol: a verdict, or None while the program runs."""
    if bytes(memory[0x6001:0x6004]) != SIGNATURE:
        return None
    status = int(memory[0x6000])
    if status == 0x80:
        state["reset_at"] = state["pressed"] = None
        return None
    if status == 0x81:
        # One press per request: the program keeps $81 until its reset
        # handler has run, which may take longer than the delay.
        frame = state["frame"]
        if state.get("pressed"):
            return None
        if state.get("reset_at") is None:
            state["reset_at"] = frame + RESET_DELAY
        elif frame >= state["reset_at"]:
            nes.reset()
            state["reset_at"], state["pressed"] = None, True
        return None
    verdict = "passed" if status == 0 else "failed"
    return verdict, saved_text(memory) or f"status ${status:02X}"


def judge_zero_page(memory) -> tuple[str, str] | None:
    if int(memory[0x07F1]) != 0xA5:
        return None
    result = int(memory[0xF8])
    if result == 1:
        return "passed", ""
    return "failed", f"test {result} failed"


def listed_checksums(path: str) -> set[str]:
    """The checksums a program's source lists in its header comment, after
    "Output" (source/NAME.s beside the program)."""
    source = pathlib.Path(path).parent / "source" / (pathlib.Path(path).stem + ".s")
    if not source.is_file():
        return set()
    header = []
    for line in source.read_text(errors="replace").splitlines():
        if not line.startswith(";"):
            break
        header.append(line)
    # "Output:", or "Output (what it depends on):"
    output = re.split(r"\bOutput\b[^:\n]*:", "\n".join(header), maxsplit=1)
    if len(output) < 2:
        return set()
    return set(re.findall(r"\b[0-9A-F]{8}\b", output[1]))


def judge_checksum(text: str, checksums: set[str]) -> tuple[str, str] | None:
    """A program that ends by printing a checksum it lists (the $6000
    protocol's programs keep their status at $80 then)."""
    printed = re.findall(r"^\s*([0-9A-F]{8})\s*$", text, re.MULTILINE)
    if checksums and printed:
        return ("passed" if printed[-1] in checksums else "failed"), text
    return None


def judge_screen(nes, path: str, checksums: set[str]) -> tuple[str, str] | None:
    return judge_text(screen_text(nes), path, checksums)


def judge_text(text: str, path: str, checksums: set[str]) -> tuple[str, str] | None:
    """The verdict a program's printed text gives, or None while it runs."""
    if "Passed" in text:
        return "passed", text
    if "Failed" in text or re.search(r"\bError \d", text):
        return "failed", text
    verdict = judge_checksum(text, checksums)
    if verdict is not None:
        return verdict
    summary = MEASUREMENTS.get(pathlib.Path(path).name)
    if summary is not None and summary.search(text):
        return "passed", text
    return None


def press_prompted_button(nes, pad, state) -> None:
    """Holds the button a program names on its last line after "Press
    indicated buttons", then lets go, once per prompt."""
    if state.get("held_until") is not None:
        if state["frame"] >= state["held_until"]:
            pad.setButtons([False] * 8)
            state["held_until"] = None
        return
    lines = screen_text(nes).splitlines()
    if not any("Press indicated buttons" in line for line in lines):
        return
    name = lines[-1].strip()
    # A new prompt: the program prints the next name once the last button
    # was released; the same name twice in a row is the same prompt.
    if name in BUTTONS and state.get("pressed_name") != (name, len(lines)):
        pad.setButtons([b == name for b in BUTTONS])
        state["held_until"] = state["frame"] + BUTTON_FRAMES
        state["pressed_name"] = (name, len(lines))


def run_one(path: str, accuracy: str) -> dict:
    """Runs one program in this process and returns its verdict."""
    import vexilor

    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    memory = nes.cpuMem()
    zero_page = any(part in path for part in ZERO_PAGE_REPORTERS)
    checksums = listed_checksums(path)
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    state = {"frame": 0}
    seen_status = False
    for frame in range(FRAME_BUDGET):
        state["frame"] = frame
        nes.runFrame()
        if zero_page:
            verdict = judge_zero_page(memory)
        else:
            verdict = judge_status(nes, memory, state)
            seen_status = seen_status or bytes(memory[0x6001:0x6004]) == SIGNATURE
            # Programs that only print: look at the screen now and then.
            if verdict is None and not seen_status:
                press_prompted_button(nes, pad, state)
                if frame % 30 == 29:
                    verdict = judge_screen(nes, path, checksums)
            elif verdict is None and frame % 30 == 29:
                verdict = judge_checksum(saved_text(memory), checksums)
        if verdict is not None:
            return {"result": verdict[0], "detail": one_line(verdict[1]), "frames": frame + 1}
    detail = "no result"
    if not zero_page:
        text = saved_text(memory) if seen_status else screen_text(nes)
        if text:
            detail += ": " + text
    return {"result": "failed", "detail": one_line(detail), "frames": FRAME_BUDGET}


def run_in_process(folder: pathlib.Path, program: str, accuracy: str) -> dict:
    with tempfile.TemporaryDirectory(prefix="vexilor-conformance-") as home:
        env = dict(os.environ, HOME=home)
        # The unit makes its save folder inside $HOME/.config, not .config itself.
        os.mkdir(os.path.join(home, ".config"))
        command = [sys.executable, __file__, "--one", str(folder / program), "--accuracy", accuracy]
        try:
            done = subprocess.run(
                command, env=env, capture_output=True, text=True, timeout=PROCESS_TIMEOUT, cwd=home
            )
        except subprocess.TimeoutExpired:
            return {"result": "failed", "detail": f"no result within {PROCESS_TIMEOUT} s"}
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["(no message)"])[-1]
        return {"result": "failed", "detail": f"process ended with {done.returncode}: {last}"}
    return json.loads(done.stdout.strip().splitlines()[-1])


def programs_in(folder: pathlib.Path, only: str | None) -> list[str]:
    found = sorted(str(p.relative_to(folder)) for p in folder.rglob("*.nes"))
    return [p for p in found if only is None or only in p]


def read_expected(path: pathlib.Path) -> set[str]:
    lines = (line.split("#", 1)[0].strip() for line in path.read_text().splitlines())
    return {line for line in lines if line}


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path, nargs="?")
    parser.add_argument("--accuracy", default="standard", choices=("standard", "hardware"))
    parser.add_argument("--expect", type=pathlib.Path, help="programs that must pass")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", help="run only programs whose path contains this text")
    parser.add_argument("--one", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)

    if args.one:
        print(json.dumps(run_one(args.one, args.accuracy)))
        return 0
    if args.folder is None or not args.folder.is_dir():
        parser.error(f"{args.folder}: not a folder of test programs")

    args.folder = args.folder.resolve()
    programs = programs_in(args.folder, args.only)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda p: run_in_process(args.folder, p, args.accuracy), programs))

    passed = set()
    for program, result in zip(programs, results):
        if result["result"] == "passed":
            passed.add(program)
        detail = f"  {result['detail']}" if result.get("detail") else ""
        print(f"{result['result']:6}  {program}{detail}", flush=True)
    print(f"{len(passed)} passed, {len(programs) - len(passed)} failed")

    if args.expect is None:
        return 0
    expected = read_expected(args.expect)
    lost = sorted(p for p in expected if p in programs and p not in passed)
    gained = sorted(passed - expected)
    if gained:
        print(f"passing but not in {args.expect} (raise the list):")
        for program in gained:
            print(f"  {program}")
    if lost:
        print(f"expected to pass ({args.expect}) but failed:")
        for program in lost:
            print(f"  {program}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
