// The CPU's per-opcode tables: instruction and addressing-mode names (for the
// trace, and null for the undefined opcodes) and the cycle counts the step
// charges.
#include <cstdint>

#include "console/cpu.h"
#include "console/cpu_decode.h"

namespace NES {

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

void CPU::define_opcodes() {
    for (int opcode = 0; opcode < 256; opcode++) {
        const opcodes::Entry entry = opcodes::decode(uint8_t(opcode));
        if (!entry.op.name || !entry.mode.name) {
            // Undefined: no texts, so the trace and the tests know.
            op_names[opcode] = mode_names[opcode] = nullptr;
            continue;
        }
        op_names[opcode] = entry.op.name;
        mode_names[opcode] = entry.mode.name;
    }
}

// ---------------------------------------------------------------------------
// Timing tables (the digits are opcodes::BASE_CYCLES and CROSS_CYCLES)
// ---------------------------------------------------------------------------

void CPU::define_timings() {
    for (int i = 0; i < 256; i++) {
        timings[i] = opcodes::base_cycles(uint8_t(i));
        timings_cross[i] = opcodes::cross_cycles(uint8_t(i));
    }
}

} // namespace NES
