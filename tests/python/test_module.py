"""The module: constructor resolution, refused images and paths, the
import-time version check and the type stubs."""

import ast
import glob
import io
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import vexilor
from vexilor import NES

STUB = pathlib.Path(vexilor.__file__).with_name("_core.pyi")
RESET_TARGET = 0x8000  # host_loop starts at $8000, read from $FFFC
THIS_VERSION = f"{sys.version_info[0]}.{sys.version_info[1]}"


def test_package_all_names_every_name_it_re_exports():
    public = {
        name
        for name, value in vars(vexilor).items()
        if not name.startswith("_") and not isinstance(value, type(sys))
    }
    assert set(vexilor.__all__) == public | {"__version__"}
    assert len(vexilor.__all__) == len(set(vexilor.__all__))
    for name in ("NES", "Controller", "CartridgeError", "boards", "cartridge_info"):
        assert getattr(vexilor, name) is getattr(vexilor._core, name), name


def _from_path(p):
    return NES(p)


def _from_bytes_path(p):
    return NES(os.fsencode(p))


def _from_keyword(p):
    return NES(rom_name=p)


def _from_keywords_and_speed(p):
    return NES(rom_name=p, CLOCK_SPEED=100000)


def _from_path_and_speed(p):
    return NES(p, 3)


def _from_pathlib(p):
    return NES(pathlib.Path(p))


def _from_file(p):
    with open(p, "rb") as f:
        return NES(f)


def _from_file_keyword(p):
    with open(p, "rb") as f:
        return NES(rom_file=f, CLOCK_SPEED=5)


@pytest.mark.parametrize(
    "build",
    [
        _from_path,
        _from_bytes_path,
        _from_keyword,
        _from_keywords_and_speed,
        _from_path_and_speed,
        _from_pathlib,
        _from_file,
        _from_file_keyword,
    ],
)
def test_constructors_with_a_cartridge(rom, home, build):
    nes = build(rom("host_loop"))
    mem = nes.cpuMem()
    assert int(mem[0xFFFC]) | int(mem[0xFFFD]) << 8 == RESET_TARGET
    assert nes.getSaveDir() == str(home / ".config" / "Parvolen" / "host_loop")
    assert nes.frameCount() == 0 and nes.cycleCount() == 0
    nes.runFrame()
    assert nes.frameCount() == 1


@pytest.mark.parametrize(
    "build", [lambda: NES(), lambda: NES(1789773), lambda: NES(CLOCK_SPEED=0), lambda: NES(-7)]
)
def test_constructors_without_a_cartridge(build, capfd):
    nes = build()
    out = capfd.readouterr().out.splitlines()
    assert out[0] == "No rom specified."
    assert "rom created." in out
    assert nes.getSaveDir() == ""
    # The blank cartridge: 16 KiB of zeros, so the reset vector is 0.
    assert not nes.cpuMem()[0x8000:0xC000].any()
    nes.runFrame()
    assert nes.frameCount() == 1


def _pointer_line_named(lines):
    """The reset's pointer line names this unit's addresses: keep its text."""
    return [line.split(":")[0] if line.startswith("reset loc: ") else line for line in lines]


@pytest.mark.parametrize("build", [_from_path, _from_file, lambda p: NES()])
def test_quiet_prints_nothing_and_log_receives_the_printed_lines(rom, capfd, build):
    path = rom("host_loop")
    build(path)  # the save folder exists from here on: the same lines each time
    capfd.readouterr()
    build(path)
    printed = capfd.readouterr().out.splitlines()
    assert "Before: fffc" in printed and printed[-1] in ("8000", "0000")

    def with_keywords(**keywords):
        if build is _from_path:
            return NES(path, **keywords)
        if build is _from_file:
            with open(path, "rb") as f:
                return NES(f, **keywords)
        return NES(**keywords)

    received = []
    with_keywords(log=received.append).runFrame()
    with_keywords(quiet=True).runFrame()
    assert capfd.readouterr().out == ""
    assert all(isinstance(line, str) for line in received)
    assert _pointer_line_named(received) == _pointer_line_named(printed)


def test_default_construction_prints_the_lines_of_the_interface(rom, home, capfd):
    NES(rom("host_loop"))
    capfd.readouterr()
    NES(rom("host_loop"))
    out = capfd.readouterr().out.splitlines()
    folder = str(home / ".config" / "Parvolen" / "host_loop")
    # Folder, loader (no battery, iNES with one CHR bank), reset.
    assert out[:7] == [
        f"LINUX, {home}/.config",
        folder,
        "Folder already exists. Checking for save...",
        "No Battery",
        "iNES",
        "1",
        "Before: fffc",
    ]
    assert out[7].startswith("reset loc: 0x") and ", memory loc: 0x" in out[7]
    assert out[8:] == ["After: fffc", "00 80", "8000"]


