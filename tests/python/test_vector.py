"""The vector environment over the C++ pool: the same results as a
SyncVectorEnv of NesEnv in every autoreset mode, async send/recv, per-env
seeds, start states and snapshots, and refusal of bad input."""

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")
from gymnasium.vector import AutoresetMode, SyncVectorEnv  # noqa: E402

import vexilor.gym as vg  # noqa: E402

# tests/roms/env_counter.s: A held adds 1 to $11 every frame, B held takes 1
# from $12. With frameskip 2 an A step adds 2: an episode that ends at
# counter >= 6 lasts three A steps, and the time limit cuts the others.
COUNTERS = {"frames": 0x10, "counter": 0x11, "level": {"address": 0x12, "type": "signed"}}
SETTINGS = dict(
    variables=COUNTERS,
    reward={"counter": 1.0, "level": 0.5},
    done=[("counter", ">=", 6)],
    start_frames=10,
    actions=[[], ["a"], ["b"], ["a", "b"]],
    frameskip=2,
    repeat_action_probability=0.25,
    noop_max=4,
    max_episode_steps=5,
    obs_type="grayscale",
    resize=(30, 32),
    frame_stack=2,
)
N = 4


@pytest.fixture
def counter(rom):
    def make(num_envs=N, **keywords):
        settings = dict(SETTINGS, **keywords)
        return vg.NesVectorEnv(num_envs, rom("env_counter"), **settings)

    return make


def sync_reference(rom, mode, num_envs=N, **keywords):
    settings = dict(SETTINGS, **keywords)
    return SyncVectorEnv(
        [lambda: vg.NesEnv(rom("env_counter"), **settings)] * num_envs, autoreset_mode=mode
    )


def assert_same(a, b, where):
    """Equal values, dtypes and structure, through dicts and object arrays."""
    if isinstance(a, tuple):
        assert isinstance(b, tuple) and len(a) == len(b), where
        for k, (x, y) in enumerate(zip(a, b)):
            assert_same(x, y, f"{where}[{k}]")
    elif isinstance(a, dict):
        assert isinstance(b, dict) and a.keys() == b.keys(), (where, a.keys(), b.keys())
        for key in a:
            assert_same(a[key], b[key], f"{where}[{key!r}]")
    elif isinstance(a, np.ndarray) and a.dtype == object:
        assert b.dtype == object and a.shape == b.shape, where
        for k, (x, y) in enumerate(zip(a, b)):
            assert (x is None) == (y is None), f"{where}[{k}]"
            if x is not None:
                assert_same(x, y, f"{where}[{k}]")
    else:
        a, b = np.asarray(a), np.asarray(b)
        assert a.dtype == b.dtype and a.shape == b.shape, (where, a.dtype, b.dtype)
        assert np.array_equal(a, b), where


# --- the same as a SyncVectorEnv of NesEnv --------------------------------------


@pytest.mark.parametrize("mode", list(AutoresetMode))
@pytest.mark.parametrize("threads", [1, 3])
def test_the_pool_matches_a_sync_vector_env_bit_for_bit(rom, counter, mode, threads):
    pool = counter(num_threads=threads, autoreset_mode=mode)
    reference = sync_reference(rom, mode)
    assert pool.metadata["autoreset_mode"] == mode
    assert pool.single_observation_space == reference.single_observation_space
    assert pool.observation_space == reference.observation_space
    assert pool.action_space == reference.action_space
    # Mostly A: episodes end by the counter and by the time limit, at
    # different steps in different envs (sticky actions, no-op starts).
    actions = np.random.default_rng(1).choice(4, size=(40, N), p=[0.1, 0.6, 0.1, 0.2])

    def run(steps, where):
        ended, ends = np.zeros(N, dtype=np.bool_), 0
        for t, a in enumerate(steps):
            if mode == AutoresetMode.DISABLED and ended.any():
                assert_same(
                    pool.reset(options={"reset_mask": ended}),
                    reference.reset(options={"reset_mask": ended.copy()}),
                    f"{where}, reset before step {t}",
                )
            out = pool.step(a)
            assert_same(out, reference.step(a), f"{where}, step {t}")
            ended = out[2] | out[3]
            ends += int(ended.sum())
        return ends

    assert_same(pool.reset(seed=7), reference.reset(seed=7), "reset")
    assert run(actions, "seed 7") >= 2 * N  # autoreset was exercised
    # Seeds per env, and None: each env's own stream goes on.
    assert_same(
        pool.reset(seed=[3, None, 4, None]),
        reference.reset(seed=[3, None, 4, None]),
        "reset with a list",
    )
    run(actions[:12], "after the list")
    pool.close()


