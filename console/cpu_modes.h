// The twelve addressing modes of the 6502: each takes the location of the
// byte after the opcode, fetches the operand bytes through the bus, sets the
// instruction's length and returns the operand reference (an address, or
// CPU::ACCUMULATOR). They are inline so that the step body of each opcode
// (cpu_instructions.cpp) has its mode in place.
#pragma once

#include <cstdint>

#include "console/cpu.h"

namespace NES {

// An undefined opcode of `length` bytes: its operand bytes are fetched as
// the real CPU fetches them (a board may watch the reads), and nothing is
// read at the address they form.
inline void CPU::skip_operand(uint16_t location, uint8_t length) {
    ins_len = length;
    for (uint8_t i = 1; i < length; i++)
        read(uint16_t(location + i - 1), true);
}

inline uint32_t CPU::acc(uint16_t) { return ACCUMULATOR; }

// #imm: the operand is the byte after the opcode itself.
inline uint32_t CPU::imm(uint16_t location) {
    ins_len = 2;
    return map_memory(location);
}

inline uint32_t CPU::zpg(uint16_t location) {
    ins_len = 2;
    return read(location, true);
}

// zp,X and zp,Y: the sum wraps within the zero page.
inline uint32_t CPU::zpgx(uint16_t location) {
    ins_len = 2;
    return uint8_t(read(location, true) + X);
}

inline uint32_t CPU::zpgy(uint16_t location) {
    ins_len = 2;
    return uint8_t(read(location, true) + Y);
}

inline uint32_t CPU::abs(uint16_t location) {
    ins_len = 3;
    uint8_t low = read(location, true);
    uint8_t high = read(uint16_t(location + 1), true);
    return uint16_t(high << 8 | low);
}

// abs,X and abs,Y: the sum wraps at $FFFF; the step charges the page
// crossing from the timing tables.
inline uint32_t CPU::absx(uint16_t location) { return uint16_t(abs(location) + X); }

inline uint32_t CPU::absy(uint16_t location) { return uint16_t(abs(location) + Y); }

// JMP (p): the pointer bytes come straight from memory; the target's high
// byte is fetched without carrying into the pointer's high byte, so a
// pointer at $xxFF takes it from $xx00.
inline uint32_t CPU::ind(uint16_t location) {
    ins_len = 3;
    uint16_t p =
        uint16_t(memory[map_memory(location)] | memory[map_memory(uint16_t(location + 1))] << 8);
    uint8_t low = read(p, true);
    uint8_t high = read(uint16_t((p & 0xFF00) | ((p + 1) & 0x00FF)), true);
    return uint16_t(high << 8 | low);
}

// (zp,X): the pointer lives in the zero page, wrapping within it.
inline uint32_t CPU::xind(uint16_t location) {
    ins_len = 2;
    uint8_t z = uint8_t(read(location, true) + X);
    uint8_t low = read(z, true);
    uint8_t high = read(uint8_t(z + 1), true);
    return uint16_t(high << 8 | low);
}

// (zp),Y: the pointer lives in the zero page, wrapping within it; Y is added
// to the 16-bit address it holds.
inline uint32_t CPU::indy(uint16_t location) {
    ins_len = 2;
    uint8_t b = read(location, true);
    uint8_t low = read(b, true);
    uint8_t high = read(uint8_t(b + 1), true);
    return uint16_t((high << 8 | low) + Y);
}

// Branch target less the instruction's length: the opcode address plus the
// signed offset (the step then adds 2).
inline uint32_t CPU::rel(uint16_t location) {
    ins_len = 2;
    int8_t offset = int8_t(read(location, true));
    return uint16_t(uint16_t(location - 1) + offset);
}

} // namespace NES
