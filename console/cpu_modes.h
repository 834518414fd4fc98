// The twelve addressing modes of the 6502: each takes the location of the
// byte after the opcode and `first`, fetches the operand bytes through the
// bus, sets the instruction's length and returns the operand reference (an
// address, or CPU::ACCUMULATOR). They are inline so that the step body of
// each opcode (cpu_instructions.cpp) has its mode in place.
//
// `first` is the byte after the opcode as the step fetched it when nothing
// watches the bus (a board without read hooks, no debug lines, the opcode in
// plain memory); then a read of plain memory has no effect but its byte, so
// the mode takes that byte as it is, and the reference it returns says so
// (CPU::QUIET, and CPU::IMMEDIATE with the byte itself for #imm). `first` is
// WATCHED (negative) otherwise: every byte is read again through the full
// path, as the 6502 reads it.
#pragma once

#include <cstdint>

#include "console/cpu.h"

namespace NES {

// An undefined opcode of `length` bytes: its operand bytes are fetched as
// the real CPU fetches them (a board may watch the reads), and nothing is
// read at the address they form.
inline void CPU::skip_operand(uint16_t location, uint8_t length, int first) {
    ins_len = length;
    for (uint8_t i = 1; i < length; i++)
        read(uint16_t(location + i - 1), first < 0);
}

// The byte after the opcode.
inline uint8_t CPU::operand_byte(uint16_t location, int first) {
    return first >= 0 ? uint8_t(first) : read(location, true);
}

// A later byte of the instruction in a quiet step: what read(location,
// false) gives, the program window tested first (the instruction's first
// bytes are plain memory, and nearly always program).
inline uint8_t CPU::code_byte(uint16_t location) {
    if (location >= 0x4018)
        return memory[fold_upper_prg && location >= 0xC000 ? location - 0x4000 : location];
    return read(location, false);
}

// An address as an operand reference, marked QUIET when nothing watches.
inline uint32_t CPU::reference(uint16_t address, int first) {
    return first >= 0 ? uint32_t(address) | QUIET : uint32_t(address);
}

inline uint32_t CPU::acc(uint16_t, int) { return ACCUMULATOR; }

// #imm: the operand is the byte after the opcode itself.
inline uint32_t CPU::imm(uint16_t location, int first) {
    ins_len = 2;
    return first >= 0 ? IMMEDIATE | QUIET | uint32_t(first) : uint32_t(map_memory(location));
}

inline uint32_t CPU::zpg(uint16_t location, int first) {
    ins_len = 2;
    return reference(operand_byte(location, first), first);
}

// zp,X and zp,Y: the sum wraps within the zero page.
inline uint32_t CPU::zpgx(uint16_t location, int first) {
    ins_len = 2;
    return reference(uint8_t(operand_byte(location, first) + X), first);
}

inline uint32_t CPU::zpgy(uint16_t location, int first) {
    ins_len = 2;
    return reference(uint8_t(operand_byte(location, first) + Y), first);
}

// The two bytes after the opcode as an address.
inline uint16_t CPU::absolute(uint16_t location, int first) {
    ins_len = 3;
    uint8_t low = operand_byte(location, first);
    uint8_t high =
        first >= 0 ? code_byte(uint16_t(location + 1)) : read(uint16_t(location + 1), true);
    return uint16_t(high << 8 | low);
}

inline uint32_t CPU::abs(uint16_t location, int first) {
    return reference(absolute(location, first), first);
}

// abs,X and abs,Y: the sum wraps at $FFFF; the step charges the page
// crossing from the timing tables.
inline uint32_t CPU::absx(uint16_t location, int first) {
    return reference(uint16_t(absolute(location, first) + X), first);
}

inline uint32_t CPU::absy(uint16_t location, int first) {
    return reference(uint16_t(absolute(location, first) + Y), first);
}

// JMP (p): the pointer bytes come straight from memory; the target's high
// byte is fetched without carrying into the pointer's high byte, so a
// pointer at $xxFF takes it from $xx00.
inline uint32_t CPU::ind(uint16_t location, int first) {
    ins_len = 3;
    uint16_t p =
        uint16_t(memory[map_memory(location)] | memory[map_memory(uint16_t(location + 1))] << 8);
    uint8_t low = read(p, first < 0);
    uint8_t high = read(uint16_t((p & 0xFF00) | ((p + 1) & 0x00FF)), first < 0);
    return uint16_t(high << 8 | low);
}

// (zp,X): the pointer lives in the zero page, wrapping within it.
inline uint32_t CPU::xind(uint16_t location, int first) {
    ins_len = 2;
    uint8_t z = uint8_t(operand_byte(location, first) + X);
    uint8_t low = read(z, first < 0);
    uint8_t high = read(uint8_t(z + 1), first < 0);
    return reference(uint16_t(high << 8 | low), first);
}

// (zp),Y: the pointer lives in the zero page, wrapping within it; Y is added
// to the 16-bit address it holds.
inline uint32_t CPU::indy(uint16_t location, int first) {
    ins_len = 2;
    uint8_t b = operand_byte(location, first);
    uint8_t low = read(b, first < 0);
    uint8_t high = read(uint8_t(b + 1), first < 0);
    return reference(uint16_t((high << 8 | low) + Y), first);
}

// Branch target less the instruction's length: the opcode address plus the
// signed offset (the step then adds 2).
inline uint32_t CPU::rel(uint16_t location, int first) {
    ins_len = 2;
    int8_t offset = int8_t(operand_byte(location, first));
    return uint16_t(uint16_t(location - 1) + offset);
}

} // namespace NES