def test_make_vec_uses_the_pool_on_the_demo():
    env = gymnasium.make_vec(
        "Vexilor/Demo-v0",
        num_envs=2,
        obs_type="grayscale",
        resize=(84, 84),
        frame_stack=4,
        num_threads=2,
    )
    reference = gymnasium.make_vec(
        "Vexilor/Demo-v0",
        num_envs=2,
        vectorization_mode="sync",
        obs_type="grayscale",
        resize=(84, 84),
        frame_stack=4,
    )
    assert isinstance(env.unwrapped, vg.NesVectorEnv) and env.num_envs == 2
    assert env.observation_space.shape == (2, 4, 84, 84)
    assert env.metadata["autoreset_mode"] == AutoresetMode.NEXT_STEP
    assert_same(env.reset(seed=11), reference.reset(seed=11), "reset")
    for t in range(30):
        a = np.array([t % 12, (5 * t) % 12])
        assert_same(env.step(a), reference.step(a), f"step {t}")
    env.close()


def test_copies_by_default_and_views_on_request(counter):
    copying, viewing = counter(), counter(copy=False)
    a, _ = copying.reset(seed=1)
    b, _ = viewing.reset(seed=1)
    ones = np.ones(N, dtype=np.int64)
    step_a, step_b = copying.step(ones), viewing.step(ones)
    assert not np.shares_memory(a, step_a[0])
    assert np.shares_memory(b, step_b[0])  # the same buffer, rewritten by each call
    assert_same(step_a, step_b, "copy or not")


# --- async -----------------------------------------------------------------------


def test_send_and_recv_return_every_step_once_with_its_env(rom, counter):
    """Envs go round at their own pace; each env's trajectory is the one a
    NesEnv of the same seed gives for the actions it was sent."""
    pool = counter(num_envs=5, batch_size=2, num_threads=2)
    first, _ = pool.reset(seed=20)
    rng = np.random.default_rng(3)
    sent = {i: [] for i in range(5)}
    seen = {i: [first[i]] for i in range(5)}
    actions = rng.integers(4, size=5)
    pool.send(actions)
    for i in range(5):
        sent[i].append(int(actions[i]))
    received = 0
    while received < 40:
        obs, rewards, terms, truncs, infos, ids = pool.recv()
        assert len(ids) == 2 and len(set(ids.tolist())) == 2
        assert obs.shape == (2, 2, 30, 32) and infos["counter"].shape == (2,)
        for k, i in enumerate(ids):
            seen[int(i)].append(obs[k])
        received += 2
        again = rng.integers(4, size=2)
        pool.send(again, ids)
        for k, i in enumerate(ids):
            sent[int(i)].append(int(again[k]))
    while pool._pool.in_flight:  # the rest, fewer than batch_size at the end
        obs, *_, ids = pool.recv()
        for k, i in enumerate(ids):
            seen[int(i)].append(obs[k])
    for i in range(5):
        assert len(seen[i]) == len(sent[i]) + 1  # exactly one result per send
        single = vg.NesEnv(rom("env_counter"), **SETTINGS)
        expected = [single.reset(seed=20 + i)[0]]
        ended = False
        for a in sent[i]:  # next-step autoreset, by hand
            if ended:
                expected.append(single.reset()[0])
                ended = False
            else:
                o, _, te, tr, _ = single.step(a)
                expected.append(o)
                ended = te or tr
        assert np.array_equal(np.stack(seen[i]), np.stack(expected)), f"env {i}"


# --- per-env start states and snapshots -------------------------------------------


