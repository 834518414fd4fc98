"""Integrations: folders of our own format and stable-retro's run as
environments with their declared variables, reward, done and start; they
are found by name and by the image's SHA-1; bad files are refused naming
the file, the key and the reason."""

import hashlib
import json
import pathlib
import warnings

import gymnasium
import numpy as np
import pytest

import vexilor.gym as vg
from vexilor import integration as vi

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEST_INTEGRATIONS = ROOT / "tests" / "integrations"

# tests/roms/env_counter.s: from the third frame on, NMI counts frames at
# $10; A held adds 1 to $11, B held takes 1 from $12.
FRAMES, COUNTER, LEVEL = 0x10, 0x11, 0x12
STILL, A, B = 0, 1, 2  # the test actions below


def sha1_without_header(path):
    return hashlib.sha1(pathlib.Path(path).read_bytes()[16:]).hexdigest()


def write_retro(folder, rom, data=None, scenario=None, metadata=None):
    """A game folder in stable-retro's layout."""
    folder.mkdir(parents=True, exist_ok=True)
    data = (
        data
        if data is not None
        else {
            "info": {
                "frames": {"address": FRAMES, "type": "|u1"},
                "counter": {"address": COUNTER, "type": "|u1"},
                "level": {"address": LEVEL, "type": "|i1"},
            }
        }
    )
    scenario = (
        scenario
        if scenario is not None
        else {
            "reward": {"variables": {"counter": {"reward": 2.0}, "level": {"penalty": 0.5}}},
            "done": {
                "condition": "any",
                "variables": {"level": {"op": "less-than", "reference": -3}},
            },
        }
    )
    (folder / "data.json").write_text(json.dumps(data))
    (folder / "scenario.json").write_text(json.dumps(scenario))
    (folder / "metadata.json").write_text(
        json.dumps({"default_state": "Level1"} if metadata is None else metadata)
    )
    (folder / "rom.sha").write_text(sha1_without_header(rom) + "\n")
    return folder


def make(rom, **keywords):
    settings = dict(frameskip=1, repeat_action_probability=0.0, actions=[[], ["a"], ["b"]])
    settings.update(keywords)
    return gymnasium.make("Vexilor/NES-v0", rom=rom, **settings).unwrapped


def test_a_retro_folder_runs_with_its_reward_and_done(rom, tmp_path):
    image = rom("env_counter")
    folder = write_retro(tmp_path / "Counter", image)
    with pytest.warns(UserWarning, match="default_state 'Level1'.*cannot load here"):
        env = make(image, integration=str(folder))
    _, info = env.reset(seed=1)
    assert (info["counter"], info["level"]) == (0, 0)
    for _ in range(3):  # power-on: no NMI counts yet
        env.step(STILL)
    rewards, ended = [], []
    for action in (A, A, A, B, B, B, B):
        _, reward, terminated, _, info = env.step(action)
        rewards.append(reward)
        ended.append(terminated)
    # A: +1 counter, 2 a count; B: -1 level, a penalty of 0.5 a count.
    assert rewards == [2.0, 2.0, 2.0, 0.5, 0.5, 0.5, 0.5]
    assert (info["counter"], info["level"]) == (3, -4)
    assert ended == [False] * 6 + [True]  # level < -3 ends it, checked every frame


def test_retro_type_codes_of_several_bytes(rom, tmp_path):
    """>n6 (a decimal digit a byte, wider than one read), >d4 (packed BCD),
    <u2 and >u2, read from RAM the cartridge leaves alone."""
    image = rom("env_counter")
    data = {
        "info": {
            "score": {"address": 0x300, "type": ">n6"},
            "money": {"address": 0x310, "type": ">d4"},
            "little": {"address": 0x320, "type": "<u2"},
            "big": {"address": 0x320, "type": ">u2"},
            "wide": {"address": 0x330, "type": "<u6"},
        }
    }
    scenario = {"reward": {"variables": {"score": {"reward": 1.0}}}}
    folder = write_retro(tmp_path / "Wide", image, data=data, scenario=scenario, metadata={})
    env = make(image, integration=folder)
    env.reset(seed=0)
    ram = env.nes.cpuMem()
    ram[0x300:0x306] = [1, 2, 3, 4, 5, 6]
    ram[0x310:0x314] = [0x12, 0x34, 0x56, 0x78]
    ram[0x320:0x322] = [0x01, 0x02]
    ram[0x330:0x336] = [1, 0, 0, 0, 0, 2]
    _, reward, _, _, info = env.step(STILL)
    assert info["score"] == 123456 and reward == 123456.0
    assert info["money"] == 12345678
    assert (info["little"], info["big"]) == (0x0201, 0x0102)
    assert info["wide"] == 1 + 2 * 256**5
    assert not any("#" in name for name in info)  # the parts are not reported
    ram[0x305] = 9  # the last digit: +3
    assert env.step(STILL)[1] == 3.0