@pytest.mark.parametrize(
    "keywords, error, text",
    [
        ({"quiet": 1}, TypeError, "quiet must be True or False"),
        ({"quiet": None}, TypeError, "quiet must be True or False"),
        ({"log": "stdout"}, TypeError, "log must be a callable"),
        ({"quiet": True, "log": print}, ValueError, "not both"),
    ],
)
def test_quiet_and_log_are_checked(keywords, error, text):
    with pytest.raises(error, match=text):
        NES(**keywords)


def test_an_error_from_the_log_callable_is_raised_by_the_constructor(rom):
    seen = []

    def fail(line):
        seen.append(line)
        raise KeyError(line)

    with pytest.raises(KeyError, match="LINUX"):
        NES(rom("host_loop"), log=fail)
    assert len(seen) == 1  # lines after the error are dropped


@pytest.mark.parametrize(
    "bad, error",
    [
        (lambda: NES(1.5), TypeError),  # taken as CLOCK_SPEED, which is an int
        (lambda: NES(io.BytesIO(b"NES\x1a")), AttributeError),
        (lambda: NES(None), TypeError),
        (lambda: NES(rom_name=None), TypeError),
        (lambda: NES(rom_file=None), TypeError),
        (lambda: NES(rom_name=5), TypeError),
        (lambda: NES("x.nes", CLOCK_SPEED="fast"), TypeError),
        (lambda: NES(CLOCK_SPEED=2**40), ValueError),  # does not fit 32 bits
    ],
)
def test_refused_arguments(bad, error):
    with pytest.raises(error):
        bad()


class _NamedReader:
    def __init__(self, name, data):
        self.name, self._data = name, data

    def read(self):
        return self._data


def test_file_object_name_and_contents_are_text_or_bytes(rom, home):
    image = pathlib.Path(rom("host_loop")).read_bytes()
    nes = NES(_NamedReader(b"/any/where/Bytes Name.nes", bytearray(image)))
    assert nes.getSaveDir() == str(home / ".config" / "Parvolen" / "Bytes_Name")
    with pytest.raises(TypeError, match="name"):
        NES(_NamedReader(3, image))
    with pytest.raises(TypeError, match="read"):
        NES(_NamedReader("x.nes", 12))


def test_missing_file_and_directory_raise_oserror_naming_them(tmp_path):
    missing = tmp_path / "missing.nes"
    with pytest.raises(FileNotFoundError, match="missing.nes"):
        NES(str(missing))
    folder = tmp_path / "folder.nes"
    folder.mkdir()
    with pytest.raises(OSError, match="folder.nes"):
        NES(str(folder))


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file_raises_oserror(rom, tmp_path):
    locked = tmp_path / "locked.nes"
    shutil.copy(rom("host_loop"), locked)
    locked.chmod(0)
    with pytest.raises(PermissionError, match="locked.nes"):
        NES(str(locked))


@pytest.mark.parametrize(
    "image",
    [
        b"",  # empty
        b"NES",  # shorter than a header
        b"NOPE" + bytes(12) + bytes(16384),  # wrong magic
        b"NES\x1a\x02\x01" + bytes(10) + bytes(100),  # data shorter than declared
    ],
)
def test_refused_images_raise_valueerror_naming_the_file(tmp_path, image):
    path = tmp_path / "broken.nes"
    path.write_bytes(image)
    with pytest.raises(ValueError, match="broken.nes"):
        NES(str(path))
    with open(path, "rb") as f, pytest.raises(ValueError, match="broken.nes"):
        NES(f)


def test_home_unset_or_unusable_names_the_folder(rom, tmp_path, monkeypatch):
    monkeypatch.delenv("HOME")
    with pytest.raises(OSError, match="HOME"):
        NES(rom("host_loop"))
    monkeypatch.setenv("HOME", str(tmp_path))  # no .config below it
    with pytest.raises(FileNotFoundError, match=str(tmp_path / ".config" / "Parvolen")):
        NES(rom("host_loop"))


