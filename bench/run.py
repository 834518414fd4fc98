#!/usr/bin/env python3
"""Benchmarks of vexilor, measured in one run (see bench/README.md).

    python3 bench/run.py            # installs what it needs, builds, measures
    python3 bench/run.py --quick    # fewer repetitions, no callgrind

Measures, on the demo cartridge and on one test cartridge per board (the
demo's play screen also in the hardware profile):
  - frames per second of a Python loop calling runFrame and taking the
    picture (getImg) every frame, best of several runs;
  - CPU instructions per frame of runFrame under valgrind's callgrind, which
    a noisy machine does not change, and of them the eight-pixel groups'
    per pixel;
  - in the standard profile, the 6502 instructions per frame (the same frames
    run instruction by instruction, every round of a wait loop run) and the
    host instructions of the instruction step per 6502 instruction;
and on the demo:
  - peak memory per unit (the growth of the process's peak resident set over
    many units, divided by their number);
  - snapshot-and-restore pairs per second, and a snapshot's size, of the
    whole state and of the compact form (snapshot(compact=True));
  - frames per second of runFrames with 1 and with 2 threads (two units);
  - steps per second of the learning environment (vexilor.gym, frameskip 4,
    grayscale 84 x 84, 4 stacked) next to runFrames from the same state, and
    the environment's instructions per frame next to runFrame's.
Prints the figures as Markdown rows for bench/README.md's table.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "bench"

# One test cartridge per board (iNES mapper number), besides the demo (NROM).
# The demo is measured on its title screen and, Start pressed, on its play
# screen (scrolling landscape split by the sprite 0 hit, sprites, music),
# that one also in the hardware profile. The last field is the profile.
CARTRIDGES = [
    ("demo, play screen", "NROM", None, True, "standard"),
    ("demo, play screen, hardware profile", "NROM", None, True, "hardware"),
    ("demo, title screen", "NROM", None, False, "standard"),
    ("ppu_sprites", "NROM", "ppu_sprites", True, "standard"),
    ("board_mmc1", "MMC1", "board_mmc1", True, "standard"),
    ("board_uxrom", "UxROM", "board_uxrom", True, "standard"),
    ("board_cnrom", "CNROM", "board_cnrom", True, "standard"),
    ("board_mmc3_split", "MMC3", "board_mmc3_split", True, "standard"),
    ("board_ntdec", "NTDEC2722", "board_ntdec", True, "standard"),
    # Raster effects: a register write on every visible line (horizontal
    # scroll; PPUMASK with rendering off in bars), and CHR banks switched by
    # the MMC3 IRQ every eight lines.
    ("bench_scroll_lines", "NROM", "bench_scroll_lines", False, "standard"),
    ("bench_mask_lines", "NROM", "bench_mask_lines", False, "standard"),
    ("bench_mmc3_chr", "MMC3", "bench_mmc3_chr", False, "standard"),
    # Game logic, little drawing: some 5,000 instructions a frame over RAM
    # tables, then a wait for the NMI (LDA, CMP #, BEQ back).
    ("bench_cpu_logic", "NROM", "bench_cpu_logic", False, "standard"),
    ("bench_cpu_logic, hardware profile", "NROM", "bench_cpu_logic", False, "hardware"),
    # Cartridge sound chips: every channel playing, new notes every frame.
    ("bench_vrc6", "VRC6", "bench_vrc6", False, "standard"),
    ("bench_vrc6, hardware profile", "VRC6", "bench_vrc6", False, "hardware"),
    ("bench_5b", "FME-7", "bench_5b", False, "standard"),
    ("bench_5b, hardware profile", "FME-7", "bench_5b", False, "hardware"),
    ("bench_n163", "Namco 163", "bench_n163", False, "standard"),
    ("bench_n163, hardware profile", "Namco 163", "bench_n163", False, "hardware"),
    ("bench_vrc7", "VRC7", "bench_vrc7", False, "standard"),
    ("bench_vrc7, hardware profile", "VRC7", "bench_vrc7", False, "hardware"),
    ("bench_mmc5", "MMC5", "bench_mmc5", False, "standard"),
    ("bench_mmc5, hardware profile", "MMC5", "bench_mmc5", False, "hardware"),
]


def say(text):
    print(text, file=sys.stderr, flush=True)


def install_tools():
    """Debian packages for assembling the cartridges and for callgrind,
    pip packages for building the module; only what is missing."""
    missing = []
    if shutil.which("ca65") is None:
        missing.append("cc65")
    if shutil.which("valgrind") is None:
        missing.append("valgrind")
    if shutil.which("c++") is None:
        missing.append("g++")
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        say(f"installing {' '.join(missing)} with apt-get")
        subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True)
        subprocess.run(
            sudo + ["apt-get", "install", "-y", "-qq", *missing],
            check=True,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
        )
    if shutil.which("cmake") is None or shutil.which("ninja") is None:
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "cmake", "ninja"], check=True)


def build():
    """The Python module from this checkout (with the learning environment),
    and the core library, the test cartridges and the C++ frame runner for
    callgrind."""
    say("installing the vexilor module from this checkout")
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", f"{ROOT}[gym]"], check=True)
    say("building the core, the test cartridges and the frame runner")
    subprocess.run(
        [
            "cmake",
            "-S",
            str(ROOT),
            "-B",
            str(BUILD),
            "-G",
            "Ninja",
            "-DVEXILOR_TESTS=ON",
            "-DVEXILOR_PYTHON=OFF",
            "-DCMAKE_BUILD_TYPE=Release",
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    subprocess.run(
        ["cmake", "--build", str(BUILD), "-j2", "--target", "vexilor_core", "test_roms"],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    runner = BUILD / "vexilor-bench"
    subprocess.run(
        [
            "c++",
            "-O2",
            "-std=c++17",
            f"-I{ROOT}",
            str(ROOT / "bench" / "core_bench.cpp"),
            str(BUILD / "libvexilor_core.a"),
            "-lpthread",
            "-o",
            str(runner),
        ],
        check=True,
    )
    return runner


def image(name):
    if name is None:
        import vexilor

        return str(pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes")
    return str(BUILD / "roms" / f"{name}.nes")


def quiet_unit(path, accuracy="standard"):
    """A unit, its construction lines kept off the output."""
    import vexilor

    return vexilor.NES(path, quiet=True, accuracy=accuracy)


START = [False, False, False, True, False, False, False, False]


def warmed_unit(path, frames=120, press_start=True, accuracy="standard"):
    """A unit past its first frames, Start pressed on frames 20-23 (the demo
    then leaves its title screen for the scrolling play screen and music)."""
    import vexilor

    nes = quiet_unit(path, accuracy)
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    for frame in range(frames):
        pad.updateInputs(START if press_start and 20 <= frame < 24 else [False] * 8)
        nes.runFrame()
    return nes


def frames_per_second(path, frames, repeats, press_start, accuracy="standard"):
    """Best rate of a Python loop of runFrame and getImg."""
    nes = warmed_unit(path, press_start=press_start, accuracy=accuracy)
    best = 0.0
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(frames):
            nes.runFrame()
            nes.getImg()
        best = max(best, frames / (time.perf_counter() - start))
    return best


def callgrind(runner, path, press_start, frames, warmup, extra, toggle, out):
    """The runner under callgrind, counting only inside `toggle`; its output."""
    return subprocess.run(
        [
            "valgrind",
            "--tool=callgrind",
            f"--callgrind-out-file={out}/cg.out",
            "--collect-atstart=no",
            f"--toggle-collect={toggle}",
            str(runner),
            path,
            str(frames),
            "--warmup",
            str(warmup),
        ]
        + ([] if press_start else ["--no-start"])
        + extra,
        capture_output=True,
        text=True,
        check=True,
    )


def collected(result):
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[1].strip())
    raise RuntimeError("callgrind printed no count:\n" + result.stderr)


def call_costs(out_file):
    """The inclusive instruction count of all calls to each function, by
    name, summed from the call records of a callgrind file. Unlike the
    inclusive column of callgrind_annotate's table, which splits a function
    by the source file of its inlined code (a step whose bodies come inline
    from headers counts only the lines of its own file there), a call's
    record holds everything the call ran."""
    names, costs = {}, {}
    callee, in_call = None, False
    with open(out_file) as lines:
        for line in lines:
            if line.startswith(("fn=", "cfn=", "cfi=", "cfl=")):
                match = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if match:
                    if match.group(3) is not None:
                        names[match.group(2)] = match.group(3)
                    if match.group(1) == "cfn":
                        callee = names.get(match.group(2))
            elif line.startswith("calls="):
                in_call = True
            elif in_call:
                cost = int(line.split()[1])
                costs[callee] = costs.get(callee, 0) + cost
                in_call = False
    return costs


# The eight-pixel group drawing (either compilation, either profile), and the
# standard profile's instruction step.
GROUPS = re.compile(r"NES::PPU::draw_groups")
CPU_STEP = "NES::CPU::clock()"
PIXELS = 256 * 240


def instructions_per_frame(
    runner, path, press_start, frames=60, warmup=120, env=False, accuracy="standard"
):
    """Instructions executed per frame by runFrame (past the warm-up frames,
    in which the demo leaves its title screen), counted by callgrind; with
    `env`, by the learning environment's steps of 4 frames."""
    return frame_profile(runner, path, press_start, frames, warmup, env, accuracy)["per_frame"]


