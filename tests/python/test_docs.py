"""The module explains itself: every class, function, method and property of
vexilor._core carries the stub's docstring and call signature (the binding
is built with host/docstrings.h, which tools/stub_docs.py writes from
vexilor/_core.pyi), the binding takes the stub's argument names as
keywords, and mypy's stubtest finds the stub and the module in agreement.

Expected texts and signatures are read from the stub here, with the
standard library's ast and inspect, not with the tool that writes the
header."""

import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import vexilor
import vexilor._core as core

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = pathlib.Path(vexilor.__file__).with_name("_core.pyi")
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

P = inspect.Parameter


def _decorators(node):
    return {getattr(d, "id", getattr(d, "attr", None)) for d in node.decorator_list}


def _stub():
    """(module functions, {class name: (class node, {member: [nodes]})})
    of the installed stub's public names."""
    tree = ast.parse(STUB.read_text())
    functions = [n for n in tree.body if isinstance(n, ast.FunctionDef)]
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            members = {}
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    members.setdefault(member.name, []).append(member)
            classes[node.name] = (node, members)
    return functions, classes


def _parameters(args, method):
    """The inspect parameters a stub's ast.arguments stands for; a method's
    self is taken by position only."""
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    out = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        kind = (
            P.POSITIONAL_ONLY
            if index < len(args.posonlyargs) or (method and index == 0)
            else (P.POSITIONAL_OR_KEYWORD)
        )
        out.append(
            P(arg.arg, kind, default=P.empty if default is None else ast.literal_eval(default))
        )
    if args.vararg:
        out.append(P(args.vararg.arg, P.VAR_POSITIONAL))
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        out.append(
            P(
                arg.arg,
                P.KEYWORD_ONLY,
                default=P.empty if default is None else ast.literal_eval(default),
            )
        )
    if args.kwarg:
        out.append(P(args.kwarg.arg, P.VAR_KEYWORD))
    return out


def _overloads_doc(owner, nodes):
    """How an overloaded function documents itself: each form as a call of
    `owner`, its docstring indented below it."""
    parts = ["Overloads:"]
    for node in nodes:
        form = inspect.Signature(_parameters(node.args, method=True)[1:])
        body = "\n".join(("    " + line).rstrip() for line in ast.get_docstring(node).splitlines())
        parts.append(f"{owner}{form}\n{body}")
    return "\n\n".join(parts)


def _members():
    """(qualified name, runtime object, stub nodes, whether it is a method)
    of every public function and method of the stub."""
    functions, classes = _stub()
    for node in functions:
        yield node.name, getattr(core, node.name), [node], False
    for name, (_, members) in classes.items():
        for member, nodes in members.items():
            yield f"{name}.{member}", vars(getattr(core, name))[member], nodes, True


MEMBERS = list(_members())


