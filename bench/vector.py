#!/usr/bin/env python3
"""Throughput of many environments at once (see bench/README.md).

    python3 bench/vector.py           # installs vexilor from this checkout, measures
    python3 bench/vector.py --quick   # shorter runs
    python3 bench/vector.py --no-install --no-ray

Frames per second = environment steps x frameskip, on the demo's play
screen, with the full preprocessing (frameskip 4, max-pooling, grayscale
84 x 84 by area averaging, a stack of 4, sticky actions 0.25, rewards and
episode ends read from RAM, autoreset):
  - NesVectorEnv, sync step, on 1 and 2 threads, and async send/recv
    (num_envs = 2 x batch_size) on 2 threads;
  - raw runFrames (no preprocessing) on 1 thread, and on 2 threads with a
    unit each: the ceiling;
  - gymnasium.vector.AsyncVectorEnv of NesEnv (one process per env) on the
    same cores;
  - Ray: RayCollector with 1 and with 2 actors of one thread each on a local
    Ray instance of 2 CPUs (needs ray);
  - scaling: NesVectorEnv with 2 envs a thread on 1, 2, 4 and 6 threads,
    sync step and send/recv (batch = threads), each against the ideal,
    threads x the rate of 1 thread (pin the run to free cores with taskset
    for figures that show the pool rather than the machine's load).
The environments run in the standard profile unless --accuracy says
otherwise, so that the figures compare with those recorded before.
Each figure is the best of several runs: on a shared machine the best run is
the one other work disturbed least. Prints Markdown rows.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
FRAMESKIP = 4
SCALING_THREADS = (1, 2, 4, 6)
PREPROCESSING = dict(
    accuracy="standard",
    obs_type="grayscale",
    resize=(84, 84),
    frame_stack=4,
    frameskip=FRAMESKIP,
    max_pool=True,
    repeat_action_probability=0.25,
)


def say(text):
    print(text, file=sys.stderr, flush=True)


def best(measure, repeats):
    """The best wall-clock rate and the best rate per processor second."""
    runs = [measure() for _ in range(repeats)]
    return max(r[0] for r in runs), max(r[1] for r in runs)


def children_seconds(pids):
    """Processor time (user + system) of the processes `pids` so far."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


class Clock:
    """Elapsed time and processor time of this process (all its threads)
    and of the processes `pids`."""

    def __init__(self, pids=()):
        self.pids = pids
        self.wall, self.cpu = time.perf_counter(), self._cpu()

    def _cpu(self):
        return time.process_time() + children_seconds(self.pids)

    def rates(self, frames):
        return (frames / (time.perf_counter() - self.wall), frames / (self._cpu() - self.cpu))


def raw_frames(threads, frames):
    """runFrames on `threads` units from as many Python threads (the
    interpreter lock is released while they step), past the title screen."""
    import vexilor
    from vexilor.gym import DEMO_ROM, DEMO_START_FRAMES, DEMO_START_INPUT
    from vexilor.inputscript import InputScript

    script = InputScript(DEMO_START_INPUT)
    units = []
    for _ in range(threads):
        nes = vexilor.NES(DEMO_ROM, quiet=True, accuracy=PREPROCESSING["accuracy"])
        pads = (vexilor.Controller(), vexilor.Controller())
        for port, pad in enumerate(pads):
            nes.setController(pad, port)
        for frame in range(1, DEMO_START_FRAMES + 1):
            for pad, held in zip(pads, script.buttons(frame)):
                pad.updateInputs(held)
            nes.runFrame()
        for pad in pads:
            pad.updateInputs([False] * 8)
        units.append(nes)
    start = units[0].snapshot()

    def measure():
        # From the start of play every time: the game ends after 30 seconds
        # (1,800 frames), and its end screen is cheaper than play.
        for nes in units:
            nes.restore(start)
        workers = [threading.Thread(target=nes.runFrames, args=(frames,)) for nes in units]
        clock = Clock()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return clock.rates(threads * frames)

    return measure


def pool_sync(threads, num_envs, steps):
    import gymnasium
    import numpy as np

    import vexilor.gym  # noqa: F401

    env = gymnasium.make_vec(
        "Vexilor/Demo-v0", num_envs=num_envs, num_threads=threads, **PREPROCESSING
    )
    env.reset(seed=0)
    actions = np.random.default_rng(0).integers(12, size=(steps, num_envs))

    def measure():
        clock = Clock()
        for a in actions:
            env.step(a)
        return clock.rates(steps * num_envs * FRAMESKIP)

    return measure