def frame_profile(runner, path, press_start, frames=60, warmup=120, env=False, accuracy="standard"):
    """runFrame's instructions per frame under callgrind, and of them the
    eight-pixel groups' per pixel drawn."""
    extra = (["--env"] if env else []) + (["--hardware"] if accuracy == "hardware" else [])
    with tempfile.TemporaryDirectory() as out:
        result = callgrind(runner, path, press_start, frames, warmup, extra, "measured_frames", out)
        costs = call_costs(pathlib.Path(out) / "cg.out")
    groups = max((cost for name, cost in costs.items() if name and GROUPS.search(name)), default=0)
    return {
        "per_frame": collected(result) // frames,
        "groups_per_pixel": round(groups / frames / PIXELS, 2),
    }


def cpu_profile(runner, path, press_start, frames=60, warmup=120):
    """The same frames run instruction by instruction (lock-step, every
    round of a wait loop run): the 6502 instructions a frame, and the host
    instructions of the standard profile's instruction step per 6502
    instruction (`CPU::clock`, all that its calls run, the same step runFrame
    runs)."""
    with tempfile.TemporaryDirectory() as out:
        result = callgrind(
            runner, path, press_start, frames, warmup, ["--count"], "counted_frames", out
        )
        costs = call_costs(pathlib.Path(out) / "cg.out")
    steps = int(re.search(r"instructions6502 (\d+)", result.stdout).group(1))
    return {
        "instructions_6502_per_frame": steps // frames,
        "host_per_6502_instruction": round(costs.get(CPU_STEP, 0) / steps, 1),
    }


