"""The conformance runner's reading of what a program printed: the checksums
its source lists, counts that are not failures, error codes."""

import importlib.util
import pathlib

import pytest

RUNNER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "conformance.py"


@pytest.fixture(scope="module")
def runner():
    spec = importlib.util.spec_from_file_location("conformance_runner", RUNNER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def program_with_header(tmp_path, name, header):
    (tmp_path / "source").mkdir(exist_ok=True)
    (tmp_path / "source" / f"{name}.s").write_text(
        header + '\n\n.include "shell.inc"\n; AAAAAAAA\n'
    )
    return str(tmp_path / f"{name}.nes")


def test_checksums_come_from_the_header_after_output(runner, tmp_path):
    cases = [
        (";Output:\n;11 22\n;159A7A8F or 5E3DF9C4", {"159A7A8F", "5E3DF9C4"}),
        (
            ";Output (depends on CPU-PPU synchronization):\n;22 33\n;85CFD627 or F018C287",
            {"85CFD627", "F018C287"},
        ),
        # Before "Output", and past the header, nothing counts.
        (";DEADBEEF is not one\n;Output:\n;01234567", {"01234567"}),
        (";No output listed", set()),
    ]
    for i, (header, want) in enumerate(cases):
        assert runner.listed_checksums(program_with_header(tmp_path, f"p{i}", header)) == want
    assert runner.listed_checksums(str(tmp_path / "missing.nes")) == set()


@pytest.mark.parametrize(
    "text, name, verdict",
    [
        ("11 22\n5E3DF9C4", "dma.nes", "passed"),
        ("11 22\n12345678", "dma.nes", "failed"),  # a checksum not on the list
        ("11 22", "dma.nes", None),  # not done yet
        ("test\nPassed", "any.nes", "passed"),
        ("test\nFailed #3", "any.nes", "failed"),
        ("test\nError 2", "any.nes", "failed"),
        # A count of errors is a measurement, not the shell's "Error N".
        ("--X--\nErrors: 14/1000", "count_errors_fast.nes", "passed"),
        ("--X--\nConflicts: 54/1000", "count_errors.nes", "passed"),
        ("--X--", "count_errors.nes", None),
    ],
)
def test_printed_text_verdicts(runner, text, name, verdict):
    got = runner.judge_text(text, name, {"5E3DF9C4", "159A7A8F"} if name == "dma.nes" else set())
    assert (got[0] if got else None) == verdict
