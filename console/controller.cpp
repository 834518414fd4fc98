#include "console/controller.h"

namespace NES {

Controller::Controller(const bool *values) { update_inputs(values); }

void Controller::update_inputs(const bool *values) {
    for (int i = 0; i < 8; i++) buttons[i] = values[i];
}

uint8_t Controller::get_input_byte() const {
    uint8_t byte = 0;
    for (int i = 0; i < 8; i++)
        if (buttons[i]) byte |= uint8_t(0x80 >> i);
    return byte;
}

} // namespace NES
