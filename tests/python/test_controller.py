"""Controllers: plugging in, setting buttons, and the serial read protocol as
a test program sees it at $4016 and $4017."""

import gc
import weakref

import numpy as np
import pytest

from vexilor import NES, Controller

PRESSED, RELEASED = 0x41, 0x40
BUTTONS = ["A", "B", "Select", "Start", "Up", "Down", "Left", "Right"]

# host_joy commands (written to $0300) and where their reads land.
READ_BOTH, STROBE_HIGH, READ_HELD, READ_RAW = 1, 2, 3, 4
PORT1, PORT2, HELD, RAW = 0x6000, 0x6010, 0x6020, 0x6030


@pytest.fixture
def joy(rom):
    nes = NES(rom("host_joy"))
    nes.runFrame()  # the program is waiting for commands
    return nes


def command(nes, number):
    mem = nes.cpuMem()
    count = int(mem[0x0301])
    mem[0x0300] = number
    nes.runFrame()
    assert mem[0x0300] == 0 and mem[0x0301] == (count + 1) & 0xFF, "command not carried out"


def reads(nes, address, n):
    return list(nes.cpuMem()[address : address + n])


def buttons(*pressed):
    return [name in pressed for name in BUTTONS]


@pytest.mark.parametrize(
    "pressed", [(), ("Start",), ("A", "Right"), tuple(BUTTONS), ("B", "Up", "Left")]
)
def test_eight_reads_in_console_order_then_ones(joy, pressed):
    pad = Controller()
    joy.setController(pad, 0)
    pad.updateInputs(buttons(*pressed))
    command(joy, READ_BOTH)
    expected = [PRESSED if name in pressed else RELEASED for name in BUTTONS]
    assert reads(joy, PORT1, 10) == expected + [PRESSED, PRESSED]
    assert reads(joy, PORT2, 10) == [RELEASED] * 8 + [PRESSED] * 2  # the built-in, released


def test_second_port_and_one_controller_in_both(joy):
    pad = Controller()
    pad.updateInputs(buttons("B", "Down"))
    joy.setController(pad, 1)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == [RELEASED] * 8
    assert reads(joy, PORT2, 8) == [PRESSED if n in ("B", "Down") else RELEASED for n in BUTTONS]
    joy.setController(pad, 0)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == reads(joy, PORT2, 8)


def test_strobe_held_high_returns_a_as_latched(joy):
    pad = Controller()
    joy.setController(pad, 0)
    command(joy, STROBE_HIGH)  # latched with A released
    pad.updateInputs(buttons("A"))
    command(joy, READ_HELD)
    assert reads(joy, HELD, 4) == [RELEASED] * 4  # no shifting, no resampling
    command(joy, STROBE_HIGH)  # a new strobe write samples A pressed
    command(joy, READ_HELD)
    assert reads(joy, HELD, 4) == [PRESSED] * 4


def test_reads_before_any_strobe(rom):
    nes = NES(rom("host_joy"))
    nes.runFrame()
    pad = Controller()
    pad.updateInputs([True] * 8)
    nes.setController(pad, 0)  # nothing latched yet
    command(nes, READ_RAW)
    assert reads(nes, RAW, 10) == [RELEASED] * 8 + [PRESSED] * 2


@pytest.mark.parametrize(
    "values, expected",
    [
        (
            [1, 0, None, np.bool_(True), 0.0, 2, np.int8(0), 3.5],
            [1, 0, 0, 1, 0, 1, 0, 1],
        ),  # truth values
        ([True] * 8 + [False, "ignored"], [1] * 8),  # items after 8 ignored
    ],
)
def test_update_inputs_takes_truth_values(joy, values, expected):
    pad = Controller()
    joy.setController(pad, 0)
    pad.updateInputs(values)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == [PRESSED if e else RELEASED for e in expected]


# The message of a list too short for updateInputs, holding n items.
def short_list(n):
    return (
        r"^updateInputs: list index out of range: the list must hold 8 buttons \(A, B, "
        rf"Select, Start, Up, Down, Left, Right\), it holds {n}$"
    )


@pytest.mark.parametrize(
    "values, error",
    [
        ([True] * 7, IndexError),
        ([], IndexError),
        ([True, True, "x", True, True, True, True, True], TypeError),
        ([True, object(), True, True, True, True, True, True], TypeError),
        ([True, True, True, True, True, True, True, [1]], TypeError),  # no __bool__
    ],
)
def test_refused_inputs_leave_the_buttons(joy, values, error):
    pad = Controller()
    joy.setController(pad, 0)
    pad.updateInputs(buttons("Select"))
    with pytest.raises(error):
        pad.updateInputs(values)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == [PRESSED if n == "Select" else RELEASED for n in BUTTONS]


@pytest.mark.parametrize("length", [0, 1, 7])
def test_short_list_names_what_update_inputs_takes(length):
    with pytest.raises(IndexError, match=short_list(length)):
        Controller().updateInputs([False] * length)


def test_update_inputs_needs_a_list():
    with pytest.raises(TypeError):
        Controller().updateInputs((True,) * 8)


