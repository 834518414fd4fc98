"""The vector environment across threads and at its end: one caller at a
time (a second concurrent call is refused at once, never queued or run
twice), Ctrl-C ends a wait and leaves the env usable, close() lets the work
in flight finish, joins the pool's threads and lets the units go, and a
closed env refuses every call. Threads are counted in /proc/self/task (the
pool's C++ threads are invisible to the threading module); every wait has a
timeout, none asserts speed."""

import _thread
import gc
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import weakref

import numpy as np
import pytest

pytest.importorskip("gymnasium")
import vexilor.gym as vg  # noqa: E402

# tests/roms/env_counter.s: A held adds 1 to $11 every frame. No episode
# ends here, so every step of an env adds `frameskip` frames to its count.
SETTINGS = dict(
    variables={"counter": 0x11},
    reward={"counter": 1.0},
    actions=[[], ["a"]],
    start_frames=10,  # past the program's set-up: its NMI counts from here
    repeat_action_probability=0.0,
    obs_type="ram",
)
TIMEOUT = 60  # seconds: a hang fails the test instead of stopping the run
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def tasks():
    """Threads of this process; the envs of earlier tests are collected
    first, so that their pools' threads do not count."""
    gc.collect()
    return len(os.listdir("/proc/self/task"))


@pytest.fixture
def make(rom):
    def make(num_envs=2, frameskip=2, **keywords):
        return vg.NesVectorEnv(
            num_envs, rom("env_counter"), frameskip=frameskip, **SETTINGS, **keywords
        )

    return make


def frames(env):
    return [sub._core.episode_frames for sub in env.envs]


def run_together(*calls):
    """Runs the calls on threads released at once; each one's result or
    exception, in order."""
    start = threading.Barrier(len(calls))
    out = [None] * len(calls)

    def run(k):
        start.wait()
        try:
            out[k] = calls[k]()
        except Exception as e:  # noqa: BLE001 - handed back to the test
            out[k] = e

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT)
        assert not t.is_alive(), "a call hung"
    return out


def test_two_threads_receiving_one_send_one_gets_it_the_other_is_refused(make):
    env = make(num_envs=4, num_threads=1, frameskip=200)
    env.reset(seed=0)
    for _ in range(5):
        env.send([1, 1, 1, 1])
        out = run_together(env.recv, env.recv)
        received = [r for r in out if isinstance(r, tuple)]
        refused = [r for r in out if isinstance(r, BaseException)]
        assert len(received) == 1 and len(refused) == 1, out
        assert sorted(received[0][-1].tolist()) == [0, 1, 2, 3]
        # the other came while the first waited, or after it had taken all
        assert isinstance(refused[0], (RuntimeError, ValueError)), refused[0]
        assert "another thread" in str(refused[0]) or "no environment is in flight" in str(
            refused[0]
        )
    assert env._pool.in_flight == 0


def test_two_threads_stepping_at_once_never_run_one_batch_twice(make):
    env = make(num_envs=4, num_threads=2, frameskip=100)
    env.reset(seed=0)
    refusals = 0
    for _ in range(20):
        before = frames(env)
        out = run_together(lambda: env.step([1, 1, 1, 1]), lambda: env.step([1, 1, 1, 1]))
        ran = sum(isinstance(r, tuple) for r in out)
        for r in out:
            if isinstance(r, BaseException):
                assert isinstance(r, RuntimeError), r
                assert "step: another thread is using this NesVectorEnv" in str(r)
                refusals += 1
        assert ran >= 1
        # each env stepped once per call that ran: never twice in one, never skipped
        assert [f - b for f, b in zip(frames(env), before)] == [100 * ran] * 4
    assert refusals >= 1


def interrupt_soon():
    """Ctrl-C on the main thread in 20 ms, as the terminal sends it."""
    timer = threading.Timer(0.02, _thread.interrupt_main)
    timer.start()
    return timer


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="main")
@pytest.mark.skipif(SANITIZED, reason="the 20 ms timing does not hold in the instrumented build")
def test_ctrl_c_ends_a_wait_in_recv_and_in_step_and_the_env_stays_usable(make):
    # Ctrl-C's own handler, whatever an earlier test or library left there.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        ctrl_c_ends_the_waits(make)
    finally:
        signal.signal(signal.SIGINT, previous)


def ctrl_c_ends_the_waits(make):
    # 64 envs of 1000 frames on one thread: seconds, far longer than the 20 ms
    # wait even when the timer's thread is slow to run
    env = make(num_envs=64, num_threads=1, frameskip=1000, batch_size=64)
    env.reset(seed=0)
    before = frames(env)
    env.send([1] * 64)
    timer = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        env.recv()
    timer.join()
    assert env._pool.in_flight > 0  # the wait ended, the work did not
    received = []
    while len(received) < 64:  # everything sent comes back, once
        received += env.recv()[-1].tolist()
    assert sorted(received) == list(range(64))
    assert [f - b for f, b in zip(frames(env), before)] == [1000] * 64

    before = frames(env)
    timer = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        env.step([1] * 64)
    timer.join()
    assert env._pool.in_flight == 0
    moved = [f - b for f, b in zip(frames(env), before)]
    assert set(moved) <= {0, 1000} and 0 in moved  # the work not started was dropped
    env.step([1] * 64)
    assert [f - b for f, b in zip(frames(env), before)] == [m + 1000 for m in moved]