def pool_async(threads, batch_size, steps):
    import gymnasium
    import numpy as np

    import vexilor.gym  # noqa: F401

    env = gymnasium.make_vec(
        "Vexilor/Demo-v0",
        num_envs=2 * batch_size,
        num_threads=threads,
        batch_size=batch_size,
        **PREPROCESSING,
    ).unwrapped
    env.reset(seed=0)
    rng = np.random.default_rng(0)

    def measure():
        env.send(rng.integers(12, size=env.num_envs))
        clock = Clock()
        for _ in range(steps):
            *_, ids = env.recv()
            env.send(rng.integers(12, size=len(ids)), ids)
        rates = clock.rates(steps * batch_size * FRAMESKIP)
        while env._pool.in_flight:
            env.recv()
        return rates

    return measure


def python_async(num_envs, steps):
    import gymnasium
    import numpy as np

    import vexilor.gym  # noqa: F401

    env = gymnasium.make_vec(
        "Vexilor/Demo-v0", num_envs=num_envs, vectorization_mode="async", **PREPROCESSING
    )
    env.reset(seed=0)
    actions = np.random.default_rng(0).integers(12, size=(steps, num_envs))

    pids = [p.pid for p in env.processes]

    def measure():
        clock = Clock(pids)
        for a in actions:
            env.step(a)
        return clock.rates(steps * num_envs * FRAMESKIP)

    return measure, env


