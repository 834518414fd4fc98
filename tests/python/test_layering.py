"""The package's layering, read from its sources: the library never imports
the command line, no two modules import each other, and no module reaches
into another object's private attributes (a leading underscore): only its
own, through self or cls or on an object it has just made."""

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


def own_instances(function, classes):
    """Local names a function binds to a new object of the file's own classes
    (``x = cls(...)`` in a classmethod, ``x = Class(...)``)."""
    made = set()
    for node in ast.walk(function):
        if (
            isinstance(node, ast.Assign)
            and isinstance(node.value, ast.Call)
            and isinstance(node.value.func, ast.Name)
            and node.value.func.id in classes | {"cls"}
        ):
            made.update(t.id for t in node.targets if isinstance(t, ast.Name))
    return made


def in_scope(scope):
    """The nodes of a function (or module), not those of the functions
    defined inside it, which are scopes of their own."""
    pending = list(scope.body)
    while pending:
        node = pending.pop()
        yield node
        if not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            pending.extend(ast.iter_child_nodes(node))
        else:
            defaults = node.args.defaults + [d for d in node.args.kw_defaults if d is not None]
            pending.extend(node.decorator_list + defaults)


@pytest.mark.parametrize("path", SOURCES, ids=[module_name(p) for p in SOURCES])
def test_no_private_attributes_of_other_objects(path):
    # Private attributes (a leading underscore) are used through self or cls,
    # or on an object the same function has just made of its own class.
    tree = ast.parse(path.read_text())
    classes = {n.name for n in ast.walk(tree) if isinstance(n, ast.ClassDef)}
    bad = []
    for function in ast.walk(tree):
        if not isinstance(function, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Module)):
            continue
        allowed = {"self", "cls"} | (
            own_instances(function, classes) if not isinstance(function, ast.Module) else set()
        )
        for node in in_scope(function):
            if (
                isinstance(node, ast.Attribute)
                and node.attr.startswith("_")
                and not node.attr.startswith("__")
                and not (isinstance(node.value, ast.Name) and node.value.id in allowed)
            ):
                bad.append(f"line {node.lineno}: .{node.attr}")
    assert not bad, bad