def test_start_states_per_env_and_snapshots_round_trip(counter):
    pool = counter(
        num_envs=3,
        repeat_action_probability=0.0,
        noop_max=0,
        max_episode_steps=None,
        done=[],
        autoreset_mode="same_step",
    )
    pool.reset(seed=0)
    pool.step([1, 2, 3])
    states = pool.clone_states()
    after = [pool.step([1, 1, 2]) for _ in range(3)]
    pool.restore_states(states)
    # The counters restart from the restored state: the same changes again.
    again = [pool.step([1, 1, 2]) for _ in range(3)]
    for x, y in zip(after, again):
        assert np.array_equal(x[1], y[1]) and np.array_equal(x[4]["counter"], y[4]["counter"])
    # One env's state as another's start: its resets start where env 0 was.
    _, info = pool.reset(options={"start_states": [None, states[0], None]})
    counters = info["counter"]
    assert counters[1] == counters[0] + 2  # env 0 had one A step (2 frames) more
    before = pool.clone_states()
    with pytest.raises(ValueError, match=r"states\[1\] \(env 1\)"):
        pool.restore_states([states[0], b"junk", states[2]])
    assert pool.clone_states() == before  # env 0 was put back
    # The compact form goes back the same way, for some envs or all.
    compact = pool.clone_states(compact=True)
    assert all(len(c) * 10 < len(w) for c, w in zip(compact, before))
    after = [pool.step([2, 1, 3]) for _ in range(3)]
    pool.restore_states(compact[1:], env_ids=[1, 2])
    pool.restore_states(compact[:1], env_ids=[0])
    again = [pool.step([2, 1, 3]) for _ in range(3)]
    for x, y in zip(after, again):
        assert np.array_equal(x[1], y[1]) and np.array_equal(x[4]["counter"], y[4]["counter"])
    with pytest.raises(TypeError, match="compact"):
        pool.clone_states(compact="yes")


# --- bad input ---------------------------------------------------------------------


def test_bad_input_is_refused_by_name_and_changes_nothing(rom, counter):
    pool = counter(num_envs=3, batch_size=2, repeat_action_probability=0.0)
    with pytest.raises(ValueError, match="reset the environments first"):
        pool.step([0, 0, 0])
    pool.reset(seed=5)
    states = pool.clone_states()
    bad_steps = [
        ([0, 1], ValueError, r"one action per env: shape \(3,\)"),
        ([[0, 1, 2]], ValueError, "one action per env"),
        ([0, 4, 1], ValueError, r"actions\[1\] must be 0 to 3, not 4"),
        ([0, -1, 1], ValueError, r"actions\[1\]"),
        ([0.5, 1, 1], TypeError, "whole numbers"),
    ]
    for actions, error, text in bad_steps:
        with pytest.raises(error, match=text):
            pool.step(actions)
    with pytest.raises(ValueError, match="no environment is in flight"):
        pool.recv()
    for env_ids, text in [
        ([0, 3], "3 is out of range 0 to 2"),
        ([1, 1], "appears twice"),
        ([-1], "out of range"),
    ]:
        with pytest.raises(ValueError, match=text):
            pool.send([0] * len(env_ids), env_ids)
    assert pool.clone_states() == states  # nothing was stepped
    pool.send([1, 1], [0, 2])
    with pytest.raises(ValueError, match="still stepping"):
        pool.send([1], [2])
    for call in (lambda: pool.step([0, 0, 0]), lambda: pool.reset(), pool.clone_states):
        with pytest.raises(ValueError, match="sent and not received"):
            call()
    _, _, _, _, _, ids = pool.recv()
    assert sorted(ids.tolist()) == [0, 2]
    with pytest.raises(ValueError, match="reset_mask"):
        pool.reset(options={"reset_mask": np.array([1, 0, 1])})
    with pytest.raises(ValueError, match="unknown keys"):
        pool.reset(options={"seed": 3})
    keywords = [
        (dict(num_threads=0), ValueError, "num_threads must be 1 to 256"),
        (dict(batch_size=4), ValueError, "batch_size must be 1 to num_envs"),
        (dict(autoreset_mode="sometimes"), ValueError, "autoreset_mode must be one of"),
        (dict(reward=lambda ram, info: 0.0), ValueError, "reward: .* callable"),
        (dict(start=[None]), ValueError, "one state per env"),
    ]
    for extra, error, text in keywords:
        with pytest.raises(error, match=text):
            counter(num_envs=3, **extra)
    with pytest.raises(ValueError, match="num_envs must be 1 to 4096"):
        vg.NesVectorEnv(0, rom("env_counter"))
    pool.close()
    with pytest.raises(RuntimeError, match="closed"):
        pool.step([0, 0, 0])