def ray_collect(actors, envs_per_actor, steps):
    import numpy as np

    from vexilor.ray import RayCollector

    collector = RayCollector(actors, envs_per_actor, threads_per_actor=1, **PREPROCESSING)
    collector.reset(seed=0)

    def policy(obs):
        return np.random.default_rng().integers(12, size=len(obs))

    def measure():
        start = time.perf_counter()
        collector.collect(policy, steps)
        rate = steps * actors * envs_per_actor * FRAMESKIP / (time.perf_counter() - start)
        return rate, rate

    return measure, collector


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--quick", action="store_true", help="shorter runs, fewer repetitions")
    parser.add_argument(
        "--no-install", action="store_true", help="use the vexilor already installed"
    )
    parser.add_argument("--no-ray", action="store_true", help="skip the Ray figures")
    parser.add_argument(
        "--accuracy",
        choices=("standard", "hardware"),
        default="standard",
        help="the environments' profile (default: standard)",
    )
    parser.add_argument(
        "--scaling-only", action="store_true", help="only the scaling figures on 1-6 threads"
    )
    args = parser.parse_args()
    PREPROCESSING["accuracy"] = args.accuracy
    if not args.no_install:
        say("installing the vexilor module from this checkout")
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", f"{ROOT}[gym]"], check=True)
    os.chdir(os.environ.get("TMPDIR", "/tmp"))  # not the checkout: its package has no _core
    sys.path = [p for p in sys.path if pathlib.Path(p or ".").resolve() != ROOT]
    repeats = 2 if args.quick else 5
    steps = 100 if args.quick else 250
    cores = len(os.sched_getaffinity(0))
    figures = {}

    load_before = os.getloadavg()[0]
    scaling = {}
    for threads in SCALING_THREADS:
        if threads > cores:
            continue
        say(f"scaling: pool, sync and send/recv, {threads} thread(s), {2 * threads} envs")
        scaling[f"sync {threads}"] = best(pool_sync(threads, 2 * threads, steps), repeats)
        scaling[f"async {threads}"] = best(pool_async(threads, threads, steps), repeats)
    if args.scaling_only:
        print_scaling(scaling, cores, load_before, args.accuracy)
        return
    for threads in (1, 2):
        say(f"raw runFrames, {threads} thread(s)")
        figures[f"raw {threads}"] = best(raw_frames(threads, FRAMESKIP * steps), repeats)
        say(f"pool, sync, {threads} thread(s)")
        figures[f"sync {threads}"] = best(pool_sync(threads, 4 * threads, steps), repeats)
    say("pool, async, 2 threads")
    figures["async 2"] = best(pool_async(2, 4, steps), repeats)
    for n in (2, 8):
        say(f"pool, sync, 2 threads, {n} envs")
        figures[f"pool {n}"] = best(pool_sync(2, n, steps), repeats)
        say(f"AsyncVectorEnv of NesEnv, {n} envs")
        measure, env = python_async(n, steps)
        figures[f"python {n}"] = best(measure, repeats)
        env.close()
    if not args.no_ray:
        import ray

        ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False)
        for actors in (1, 2):
            say(f"Ray, {actors} actor(s)")
            measure, collector = ray_collect(actors, 4, steps // 2)
            measure()  # the actors' first batch also starts them up
            figures[f"ray {actors}"] = best(measure, repeats)
            collector.close()
        ray.shutdown()

    f = {key: value[0] for key, value in figures.items()}  # wall clock
    c = {key: value[1] for key, value in figures.items()}  # per processor second
    commit = subprocess.run(
        ["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True, text=True
    ).stdout.strip()
    print(
        f"Figures at commit {commit} ({PREPROCESSING['accuracy']} profile, {cores} cores, "
        f"load average {load_before:.2f} at the start, {os.getloadavg()[0]:.2f} at the end), "
        f"frames/s = steps x {FRAMESKIP}; in "
        f"brackets, frames per processor second (all threads and processes involved):\n"
    )
    print("| what | 1 thread | 2 threads | 2 threads / 1 thread |")
    print("|---|---:|---:|---:|")
    print(
        f"| raw runFrames (a unit per thread) | {f['raw 1']:,.0f} ({c['raw 1']:,.0f}) | "
        f"{f['raw 2']:,.0f} ({c['raw 2']:,.0f}) | {f['raw 2'] / f['raw 1']:.2f}x |"
    )
    print(
        f"| pool, sync step, 4 envs per thread | {f['sync 1']:,.0f} ({c['sync 1']:,.0f}) | "
        f"{f['sync 2']:,.0f} ({c['sync 2']:,.0f}) | {f['sync 2'] / f['sync 1']:.2f}x |"
    )
    print(
        f"| pool / raw | {f['sync 1'] / f['raw 1']:.0%} ({c['sync 1'] / c['raw 1']:.0%}) | "
        f"{f['sync 2'] / f['raw 2']:.0%} ({c['sync 2'] / c['raw 2']:.0%}) | |"
    )
    print(
        f"| pool, async send/recv, 8 envs, batch 4 | | {f['async 2']:,.0f} "
        f"({c['async 2']:,.0f}) | |"
    )
    print()
    print("| envs | pool, 2 threads | AsyncVectorEnv of NesEnv | pool / AsyncVectorEnv |")
    print("|---:|---:|---:|---:|")
    for n in (2, 8):
        p, a = f"pool {n}", f"python {n}"
        print(
            f"| {n} | {f[p]:,.0f} ({c[p]:,.0f}) | {f[a]:,.0f} ({c[a]:,.0f}) | "
            f"{f[p] / f[a]:.2f}x ({c[p] / c[a]:.2f}x) |"
        )
    print()
    print_scaling(scaling, cores, load_before, None)
    if "ray 1" in f:
        print()
        print("| Ray (2 CPUs), 4 envs per actor | frames/s |")
        print("|---|---:|")
        print(f"| 1 actor | {f['ray 1']:,.0f} |")
        print(f"| 2 actors | {f['ray 2']:,.0f} ({f['ray 2'] / f['ray 1']:.2f}x) |")


def print_scaling(scaling, cores, load_before, accuracy):
    """The scaling rows: each rate against threads x the rate of 1 thread."""
    if accuracy is not None:
        print(
            f"Scaling ({accuracy} profile, {cores} cores, load average {load_before:.2f} "
            f"before, {os.getloadavg()[0]:.2f} after), frames/s = steps x {FRAMESKIP}, "
            f"2 envs a thread; in brackets, frames per processor second:\n"
        )
    print("| threads | sync step | of ideal | send/recv, batch = threads | of ideal |")
    print("|---:|---:|---:|---:|---:|")
    one = {kind: scaling.get(f"{kind} 1", (0, 0))[0] for kind in ("sync", "async")}
    for threads in SCALING_THREADS:
        if f"sync {threads}" not in scaling:
            print(f"| {threads} | fewer cores | | | |")
            continue
        cells = []
        for kind in ("sync", "async"):
            rate, per_cpu = scaling[f"{kind} {threads}"]
            cells.append(f"{rate:,.0f} ({per_cpu:,.0f}) | {rate / (threads * one[kind]):.0%}")
        print(f"| {threads} | {cells[0]} | {cells[1]} |")


if __name__ == "__main__":
    main()
