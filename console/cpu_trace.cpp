// The diagnostic lines of a CPU built with `debug`: one trace line per
// instruction (the instruction, its operand and the registers, then the
// stack), and the sprite memory after each OAM DMA; and the instruction texts
// the trace is made of.
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/cpu.h"
#include "console/log.h"
#include "console/ppu.h"

namespace NES {

namespace {
constexpr int TRACE_BUFFER = 256;
}

// The long form used by the step, with the cycle count once the
// instruction's `cost` is added. `buffer` holds 256 bytes. For the
// accumulator the address field names the byte after the opcode, as for an
// implied instruction, and the byte field shows A.
void CPU::ins_str_mem(char *buffer, uint16_t opcode_location, uint32_t operand, uint8_t cost) {
    uint16_t location = map_memory(opcode_location);
    uint8_t opcode = memory[location];
    unsigned value = 0;
    if (ins_len >= 2) value = memory[map_memory(uint16_t(opcode_location + 1))];
    if (ins_len >= 3) value |= unsigned(memory[map_memory(uint16_t(opcode_location + 2))]) << 8;
    if (!op_names[opcode] || !mode_names[opcode]) {
        snprintf(buffer, TRACE_BUFFER, "0x%02x: ---", opcode);
        return;
    }
    uint16_t address;
    uint8_t byte;
    if (operand == ACCUMULATOR) {
        address = map_memory(uint16_t(opcode_location + 1));
        byte = A;
    } else {
        address = map_memory(uint16_t(operand));
        byte = memory[address];
    }
    snprintf(buffer, TRACE_BUFFER,
             "Cycles: %lli, 0x%02x: %s, %s $%04x->%04x=%02x, PC=$%04x - A=%02x - X=%02x - Y=%02x - "
             "P=%02x",
             (long long)(cycles + cost), opcode, op_names[opcode], mode_names[opcode], value,
             address, byte, PC, A, X, Y, P);
}

// The short form. `buffer` holds 256 bytes.
void CPU::ins_str(char *buffer, uint8_t opcode) {
    if (!op_names[opcode] || !mode_names[opcode]) {
        snprintf(buffer, TRACE_BUFFER, "0x%02x: ---", opcode);
        return;
    }
    snprintf(buffer, TRACE_BUFFER, "0x%02x: %s, %s, PC=$%04x - A=%u - X=%u - Y=%u", opcode,
             op_names[opcode], mode_names[opcode], PC, unsigned(A), unsigned(X), unsigned(Y));
}

// One trace line: the instruction, then the occupied stack bytes from $01FF
// down to the top of the stack.
void CPU::print_trace(uint16_t opcode_location, uint32_t operand, uint8_t cost) {
    char buffer[TRACE_BUFFER];
    ins_str_mem(buffer, opcode_location, operand, cost);
    std::string line = buffer;
    char text[16];
    snprintf(text, sizeof text, " SP: %02x [", SP);
    line += text;
    if (SP != 0xFF) {
        snprintf(text, sizeof text, "%02x", memory[0x01FF]);
        line += text;
        for (int i = 0xFE; i > SP; i--) {
            snprintf(text, sizeof text, ",%02x", memory[0x0100 + i]);
            line += text;
        }
    }
    log_line(log, line + "]");
}

// The sprite memory after an OAM DMA, as one line of 256 bytes.
void CPU::print_oam() const {
    std::string line = "New OAM: [";
    char byte[4];
    for (int i = 0; i < 256; i++) {
        snprintf(byte, sizeof byte, "%02x,", ppu->oam[i]);
        line += byte;
    }
    log_line(log, line + "]");
}

} // namespace NES
