"""The real-time run thread: pacing, pause, stop, errors raised by the
per-frame callable, and what the host may call while it runs.

Rates are measured over the whole run, so a loaded machine that delays the
thread for a moment does not fail them: the thread catches up by design.
"""

import gc
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import pytest

from vexilor import NES, Controller

SPEED = 500_000  # cycles per second: light enough for a busy machine


def wait_until(condition, timeout=5.0):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.005)
    return True


def still(nes, pause=0.1):
    """Whether the cycle count stays put for a while."""
    before = nes.cycleCount()
    time.sleep(pause)
    return nes.cycleCount() == before


@pytest.mark.parametrize("speed, low", [(SPEED, 0.95), (1_789_773, 0.85)])
def test_emulated_rate_follows_the_clock_speed(rom, speed, low):
    nes = NES(rom("host_loop"), CLOCK_SPEED=speed)
    began = time.monotonic()
    nes.start()
    time.sleep(0.7)
    rate = nes.cycleCount() / (time.monotonic() - began)
    nes.stop()
    assert low * speed < rate < 1.02 * speed


def test_pause_adds_no_cycles_counts_once_and_causes_no_burst(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=SPEED)
    nes.start()
    time.sleep(0.15)
    nes.setPaused(True)
    time.sleep(0.05)  # the step in progress ends
    held = nes.cycleCount()
    time.sleep(0.2)
    nes.setPaused(True)  # already paused: the pause still counts from the first call
    time.sleep(0.2)
    assert nes.cycleCount() == held
    nes.setPaused(False)
    resumed = time.monotonic()
    time.sleep(0.3)
    grown = nes.cycleCount() - held
    elapsed = time.monotonic() - resumed
    nes.stop()
    # A pause counted from the second call would leave the thread 0.25 s
    # behind, and it would run that much emulated time at once.
    assert grown < 1.05 * SPEED * elapsed + 2000
    assert grown > 0.5 * SPEED * elapsed


def test_start_counts_the_time_already_run(rom):
    nes = NES(rom("host_loop"))
    for _ in range(60):  # one emulated second, in less real time
        nes.runFrame()
    before = nes.cycleCount()
    began = time.monotonic()
    nes.start()
    time.sleep(0.4)
    grown = nes.cycleCount() - before
    elapsed = time.monotonic() - began
    nes.stop()
    # Paced from cycle 0 it would first sleep for the second already run.
    assert 0.5 * 1_789_773 * elapsed < grown < 1.05 * 1_789_773 * elapsed + 5000


def test_stop_returns_promptly_and_the_thread_is_gone(rom):
    nes = NES(rom("host_loop"))
    nes.start()
    time.sleep(0.1)
    began = time.monotonic()
    nes.stop()
    assert time.monotonic() - began < 0.5
    assert still(nes)


def test_start_and_stop_many_times(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)  # unthrottled
    counts = []
    for i in range(40):
        before = nes.cycleCount()
        nes.start()
        time.sleep(0.002)
        if i == 39:  # on a loaded machine the thread may need longer to be scheduled
            deadline = time.monotonic() + 5
            while nes.cycleCount() == before and time.monotonic() < deadline:
                time.sleep(0.001)
        nes.stop()
        counts.append(nes.cycleCount())
    assert counts == sorted(counts) and counts[-1] > counts[0]
    nes.runFrame()  # the host may step again


def test_host_calls_refused_while_running(rom):
    nes = NES(rom("host_spin"), CLOCK_SPEED=SPEED)
    nes.start()
    try:
        for call in (nes.start, nes.runFrame, lambda: nes.saveState(1), lambda: nes.loadState(1)):
            with pytest.raises(RuntimeError):
                call()
        assert not (pathlib.Path(nes.getSaveDir()) / "1").exists()
        assert not still(nes)  # the thread runs on
    finally:
        nes.stop()
    nes.runFrame()


class Boom(Exception):
    pass


