#!/usr/bin/env python3
"""Writes host/docstrings.h from vexilor/_core.pyi, so that the compiled
module's docstrings and call signatures are the stub's own text: help() and
a type checker read the same words, and they cannot drift apart
(tests/python/test_docs.py fails when the header is not current).

    python3 tools/stub_docs.py           # rewrite host/docstrings.h
    python3 tools/stub_docs.py --check   # exit 1 if it is not current

Each function's docstring starts with its call signature in the form the
interpreter reads from a built-in function ("name(params)\\n--\\n\\n"): it
becomes __text_signature__, which inspect.signature and help() use, and is
cut from __doc__. The binding takes ``self`` only by position, so a method's
``self`` is positional-only there. An overloaded function (the constructors)
gets "(self, /, *args, **kwargs)" and a docstring that lists each overload
with its own docstring. Properties and classes get the docstring alone.
Private classes of the stub (a leading underscore) exist only there.
"""

import argparse
import ast
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUB = ROOT / "vexilor" / "_core.pyi"
HEADER = ROOT / "host" / "docstrings.h"

# Python names that are reserved words in C++, given a trailing underscore.
CPP_RESERVED = {
    "and",
    "asm",
    "auto",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "class",
    "const",
    "continue",
    "default",
    "delete",
    "do",
    "double",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "not",
    "operator",
    "or",
    "private",
    "protected",
    "public",
    "register",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "struct",
    "switch",
    "template",
    "this",
    "throw",
    "true",
    "try",
    "typedef",
    "typename",
    "union",
    "unsigned",
    "using",
    "virtual",
    "void",
    "volatile",
    "while",
    "xor",
}


def decorators(node):
    return {
        d.id if isinstance(d, ast.Name) else getattr(d, "attr", "") for d in node.decorator_list
    }


def parameters(args, skip_self):
    """The parameter list of `args` (an ast.arguments) as Python source
    without annotations; `skip_self` leaves out the first one."""
    positional = list(args.posonlyargs) + list(args.args)
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    parts = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        if index == 0 and skip_self:
            continue
        parts.append(arg.arg if default is None else f"{arg.arg}={literal(default)}")
        if (
            args.posonlyargs
            and index == len(args.posonlyargs) - 1
            and not (skip_self and index == 0)
        ):
            parts.append("/")
    if args.vararg:
        parts.append("*" + args.vararg.arg)
    elif args.kwonlyargs:
        parts.append("*")
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        parts.append(arg.arg if default is None else f"{arg.arg}={literal(default)}")
    if args.kwarg:
        parts.append("**" + args.kwarg.arg)
    return parts


def literal(node):
    return repr(ast.literal_eval(node))


def text_signature(name, args, method):
    """ "name(params)" as the interpreter's __text_signature__ reads it: a
    method's self is positional-only."""
    parts = parameters(args, skip_self=False)
    if method and not args.posonlyargs:
        parts.insert(1, "/")
    return f"{name}({', '.join(parts)})"


def function_doc(node, method):
    doc = ast.get_docstring(node)
    if doc is None:
        raise SystemExit(f"{STUB}: {node.name} has no docstring")
    return f"{text_signature(node.name, node.args, method)}\n--\n\n{doc}"


def overloads_doc(owner, nodes):
    """The docstring of an overloaded function: each form, called as
    `owner`(params), with its own docstring indented under it."""
    lines = ["Overloads:"]
    for node in nodes:
        doc = ast.get_docstring(node)
        if doc is None:
            raise SystemExit(f"{STUB}: an overload of {node.name} has no docstring")
        lines.append("")
        lines.append(f"{owner}({', '.join(parameters(node.args, skip_self=True))})")
        lines.extend(("    " + line).rstrip() for line in doc.splitlines())
    return f"{nodes[0].name}(self, /, *args, **kwargs)\n--\n\n" + "\n".join(lines)


def cpp_name(name):
    if name.startswith("__") and name.endswith("__"):
        name = name[2:-2]
    return name + "_" if name in CPP_RESERVED else name


def cpp_string(name, text):
    if ')doc"' in text:
        raise SystemExit(f'{STUB}: the docstring of {name} holds the raw string end )doc"')
    return f'inline constexpr const char *{cpp_name(name)} = R"doc({text})doc";'


def class_entries(node):
    """(name, docstring) of the class itself ("type") and of its members."""
    doc = ast.get_docstring(node)
    if doc is None:
        raise SystemExit(f"{STUB}: class {node.name} has no docstring")
    entries = [("type", doc)]
    grouped = {}
    for member in node.body:
        if isinstance(member, ast.FunctionDef):
            grouped.setdefault(member.name, []).append(member)
    for name, members in grouped.items():
        if "overload" in decorators(members[0]):
            entries.append((name, overloads_doc(node.name, members)))
        elif "property" in decorators(members[0]):
            entries.append((name, ast.get_docstring(members[0])))
        else:
            entries.append((name, function_doc(members[0], method=True)))
    return entries


def render(stub_text):
    tree = ast.parse(stub_text)
    out = [
        "// The docstrings of vexilor._core, generated by tools/stub_docs.py from",
        "// vexilor/_core.pyi: edit the stub and run the tool, never this file.",
        "// A function's text starts with its call signature, which the interpreter",
        "// takes as __text_signature__ (see the tool).",
        "// clang-format off",
        "#pragma once",
        "",
        "namespace docs {",
    ]
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            out += ["", cpp_string(node.name, function_doc(node, method=False))]
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            out += ["", f"namespace {node.name} {{"]
            out += [cpp_string(name, text) for name, text in class_entries(node)]
            out.append(f"}} // namespace {node.name}")
    out += ["", "} // namespace docs", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--check", action="store_true", help="only check that the header is current"
    )
    options = parser.parse_args()
    text = render(STUB.read_text())
    if options.check:
        if HEADER.read_text() != text:
            sys.exit(f"{HEADER} is not current: run python3 tools/stub_docs.py")
        return
    HEADER.write_text(text)


if __name__ == "__main__":
    main()