MEMORY_PROBE = r"""
import os, sys, vexilor
def peak_kib():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
units = [vexilor.NES(sys.argv[1])]
units[0].runFrame()
before = peak_kib()
for _ in range(int(sys.argv[2])):
    nes = vexilor.NES(sys.argv[1])
    nes.runFrame()
    nes.getImg(); nes.getAudio()
    units.append(nes)
print("RESULT", (peak_kib() - before) / int(sys.argv[2]))
"""


def memory_per_unit(path, count=40):
    # Run outside the checkout, whose vexilor folder has no compiled module.
    result = subprocess.run(
        [sys.executable, "-c", MEMORY_PROBE, path, str(count)],
        capture_output=True,
        text=True,
        check=True,
        cwd=os.environ["HOME"],
    )
    line = [x for x in result.stdout.splitlines() if x.startswith("RESULT")][-1]
    return float(line.split()[1])


def snapshots_per_second(path, pairs, repeats, compact=False):
    """Best rate of snapshot-and-restore pairs, of the whole state or of
    its compact form, from the demo's play screen."""
    nes = warmed_unit(path)
    best = 0.0
    for _ in range(repeats):
        start = time.perf_counter()
        if compact:
            for _ in range(pairs):
                nes.restore(nes.snapshot(compact=True))
        else:
            for _ in range(pairs):
                nes.restore(nes.snapshot())
        best = max(best, pairs / (time.perf_counter() - start))
    return best


def thread_throughput(path, frames, repeats):
    """Frames per second of runFrames on 1 thread, and on 2 threads with a
    unit each (the interpreter lock is released while they step); the
    processor time a frame takes on one thread and on each of two; and how
    many cores the two threads kept busy together (their processor time over
    the elapsed time): above 1 they ran at once, and with the same time per
    frame on each, two free cores give twice the frames of one."""
    units = [warmed_unit(path), warmed_unit(path)]
    one = two = busy = 0.0
    cpu_one = cpu_two = float("inf")

    def run(nes, times):
        start = time.thread_time()
        nes.runFrames(frames)
        times.append((time.thread_time() - start) / frames)

    for _ in range(repeats):
        times = []
        start = time.perf_counter()
        run(units[0], times)
        one = max(one, frames / (time.perf_counter() - start))
        cpu_one = min(cpu_one, times[0])
        times = []
        threads = [threading.Thread(target=run, args=(nes, times)) for nes in units]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        two = max(two, 2 * frames / elapsed)
        cpu_two = min(cpu_two, max(times))
        busy = max(busy, sum(times) * frames / elapsed)
    return one, two, cpu_one, cpu_two, busy


