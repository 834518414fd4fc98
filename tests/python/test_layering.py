"""The package's layering, read from its sources: the library never imports
the command line, no two modules import each other, and no module reaches
into another object's private attributes (a leading underscore) except its
own, through self or cls."""

import ast
import pathlib

import pytest

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "vexilor"
SOURCES = sorted(PACKAGE.rglob("*.py"))


def module_name(path):
    parts = path.relative_to(PACKAGE.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def imported(path):
    """The vexilor modules *path* imports, anywhere in the file."""
    out = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            out.update(a.name for a in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            out.add(node.module)
            out.update(f"{node.module}.{a.name}" for a in node.names)
    return {m for m in out if m.split(".")[0] == "vexilor"}


GRAPH = {module_name(p): imported(p) for p in SOURCES}
MODULES = set(GRAPH)


def edges(name):
    """The package's modules that *name* imports (a package for its
    submodules too)."""
    return {m for m in GRAPH[name] if m in MODULES and m != name}


@pytest.mark.parametrize(
    "name",
    sorted(m for m in MODULES if not m.startswith("vexilor.cli") and m != "vexilor.__main__"),
)
def test_the_library_does_not_import_the_command_line(name):
    assert not {m for m in GRAPH[name] if m.startswith("vexilor.cli")}, GRAPH[name]


def test_no_import_cycles():
    seen, path = set(), []

    def visit(name):
        if name in path:
            pytest.fail("import cycle: " + " -> ".join(path[path.index(name) :] + [name]))
        if name in seen:
            return
        path.append(name)
        for other in edges(name):
            # A package's __init__ runs before its submodules: a submodule
            # importing its own package's names is not a cycle.
            if not name.startswith(other + "."):
                visit(other)
        path.pop()
        seen.add(name)

    for name in sorted(MODULES):
        visit(name)


@pytest.mark.parametrize("path", SOURCES, ids=[module_name(p) for p in SOURCES])
def test_no_private_attributes_of_other_objects(path):
    bad = []
    for node in ast.walk(ast.parse(path.read_text())):
        if (
            isinstance(node, ast.Attribute)
            and node.attr.startswith("_")
            and not node.attr.startswith("__")
            and not (isinstance(node.value, ast.Name) and node.value.id in ("self", "cls"))
        ):
            bad.append(f"line {node.lineno}: .{node.attr}")
    assert not bad, bad
