// The unit's profile (standard or hardware), the power-on phase and the
// console's reset button; the console (console/console.h) does what each
// profile needs.
#include <stdexcept>
#include <string>

#include "host/unit.h"

void NESUnit::set_accuracy(NES::Accuracy accuracy) { console.set_profile(accuracy); }

// On the console the CPU's and the PPU's clock dividers start in a random
// alignment; here the PPU starts `dots` dots further into its first line,
// which moves every later PPU event that many dots earlier against the CPU.
void NESUnit::set_power_on_phase(int dots) {
    if (dots < 0 || dots > 2)
        throw std::invalid_argument("setPowerOnPhase: the phase is 0, 1 or 2 dots, not " +
                                    std::to_string(dots));
    if (cpu->cycles != 0 || ppu->frames != 0)
        throw std::logic_error("setPowerOnPhase: the phase is chosen before the first step");
    ppu->dot = NES::POWER_ON_DOT + dots;
}

void NESUnit::press_reset() {
    require_not_stepped("reset");
    console.press_reset();
}