@pytest.mark.parametrize("reporter", ["stop", "start", "runFrame"])
def test_error_in_callable_ends_the_thread_and_is_raised_once(rom, reporter):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)
    raised = threading.Event()

    def callback():
        if nes.frameCount() == 3:
            raised.set()
            raise Boom("frame three")

    nes.perFrame(callback)
    nes.start()
    assert raised.wait(5)
    assert wait_until(lambda: still(nes, 0.05))
    assert nes.frameCount() == 3
    with pytest.raises(Boom, match="frame three"):
        getattr(nes, reporter)()
    nes.perFrame(lambda: None)
    nes.stop()  # reported once: nothing more to raise
    nes.runFrame()
    assert nes.frameCount() == 4


def test_callable_saves_and_loads_but_cannot_step(rom):
    nes = NES(rom("host_spin"), CLOCK_SPEED=0)
    results = {}
    done = threading.Event()

    def callback():
        frame = nes.frameCount()
        if frame == 2:
            nes.saveState(11)
        elif frame == 4:
            results["loaded"] = nes.loadState(11)
            for name, call in (("runFrame", nes.runFrame), ("start", nes.start)):
                try:
                    call()
                except RuntimeError as error:
                    results[name] = str(error)
            done.set()

    nes.perFrame(callback)
    nes.start()
    assert done.wait(5)
    nes.stop()
    assert results["loaded"] is True
    assert "re-entrant" in results["runFrame"]
    assert "already running" in results["start"]
    assert (pathlib.Path(nes.getSaveDir()) / "11").stat().st_size == 82189


def test_callable_may_stop_its_own_thread(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)
    nes.perFrame(lambda: nes.stop() if nes.frameCount() == 2 else None)
    nes.start()
    assert wait_until(lambda: nes.frameCount() >= 2 and still(nes, 0.05))
    assert nes.frameCount() == 2
    nes.stop()
    nes.start()  # a new thread
    assert wait_until(lambda: nes.frameCount() >= 3)
    nes.perFrame(lambda: None)
    nes.stop()


def test_callable_and_controller_replaced_while_running(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)
    seen = []
    nes.perFrame(lambda: seen.append("first"))
    old = Controller()
    old_alive = weakref.ref(old)
    nes.setController(old, 0)
    del old
    nes.start()
    assert wait_until(lambda: "first" in seen)
    nes.perFrame(lambda: seen.append("second"))
    nes.setController(Controller(), 0)
    assert wait_until(lambda: "second" in seen)
    nes.stop()
    gc.collect()
    assert old_alive() is None  # released once the thread had stopped
    assert seen[-1] == "second"


def test_stop_writes_the_battery_ram_of_the_stopped_unit(rom, tmp_path):
    path = tmp_path / "runner.nes"
    shutil.copy(rom("host_battery"), path)
    nes = NES(str(path))
    nes.start()
    time.sleep(0.2)
    nes.stop()
    ram = (pathlib.Path(nes.getSaveDir()) / "ram").read_bytes()
    assert len(ram) == 8192
    assert ram == bytes(nes.cpuMem()[0x6000:0x8000])  # one moment, after the thread ended
    assert ram[-1] != 0  # the program counted


def test_deleting_a_running_unit_stops_it_first(rom, tmp_path):
    path = tmp_path / "dropped.nes"
    shutil.copy(rom("host_battery"), path)
    for _ in range(5):
        nes = NES(str(path))
        nes.perFrame(lambda: None)  # the thread needs the lock for each frame
        folder = pathlib.Path(nes.getSaveDir())
        nes.start()
        time.sleep(0.05)
        alive = weakref.ref(nes)
        del nes
        gc.collect()
        assert alive() is None
        assert (folder / "ram").stat().st_size == 8192
        (folder / "ram").unlink()


