"""Every way a snapshot or state reaches a unit takes the same things: bytes
or a C-contiguous buffer of bytes. Anything else -- a strided or reversed
view (whose first item's address and length would read other bytes, or past
its end), items wider than a byte, a str, a number, None -- is refused with
TypeError naming the argument, before anything is read or changed."""

import numpy as np
import pytest

pytest.importorskip("gymnasium")
import vexilor  # noqa: E402
import vexilor.gym as vg  # noqa: E402

SETTINGS = dict(variables={"counter": 0x11}, actions=[[], ["a"]], obs_type="ram", start_frames=10)


def bad_forms(state):
    """(form, what the refusal says) for a good state's bytes."""
    doubled = np.frombuffer(state * 2, np.uint8)
    return [
        (np.frombuffer(state, np.uint8)[::-1], "not C-contiguous"),  # read backwards: past its end
        (doubled[::2], "not C-contiguous"),  # every other byte: another state underneath
        (memoryview(state)[::2], "not C-contiguous"),
        (np.frombuffer(state[: len(state) // 2 * 2], np.uint16), "2-byte items"),
        (5, "not int"),
        ("text", "not str"),
        ([1, 2], "not list"),
    ]


def good_forms(state):
    return [
        state,
        bytearray(state),
        memoryview(state),
        np.frombuffer(state, np.uint8),
        np.frombuffer(state, np.uint8).reshape(1, -1),  # two dimensions, still contiguous
    ]


@pytest.fixture
def paths(rom):
    """(name in the message, restore(state), what it restores into) for
    each path a state takes."""
    path = rom("env_counter")
    nes = vexilor.NES(path, quiet=True)
    nes.runFrames(20)
    env = vg.NesEnv(path, **SETTINGS)
    env.reset(seed=0)
    vector = vg.NesVectorEnv(2, path, **SETTINGS)
    vector.reset(seed=0)
    return [
        ("snapshot", nes.restore, nes.snapshot),
        ("state", env.restore_state, env.clone_state),
        (r"states\[0\]", lambda s: vector.restore_states([s, s]), vector.clone_states),
        (
            r"options\['start_states'\]\[1\]",
            lambda s: vector.reset(options={"start_states": [None, s]}),
            lambda: [vector.clone_states(), [e._core.start_state() for e in vector.envs]],
        ),
    ]


def test_every_state_path_refuses_the_same_things_by_name_and_changes_nothing(paths):
    for name, restore, now in paths:
        before = now()
        state = before
        while isinstance(state, list):  # the first env's state
            state = state[0]
        nothing = [] if "start_states" in name else [(None, "not NoneType")]  # None: keep it
        for form, text in bad_forms(state) + nothing:
            with pytest.raises(
                TypeError,
                match=f"^{name} must be bytes or a C-contiguous buffer of bytes, .*{text}",
            ) as refusal:
                restore(form)
            assert "incompatible function arguments" not in str(refusal.value)
            assert now() == before, (name, form)


def test_every_state_path_takes_bytes_and_contiguous_buffers(rom):
    path = rom("env_counter")
    nes = vexilor.NES(path, quiet=True)
    nes.runFrames(20)
    saved = nes.snapshot()
    env = vg.NesEnv(path, **SETTINGS)
    env.reset(seed=0)
    kept = env.clone_state()
    vector = vg.NesVectorEnv(2, path, **SETTINGS)
    vector.reset(seed=0)
    states = vector.clone_states()
    for form in good_forms(saved):
        nes.runFrames(3)
        nes.restore(form)
        assert nes.snapshot() == saved
    for form in good_forms(kept):
        env.step(1)
        env.restore_state(form)
        assert env.clone_state() == kept
    for form in good_forms(states[1]):
        vector.step([1, 1])
        vector.restore_states([states[0], form])
        assert vector.clone_states() == states
        vector.reset(options={"start_states": [None, form]})
        assert vector.envs[1]._core.start_state() == states[1]


def test_start_states_of_the_vector_env_are_checked_before_any_unit_is_made(rom):
    path = rom("env_counter")
    nes = vexilor.NES(path, quiet=True)
    nes.runFrames(20)
    good = nes.snapshot()
    for form, text in bad_forms(good):
        with pytest.raises(TypeError, match=r"^start\[0\] must be bytes or a C-contiguous"):
            vg.NesVectorEnv(2, path, start=[form, None], **SETTINGS)
        if not isinstance(form, (int, str, list)):  # a buffer: one state for every env
            with pytest.raises(TypeError, match=f"^start must be bytes or .*{text}"):
                vg.NesVectorEnv(2, path, start=form, **SETTINGS)
    for start in (5, 2.5, "text"):
        with pytest.raises(
            TypeError,
            match=r"^start must be bytes, a C-contiguous buffer of "
            r"bytes or a list of one state \(or None\) per env \(2\), not",
        ):
            vg.NesVectorEnv(2, path, start=start, **SETTINGS)
    settings = {k: v for k, v in SETTINGS.items() if k != "start_frames"}
    settings["accuracy"] = "standard"  # the profile `good` was taken in
    vector = vg.NesVectorEnv(2, path, start=np.frombuffer(good, np.uint8), **settings)
    assert [e._core.start_state() for e in vector.envs] == [good, good]
