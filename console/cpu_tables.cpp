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
// Timing tables
// ---------------------------------------------------------------------------
//
// One decimal digit per opcode, 16 to a row. The branches (x0 in odd rows)
// hold 0 because they count their own cycles; the x2 entries left at 0 are
// the slots that halt the real CPU, which the step charges itself
// (halting_slot in cpu_decode.h). BASE_CYCLES is used normally,
// CROSS_CYCLES when an indexed access (absx with X, absy or indy with Y)
// carries into the next page: they differ only at the 32 read opcodes that
// pay for the carry.

namespace {

const char BASE_CYCLES[] = "7608335532224466"
                           "0508446624274477"
                           "6608335542224466"
                           "0508446624274477"
                           "6608335532223466"
                           "0508446624274477"
                           "6608335542225466"
                           "0508446624274477"
                           "2626333322224444"
                           "0606444425255555"
                           "2626333322224444"
                           "0505444424244444"
                           "2628335522224466"
                           "0508446624274477"
                           "2628335522224466"
                           "0508446624274477";

const char CROSS_CYCLES[] = "7608335532224466"
                            "0608446625275577"
                            "6608335542224466"
                            "0608446625275577"
                            "6608335532223466"
                            "0608446625275577"
                            "6608335542225466"
                            "0608446625275577"
                            "2626333322224444"
                            "0606444425255555"
                            "2626333322224444"
                            "0606444425255555"
                            "2628335522224466"
                            "0608446625275577"
                            "2628335522224466"
                            "0608446625275577";

static_assert(sizeof(BASE_CYCLES) == 257 && sizeof(CROSS_CYCLES) == 257, "one digit per opcode");

} // namespace

void CPU::define_timings() {
    for (int i = 0; i < 256; i++) {
        timings[i] = uint8_t(BASE_CYCLES[i] - '0');
        timings_cross[i] = uint8_t(CROSS_CYCLES[i] - '0');
    }
}

} // namespace NES