def test_callable_dropping_the_last_reference(rom, tmp_path):
    path = tmp_path / "orphan.nes"
    shutil.copy(rom("host_battery"), path)
    holder = [NES(str(path), CLOCK_SPEED=0)]
    alive = weakref.ref(holder[0])
    folder = pathlib.Path(holder[0].getSaveDir())
    holder[0].perFrame(lambda: holder.clear() if holder[0].frameCount() == 2 else None)
    holder[0].start()
    # The unit is released on this thread, never on its own run thread.
    assert wait_until(lambda: alive() is None)
    assert (folder / "ram").stat().st_size == 8192


def test_stop_does_not_deadlock_with_a_python_callable(tmp_path, rom):
    script = textwrap.dedent(f"""
        import time
        from vexilor import NES
        nes = NES({rom("host_loop")!r}, CLOCK_SPEED=0)
        frames = []
        nes.perFrame(lambda: frames.append(sum(range(2000))))
        for _ in range(30):
            nes.start()
            time.sleep(0.01)
            nes.stop()
        print("done", len(frames) > 0)
    """)
    # Run where the source folder cannot shadow the installed package; a
    # deadlock there ends in the timeout instead of hanging the tests.
    out = subprocess.run(
        [sys.executable, "-c", script],
        check=False,
        capture_output=True,
        text=True,
        timeout=60,
        cwd=tmp_path,
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[-1] == "done True"


def test_calls_from_another_thread_while_stop_waits(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)
    inside = threading.Event()

    def slow_frame():
        if nes.frameCount() == 2:
            inside.set()
            time.sleep(0.5)  # the stop below waits here, without the lock

    nes.perFrame(slow_frame)
    nes.start()
    assert inside.wait(5)
    stopper = threading.Thread(target=nes.stop)
    stopper.start()
    time.sleep(0.1)
    for call in (nes.stop, nes.start, nes.runFrame, lambda: nes.saveState(1)):
        with pytest.raises(RuntimeError):
            call()
    stopper.join(5)
    assert not stopper.is_alive()
    nes.runFrame()
    assert nes.frameCount() == 3


@pytest.mark.parametrize("run", [False, True])
def test_callable_that_refers_to_its_unit_does_not_keep_it_alive(rom, tmp_path, run):
    path = tmp_path / "cycle.nes"
    shutil.copy(rom("host_battery"), path)
    nes = NES(str(path), CLOCK_SPEED=0)
    frames = []
    # unit -> callable -> unit: a cycle only the collector can break
    nes.perFrame(lambda unit=nes: frames.append(unit.frameCount()))
    folder = pathlib.Path(nes.getSaveDir())
    if run:
        nes.start()
        assert wait_until(lambda: len(frames) > 2)
    else:
        nes.runFrame()
    alive = weakref.ref(nes)
    del nes
    gc.collect()
    assert alive() is None
    assert (folder / "ram").exists() == run  # a running unit was stopped as "stop" does


def test_exit_stops_running_units(rom, tmp_path):
    home = tmp_path / "home"
    (home / ".config").mkdir(parents=True)
    script = textwrap.dedent(f"""
        import time
        from vexilor import NES
        nes = NES({rom("host_battery")!r})
        nes.perFrame(lambda: None)
        nes.start()
        time.sleep(0.1)
        print("leaving")
    """)
    out = subprocess.run(
        [sys.executable, "-c", script],
        check=False,
        capture_output=True,
        text=True,
        timeout=60,
        cwd=tmp_path,
        env={**os.environ, "HOME": str(home)},
    )
    assert out.returncode == 0, out.stderr
    assert "leaving" in out.stdout
    assert (home / ".config" / "Parvolen" / "host_battery" / "ram").stat().st_size == 8192


def test_thread_started_while_paused_waits_without_falling_behind(rom):
    nes = NES(rom("host_loop"), CLOCK_SPEED=SPEED)
    nes.setPaused(True)
    nes.start()
    time.sleep(0.2)
    assert nes.cycleCount() == 0
    nes.setPaused(False)
    resumed = time.monotonic()
    time.sleep(0.2)
    grown = nes.cycleCount()
    elapsed = time.monotonic() - resumed
    nes.stop()
    assert 0.5 * SPEED * elapsed < grown < 1.05 * SPEED * elapsed + 2000  # the wait is not owed


# --- with: the unit stopped on leaving the block -------------------------------


def test_with_block_gives_the_unit_and_stops_its_thread_on_leaving(rom, tmp_path):
    path = tmp_path / "scoped.nes"
    shutil.copy(rom("host_battery"), path)
    unit = NES(str(path), CLOCK_SPEED=0)
    ram_file = pathlib.Path(unit.getSaveDir()) / "ram"
    counted = threading.Event()
    with unit as nes:
        assert nes is unit
        nes.perFrame(lambda: counted.set() if nes.frameCount() >= 3 else None)
        nes.start()
        assert counted.wait(5)
        assert not ram_file.exists()
    saved = ram_file.read_bytes()
    assert saved == bytes(unit.cpuMem()[0x6000:0x8000])  # one moment, after the thread ended
    assert saved[-1] != 0  # the program counted
    frames = unit.frameCount()
    unit.runFrame()  # refused while a run thread runs
    assert unit.frameCount() == frames + 1


def test_with_block_without_a_thread_writes_the_battery_ram(rom, tmp_path):
    path = tmp_path / "idle.nes"
    shutil.copy(rom("host_battery"), path)
    with NES(str(path)) as nes:
        nes.cpuMem()[0x6000:0x6004] = [1, 2, 3, 4]
        nes.runFrame()
    saved = (pathlib.Path(nes.getSaveDir()) / "ram").read_bytes()
    assert saved == bytes(nes.cpuMem()[0x6000:0x8000]) and saved[:4] == bytes([1, 2, 3, 4])
    # A blank cartridge has no battery: leaving writes nothing and raises nothing.
    with NES(quiet=True) as blank:
        blank.runFrame()
    assert blank.__exit__(None, None, None) is False


def test_with_block_passes_its_exception_on_after_stopping(rom, tmp_path):
    path = tmp_path / "failing.nes"
    shutil.copy(rom("host_battery"), path)
    nes = NES(str(path), CLOCK_SPEED=SPEED)
    ram_file = pathlib.Path(nes.getSaveDir()) / "ram"
    with pytest.raises(KeyError, match="the block's own"):
        with nes:
            nes.cpuMem()[0x6000] = 0x5A
            nes.start()
            raise KeyError("the block's own")
    assert ram_file.read_bytes()[0] == 0x5A
    nes.runFrame()  # the thread is gone


@pytest.mark.parametrize("block_error", [None, KeyError], ids=["clean_block", "failing_block"])
@pytest.mark.parametrize(
    "callback, error, message, frames",
    [
        ("raises", Boom, "frame three", 3),  # the callable's own exception
        (None, TypeError, "per-frame callback is empty", 1),  # one the binding raises
    ],
    ids=["callable_error", "binding_error"],
)
def test_leaving_raises_the_error_that_ended_the_thread(
    rom, block_error, callback, error, message, frames
):
    nes = NES(rom("host_loop"), CLOCK_SPEED=0)

    def raises():
        if nes.frameCount() == 3:
            raise Boom("frame three")

    nes.perFrame(raises if callback else None)
    with pytest.raises(error, match=message) as raised:
        with nes:
            nes.start()
            assert wait_until(lambda: nes.frameCount() >= frames)
            assert wait_until(lambda: still(nes, 0.05))  # the thread has ended
            if block_error:
                raise block_error("the block's own")
    # The block's own exception is not lost: it is the context of the raised one.
    assert type(raised.value.__context__) is (block_error or type(None))
    assert nes.frameCount() == frames
    nes.perFrame(lambda: None)
    nes.stop()  # reported once: nothing more to raise
    nes.runFrame()
    assert nes.frameCount() == frames + 1
