"""The Gymnasium environment: the API checker, observations made from known
pictures, rewards and episode ends declared on RAM, determinism, quiet
construction, and an episode of the demo."""

import warnings

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")
from gymnasium.utils.env_checker import check_env  # noqa: E402

import vexilor  # noqa: E402
import vexilor.gym as vg  # noqa: E402

# tests/roms/env_counter.s: NMI counts frames at $10; A held adds 1 to $11,
# B held takes 1 from $12; colours of palette 0 change with frame parity.
FRAMES, COUNTER, LEVEL = 0x10, 0x11, 0x12
A, B = ["a"], ["b"]
COUNTERS = {
    "frames": FRAMES,
    "counter": COUNTER,
    "level": {"address": LEVEL, "type": "signed"},
}
START_FRAMES = 10  # the program runs its NMI from frame 3 on


@pytest.fixture
def counter_env(rom):
    def make(**keywords):
        settings = dict(
            variables=COUNTERS,
            start_frames=START_FRAMES,
            repeat_action_probability=0.0,
            actions=[[], A, B, A + B],
        )
        settings.update(keywords)
        return vg.NesEnv(rom("env_counter"), **settings)

    return make


@pytest.mark.parametrize("obs_type", ["rgb", "grayscale", "ram"])
@pytest.mark.parametrize("actions", ["default", "multibinary"])
def test_the_gymnasium_checker_passes(rom, monkeypatch, obs_type, actions):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")  # the checker opens "human" too
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    keywords = dict(
        obs_type=obs_type,
        actions=actions,
        variables=COUNTERS,
        reward={"counter": 1.0},
        done=[("counter", ">=", 200)],
        noop_max=5,
    )
    if obs_type != "ram":
        keywords.update(resize=(84, 84), frame_stack=4)
    env = gymnasium.make(
        "Vexilor/NES-v0", rom=rom("env_counter"), render_mode="rgb_array", **keywords
    )
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(env.unwrapped)
    env.close()


def test_the_hardware_profile_reaches_the_console_and_passes_the_checker(rom, monkeypatch):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")  # the checker opens "human" too
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    env = gymnasium.make(
        "Vexilor/NES-v0",
        rom=rom("env_counter"),
        obs_type="ram",
        variables=COUNTERS,
        reward={"counter": 1.0},
        accuracy="hardware",
    )
    assert env.unwrapped.nes.accuracy == "hardware"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check_env(env.unwrapped)
    env.close()
    vector = vg.NesVectorEnv(2, rom("env_counter"), obs_type="ram", accuracy="hardware")
    assert [e.nes.accuracy for e in vector.envs] == ["hardware", "hardware"]
    vector.close()


# --- observations: frameskip, max-pooling, grayscale, area resize, stack ----