def environment_speed(steps, repeats):
    """Steps per second of the learning environment as agents use it
    (frameskip 4, grayscale 84 x 84, 4 stacked, the demo's reward and end),
    and frames per second of runFrames over the same frames from the same
    state (the demo's play screen): the best of `repeats` runs each."""
    import vexilor
    import vexilor.gym as vg

    env = vg.NesEnv(
        vg.DEMO_ROM,
        obs_type="grayscale",
        resize=(84, 84),
        frame_stack=4,
        frameskip=4,
        variables=vg.DEMO_VARIABLES,
        reward=vg.DEMO_REWARD,
        done=vg.DEMO_DONE,
        start_frames=vg.DEMO_START_FRAMES,
        start_input=vg.DEMO_START_INPUT,
        accuracy="standard",  # as the runFrames it is compared with, and the figures before
    )
    raw = vexilor.NES(vg.DEMO_ROM, quiet=True)
    start = env.clone_state()
    best_env = best_raw = 0.0
    cpu_env = cpu_raw = float("inf")  # processor time per frame
    for seed in range(repeats):
        env.reset(seed=seed)
        begin, begin_cpu = time.perf_counter(), time.thread_time()
        for _ in range(steps):
            env.step(0)
        cpu_env = min(cpu_env, (time.thread_time() - begin_cpu) / (4 * steps))
        best_env = max(best_env, steps / (time.perf_counter() - begin))
        raw.restore(start)
        begin, begin_cpu = time.perf_counter(), time.thread_time()
        raw.runFrames(4 * steps)
        cpu_raw = min(cpu_raw, (time.thread_time() - begin_cpu) / (4 * steps))
        best_raw = max(best_raw, 4 * steps / (time.perf_counter() - begin))
    return best_env, best_raw, cpu_env, cpu_raw


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--quick", action="store_true", help="fewer repetitions, no callgrind")
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE as JSON")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="vexilor-bench-home-")
    os.makedirs(os.path.join(home, ".config"))
    os.environ["HOME"] = home  # save folders go here, not to the user's
    install_tools()
    runner = build()
    commit = (
        subprocess.run(
            ["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True, text=True
        ).stdout.strip()
        or "unknown"
    )
    dirty = subprocess.run(
        ["git", "status", "--porcelain", "--untracked-files=no"],
        cwd=ROOT,
        capture_output=True,
        text=True,
    ).stdout.strip()
    repeats = 2 if args.quick else 5
    figures = {"commit": commit + ("+" if dirty else ""), "cartridges": {}}

    for label, board, name, press_start, accuracy in CARTRIDGES:
        path = image(name)
        say(f"{label}: frames per second")
        fps = frames_per_second(path, 600, repeats, press_start, accuracy)
        entry = {"board": board, "fps": round(fps), "instructions_per_frame": None}
        if not args.quick:
            say(f"{label}: instructions per frame (callgrind)")
            profile = frame_profile(runner, path, press_start, accuracy=accuracy)
            entry["instructions_per_frame"] = profile["per_frame"]
            entry["groups_per_pixel"] = profile["groups_per_pixel"]
            if accuracy == "standard":
                say(f"{label}: 6502 instructions, lock-step (callgrind)")
                entry.update(cpu_profile(runner, path, press_start))
        figures["cartridges"][label] = entry

    demo = image(None)
    say("demo: memory per unit")
    figures["memory_kib_per_unit"] = round(memory_per_unit(demo))
    say("demo: snapshot and restore pairs per second")
    figures["snapshot_pairs_per_second"] = round(snapshots_per_second(demo, 2000, repeats))
    figures["snapshot_bytes"] = len(warmed_unit(demo).snapshot())
    say("demo: compact snapshot and restore pairs per second")
    figures["compact_snapshot_pairs_per_second"] = round(
        snapshots_per_second(demo, 20000, repeats, compact=True)
    )
    figures["compact_snapshot_bytes"] = len(warmed_unit(demo).snapshot(compact=True))
    say("demo: runFrames on 1 and 2 threads")
    # Short runs, many times: on a shared machine the best run is the one
    # that other work disturbed least.
    one, two, cpu_one, cpu_two, busy = thread_throughput(demo, 600, 3 * repeats)
    figures["threads"] = {
        "1": round(one),
        "2": round(two),
        "ratio": round(two / one, 2),
        "cpu_us_per_frame_1": round(cpu_one * 1e6, 1),
        "cpu_us_per_frame_2": round(cpu_two * 1e6, 1),
        "cores_busy": round(busy, 2),
    }

    say("demo: the learning environment's steps per second")
    # 150 steps: 600 frames, well inside one game of the demo.
    env_steps, raw_frames, cpu_env, cpu_raw = environment_speed(150, 3 * repeats)
    figures["env"] = {
        "steps_per_second": round(env_steps),
        "frames_per_second": round(4 * env_steps),
        "run_frames_per_second": round(raw_frames),
        "overhead_percent": round(100 * (raw_frames / (4 * env_steps) - 1), 1),
        "cpu_us_per_frame": round(cpu_env * 1e6, 1),
        "run_frames_cpu_us_per_frame": round(cpu_raw * 1e6, 1),
        "cpu_overhead_percent": round(100 * (cpu_env / cpu_raw - 1), 1),
    }
    if not args.quick:
        say("demo: the learning environment's instructions per frame (callgrind)")
        env_ipf = instructions_per_frame(runner, demo, True, frames=120, env=True)
        raw_ipf = instructions_per_frame(runner, demo, True, frames=120)
        figures["env"].update(
            instructions_per_frame=env_ipf,
            run_frame_instructions=raw_ipf,
            instruction_overhead_percent=round(100 * (env_ipf / raw_ipf - 1), 1),
        )

    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(figures, indent=1) + "\n")
    figures["load_average"] = round(os.getloadavg()[0], 2)
    print(
        f"Figures at commit {figures['commit']} (python {sys.version.split()[0]}, "
        f"{os.cpu_count()} cores, load average {figures['load_average']} at the end):\n"
    )
    print(
        "| cartridge | board | runFrame + getImg, frames/s | instructions/frame (callgrind) "
        "| 6502 instructions/frame | host instructions per 6502 instruction "
        "| group instructions per pixel |"
    )
    print("|---|---|---:|---:|---:|---:|---:|")

    def figure(f, key):
        value = f.get(key)
        return "-" if not value else f"{value:,}"  # 0 groups: a cartridge that draws nothing

    for label, f in figures["cartridges"].items():
        print(
            f"| {label} | {f['board']} | {f['fps']:,} | {figure(f, 'instructions_per_frame')} "
            f"| {figure(f, 'instructions_6502_per_frame')} "
            f"| {figure(f, 'host_per_6502_instruction')} | {figure(f, 'groups_per_pixel')} |"
        )
    print()
    print("| demo | figure |")
    print("|---|---:|")
    print(f"| peak memory per unit | {figures['memory_kib_per_unit']:,} KiB |")
    print(f"| snapshot + restore pairs/s | {figures['snapshot_pairs_per_second']:,} |")
    print(f"| snapshot size | {figures['snapshot_bytes']:,} bytes |")
    compact_ratio = (
        figures["compact_snapshot_pairs_per_second"] / figures["snapshot_pairs_per_second"]
    )
    print(
        f"| compact snapshot + restore pairs/s | {figures['compact_snapshot_pairs_per_second']:,}"
        f" ({compact_ratio:.1f}x the full ones) |"
    )
    print(f"| compact snapshot size | {figures['compact_snapshot_bytes']:,} bytes |")
    t = figures["threads"]
    print(f"| runFrames, 1 thread, frames/s | {t['1']:,} |")
    print(f"| runFrames, 2 threads (2 units), frames/s | {t['2']:,} ({t['ratio']}x) |")
    print(
        f"| processor time per frame, 1 thread / each of 2 threads | {t['cpu_us_per_frame_1']} µs"
        f" / {t['cpu_us_per_frame_2']} µs |"
    )
    print(f"| cores the 2 threads kept busy together | {t['cores_busy']} |")
    e = figures["env"]
    print()
    print("| learning environment (frameskip 4, grayscale 84 x 84, 4 stacked) | figure |")
    print("|---|---:|")
    print(
        f"| environment steps/s (frames/s) | {e['steps_per_second']:,} "
        f"({e['frames_per_second']:,}) |"
    )
    print(f"| runFrames over the same frames, frames/s | {e['run_frames_per_second']:,} |")
    print(f"| time per frame over runFrames | {e['overhead_percent']:+}% |")
    print(
        f"| processor time per frame, environment / runFrames | {e['cpu_us_per_frame']} µs / "
        f"{e['run_frames_cpu_us_per_frame']} µs ({e['cpu_overhead_percent']:+}%) |"
    )
    if "instructions_per_frame" in e:
        print(
            f"| instructions per frame, environment / runFrame (callgrind) | "
            f"{e['instructions_per_frame']:,} / {e['run_frame_instructions']:,} "
            f"({e['instruction_overhead_percent']:+}%) |"
        )
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