def _other_interpreters():
    """Interpreters of another major.minor version than this one."""
    candidates = [shutil.which(f"python3.{minor}") for minor in range(6, 16)]
    # Interpreters installed beside this one (pyenv and the like).
    candidates += sorted(
        glob.glob(os.path.join(os.path.dirname(sys.base_prefix), "3.*", "bin", "python3"))
    )
    for exe in candidates:
        if not exe:
            continue
        try:
            version = subprocess.run(
                [exe, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                check=False,
                capture_output=True,
                text=True,
                timeout=20,
            ).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            continue
        if version and version != THIS_VERSION:
            yield exe, version


LOAD_EXTENSION = """
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.ExtensionFileLoader('vexilor._core', sys.argv[1])
spec = importlib.util.spec_from_file_location('vexilor._core', sys.argv[1], loader=loader)
try:
    importlib.util.module_from_spec(spec)
except ImportError as e:
    print(e)
"""


def test_import_under_another_python_version_is_refused():
    built = THIS_VERSION
    for exe, version in _other_interpreters():
        out = subprocess.run(
            [exe, "-c", LOAD_EXTENSION, vexilor._core.__file__],
            check=False,
            capture_output=True,
            text=True,
            timeout=60,
        ).stdout
        if "undefined symbol" in out:
            continue  # an older interpreter cannot even link the module
        assert out.startswith(
            f"Python version mismatch: module was compiled for Python {built}, but the "
            f"interpreter version is incompatible: {version}."
        )
        return
    pytest.skip("no interpreter of another version that can link the module")


@pytest.mark.parametrize("source_folder", [True, False], ids=["source_folder", "unbuilt"])
def test_a_missing_compiled_module_is_explained(tmp_path, source_folder):
    # The package's Python files without the compiled module, as in a source
    # folder that Python finds before the installed package; -S keeps the
    # installed one (and its import hooks) out of reach.
    package = tmp_path / "vexilor"
    shutil.copytree(
        pathlib.Path(vexilor.__file__).parent,
        package,
        ignore=shutil.ignore_patterns("_core*.so", "_core*.pyd", "__pycache__"),
    )
    if source_folder:
        (tmp_path / "pyproject.toml").write_text("[project]\nname = 'vexilor'\n")
    run = subprocess.run(
        [sys.executable, "-S", "-m", "vexilor", "info", "x.nes"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert run.returncode == 1
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("ModuleNotFoundError: vexilor's compiled emulator (vexilor._core)")
    assert "python3 -m pip install" in last
    assert ("source folder" in last) == source_folder


def _stub_classes():
    tree = ast.parse(STUB.read_text())
    # Private classes (the metaclass) are the stub's own, not the module's.
    return {
        node.name: node
        for node in tree.body
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_")
    }


def test_stub_matches_the_module_and_documents_everything():
    classes = _stub_classes()
    assert set(classes) == {"NES", "Controller", "EnvCore", "EnvPool", "CartridgeError"}
    for name, node in classes.items():
        assert ast.get_docstring(node), name
        methods = [n for n in node.body if isinstance(n, ast.FunctionDef)]
        for method in methods:
            assert ast.get_docstring(method), f"{name}.{method.name}"
        # Class constants (not instance attributes): annotated in the stub,
        # explained in the class's docstring.
        annotated = {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
        constants = annotated & set(vars(getattr(vexilor._core, name)))
        for constant in constants:
            assert constant in ast.get_docstring(node), f"{name}.{constant}"
        stubbed = {m.name for m in methods} | constants
        # Public names and the special methods the class defines itself.
        runtime = {
            a
            for a, value in vars(getattr(vexilor._core, name)).items()
            if not a.startswith("_")
            or (a.startswith("__") and a.endswith("__") and callable(value))
        }
        assert stubbed == runtime, name
    assert (STUB.parent / "py.typed").exists()


def test_per_frame_callable_runs_once_per_frame(rom):
    nes = NES(rom("host_loop"))
    seen = []
    nes.perFrame(lambda: seen.append(nes.frameCount()))
    for _ in range(3):
        nes.runFrame()
    assert seen == [1, 2, 3]

    def second():
        seen.append("second")
        nes.perFrame(lambda: seen.append("third"))  # takes over from the next frame

    nes.perFrame(second)
    nes.runFrame()
    nes.runFrame()
    assert seen[3:] == ["second", "third"]


def test_per_frame_error_reaches_run_frame_and_stepping_goes_on(rom):
    nes = NES(rom("host_loop"))

    def fail():
        raise KeyError("frame")

    nes.perFrame(fail)
    with pytest.raises(KeyError):
        nes.runFrame()
    assert nes.frameCount() == 1
    nes.perFrame(lambda: None)
    nes.runFrame()
    assert nes.frameCount() == 2


def test_per_frame_none_fails_at_the_next_frame_boundary(rom):
    nes = NES(rom("host_loop"))
    nes.perFrame(None)  # accepted: the unit now has an empty callback
    with pytest.raises(TypeError, match="empty"):
        nes.runFrame()
    assert nes.frameCount() == 1  # the frame that ended was run
    nes.perFrame(lambda: None)
    nes.runFrame()
    assert nes.frameCount() == 2


@pytest.mark.parametrize("not_callable", [5, "f"])
def test_per_frame_takes_only_callables(rom, not_callable):
    nes = NES(rom("host_loop"))
    with pytest.raises(TypeError):
        nes.perFrame(not_callable)
    nes.runFrame()  # the earlier (empty) callable is kept


def test_importing_from_the_source_folder_says_what_is_missing():
    """The source folder's vexilor/ has no compiled core: importing it (as
    python -m vexilor there does) names the missing module and the way out."""
    root = pathlib.Path(__file__).resolve().parents[2]
    run = subprocess.run(
        [sys.executable, "-m", "vexilor", "info", "x.nes"],
        cwd=root,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert run.returncode != 0
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("ModuleNotFoundError: vexilor's compiled emulator (vexilor._core)")
    assert "source folder" in last and "python3 -m pip install ." in last
