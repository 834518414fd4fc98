"""The board registry as Python sees it."""

import vexilor

# iNES mapper numbers of the supported boards and what the boards are called.
SUPPORTED = {
    0: "NROM",
    1: "MMC1 (SxROM)",
    2: "UxROM",
    3: "CNROM",
    4: "MMC3 (TxROM)",
    40: "NTDEC 2722",
}


def test_boards_lists_the_supported_numbers_and_names():
    boards = vexilor.boards()
    assert boards == SUPPORTED
    assert list(boards) == sorted(boards)
    assert vexilor.boards is vexilor._core.boards
