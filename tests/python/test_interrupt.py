"""Signals during runFrames: while it runs without the interpreter lock, the
interpreter's signal handlers still run between two frames, so Ctrl-C
(SIGINT) stops a long run with KeyboardInterrupt after the frame in
progress, and a handler's own exception stops it the same way. The unit is
left exactly where that many frames lead, and steps on from there.

The signal is sent by another thread once it sees the run under way (the
unit then refuses it a snapshot); nothing here depends on timing."""

import itertools
import os
import signal
import threading

import pytest

from vexilor import NES

LONG = 20_000  # frames: tens of seconds, far more than a run lasts until the signal


class Stopped(Exception):
    pass


def _raise_stopped(signum, frame):
    raise Stopped(signum)


@pytest.fixture
def handlers():
    """Ctrl-C's usual handler and one of SIGUSR1 that raises Stopped, put
    back as they were afterwards."""
    saved = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGUSR1)}
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGUSR1, _raise_stopped)
    yield
    for s, handler in saved.items():
        signal.signal(s, handler)


def signal_once_running(nes, signum):
    """A thread that sends `signum` to this process as soon as `nes` is
    being stepped by another thread (the main one, in runFrames)."""
    done = threading.Event()

    def send():
        while not done.is_set():
            try:
                nes.snapshot()  # refused while another thread steps the unit
            except RuntimeError:
                os.kill(os.getpid(), signum)
                return

    thread = threading.Thread(target=send)
    thread.start()
    return done, thread


@pytest.mark.parametrize(
    "signum, error",
    [(signal.SIGINT, KeyboardInterrupt), (signal.SIGUSR1, Stopped)],
    ids=["ctrl_c", "handler_raises"],
)
@pytest.mark.parametrize("with_callable", [False, True], ids=["no_callable", "c_callable"])
def test_a_signal_stops_run_frames_between_two_frames(rom, handlers, signum, error, with_callable):
    nes = NES(rom("host_loop"), quiet=True)
    nes.runFrames(2)
    calls = itertools.count()
    if with_callable:
        # Runs no Python code, so only runFrames itself can see the signal.
        nes.perFrame(calls.__next__)
    done, thread = signal_once_running(nes, signum)
    try:
        with pytest.raises(error):
            nes.runFrames(LONG)
    finally:
        done.set()
        thread.join()
    frames = nes.frameCount()
    assert 2 < frames < 2 + LONG
    if with_callable:
        assert next(calls) == frames - 2  # the callable ran once for each frame counted
    # Stopped at a frame's end: the state of a unit that ran that many frames.
    twin = NES(rom("host_loop"), quiet=True)
    twin.runFrames(frames)
    assert twin.cycleCount() == nes.cycleCount()
    assert twin.snapshot() == nes.snapshot()
    # The unit is free again and goes on from there.
    nes.runFrames(3)
    twin.runFrames(3)
    assert nes.frameCount() == frames + 3
    assert twin.snapshot() == nes.snapshot()