def luminance(rgb):
    """(299 R + 587 G + 114 B + 500) // 1000, the documented formula."""
    r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
    return ((299 * r + 587 * g + 114 * b + 500) // 1000).astype(np.uint8)


def overlaps(size_in, size_out):
    """Integer weights: source pixel s covers [s * out, (s+1) * out) and
    output j covers [j * in, (j+1) * in); the weight is their overlap."""
    s = np.arange(size_in)[None, :]
    j = np.arange(size_out)[:, None]
    return np.clip(
        np.minimum((s + 1) * size_out, (j + 1) * size_in) - np.maximum(s * size_out, j * size_in),
        0,
        None,
    )


def area_average(picture, height, width):
    rows, cols = overlaps(240, height), overlaps(256, width)
    pixels = picture.astype(np.int64)
    planes = pixels[..., None] if pixels.ndim == 2 else pixels
    sums = np.stack([rows @ planes[..., c] @ cols.T for c in range(planes.shape[-1])], -1)
    out = (sums + 240 * 256 // 2) // (240 * 256)  # nearest, halves up
    return out.astype(np.uint8).reshape((height, width) + picture.shape[2:])


def reference_pictures(path, frames):
    """The picture after each of `frames` frames from power-on, no buttons."""
    nes = vexilor.NES(path, quiet=True)
    pictures = [np.array(nes.getImg())]
    for _ in range(frames):
        nes.runFrame()
        pictures.append(np.array(nes.getImg()))
    return pictures


@pytest.mark.parametrize(
    "obs_type, frameskip, max_pool, resize, stack",
    [
        ("rgb", 1, True, None, 1),
        ("rgb", 2, True, None, 1),
        ("rgb", 3, False, None, 1),
        ("grayscale", 2, True, None, 3),
        ("grayscale", 2, False, None, 1),
        ("grayscale", 4, True, (84, 84), 4),
        ("grayscale", 3, True, (120, 128), 2),
        ("rgb", 2, True, (84, 84), 2),
        ("rgb", 1, False, (17, 250), 1),
        ("grayscale", 1, False, (1, 1), 1),
    ],
)
def test_observations_are_the_pooled_shrunk_stacked_pictures(
    rom, counter_env, obs_type, frameskip, max_pool, resize, stack
):
    steps = 5
    pictures = reference_pictures(rom("env_counter"), START_FRAMES + steps * frameskip)
    assert not np.array_equal(pictures[-1], pictures[-2])  # the picture changes every frame

    def seen(frame, pool):
        convert = luminance if obs_type == "grayscale" else (lambda p: p)
        image = convert(pictures[frame])
        if pool:
            image = np.maximum(image, convert(pictures[frame - 1]))
        return area_average(image, *resize) if resize else image

    env = counter_env(
        obs_type=obs_type,
        frameskip=frameskip,
        max_pool=max_pool,
        resize=resize,
        frame_stack=stack,
        accuracy="standard",  # the reference pictures' profile
    )
    expected = [seen(START_FRAMES, False)] * stack
    obs, _ = env.reset(seed=0)
    for step in range(steps + 1):
        want = np.stack(expected[-stack:]) if stack > 1 else expected[-1]
        assert obs.shape == env.observation_space.shape == want.shape
        assert np.array_equal(obs, want), f"step {step}"
        frame = START_FRAMES + (step + 1) * frameskip
        if step < steps:
            expected.append(seen(frame, max_pool and frameskip >= 2))
            obs, *_ = env.step(0)


def test_ram_observations_stack_the_oldest_first(counter_env):
    env = counter_env(obs_type="ram", frameskip=3, frame_stack=4)
    obs, _ = env.reset(seed=0)
    assert obs.shape == (4, 2048)
    start = int(obs[-1][FRAMES])
    assert [int(o[FRAMES]) for o in obs] == [start] * 4
    for _ in range(2):
        obs, *_ = env.step(0)
    assert [int(o[FRAMES]) for o in obs] == [start, start, start + 3, start + 6]
    assert np.array_equal(obs[-1], env.nes.cpuMem()[:0x800])


def test_each_observation_is_a_fresh_array(counter_env):
    env = counter_env(obs_type="grayscale")
    first, _ = env.reset(seed=0)
    kept = first.copy()
    second, *_ = env.step(0)
    assert not np.shares_memory(first, second)
    assert np.array_equal(first, kept)


# --- rewards and episode ends read from RAM ------------------------------------


def test_declared_reward_and_info_follow_the_counters(counter_env):
    env = counter_env(reward={"counter": 1.0, "level": 0.5}, frameskip=4)
    _, info = env.reset(seed=0)
    base = dict(info)
    assert base["counter"] == 0 and base["level"] == 0
    assert base["episode_frame_number"] == 0
    # action 1 holds A: +1 a frame; action 2 holds B: level -1 a frame (x 0.5)
    cases = [(1, 4.0, 4, 0), (2, -2.0, 4, -4), (3, 4.0 - 2.0, 8, -8), (0, 0.0, 8, -8)]
    for step, (action, reward, counter, level) in enumerate(cases, 1):
        _, r, terminated, truncated, info = env.step(action)
        assert r == reward
        assert (info["counter"], info["level"]) == (counter, level)
        assert info["frames"] == (base["frames"] + 4 * step) % 256
        assert info["episode_frame_number"] == 4 * step
        assert not terminated and not truncated


@pytest.mark.parametrize(
    "done, actions, terminated_at, frames_run",
    [
        # checked after every frame: the step that reaches 10 stops there
        ([("counter", ">=", 10)], [1, 1, 1], 3, 10),
        ([("counter", "==", 10)], [1, 1, 1], 3, 10),
        ([("level", "<", -5)], [2, 2], 2, 6),
        # checked per step: three steps without change
        ([("counter", "unchanged", 3)], [1, 0, 0, 0], 4, 16),
    ],
)
def test_declared_episode_ends(counter_env, done, actions, terminated_at, frames_run):
    env = counter_env(done=done, frameskip=4)
    env.reset(seed=0)
    for step, action in enumerate(actions, 1):
        _, _, terminated, truncated, info = env.step(action)
        assert terminated == (step == terminated_at), step
        assert not truncated
    assert info["episode_frame_number"] == frames_run


def test_time_limit_truncates(counter_env):
    env = counter_env(max_episode_steps=3, done=[("counter", ">=", 100)])
    env.reset(seed=0)
    ends = [env.step(0)[2:4] for _ in range(3)]
    assert ends == [(False, False), (False, False), (False, True)]
    env.reset(seed=0)
    assert env.step(0)[3] is False  # the count starts again


def test_python_callables_are_the_slow_path(counter_env):
    seen = []

    def reward(ram, info):
        seen.append((int(ram[COUNTER]), info["counter"]))
        return 10.0 * info["counter"]

    env = counter_env(reward=reward, done=lambda ram, info: ram[COUNTER] >= 8, frameskip=4)
    env.reset(seed=0)
    assert env.step(1)[1:3] == (40.0, False)
    assert env.step(1)[1:3] == (80.0, True)
    assert seen == [(4, 4), (8, 8)]


def test_sticky_actions_repeat_the_previous_buttons(counter_env):
    always = counter_env(repeat_action_probability=1.0, reward={"counter": 1.0})
    always.reset(seed=0)
    assert [always.step(1)[1] for _ in range(3)] == [0.0, 0.0, 0.0]  # A never replaces nothing
    never = counter_env(repeat_action_probability=0.0, reward={"counter": 1.0})
    never.reset(seed=0)
    assert [never.step(1)[1] for _ in range(3)] == [4.0, 4.0, 4.0]
    half = counter_env(repeat_action_probability=0.5, reward={"counter": 1.0}, frameskip=1)
    half.reset(seed=3)
    rewards = [half.step(a)[1] for a in [1, 0] * 100]
    # A is held on a frame after a frame with A, or after "A" was asked
    # for: some of the "nothing" steps keep A held, some "A" steps not.
    assert 0 < sum(rewards) < 200 and rewards != [1.0, 0.0] * 100


def test_noop_starts_vary_with_the_seed_and_repeat_with_it(counter_env):
    base = counter_env().reset(seed=0)[1]["frames"]  # no no-ops
    env = counter_env(noop_max=30)
    counts = {}
    for seed in range(12):
        _, info = env.reset(seed=seed)
        counts[seed] = info["episode_frame_number"]
        assert 1 <= counts[seed] <= 30
        assert info["frames"] == base + counts[seed]
    assert len(set(counts.values())) > 3
    assert all(env.reset(seed=s)[1]["episode_frame_number"] == n for s, n in counts.items())


# --- determinism and start states -------------------------------------------


def run_episode(env, seed, actions):
    out = [env.reset(seed=seed)]
    for action in actions:
        out.append(env.step(action))
    return out


def test_same_seed_and_actions_give_the_same_episode():
    actions = np.random.default_rng(7).integers(0, 12, size=60)
    runs = []
    for _ in range(2):
        env = gymnasium.make(
            "Vexilor/Demo-v0", obs_type="grayscale", noop_max=20, repeat_action_probability=0.25
        )
        runs.append(run_episode(env, 1234, actions))
    for a, b in zip(*runs):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            if isinstance(x, np.ndarray):
                assert np.array_equal(x, y)
            else:
                assert x == y
    # another seed: other no-op starts and sticky draws
    env = gymnasium.make(
        "Vexilor/Demo-v0", obs_type="grayscale", noop_max=20, repeat_action_probability=0.25
    )
    other = run_episode(env, 99, actions)
    assert any(not np.array_equal(x[0], y[0]) for x, y in zip(runs[0], other))


def test_reset_after_an_episode_restores_the_start_state(counter_env):
    env = counter_env(reward={"counter": 1.0}, done=[("counter", ">=", 6)])
    obs, info = env.reset(seed=5)
    state = env.clone_state()
    terminated = False
    while not terminated:
        terminated = env.step(1)[2]
    assert env.clone_state() != state
    again, info_again = env.reset(seed=5)
    assert env.clone_state() == state
    assert np.array_equal(obs, again) and info == info_again
    assert env.step(1)[1] == 4.0  # the reward counts from the start again


def test_start_states_and_restore_state(counter_env, rom):
    env = counter_env(reward={"counter": 1.0})
    env.reset(seed=0)
    env.step(1)
    state = env.clone_state()
    assert env.step(1)[4]["counter"] == 8
    env.restore_state(state)
    _, reward, *_, info = env.step(1)
    assert (reward, info["counter"]) == (4.0, 8)  # counted from the restored state
    # the state as a start point of another environment
    started = vg.NesEnv(rom("env_counter"), start=state, variables=COUNTERS)
    assert started.reset(seed=0)[1]["counter"] == 4


def test_the_demo_starts_on_the_play_screen():
    env = gymnasium.make("Vexilor/Demo-v0")
    _, info = env.reset(seed=0)
    assert (info["scene"], info["coins"], info["time"]) == (1, 0, 30)


def test_a_random_agent_collects_coins_and_the_game_ends_in_time():
    env = gymnasium.make("Vexilor/Demo-v0", obs_type="ram")
    env.action_space.seed(3)
    env.reset(seed=3)
    total, steps, terminated, truncated = 0.0, 0, False, False
    while not (terminated or truncated):
        _, reward, terminated, truncated, info = env.step(env.action_space.sample())
        total += reward
        steps += 1
    assert terminated and not truncated
    assert info["scene"] == 2 and info["time"] == 0
    assert total == info["coins"] > 0
    # 30 seconds of play at 4 frames a step, within the limit of 1000 steps
    assert steps == pytest.approx(30 * 60 / 4, abs=2)


# --- construction ------------------------------------------------------------


def test_construction_is_quiet(rom, capfd):
    capfd.readouterr()
    env = gymnasium.make("Vexilor/NES-v0", rom=rom("env_counter"))
    env.reset(seed=0)
    env.step(0)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "keywords, error, text",
    [
        ({"obs_type": "rgba"}, ValueError, "obs_type"),
        ({"resize": (300, 84)}, ValueError, "can only shrink"),
        ({"resize": (84,)}, ValueError, "resize"),
        ({"obs_type": "ram", "resize": (84, 84)}, ValueError, "picture observations"),
        ({"frame_stack": 0}, ValueError, "frame_stack"),
        ({"frameskip": 1.5}, TypeError, "frameskip"),
        ({"repeat_action_probability": 1.5}, ValueError, "repeat_action_probability"),
        ({"actions": [["jump"]]}, ValueError, "not a button"),
        ({"actions": "some"}, ValueError, "actions"),
        ({"variables": {"x": {"address": 0x10000}}}, ValueError, "address"),
        ({"variables": {"x": {"address": 1, "size": 5}}}, ValueError, "size"),
        ({"variables": {"x": {"address": 1, "type": "float"}}}, ValueError, "type"),
        ({"variables": {"x": {"adress": 1}}}, ValueError, "unknown keys"),
        ({"reward": {"lives": 1.0}}, ValueError, "no variable 'lives'"),
        ({"variables": {"x": 1}, "done": [("x", "~", 1)]}, ValueError, "test"),
        ({"variables": {"x": 1}, "done": [("x", "unchanged", 0)]}, ValueError, "unchanged"),
        ({"start": b"not a state"}, ValueError, "start"),
        ({"start_frames": 5, "start_input": "one start"}, ValueError, "start_input:1"),
        ({"start_input": "1 start"}, ValueError, "start_frames"),
        ({"render_mode": "ansi"}, ValueError, "render_mode"),
        ({"accuracy": "exact"}, ValueError, "accuracy"),
    ],
)
def test_bad_arguments_are_refused_by_name(rom, keywords, error, text):
    with pytest.raises(error, match=text):
        vg.NesEnv(rom("env_counter"), **keywords)


def test_bad_actions_are_refused_and_change_nothing(counter_env):
    env = counter_env()
    env.reset(seed=0)
    state = env.clone_state()
    for bad, error in [(4, ValueError), (-1, ValueError), (1.5, TypeError), ("a", TypeError)]:
        with pytest.raises(error, match="action"):
            env.step(bad)
    binary = counter_env(actions="multibinary")
    binary.reset(seed=0)
    for bad in [[1, 0], [2] * 8, np.zeros((2, 8))]:
        with pytest.raises(ValueError, match="MultiBinary"):
            binary.step(bad)
    assert env.clone_state() == state
    assert binary.step(np.array([1, 0, 0, 0, 0, 0, 0, 0]))[4]["counter"] == 4


def test_environments_on_two_threads_step_as_they_would_alone(counter_env):
    import threading

    actions = [1, 2, 3, 0] * 25

    def episode(env, out):
        out.append(run_episode(env, 11, actions))

    alone = []
    episode(
        counter_env(
            obs_type="grayscale",
            resize=(84, 84),
            noop_max=8,
            repeat_action_probability=0.25,
            reward={"counter": 1.0},
        ),
        alone,
    )
    together = []
    envs = [
        counter_env(
            obs_type="grayscale",
            resize=(84, 84),
            noop_max=8,
            repeat_action_probability=0.25,
            reward={"counter": 1.0},
        )
        for _ in range(2)
    ]
    threads = [threading.Thread(target=episode, args=(env, together)) for env in envs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for run in together:
        for (a, *rest_a), (b, *rest_b) in zip(alone[0], run):
            assert np.array_equal(a, b) and rest_a == rest_b
