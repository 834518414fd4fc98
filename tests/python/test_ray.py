"""The Ray collector when things go wrong, on a local Ray with 2 CPUs: an
actor killed in the middle of a collection is restarted and the batch
completes; one that cannot be restarted is named; more actors than CPUs
fail within the placement timeout, naming the CPUs; a policy's float
actions are refused before anything steps. The batches are compared with a
local NesVectorEnv of the same envs, seeds and policy."""

import os
import pathlib
import sys
import threading

import numpy as np
import pytest

pytest.importorskip("gymnasium")
pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="Ray's worker processes are not run under AddressSanitizer",
)

import vexilor.gym as vg  # noqa: E402

SETTINGS = dict(
    variables={"frames": 0x10, "counter": 0x11},
    reward={"counter": 1.0},
    done=[("counter", ">=", 6)],
    start_frames=10,
    actions=[[], ["a"]],
    frameskip=2,
    max_episode_steps=4,
    obs_type="ram",
)
KEYS = ("observations", "actions", "rewards", "terminated", "truncated")


@pytest.fixture(scope="module")
def ray(local_ray):
    # The actors cannot import this test file: its policies travel by value.
    local_ray.cloudpickle.register_pickle_by_value(sys.modules[__name__])
    return local_ray


def policy(observations):
    """Deterministic: A when the RAM's sum is odd."""
    return (observations.reshape(len(observations), -1).sum(axis=1) % 2).astype(np.int64)


class GatedPolicy:
    """`policy`, but while `folder/armed` exists its first call in each
    process says so (folder/started-<pid>) and waits for `folder/go`: the
    collection is under way on every actor when the test acts."""

    def __init__(self, folder):
        self.folder = str(folder)

    def __call__(self, observations):
        import time

        folder = pathlib.Path(self.folder)
        if (folder / "armed").exists() and not (folder / "go").exists():
            (folder / f"started-{os.getpid()}").touch()
            deadline = time.monotonic() + 120
            while not (folder / "go").exists() and time.monotonic() < deadline:
                time.sleep(0.01)
        return policy(observations)