def test_retro_done_all_and_the_one_sided_ops(rom, tmp_path):
    image = rom("env_counter")
    scenario = {
        "done": {
            "condition": "all",
            "variables": {"counter": {"op": "positive"}, "level": {"op": "negative"}},
        }
    }
    folder = write_retro(tmp_path / "All", image, scenario=scenario, metadata={})
    env = make(image, integration=folder)
    env.reset(seed=0)
    for _ in range(3):
        env.step(STILL)
    assert not env.step(A)[2]  # counter > 0 alone
    assert env.step(B)[2]  # and level < 0


@pytest.mark.parametrize(
    "file, content, pattern",
    [
        ("data.json", "{not json", r"data\.json: is not JSON"),
        ("data.json", {"info": {"x": {"address": 16}}}, r"info\.x: .*address and a type"),
        ("data.json", {"info": {"x": {"address": 16, "type": "<f4"}}}, r"info\.x\.type"),
        (
            "data.json",
            {"info": {"x": {"address": 16, "type": "|u2"}}},
            r"info\.x\.type: .*one byte",
        ),
        ("data.json", {"info": {"x": {"address": -1, "type": "|u1"}}}, r"info\.x\.address"),
        (
            "scenario.json",
            {"reward": {"variables": {"nothing": {"reward": 1}}}},
            r"scenario\.json: reward\.variables\.nothing: no such variable",
        ),
        (
            "scenario.json",
            {"done": {"variables": {"frames": {"op": "about", "reference": 1}}}},
            r"done\.variables\.frames\.op: 'about' is not one of",
        ),
        (
            "scenario.json",
            {"done": {"variables": {"frames": {"op": "equal"}}}},
            r"done\.variables\.frames: .*needs a reference",
        ),
        (
            "scenario.json",
            {"done": {"script": "lua:isDone"}},
            r"scenario\.json: done\.script: Lua scripts cannot run here",
        ),
        (
            "scenario.json",
            {"reward": {"script": "lua:reward"}},
            r"reward\.script: Lua scripts cannot run here",
        ),
        ("rom.sha", "not a sha", r"rom\.sha: must be a SHA-1"),
    ],
)
def test_bad_retro_files_are_refused_naming_file_and_key(rom, tmp_path, file, content, pattern):
    folder = write_retro(tmp_path / "Bad", rom("env_counter"))
    (folder / file).write_text(content if isinstance(content, str) else json.dumps(content))
    with pytest.raises(vi.IntegrationError, match=pattern) as error:
        make(rom("env_counter"), integration=folder)
    assert str(folder / file) in str(error.value)


@pytest.mark.parametrize(
    "change, pattern",
    [
        ({"colour": "red"}, r"integration\.json: colour: unknown key"),
        ({"variables": {"x": {"address": 70000}}}, r"variables\.x: the address"),
        ({"reward": {"nothing": 1}}, r"reward\.nothing: no such variable"),
        ({"reward": {"counter": "much"}}, r"reward\.counter: must be a finite number"),
        ({"done": [["level", "about", 1]]}, r"done\[0\]: the test must be one of"),
        ({"done": [["level", "<"]]}, r"done\[0\]: must be \[variable, test, value\]"),
        ({"default_start": "nowhere"}, r"default_start: names no start point"),
        ({"starts": {"x": {"movie": "run.fm2"}}}, r"starts\.x\.movie: .*run\.fm2 cannot be used"),
        ({"starts": {"x": {"movie": "a.fm2", "input": "1 a"}}}, r"starts\.x: give a movie or"),
        ({"starts": {"x": {"frames": 5, "input": "5 jump"}}}, r"starts\.x\.input: .*jump"),
        ({"starts": {"x": {"frames": 1, "input_file": "none.txt"}}}, r"starts\.x\.input_file"),
        ({"actions": [["kick"]]}, r"actions: .*'kick' is not a button"),
        ({"players": 3}, r"players: must be 1 or 2"),
        ({"sha1": "abc"}, r"sha1: must be a SHA-1"),
    ],
)
def test_bad_own_files_are_refused_naming_file_and_key(rom, tmp_path, change, pattern):
    folder = tmp_path / "Bad"
    folder.mkdir()
    declared = json.loads((TEST_INTEGRATIONS / "EnvCounter" / "integration.json").read_text())
    declared.update(change)
    (folder / "integration.json").write_text(json.dumps(declared))
    (folder / "counted.txt").write_text("1-6 a\n")
    with pytest.raises(vi.IntegrationError, match=pattern) as error:
        make(rom("env_counter"), integration=folder)
    assert str(folder / "integration.json") in str(error.value)