def test_disabled_autoreset_refuses_stepping_an_ended_episode(counter):
    pool = counter(num_envs=2, autoreset_mode=AutoresetMode.DISABLED, repeat_action_probability=0)
    pool.reset(seed=0)
    for _ in range(3):
        *_, terms, truncs, _ = pool.step([1, 0])
    assert terms.tolist() == [True, False]
    with pytest.raises(ValueError, match=r"^step: environments \[0\] ended"):
        pool.step([0, 0])
    with pytest.raises(ValueError, match=r"^send: environments \[0\] ended"):
        pool.send([0, 0])
    pool.reset(options={"reset_mask": terms})
    pool.step([0, 0])


def test_vector_messages_name_the_argument_and_the_value(rom, counter):
    pool = counter(num_envs=2)
    pool.reset(seed=0)
    states = pool.clone_states()
    calls = [
        (lambda: pool.step([2**70, 0]), ValueError, rf"^actions\[0\] must be 0 to 3, not {2**70}$"),
        (lambda: pool.step([0, -(2**70)]), ValueError, r"^actions\[1\] must be 0 to 3, not -"),
        (lambda: pool.send([2**64, 0]), ValueError, r"^actions\[0\] must be 0 to 3"),
        (
            lambda: pool.restore_states(5),
            TypeError,
            r"^states must be a list of one state per "
            r"env \(2\), as clone_states returns it, not int$",
        ),
        (lambda: pool.restore_states(None), TypeError, r"^states must be a list .*not NoneType$"),
        (lambda: pool.restore_states(states[0]), TypeError, r"^states must be a list .*not bytes$"),
        (lambda: pool.restore_states([states[0]]), ValueError, r"^states: one per env \(2\)"),
        (lambda: pool.reset(options=[1]), TypeError, r"^options must be a dict .*not list$"),
        (
            lambda: pool.reset(seed="12"),
            TypeError,
            r"^seed must be None, an int or a list .*not str$",
        ),
        (
            lambda: pool.reset(options={"start_states": [None]}),
            ValueError,
            r"^options\['start_states'\]: bytes, or a list of one state per env \(2\), not 1$",
        ),
        (
            lambda: pool.reset(options={"start_states": 5}),
            TypeError,
            r"^options\['start_states'\] must be bytes, a C-contiguous buffer",
        ),
    ]
    for call, error, text in calls:
        with pytest.raises(error, match=text) as refusal:
            call()
        assert "incompatible function arguments" not in str(refusal.value)
    assert pool.clone_states() == states
    assert pool._pool.in_flight == 0
    keywords = [
        (
            dict(start=5),
            TypeError,
            r"^start must be bytes, a C-contiguous buffer of bytes or a "
            r"list of one state \(or None\) per env \(2\), not int$",
        ),
        (dict(num_threads=257), ValueError, r"^num_threads must be 1 to 256, not 257$"),
        (dict(num_threads=2**70), ValueError, rf"^num_threads must be 1 to 256, not {2**70}$"),
        (dict(num_threads=2.0), TypeError, r"^num_threads must be a whole number, not float$"),
    ]
    for extra, error, text in keywords:
        with pytest.raises(error, match=text):
            counter(num_envs=2, **extra)
    for num_envs in (4097, 2**70):
        with pytest.raises(ValueError, match=rf"^num_envs must be 1 to 4096, not {num_envs}$"):
            vg.NesVectorEnv(num_envs, rom("env_counter"))
