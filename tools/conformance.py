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
  nametable ("Passed", "Failed", "Error").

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


def judge_screen(nes) -> tuple[str, str] | None:
    text = screen_text(nes)
    for word, verdict in (("Passed", "passed"), ("Failed", "failed"), ("Error", "failed")):
        if word in text:
            return verdict, text
    return None


def run_one(path: str, accuracy: str) -> dict:
    """Runs one program in this process and returns its verdict."""
    import vexilor

    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    memory = nes.cpuMem()
    zero_page = any(part in path for part in ZERO_PAGE_REPORTERS)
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
            if verdict is None and not seen_status and frame % 30 == 29:
                verdict = judge_screen(nes)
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
