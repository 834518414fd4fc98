// The 56 instructions of the 6502 (those without an operand in
// cpu_operations.h), the step body of every opcode built from its
// addressing mode and its instruction, and the instruction step itself.
#include <array>
#include <cstdint>
#include <utility>

#include "console/cpu.h"
#include "console/cpu_decode.h"
#include "console/cpu_modes.h"
#include "console/cpu_operations.h"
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
void CPU::LDA(uint32_t o) { lda(load(o)); }
void CPU::LDX(uint32_t o) { ldx(load(o)); }
void CPU::LDY(uint32_t o) { ldy(load(o)); }
void CPU::STA(uint32_t o) { store(o, sta()); }
void CPU::STX(uint32_t o) { store(o, stx()); }
void CPU::STY(uint32_t o) { store(o, sty()); }

// Logic, arithmetic, compares
void CPU::AND(uint32_t o) { and_(load(o)); }
void CPU::ORA(uint32_t o) { ora(load(o)); }
void CPU::EOR(uint32_t o) { eor(load(o)); }
void CPU::BIT(uint32_t o) { bit(load(o)); }
void CPU::ADC(uint32_t o) { adc(load(o)); }
void CPU::SBC(uint32_t o) { sbc(load(o)); }
void CPU::CMP(uint32_t o) { cmp(load(o)); }
void CPU::CPX(uint32_t o) { cpx(load(o)); }
void CPU::CPY(uint32_t o) { cpy(load(o)); }

// Counters and shifts in memory (or A): one read, one write of the result.
void CPU::INC(uint32_t o) { store(o, inc(load(o))); }
void CPU::DEC(uint32_t o) { store(o, dec(load(o))); }
void CPU::ASL(uint32_t o) { store(o, asl(load(o))); }
void CPU::LSR(uint32_t o) { store(o, lsr(load(o))); }
void CPU::ROL(uint32_t o) { store(o, rol(load(o))); }
void CPU::ROR(uint32_t o) { store(o, ror(load(o))); }

// Stack. PHP pushes bits 4 and 5 set; PLP takes all eight bits.
void CPU::PHA(uint32_t) { stack_push(sta()); }
void CPU::PHP(uint32_t) { stack_push(pushed_p()); }
void CPU::PLA(uint32_t) { lda(stack_pull()); }
void CPU::PLP(uint32_t) { P = stack_pull(); }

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
    P = pushed_p();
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
    if (branch_crosses_page(PC, uint16_t(target + 2))) cycles += 1;
    PC = uint16_t(target);
}

void CPU::BPL(uint32_t o) { branch_on<0x10>(o); }
void CPU::BMI(uint32_t o) { branch_on<0x30>(o); }
void CPU::BVC(uint32_t o) { branch_on<0x50>(o); }
void CPU::BVS(uint32_t o) { branch_on<0x70>(o); }
void CPU::BCC(uint32_t o) { branch_on<0x90>(o); }
void CPU::BCS(uint32_t o) { branch_on<0xB0>(o); }
void CPU::BNE(uint32_t o) { branch_on<0xD0>(o); }
void CPU::BEQ(uint32_t o) { branch_on<0xF0>(o); }

// ---------------------------------------------------------------------------
// Step bodies, one per opcode
// ---------------------------------------------------------------------------
//
// For every opcode, the part of the step from its addressing mode to its
// operation (the step itself is CPU::clock), generated from the opcode
// decoding (cpu_decode.h) with the mode and the operation known at compile
// time. The instructions are defined in this file and the modes inline
// (cpu_modes.h), so that `flatten` puts both in place. Each body is put in
// place twice: in the opcode's quiet step (its own function, entered by a
// jump from clock through quiet_steps), and alone in step_handlers, which
// the watched step calls.

