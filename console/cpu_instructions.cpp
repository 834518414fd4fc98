// The 56 instructions of the 6502, and the step body of every opcode built
// from its addressing mode and its instruction.
#include <array>
#include <cstdint>
#include <utility>

#include "console/cpu.h"
#include "console/cpu_decode.h"
#include "console/cpu_modes.h"
#include "console/ppu.h"

namespace NES {

// ---------------------------------------------------------------------------
// Instructions
// ---------------------------------------------------------------------------
//
// Each takes the operand reference its addressing mode returned. After each
// one the step adds ins_len to PC, so control transfers store their target
// less ins_len.

// Loads and stores
void CPU::LDA(uint32_t o) { set_zn(A = load(o)); }
void CPU::LDX(uint32_t o) { set_zn(X = load(o)); }
void CPU::LDY(uint32_t o) { set_zn(Y = load(o)); }
void CPU::STA(uint32_t o) { store(o, A); }
void CPU::STX(uint32_t o) { store(o, X); }
void CPU::STY(uint32_t o) { store(o, Y); }

// Transfers
void CPU::TAX(uint32_t) { set_zn(X = A); }
void CPU::TAY(uint32_t) { set_zn(Y = A); }
void CPU::TXA(uint32_t) { set_zn(A = X); }
void CPU::TYA(uint32_t) { set_zn(A = Y); }
void CPU::TSX(uint32_t) { set_zn(X = SP); }
void CPU::TXS(uint32_t) { SP = X; }

// Logic
void CPU::AND(uint32_t o) { set_zn(A &= load(o)); }
void CPU::ORA(uint32_t o) { set_zn(A |= load(o)); }
void CPU::EOR(uint32_t o) { set_zn(A ^= load(o)); }

void CPU::BIT(uint32_t o) {
    uint8_t m = load(o);
    set_flag('Z', (A & m) == 0);
    set_flag('V', m & 0x40);
    set_flag('N', m & 0x80);
}

// Arithmetic: binary only; the D flag is kept but never consulted.
void CPU::ADC(uint32_t o) {
    uint8_t m = load(o);
    unsigned sum = A + m + get_flag('C');
    set_flag('C', sum > 0xFF);
    set_flag('V', ~(A ^ m) & (A ^ sum) & 0x80);
    set_zn(A = uint8_t(sum));
}

void CPU::SBC(uint32_t o) {
    uint8_t m = load(o);
    int difference = A - m - (1 - get_flag('C'));
    set_flag('C', difference >= 0);
    set_flag('V', (A ^ m) & (A ^ difference) & 0x80);
    set_zn(A = uint8_t(difference));
}

// Compares
namespace {
inline void compare(CPU &cpu, uint8_t reg, uint8_t m) {
    cpu.set_flag('C', reg >= m);
    cpu.set_zn(uint8_t(reg - m)); // Z = equal, N = bit 7 of the difference
}
} // namespace

void CPU::CMP(uint32_t o) { compare(*this, A, load(o)); }
void CPU::CPX(uint32_t o) { compare(*this, X, load(o)); }
void CPU::CPY(uint32_t o) { compare(*this, Y, load(o)); }

// Counters
void CPU::INX(uint32_t) { set_zn(++X); }
void CPU::INY(uint32_t) { set_zn(++Y); }
void CPU::DEX(uint32_t) { set_zn(--X); }
void CPU::DEY(uint32_t) { set_zn(--Y); }

void CPU::INC(uint32_t o) {
    uint8_t r = uint8_t(load(o) + 1);
    store(o, r);
    set_zn(r);
}

void CPU::DEC(uint32_t o) {
    uint8_t r = uint8_t(load(o) - 1);
    store(o, r);
    set_zn(r);
}

// Shifts: one read, one write of the result (or A for the accumulator).
void CPU::ASL(uint32_t o) {
    uint8_t m = load(o);
    uint8_t r = uint8_t(m << 1);
    store(o, r);
    set_flag('C', m & 0x80);
    set_zn(r);
}

void CPU::LSR(uint32_t o) {
    uint8_t m = load(o);
    uint8_t r = uint8_t(m >> 1);
    store(o, r);
    set_flag('C', m & 0x01);
    set_zn(r);
}

void CPU::ROL(uint32_t o) {
    uint8_t m = load(o);
    uint8_t r = uint8_t(m << 1 | get_flag('C'));
    store(o, r);
    set_flag('C', m & 0x80);
    set_zn(r);
}

void CPU::ROR(uint32_t o) {
    uint8_t m = load(o);
    uint8_t r = uint8_t(m >> 1 | get_flag('C') << 7);
    store(o, r);
    set_flag('C', m & 0x01);
    set_zn(r);
}

// Flags
void CPU::CLC(uint32_t) { set_flag('C', false); }
void CPU::SEC(uint32_t) { set_flag('C', true); }
void CPU::CLI(uint32_t) { set_flag('I', false); }
void CPU::SEI(uint32_t) { set_flag('I', true); }
void CPU::CLD(uint32_t) { set_flag('D', false); }
void CPU::SED(uint32_t) { set_flag('D', true); }
void CPU::CLV(uint32_t) { set_flag('V', false); }

// Stack. PHP pushes bits 4 and 5 set; PLP takes all eight bits.
void CPU::PHA(uint32_t) { stack_push(A); }
void CPU::PHP(uint32_t) { stack_push(uint8_t(P | 0x30)); }
void CPU::PLA(uint32_t) { set_zn(A = stack_pull()); }
void CPU::PLP(uint32_t) { P = stack_pull(); }

void CPU::NOP(uint32_t) {}

// Control transfer
void CPU::JMP(uint32_t o) { PC = uint16_t(o - ins_len); }

// Pushes the address of its own last byte; RTS adds the missing 1.
void CPU::JSR(uint32_t o) {
    uint16_t r = uint16_t(PC + ins_len - 1);
    stack_push(uint8_t(r >> 8));
    stack_push(uint8_t(r));
    PC = uint16_t(o - ins_len);
}

void CPU::RTS(uint32_t) {
    uint8_t low = stack_pull();
    uint8_t high = stack_pull();
    PC = uint16_t(high << 8 | low);
}

void CPU::RTI(uint32_t) {
    P = stack_pull();
    uint8_t low = stack_pull();
    uint8_t high = stack_pull();
    PC = uint16_t((high << 8 | low) - 1);
}

// Pushes the opcode address + 2 and P with bits 4 and 5 set (they stay set
// in P too); I is left as it was.
void CPU::BRK(uint32_t) {
    uint16_t r = uint16_t(PC + ins_len + 1);
    stack_push(uint8_t(r >> 8));
    stack_push(uint8_t(r));
    P |= 0x30;
    stack_push(P);
    ins_len = 3;
    uint8_t low = read(irq_vector, true);
    uint8_t high = read(uint16_t(irq_vector + 1), true);
    PC = uint16_t((high << 8 | low) - 3);
}

// Branches cost 2, 3 when taken, 4 when the destination's page differs from
// the page of the branch opcode itself.
void CPU::branch(bool taken, uint32_t target) {
    cycles += 2;
    if (!taken) return;
    cycles += 1;
    uint16_t destination = uint16_t(target + 2);
    if ((PC & 0xFF00) != (destination & 0xFF00)) cycles += 1;
    PC = uint16_t(target);
}

void CPU::BPL(uint32_t o) { branch(!get_flag('N'), o); }
void CPU::BMI(uint32_t o) { branch(get_flag('N'), o); }
void CPU::BVC(uint32_t o) { branch(!get_flag('V'), o); }
void CPU::BVS(uint32_t o) { branch(get_flag('V'), o); }
void CPU::BCC(uint32_t o) { branch(!get_flag('C'), o); }
void CPU::BCS(uint32_t o) { branch(get_flag('C'), o); }
void CPU::BNE(uint32_t o) { branch(!get_flag('Z'), o); }
void CPU::BEQ(uint32_t o) { branch(get_flag('Z'), o); }

// ---------------------------------------------------------------------------
// Step bodies, one per opcode
// ---------------------------------------------------------------------------
//
// For every opcode, the part of the step from its addressing mode to its
// operation (the step itself is CPU::clock), generated from the opcode
// decoding (cpu_decode.h) with the mode and the operation known at compile
// time. The instructions are defined in this file and the modes inline
// (cpu_modes.h), so that `flatten` puts both in place: one call per
// instruction, and none through a table of handlers.

template <int OPCODE>
__attribute__((flatten)) bool CPU::execute(uint16_t opcode_location, uint16_t next, uint8_t b) {
    using namespace opcodes;
    constexpr Entry entry = decode(uint8_t(OPCODE));
    constexpr bool defined = entry.op.name != nullptr && entry.mode.name != nullptr;
    // An undefined slot takes the length and the page test of the mode the
    // real CPU decodes there, and nothing else of it.
    constexpr Mode slot = undefined_slot_mode(uint8_t(OPCODE));
    constexpr Mode mode = defined ? entry.mode : slot;
    uint32_t operand = next;
    if constexpr (!defined)
        skip_operand(next, mode_length(slot));
    else if constexpr (mode.name[0] != 'i' || mode.name[1] != 'm' || mode.name[2] != 'p')
        operand = (this->*mode.handler)(next); // every mode but "impl" takes its operand
    uint8_t cost = timings[OPCODE];
    if constexpr (halting_slot(uint8_t(OPCODE))) {
        if (cost == 0) cost = HALTING_SLOT_CYCLES; // time still passes
    }
    if constexpr (mode.page_index == 'X') {
        if (b + X > 255) cost = timings_cross[OPCODE];
    } else if constexpr (mode.page_index == 'Y') {
        if (b + Y > 255) cost = timings_cross[OPCODE];
    }
    cycles += cost;
    const bool line = (memory[0x2000] & 0x80) && nmi_sample;
    nmi_sample = ppu ? ppu->nmi_occurred : false;
    if (debug) print_trace(opcode_location, operand);
    if constexpr (defined) (this->*entry.op.handler)(operand);
    return line;
}

namespace {
template <size_t... I>
constexpr std::array<CPU::StepHandler, 256> step_table(std::index_sequence<I...>) {
    return {&CPU::execute<int(I)>...};
}
} // namespace

const std::array<CPU::StepHandler, 256> CPU::step_handlers =
    step_table(std::make_index_sequence<256>());

} // namespace NES