def test_the_stub_and_the_header_are_one_source():
    """host/docstrings.h is what the tool writes from the stub today, and the
    installed stub is the source folder's."""
    run = subprocess.run(
        [sys.executable, str(ROOT / "tools" / "stub_docs.py"), "--check"],
        capture_output=True,
        text=True,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert STUB.read_text() == (ROOT / "vexilor" / "_core.pyi").read_text()


def test_every_class_has_the_stubs_docstring():
    _, classes = _stub()
    assert set(classes) == {"NES", "Controller", "EnvCore", "EnvPool", "CartridgeError"}
    for name, (node, _) in classes.items():
        assert getattr(core, name).__doc__ == ast.get_docstring(node), name


@pytest.mark.parametrize("name, runtime, nodes, method", MEMBERS, ids=[m[0] for m in MEMBERS])
def test_every_member_has_the_stubs_docstring_and_signature(name, runtime, nodes, method):
    if "property" in _decorators(nodes[0]):
        assert isinstance(runtime, property)
        assert runtime.__doc__ == ast.get_docstring(nodes[0])
        return
    if len(nodes) > 1:  # the overloaded constructor: any arguments, each form documented
        assert runtime.__doc__ == _overloads_doc(name.split(".")[0], nodes)
        expected = [
            P("self", P.POSITIONAL_ONLY),
            P("args", P.VAR_POSITIONAL),
            P("kwargs", P.VAR_KEYWORD),
        ]
    else:
        assert runtime.__doc__ == ast.get_docstring(nodes[0])
        expected = _parameters(nodes[0].args, method)
    assert inspect.signature(runtime) == inspect.Signature(expected)


def _binding_forms(qualified):
    """The argument names the binding itself takes for each form of a
    method, read from the error of a call that fits no form (an unknown
    keyword: nothing runs)."""
    owner, member = qualified.split(".") if "." in qualified else (None, qualified)
    if member == "__init__":  # called through the class, which lists the forms without self
        target, args, first = getattr(core, owner), (), ["self"]
    elif owner:
        target, args, first = getattr(getattr(core, owner), member), (None,), []
    else:
        target, args, first = getattr(core, member), (), []
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments") as error:
        target(*args, no_such_argument=1)
    forms = re.findall(r"^\s*\d+\. [\w.]*\((.*)\)(?: -> .*)?$", str(error.value), re.M)
    assert forms, str(error.value)
    return [first + re.findall(r"(?:^|, )(\w+): ", form) for form in forms]


@pytest.mark.parametrize("name, runtime, nodes, method", MEMBERS, ids=[m[0] for m in MEMBERS])
def test_the_binding_takes_the_stubs_argument_names(name, runtime, nodes, method):
    if "property" in _decorators(nodes[0]):
        return
    expected = [[p.name for p in _parameters(n.args, method)] for n in nodes]
    assert _binding_forms(name) == expected


def test_help_shows_names_not_placeholders():
    text = "\n".join(inspect.getdoc(m[1]) or "" for m in MEMBERS)
    signatures = "\n".join(str(inspect.signature(m[1])) for m in MEMBERS if callable(m[1]))
    assert "arg0" not in signatures and "arg0" not in text
    assert "(self, /, count)" in signatures and "(self, /, controller, port)" in signatures


def test_keyword_and_positional_calls_do_the_same(rom, tmp_path):
    by_position, by_keyword = NES_pair(rom)
    pads = vexilor.Controller(), vexilor.Controller()
    by_position.setController(pads[0], 0)
    by_keyword.setController(controller=pads[1], port=0)
    pads[0].setButtons([1, 0, 0, 1, 0, 0, 0, 0])
    pads[1].setButtons(buttons=np.array([1, 0, 0, 1, 0, 0, 0, 0], dtype=bool))
    by_position.runFrames(3)
    by_keyword.runFrames(count=3)
    assert by_position.snapshot() == by_keyword.snapshot()
    by_keyword.setSaveDir(path=str(tmp_path))
    by_keyword.saveState(slot=2)
    by_keyword.runFrames(count=1)
    assert by_keyword.loadState(slot=2) is True
    by_keyword.restore(snapshot=by_position.snapshot())
    assert by_keyword.snapshot() == by_position.snapshot()
    seen = []
    by_keyword.perFrame(callback=lambda: seen.append(1))
    by_keyword.setPaused(paused=False)
    by_keyword.runFrame()
    assert seen == [1]


def NES_pair(rom):
    path = rom("host_joy")
    return vexilor.NES(path, quiet=True), vexilor.NES(
        rom_name=path, CLOCK_SPEED=1789773, quiet=True
    )


@pytest.mark.skipif(
    SANITIZED, reason="a static check; mypy's compiled code is not run under the sanitizer"
)
def test_stubtest_finds_the_stub_and_the_module_in_agreement(tmp_path):
    """mypy's stubtest imports vexilor._core and compares every name, kind,
    signature and property with the stub; any difference fails."""
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.fail("mypy is missing: it comes with the test extras (pip install .[test])")
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path / "cache"))
    run = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "vexilor._core"],
        cwd=tmp_path,
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Success: no issues found in 1 module" in run.stdout