template <int OPCODE>
__attribute__((flatten)) inline bool CPU::execute(uint16_t opcode_location, uint16_t next,
                                                  uint8_t b, int first) {
    using namespace opcodes;
    constexpr Entry entry = decode(uint8_t(OPCODE));
    constexpr bool defined = entry.op.name != nullptr && entry.mode.name != nullptr;
    // An undefined slot takes the length and the page test of the mode the
    // real CPU decodes there, and nothing else of it.
    constexpr Mode slot = undefined_slot_mode(uint8_t(OPCODE));
    constexpr Mode mode = defined ? entry.mode : slot;
    uint32_t operand = next;
    if constexpr (mode.length == 1) ins_len = 1; // the modes set the others
    if constexpr (!defined)
        skip_operand(next, mode_length(slot), first);
    else if constexpr (mode.name[0] != 'i' || mode.name[1] != 'm' || mode.name[2] != 'p')
        operand = (this->*mode.handler)(next, first); // every mode but "impl" takes its operand
    // The cycle tables (the same digits as the `timings` tables).
    constexpr uint8_t base = base_cycles(uint8_t(OPCODE));
    uint8_t cost = halting_slot(uint8_t(OPCODE)) && base == 0 ? HALTING_SLOT_CYCLES : base;
    if constexpr (mode.page_index == 'X') {
        if (b + X > 255) cost = cross_cycles(uint8_t(OPCODE));
    } else if constexpr (mode.page_index == 'Y') {
        if (b + Y > 255) cost = cross_cycles(uint8_t(OPCODE));
    }
    const bool line = nmi_line();
    // (clock takes the quiet step only with a PPU wired)
    nmi_sample = first >= 0 || ppu != nullptr ? ppu->nmi_occurred : false;
    if (first < 0 && debug) print_trace(opcode_location, operand, cost); // debug: WATCHED
    if constexpr (defined) (this->*entry.op.handler)(operand);
    // `cycles` stays at the instruction's start while it runs (its register
    // accesses catch the PPU and the APU up to there); the cost comes last.
    cycles += cost;
    return line;
}

// One instruction. The PPU and the APU catch up afterwards, so an interrupt
// is considered once per instruction, at its end. When nothing watches the
// bus (a board without read hooks, no debug lines; a PPU wired) and the
// instruction's first two bytes are plain memory, clock fetches them and
// jumps to the opcode's quiet step (quiet_steps), a small function of its
// own that takes the byte after the opcode as fetched, skips the board on
// plain reads and RAM writes (cpu_modes.h) and ends the step; otherwise
// step_watched reads every byte through the full path.
void CPU::clock() {
    const Mapper *board = rom_board();
    const bool quiet_board = board == nullptr || board->quiet;
    if (__builtin_expect(!quiet_board || debug || ppu == nullptr, 0))
        return step_watched(quiet_board);
    const uint16_t opcode_location = PC;
    const uint16_t next = uint16_t(opcode_location + 1);
    // The reads have no effect but their bytes.
    if (__builtin_expect(opcode_location >= 0x4018 && opcode_location != 0xFFFF, 1)) {
        size_t at = opcode_location, after = at + 1;
        if (__builtin_expect(fold_upper_prg, 0) && after >= 0xC000) {
            after -= 0x4000;
            if (at >= 0xC000) at -= 0x4000;
        }
        return quiet_steps[memory[at]](*this, next, memory[after]);
    }
    if (opcode_location < 0x1FFF)
        return quiet_steps[memory[opcode_location & 0x07FF]](*this, next, memory[next & 0x07FF]);
    step_watched(quiet_board);
}

template <int OPCODE>
__attribute__((flatten)) void CPU::quiet_step(CPU &cpu, uint16_t next, uint8_t b) {
    cpu.end_step(cpu.execute<OPCODE>(uint16_t(next - 1), next, b, b));
}

// The same step where a board watches the bus, debug lines are printed or
// the instruction starts at a register (or just before one).
void CPU::step_watched(bool quiet_board) {
    ins_len = 1;
    const uint16_t opcode_location = PC;
    const uint16_t next = uint16_t(opcode_location + 1);
    const bool plain =
        opcode_location < 0x1FFF || (opcode_location >= 0x4018 && opcode_location != 0xFFFF);
    uint8_t opcode, b;
    if (quiet_board && plain) {
        opcode = read(opcode_location, false);
        b = read(next, false);
    } else {
        opcode = read(opcode_location, true);
        // The byte after the opcode is fetched twice more (the 6502's dummy
        // operand fetches); it decides the page crossing of the indexed modes.
        b = read(next, true);
        read(next, true);
    }
    end_step((this->*step_handlers[opcode])(opcode_location, next, b, WATCHED));
}

namespace {
template <size_t... I>
constexpr std::array<CPU::StepHandler, 256> step_table(std::index_sequence<I...>) {
    return {&CPU::execute<int(I)>...};
}
} // namespace

const std::array<CPU::StepHandler, 256> CPU::step_handlers =
    step_table(std::make_index_sequence<256>());

namespace {
template <size_t... I>
constexpr std::array<CPU::QuietStep, 256> quiet_table(std::index_sequence<I...>) {
    return {&CPU::quiet_step<int(I)>...};
}
} // namespace

const std::array<CPU::QuietStep, 256> CPU::quiet_steps =
    quiet_table(std::make_index_sequence<256>());

} // namespace NES
