// A standard controller: eight buttons in the order the console reads them.
#pragma once

#include <cstdint>

namespace NES {

class Controller {
  public:
    bool buttons[8] = {}; // A, B, Select, Start, Up, Down, Left, Right

    Controller() = default;
    explicit Controller(const bool *values);
    void update_inputs(const bool *values);
    // Buttons packed for the shift register: A in bit 7 ... Right in bit 0.
    uint8_t get_input_byte() const;
};

} // namespace NES