def running(pid):
    """Whether process `pid` exists and is not a zombie."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except FileNotFoundError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def local_steps(rom, num_envs, seed, steps):
    """The local pool's trajectories from a reset with `seed`: each key over
    (step, env), observations steps + 1 long."""
    local = vg.NesVectorEnv(num_envs, rom, num_threads=1, **SETTINGS)
    obs, _ = local.reset(seed=seed)
    out = {k: [] for k in KEYS}
    out["observations"].append(obs)
    for _ in range(steps):
        a = policy(obs)
        obs, r, term, trunc, _ = local.step(a)
        for key, value in zip(KEYS, (obs, a, r, term, trunc)):
            out[key].append(value)
    local.close()
    return {k: np.stack(v) for k, v in out.items()}


def collector(rom, num_actors=2, **kw):
    from vexilor.ray import RayCollector

    return RayCollector(num_actors, 2, env_id=None, rom=rom, **SETTINGS, **kw)


def part(batch, key, envs, start, steps):
    """`steps` rows of `key` from `start` (observations one more)."""
    rows = steps + 1 if key == "observations" else steps
    return batch[key][start : start + rows, envs]


def test_an_actor_killed_mid_collection_is_restarted_and_the_batch_completes(ray, rom, tmp_path):
    whole = local_steps(rom("env_counter"), 4, 100, 12)
    c = collector(rom("env_counter"), max_restarts=1)
    try:
        c.reset(seed=100)
        first = c.collect(policy, steps=3)
        assert not first["restarted"].any()

        (tmp_path / "armed").touch()
        out = {}
        worker = threading.Thread(
            target=lambda: out.update(batch=c.collect(GatedPolicy(tmp_path), steps=5))
        )
        worker.start()
        for _ in range(12000):  # both actors inside their rollout
            if len(list(tmp_path.glob("started-*"))) == 2:
                break
            worker.join(0.01)
        assert len(list(tmp_path.glob("started-*"))) == 2
        pid = c.placement[0]["pid"]
        ray.kill(c.actors[0], no_restart=False)
        for _ in range(12000):  # the kill lands before the actor may go on
            if not running(pid):
                break
            worker.join(0.01)
        assert not running(pid)
        (tmp_path / "go").touch()
        worker.join(120)
        assert not worker.is_alive()
        batch = out["batch"]
        assert batch["restarted"].tolist() == [True, True, False, False]
        for key in KEYS:
            # Actor 0 (envs 0-1) ran its part again from a reset with the
            # last reset's seeds; actor 1 went on where the first batch ended.
            assert np.array_equal(batch[key][:, :2], part(whole, key, slice(0, 2), 0, 5)), key
            assert np.array_equal(batch[key][:, 2:], part(whole, key, slice(2, 4), 3, 5)), key

        (tmp_path / "armed").unlink()
        after = c.collect(policy, steps=2)  # actor 0 goes on from its new state
        assert not after["restarted"].any()
        for key in KEYS:
            assert np.array_equal(after[key][:, :2], part(whole, key, slice(0, 2), 5, 2)), key
            assert np.array_equal(after[key][:, 2:], part(whole, key, slice(2, 4), 8, 2)), key
    finally:
        c.close()


def test_an_actor_that_cannot_restart_is_named(ray, rom):
    c = collector(rom("env_counter"))
    try:
        c.reset(seed=1)
        ray.kill(c.actors[1], no_restart=True)
        with pytest.raises(RuntimeError, match=r"actor 1 \(envs 2 to 3\) died"):
            c.collect(policy, steps=2)
    finally:
        c.close()
    with pytest.raises(RuntimeError, match="closed"):
        c.collect(policy, steps=2)


def test_more_actors_than_cpus_fail_within_the_placement_timeout(ray, rom):
    with pytest.raises(RuntimeError) as caught:
        collector(rom("env_counter"), num_actors=3, placement_timeout=3)
    message = str(caught.value)
    assert "not placed within placement_timeout (3 s)" in message
    assert "they need 3 CPUs" in message and "the cluster has 2 CPUs" in message
    # The actors it placed were ended: two fit again.
    collector(rom("env_counter"), num_actors=2, placement_timeout=60).close()


def test_an_env_argument_refused_in_the_actors_raises_as_it_would_locally(ray, rom):
    from vexilor.ray import RayCollector

    with pytest.raises(ValueError, match="^frame_stack must be 1 to 64, not 65$"):
        RayCollector(2, 2, env_id=None, rom=rom("env_counter"), frame_stack=65)
    collector(rom("env_counter"), num_actors=2, placement_timeout=60).close()  # both ended


def float_policy(observations):
    return np.full(len(observations), 1.5)


def test_a_policy_returning_floats_is_refused_before_anything_steps(ray, rom):
    c = collector(rom("env_counter"))
    try:
        start = c.reset(seed=7)
        with pytest.raises(TypeError, match="policy's actions at step 0"):
            c.collect(float_policy, steps=3)
        batch = c.collect(policy, steps=1)
        assert np.array_equal(batch["observations"][0], start)  # nothing stepped
        assert batch["actions"].dtype == np.int64
    finally:
        c.close()


def test_pinned_actors_use_disjoint_cores_they_may_use(ray, rom):
    allowed = set(os.sched_getaffinity(0))
    if len(allowed) < 2:
        pytest.skip("one core: nothing to pin apart")
    c = collector(rom("env_counter"), pin_cores=True)
    try:
        cores = [set(p["cores"]) for p in c.placement]
        assert all(len(s) == 1 for s in cores) and not cores[0] & cores[1]
        assert cores[0] | cores[1] <= allowed
    finally:
        c.close()