def test_close_joins_the_threads_and_lets_the_units_go(make):
    baseline = tasks()
    for _ in range(5):
        env = make(num_envs=4, num_threads=4)
        assert tasks() == baseline + 4
        obs, _ = env.reset(seed=0)
        units = [weakref.ref(sub.nes) for sub in env.envs]
        kept = env.step([1, 0, 1, 0])[0]
        env.close()
        gc.collect()
        assert tasks() == baseline
        assert all(u() is None for u in units)  # the units were freed
        assert kept.shape == (4, 2048)  # what was handed out stays readable
        assert int(kept[0, 0x11]) == int(obs[0, 0x11]) + 2


def test_an_env_deleted_without_close_is_closed_and_freed(make):
    baseline = tasks()
    env = make(num_envs=3, num_threads=3)
    env.reset(seed=0)
    env.send([1, 1, 1])  # even with work in flight
    units = [weakref.ref(sub.nes) for sub in env.envs]
    del env
    gc.collect()
    assert tasks() == baseline
    assert all(u() is None for u in units)


def test_close_with_a_send_in_flight_waits_for_it(make):
    env = make(num_envs=4, num_threads=2, frameskip=300)
    env.reset(seed=0)
    subs = list(env.envs)
    before = [sub._core.episode_frames for sub in subs]
    env.send([1, 1, 1, 1])
    env.close()
    assert [sub._core.episode_frames - b for sub, b in zip(subs, before)] == [300] * 4


def test_a_closed_env_refuses_every_call_with_runtime_error(make):
    env = make()
    env.reset(seed=0)
    states = env.clone_states()
    env.close()
    env.close()  # again: nothing
    calls = {
        "step": lambda: env.step([0, 0]),
        "send": lambda: env.send([0, 0]),
        "recv": env.recv,
        "reset": env.reset,
        "clone_states": env.clone_states,
        "restore_states": lambda: env.restore_states(states),
    }
    for name, call in calls.items():
        with pytest.raises(RuntimeError, match=f"^{name}: the environment is closed"):
            call()
    assert env.num_threads >= 1


def test_close_while_another_thread_waits_is_refused_and_changes_nothing(make):
    env = make(num_envs=8, num_threads=1, frameskip=1000, batch_size=8)
    env.reset(seed=0)
    env.send([1] * 8)
    result = []
    waiter = threading.Thread(target=lambda: result.append(env.recv()))
    waiter.start()
    while not env._caller.locked() and waiter.is_alive():
        time.sleep(0.001)  # until the recv is inside
    try:
        env.close()  # the recv may have finished already: then this closes
    except RuntimeError as e:
        assert "close: another thread is using this NesVectorEnv" in str(e)
    waiter.join(TIMEOUT)
    assert not waiter.is_alive()
    assert sorted(result[0][-1].tolist()) == list(range(8))  # the recv got everything
    env.close()
    assert env.closed


@pytest.mark.skipif(SANITIZED, reason="the address limit and the sanitizer's shadow memory")
def test_a_thread_that_cannot_start_is_named(rom):
    # Under an address-space limit the worker threads' stacks cannot all be
    # mapped: the refusal names the threads, and nothing is left running.
    script = f"""
import os, resource
import vexilor.gym as vg
size = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (size + 400 * 2**20, resource.RLIM_INFINITY))
before = len(os.listdir("/proc/self/task"))
try:
    vg.NesVectorEnv(2, {str(rom("env_counter"))!r}, num_threads=256, obs_type="ram")
except RuntimeError as e:
    print("refused:", e)
    print("threads left:", len(os.listdir("/proc/self/task")) - before)
"""
    run = subprocess.run(
        [sys.executable, "-c", script],
        cwd=tempfile.gettempdir(),  # not the source folder, whose vexilor has no core
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
    )
    assert run.returncode == 0, run.stderr
    assert "refused: num_threads (256): could not start worker thread" in run.stdout
    assert "ask for fewer threads" in run.stdout
    assert "threads left: 0\n" in run.stdout, run.stdout


def test_views_handed_out_do_not_keep_the_pool(make):
    baseline = tasks()
    env = make(num_envs=2, num_threads=2, copy=False)
    obs, _ = env.reset(seed=0)
    view = env.step([1, 1])[0]
    assert np.shares_memory(obs, view)
    env.close()
    assert tasks() == baseline
    assert view.shape == (2, 2048) and view.sum() >= 0