def test_our_start_points_and_a_retro_folder_overlaid(rom, tmp_path):
    image = rom("env_counter")
    env = make(image, integration=TEST_INTEGRATIONS / "EnvCounter", start_point="counted")
    _, info = env.reset(seed=0)
    # A was held on every frame of the start: each NMI counted a frame and one.
    assert info["frames"] > 0 and info["counter"] == info["frames"]
    with pytest.raises(ValueError, match="no start point 'level 9'.*counted, power-on"):
        make(image, integration=TEST_INTEGRATIONS / "EnvCounter", start_point="level 9")
    with pytest.raises(ValueError, match="start_point .* give integration="):
        make(image, start_point="counted")
    # A retro folder with a start point of ours beside it starts there, and
    # says that its own state was not used.
    folder = write_retro(tmp_path / "Counter", image)
    (folder / "integration.json").write_text(
        json.dumps({"starts": {"go": {"frames": 6, "input": "1-6 a"}}, "default_start": "go"})
    )
    with pytest.warns(UserWarning, match="starts from its start point 'go' instead"):
        env = make(image, integration=folder)
    _, info = env.reset(seed=0)
    assert info["counter"] == info["frames"] > 0


def test_lookup_by_name_and_by_sha1_along_the_search_path(rom, tmp_path, monkeypatch):
    image = rom("env_counter")
    first, second = tmp_path / "first", tmp_path / "second"
    write_retro(second / "Counter", image)
    monkeypatch.setenv("VEXILOR_INTEGRATIONS", f"{first}{':'}{second}")
    assert vi.search_path()[:2] == [first, second]
    assert vi.search_path()[-1] == vi.PACKAGE_FOLDER
    assert vi.find("auto", image).folder == second / "Counter"
    assert vi.find("Counter").folder == second / "Counter"
    # An earlier folder of the path wins.
    write_retro(first / "Counter", image)
    assert vi.find("auto", image).folder == first / "Counter"
    # The user's folder, then the package's: the demo is found by its image.
    assert vi.find("auto", vg.DEMO_ROM).folder == vi.PACKAGE_FOLDER / "Demo"
    with pytest.raises(vi.IntegrationError, match=r"no integration names the image .*SHA-1"):
        vi.find("auto", rom("env_two"))
    with pytest.raises(vi.IntegrationError, match="'Nothing' is neither a folder nor the name"):
        vi.find("Nothing")
    with pytest.raises(TypeError, match="integration must be a name"):
        vi.find(3)


def test_a_wrong_image_is_warned_of(rom, tmp_path):
    with pytest.warns(UserWarning, match="is for the image with SHA-1 41da"):
        make(rom("env_two"), integration=TEST_INTEGRATIONS / "EnvCounter")


def test_the_shipped_and_test_integrations_name_their_images(rom, monkeypatch):
    """Each test integration's SHA-1 is that of the cartridge the build makes;
    the demo's integration is the demo environment's declarations."""
    monkeypatch.setenv("VEXILOR_INTEGRATIONS", str(TEST_INTEGRATIONS))
    for name, image in (("EnvCounter", "env_counter"), ("EnvTwo", "env_two")):
        assert vi.find("auto", rom(image)).name == name
    demo = vi.find("Demo")
    assert demo.sha1 == sha1_without_header(vg.DEMO_ROM)
    assert demo.variables == vg.DEMO_VARIABLES
    assert demo.reward == vg.DEMO_REWARD
    assert [tuple(c) for c in demo.done] == vg.DEMO_DONE
    assert demo.start() == (vg.DEMO_START_FRAMES, vg.DEMO_START_INPUT)


