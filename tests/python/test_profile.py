"""The unit's profile (accuracy keyword) and the console's reset button."""

import pytest

import vexilor


def test_accuracy_keyword_names_the_profile(rom):
    path = rom("smoke")
    assert vexilor.NES(path, quiet=True).accuracy == "standard"
    assert vexilor.NES(path, quiet=True, accuracy="hardware").accuracy == "hardware"
    assert vexilor.NES(quiet=True, accuracy="hardware").accuracy == "hardware"
    with open(path, "rb") as f:
        assert vexilor.NES(f, quiet=True, accuracy="hardware").accuracy == "hardware"


@pytest.mark.parametrize(
    "value, error, words",
    [
        ("exact", ValueError, "'exact'"),
        ("HARDWARE", ValueError, "'HARDWARE'"),
        (1, TypeError, "int"),
    ],
)
def test_accuracy_refuses_other_values_before_building(rom, value, error, words):
    lines = []
    with pytest.raises(error, match="accuracy") as raised:
        vexilor.NES(rom("smoke"), log=lines.append, accuracy=value)
    assert words in str(raised.value)
    assert lines == []  # nothing was built, so nothing printed


def test_snapshot_restores_only_into_its_own_profile(rom):
    path = rom("smoke")
    standard = vexilor.NES(path, quiet=True)
    hardware = vexilor.NES(path, quiet=True, accuracy="hardware")
    for nes in (standard, hardware):
        for _ in range(3):
            nes.runFrame()
    with pytest.raises(ValueError, match="standard profile, this unit runs the hardware"):
        hardware.restore(standard.snapshot())
    with pytest.raises(ValueError, match="hardware profile, this unit runs the standard"):
        standard.restore(hardware.snapshot())
    twin = vexilor.NES(path, quiet=True, accuracy="hardware")
    twin.restore(hardware.snapshot())
    hardware.runFrame()
    twin.runFrame()
    assert bytes(twin.cpuMem()) == bytes(hardware.cpuMem())


RESETS, STACK, FLAGS = 0x10, 0x11, 0x21


def run_with_resets(path, accuracy, presses):
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    for _ in range(presses):
        for _ in range(3):
            nes.runFrame()
        nes.reset()
    for _ in range(3):
        nes.runFrame()
    return nes.cpuMem()


def test_reset_button_reenters_the_reset_handler_keeping_ram(rom):
    for accuracy in ("standard", "hardware"):
        memory = run_with_resets(rom("cpu_reset_button"), accuracy, presses=2)
        assert memory[RESETS] == 3, accuracy  # power-on and two presses, RAM kept


def test_reset_button_on_the_hardware_profile_drops_sp_by_three_and_sets_i(rom):
    memory = run_with_resets(rom("cpu_reset_button"), "hardware", presses=2)
    # Power-on ran the reset sequence once from SP $00: $FD; each press
    # three more stack "pushes" without writes.
    assert list(memory[STACK : STACK + 3]) == [0xFD, 0xFA, 0xF7]
    for i in range(3):
        assert memory[FLAGS + i] & 0x04, f"pass {i}: I is clear"
    # The standard profile's reset button only moves PC.
    memory = run_with_resets(rom("cpu_reset_button"), "standard", presses=1)
    assert memory[STACK] == memory[STACK + 1]


def test_reset_sequence_takes_seven_cycles_and_writes_nothing_on_hardware(rom):
    # The hardware CPU's reset is its interrupt sequence with the three
    # pushes turned into reads: 7 cycles, the stack page left as it was.
    for accuracy, cycles in (("hardware", 7), ("standard", 0)):
        nes = vexilor.NES(rom("cpu_reset_button"), quiet=True, accuracy=accuracy)
        for _ in range(3):
            nes.runFrame()
        stack = bytes(nes.cpuMem()[0x100:0x200])
        before = nes.cycleCount()
        nes.reset()
        assert nes.cycleCount() - before == cycles, accuracy
        assert bytes(nes.cpuMem()[0x100:0x200]) == stack, accuracy


def test_reset_is_refused_while_the_run_thread_steps(rom):
    nes = vexilor.NES(rom("host_loop"), quiet=True, CLOCK_SPEED=0)
    nes.start()
    try:
        with pytest.raises(RuntimeError, match="reset"):
            nes.reset()
    finally:
        nes.stop()


def test_reset_button_on_the_hardware_profile_clears_and_locks_ppu_registers(rom):
    # The program writes $11 to $2345 at power-on and, right after the
    # press, points $2006 at $2345 again to write $22 there; two vertical
    # blanks later it reads $2345 and $2346 back and counts the NMIs taken
    # since the press (the NMI was on before it).
    results = {}
    for accuracy in ("standard", "hardware"):
        nes = vexilor.NES(rom("ppu_reset_lock"), quiet=True, accuracy=accuracy)
        for _ in range(5):
            nes.runFrame()
        nes.reset()
        for _ in range(5):
            nes.runFrame()
        memory = nes.cpuMem()
        assert memory[0x6100] == 0xA5, accuracy  # the program finished
        results[accuracy] = list(memory[0x6000:0x6003])
    # The real console ignores the $2006 writes until the vertical blank is
    # over (the $22 goes where the address pointed, after the $11) and clears
    # PPUCTRL (no NMI since).
    assert results["hardware"] == [0x11, 0x22, 0]
    # The standard profile's button only moves PC: the address is taken, and
    # the NMIs go on, one per frame.
    assert results["standard"][:2] == [0x22, 0x00]
    assert results["standard"][2] >= 1