# --- setButtons: any sequence of exactly eight -----------------------------------

SELECT_AND_RIGHT = [PRESSED if n in ("Select", "Right") else RELEASED for n in BUTTONS]


class Buttons:
    """A sequence that is neither list nor tuple nor array."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize(
    "values",
    [
        [False, False, True, False, False, False, False, True],
        (0, 0, 1, 0, 0, 0, 0, 1),
        np.array([0, 0, 1, 0, 0, 0, 0, 1], dtype=bool),
        np.array([0, 0, 1, 0, 0, 0, 0, 1], dtype=np.uint8),
        np.array([0, 0, -3, 0, 0, 0, 0, 2**40], dtype=np.int64),  # truth values, not bits
        bytes([0, 0, 1, 0, 0, 0, 0, 7]),
        [None, 0.0, np.bool_(True), 0, np.int8(0), 0.0, False, 3.5],
        Buttons([0, 0, True, 0, 0, 0, 0, 1]),
    ],
    ids=["list", "tuple", "bool_array", "uint8_array", "int64_array", "bytes", "mixed", "sequence"],
)
def test_set_buttons_takes_any_sequence_of_eight(joy, values):
    pad = Controller()
    joy.setController(pad, 0)
    pad.setButtons(values)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == SELECT_AND_RIGHT


def test_set_buttons_does_what_update_inputs_does(joy):
    by_list, by_set = Controller(), Controller()
    joy.setController(by_list, 0)
    joy.setController(by_set, 1)
    for pressed in [("A",), ("B", "Up", "Left"), tuple(BUTTONS), ()]:
        by_list.updateInputs(buttons(*pressed))
        by_set.setButtons(tuple(buttons(*pressed)))
        command(joy, READ_BOTH)
        assert reads(joy, PORT1, 8) == reads(joy, PORT2, 8)
        assert reads(joy, PORT1, 8) == [PRESSED if n in pressed else RELEASED for n in BUTTONS]


EIGHT = r"8 buttons \(A, B, Select, Start, Up, Down, Left, Right\)"


@pytest.mark.parametrize(
    "values, error, message",
    [
        ([True] * 7, ValueError, rf"^setButtons: buttons must hold {EIGHT}, not 7 items$"),
        ((True,) * 9, ValueError, rf"^setButtons: buttons must hold {EIGHT}, not 9 items$"),
        (
            np.ones(16, dtype=bool),
            ValueError,
            rf"^setButtons: buttons must hold {EIGHT}, not 16 items$",
        ),
        ([], ValueError, rf"^setButtons: buttons must hold {EIGHT}, not 0 items$"),
        (None, TypeError, rf"^setButtons: buttons must be a sequence of {EIGHT}, not a NoneType$"),
        (255, TypeError, rf"^setButtons: buttons must be a sequence of {EIGHT}, not a int$"),
        ({i: True for i in range(8)}, TypeError, "not a dict$"),
        ({0, 1, 2, 3, 4, 5, 6, 7}, TypeError, "not a set$"),
        ((b for b in [True] * 8), TypeError, "not a generator$"),
        ("10000001", TypeError, "not a str$"),
        (np.array(True), TypeError, "this ndarray has no length$"),
        ([True] * 7 + ["x"], TypeError, "^setButtons: item 7 is a str, not a button state$"),
        ([[1]] + [True] * 7, TypeError, "^setButtons: item 0 is a list, not a button state$"),
        (
            np.ones((8, 2), dtype=bool),
            TypeError,
            "^setButtons: item 0 is a ndarray, not a button state$",
        ),
    ],
    ids=[
        "seven",
        "nine",
        "array_16",
        "empty",
        "none",
        "int",
        "dict",
        "set",
        "generator",
        "str",
        "scalar_array",
        "str_item",
        "list_item",
        "rows",
    ],
)
def test_set_buttons_refuses_and_keeps_the_buttons(joy, values, error, message):
    pad = Controller()
    joy.setController(pad, 0)
    pad.setButtons(buttons("Select", "Right"))
    with pytest.raises(error, match=message):
        pad.setButtons(values)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == SELECT_AND_RIGHT


@pytest.mark.parametrize("port", [-1, 2, 255, 256])
def test_other_ports_are_refused_and_change_nothing(joy, port):
    pad, other = Controller(), Controller()
    other.updateInputs(buttons("Up"))
    with pytest.raises(IndexError):
        joy.setController(other, port)
    joy.setController(pad, 0)
    command(joy, READ_BOTH)
    assert reads(joy, PORT1, 8) == [RELEASED] * 8
    assert reads(joy, PORT2, 8) == [RELEASED] * 8


def test_plugged_controller_lives_as_long_as_it_is_plugged(joy):
    pad = Controller()
    alive = weakref.ref(pad)
    pad.updateInputs(buttons("Start"))
    joy.setController(pad, 0)
    del pad
    gc.collect()
    assert alive() is not None
    command(joy, READ_BOTH)  # the unit still reads it
    assert reads(joy, PORT1, 8)[3] == PRESSED
    joy.setController(Controller(), 0)  # unplugged: released
    gc.collect()
    assert alive() is None
