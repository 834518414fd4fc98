"""Shared fixtures: an isolated HOME and the assembled test cartridges."""

import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
ROM_BUILD = ROOT / "tests" / "roms" / "build.py"

# Every test session gets a HOME of its own before any unit is built, so that
# save folders and battery RAM files never touch the developer's.
_home = tempfile.mkdtemp(prefix="vexilor-home-")
os.makedirs(os.path.join(_home, ".config"))
os.environ["HOME"] = _home


@pytest.fixture(scope="session")
def rom_dir(tmp_path_factory):
    out = tmp_path_factory.mktemp("roms")
    subprocess.run([sys.executable, str(ROM_BUILD), str(out)], check=True)
    return out


@pytest.fixture(scope="session")
def rom(rom_dir):
    """rom("name") -> path of tests/roms/name.s assembled to an iNES image."""

    def path(name: str) -> str:
        image = rom_dir / f"{name}.nes"
        assert image.exists(), f"no test cartridge {name}"
        return str(image)

    return path


@pytest.fixture
def home():
    return pathlib.Path(os.environ["HOME"])


@pytest.fixture(scope="session")
def local_ray(tmp_path_factory):
    """Ray on this machine with 2 CPUs, for the whole session."""
    ray = pytest.importorskip("ray")
    # Ray puts the driver's current folder on its workers' path: not the
    # source folder, whose package has no compiled extension.
    folder = os.getcwd()
    os.chdir(tmp_path_factory.mktemp("ray"))
    try:
        ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False)
    finally:
        os.chdir(folder)
    yield ray
    ray.shutdown()
