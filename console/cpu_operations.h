// What the instructions do to the registers, written once for both
// profiles: the standard step (cpu_instructions.cpp) applies them to the
// operand its addressing mode names, the hardware profile's bus sequences
// (cpu_cycle_modes.h) to the byte each sequence reads. The instructions
// without an operand are here whole, as both profiles run them. Inline, so
// that each step body has them in place.
#pragma once

#include <cstdint>

#include "console/cpu.h"

namespace NES {

// ---------------------------------------------------------------------------
// Arithmetic and logic on a byte read (binary only: the console's CPU has
// no decimal mode; D is kept but never consulted)
// ---------------------------------------------------------------------------

// V: the operands' signs agree and the sum's differs.
inline void CPU::adc(uint8_t m) {
    const unsigned sum = A + m + get_flag('C');
    set_flag('C', sum > 0xFF);
    set_flag('V', ~(A ^ m) & (A ^ sum) & 0x80);
    set_zn(A = uint8_t(sum));
}

// C = no borrow, Z = equal, N = bit 7 of the difference.
inline void CPU::compare(uint8_t reg, uint8_t m) {
    set_flag('C', reg >= m);
    set_zn(uint8_t(reg - m));
}

// Z from A AND m; N and V are bits 7 and 6 of m.
inline void CPU::bit(uint8_t m) { P = uint8_t((P & 0x3D) | (m & 0xC0) | ((A & m) ? 0 : 0x02)); }

// Shifts: C takes the bit shifted out.
inline uint8_t CPU::asl(uint8_t m) {
    P = uint8_t((P & ~0x01) | (m >> 7));
    const uint8_t r = uint8_t(m << 1);
    set_zn(r);
    return r;
}

inline uint8_t CPU::lsr(uint8_t m) {
    P = uint8_t((P & ~0x01) | (m & 0x01));
    const uint8_t r = uint8_t(m >> 1);
    set_zn(r);
    return r;
}

inline uint8_t CPU::rol(uint8_t m) {
    const uint8_t r = uint8_t(m << 1 | (P & 0x01));
    P = uint8_t((P & ~0x01) | (m >> 7));
    set_zn(r);
    return r;
}

inline uint8_t CPU::ror(uint8_t m) {
    const uint8_t r = uint8_t(m >> 1 | (P & 0x01) << 7);
    P = uint8_t((P & ~0x01) | (m & 0x01));
    set_zn(r);
    return r;
}

inline uint8_t CPU::inc(uint8_t m) {
    const uint8_t r = uint8_t(m + 1);
    set_zn(r);
    return r;
}

inline uint8_t CPU::dec(uint8_t m) {
    const uint8_t r = uint8_t(m - 1);
    set_zn(r);
    return r;
}

// ---------------------------------------------------------------------------
// The instructions without an operand
// ---------------------------------------------------------------------------

// Transfers
inline void CPU::TAX(uint32_t) { set_zn(X = A); }
inline void CPU::TAY(uint32_t) { set_zn(Y = A); }
inline void CPU::TXA(uint32_t) { set_zn(A = X); }
inline void CPU::TYA(uint32_t) { set_zn(A = Y); }
inline void CPU::TSX(uint32_t) { set_zn(X = SP); }
inline void CPU::TXS(uint32_t) { SP = X; }

// Counters
inline void CPU::INX(uint32_t) { set_zn(++X); }
inline void CPU::INY(uint32_t) { set_zn(++Y); }
inline void CPU::DEX(uint32_t) { set_zn(--X); }
inline void CPU::DEY(uint32_t) { set_zn(--Y); }

// Flags
inline void CPU::CLC(uint32_t) { set_flag('C', false); }
inline void CPU::SEC(uint32_t) { set_flag('C', true); }
inline void CPU::CLI(uint32_t) { set_flag('I', false); }
inline void CPU::SEI(uint32_t) { set_flag('I', true); }
inline void CPU::CLD(uint32_t) { set_flag('D', false); }
inline void CPU::SED(uint32_t) { set_flag('D', true); }
inline void CPU::CLV(uint32_t) { set_flag('V', false); }

inline void CPU::NOP(uint32_t) {}

// ---------------------------------------------------------------------------
// The console's undefined opcodes (hardware profile)
// ---------------------------------------------------------------------------

// The immediates.
inline void CPU::anc(uint8_t m) {
    and_(m);
    P = uint8_t((P & ~0x01) | (A >> 7));
}

inline void CPU::alr(uint8_t m) { A = lsr(uint8_t(A & m)); }

inline void CPU::arr(uint8_t m) {
    const uint8_t r = uint8_t((A & m) >> 1 | (P & 0x01) << 7);
    set_zn(A = r);
    P = uint8_t((P & ~0x41) | ((r >> 6) & 1) | (((r >> 6) ^ (r >> 5)) & 1) << 6);
}

inline void CPU::sbx(uint8_t m) {
    const uint8_t t = uint8_t(A & X);
    compare(t, m);
    X = uint8_t(t - m);
}

// ANE and LXA mix A with a value that varies between chips: $EE and $FF are
// what most consoles show.
inline void CPU::ane(uint8_t m) { set_zn(A = uint8_t((A | 0xEE) & X & m)); }
inline void CPU::lxa(uint8_t m) { lax(uint8_t((A | 0xFF) & m)); }

inline void CPU::las(uint8_t m) {
    SP = uint8_t(m & SP);
    lax(SP);
}

} // namespace NES