def test_the_demo_by_its_integration_plays_as_the_demo_env():
    actions = np.random.default_rng(5).integers(0, 12, 300)
    runs = []
    for env in (
        gymnasium.make("Vexilor/Demo-v0", obs_type="ram"),
        gymnasium.make("Vexilor/NES-v0", rom=vg.DEMO_ROM, integration="auto", obs_type="ram"),
    ):
        observation, _ = env.reset(seed=3)
        run = [observation]
        for action in actions:
            observation, reward, terminated, truncated, info = env.step(int(action))
            run.append((observation.tobytes(), reward, terminated, truncated, info["coins"]))
        runs.append(run)
    assert runs[0][1:] == runs[1][1:]


def test_a_done_condition_holding_at_the_start_is_warned_of(rom):
    with pytest.warns(UserWarning, match=r"\('counter', '==', 0\) already holds at the start"):
        vg.NesEnv(rom("env_counter"), variables={"counter": COUNTER}, done=[("counter", "==", 0)])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vg.NesEnv(rom("env_counter"), variables={"counter": COUNTER}, done=[("counter", ">", 9)])


def test_the_vector_env_takes_an_integration_or_says_why_not(rom, tmp_path):
    image = rom("env_counter")
    vector = gymnasium.make_vec(
        "Vexilor/NES-v0",
        num_envs=2,
        vectorization_mode="vector_entry_point",
        rom=image,
        integration=TEST_INTEGRATIONS / "EnvCounter",
        frameskip=1,
        repeat_action_probability=0.0,
    )
    vector.reset(seed=0)
    for _ in range(3):
        vector.step(np.array([STILL, STILL]))
    _, rewards, _, _, infos = vector.step(np.array([A, STILL]))
    assert list(rewards) == [1.0, 0.0] and list(infos["counter"]) == [1, 0]
    scenario = {"done": {"condition": "all", "variables": {"counter": {"op": "positive"}}}}
    scenario["done"]["variables"]["level"] = {"op": "negative"}
    wide = {"info": {"score": {"address": 0x300, "type": ">n6"}}}
    for cartridge, folder, pattern in (
        (image, write_retro(tmp_path / "All", image, scenario=scenario, metadata={}), "in Py"),
        (
            image,
            write_retro(tmp_path / "Wide", image, data=wide, scenario={}, metadata={}),
            "wider",
        ),
        (rom("env_two"), TEST_INTEGRATIONS / "EnvTwo", "players: NesVectorEnv drives controller 1"),
    ):
        with pytest.raises(ValueError, match=pattern):
            vg.NesVectorEnv(2, rom=cartridge, integration=folder)


def test_a_start_point_that_plays_a_movie(rom, tmp_path):
    from vexilor.movie import Movie

    image = rom("env_counter")
    movie = Movie.new(rom_filename="env_counter")
    for _ in range(30):
        movie.append(pad1=["a"])
    folder = tmp_path / "Movie"
    folder.mkdir()
    movie.write(folder / "hold-a.fm2")
    starts = {
        "all": {"movie": "hold-a.fm2"},
        "half": {"movie": "hold-a.fm2", "frames": 15},
    }
    (folder / "integration.json").write_text(
        json.dumps({"variables": {"frames": FRAMES, "counter": COUNTER}, "starts": starts})
    )
    seen = {}
    for name in starts:
        _, info = make(image, integration=folder, start_point=name).reset(seed=0)
        # A held on every frame the movie ran: each NMI counted one of both.
        assert info["counter"] == info["frames"] > 0
        seen[name] = info["frames"]
    assert seen["all"] - seen["half"] == 30 - 15  # a frame of the movie is a frame
    starts["long"] = {"movie": "hold-a.fm2", "frames": 31}
    (folder / "integration.json").write_text(json.dumps({"starts": starts}))
    with pytest.raises(vi.IntegrationError, match=r"starts\.long\.frames: the movie has 30"):
        make(image, integration=folder)
