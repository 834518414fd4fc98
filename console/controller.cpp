#include "console/controller.h"

namespace NES {

Controller::Controller(const bool *values) { update_inputs(values); }

// The host sets the buttons while the run thread may be latching them (a
// strobe), so each button is stored and loaded atomically: plain accesses
// from the two threads would be a data race.
void Controller::update_inputs(const bool *values) {
    for (int i = 0; i < 8; i++)
        __atomic_store_n(&buttons[i], values[i], __ATOMIC_RELAXED);
}

uint8_t Controller::get_input_byte() const {
    uint8_t byte = 0;
    for (int i = 0; i < 8; i++)
        if (__atomic_load_n(&buttons[i], __ATOMIC_RELAXED)) byte |= uint8_t(0x80 >> i);
    return byte;
}

} // namespace NES
