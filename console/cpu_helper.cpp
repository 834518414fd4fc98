// The instruction set: the opcode and timing tables, the twelve addressing
// modes, the 56 instructions, and the trace text.
#include "console/cpu.h"

#include <array>
#include <cstdio>
#include <utility>

#include "console/ppu.h"

namespace NES {

// ---------------------------------------------------------------------------
// Opcode table
// ---------------------------------------------------------------------------
//
// An opcode is decoded by its bit fields aaa (bits 7-5), bbb (bits 4-2) and
// cc (bits 1-0): cc picks the instruction group, aaa the instruction inside
// the group and bbb the addressing mode. The result (row: high nibble,
// column: low nibble; "-" is undefined):
//
//        x0        x1        x2        x3        x4        x5        x6        x7
//    0x  BRK impl  ORA xind  ASL imm   -         -         ORA zpg   ASL zpg   -
//    1x  BPL rel   ORA indy  -         -         -         ORA zpgx  ASL zpgx  -
//    2x  JSR abs   AND xind  ROL imm   -         BIT zpg   AND zpg   ROL zpg   -
//    3x  BMI rel   AND indy  -         -         -         AND zpgx  ROL zpgx  -
//    4x  RTI impl  EOR xind  LSR imm   -         -         EOR zpg   LSR zpg   -
//    5x  BVC rel   EOR indy  -         -         -         EOR zpgx  LSR zpgx  -
//    6x  RTS impl  ADC xind  ROR imm   -         -         ADC zpg   ROR zpg   -
//    7x  BVS rel   ADC indy  -         -         -         ADC zpgx  ROR zpgx  -
//    8x  -         STA xind  STX imm   -         STY zpg   STA zpg   STX zpg   -
//    9x  BCC rel   STA indy  -         -         STY zpgx  STA zpgx  STX zpgy  -
//    Ax  LDY imm   LDA xind  LDX imm   -         LDY zpg   LDA zpg   LDX zpg   -
//    Bx  BCS rel   LDA indy  -         -         LDY zpgx  LDA zpgx  LDX zpgy  -
//    Cx  CPY imm   CMP xind  DEC imm   -         CPY zpg   CMP zpg   DEC zpg   -
//    Dx  BNE rel   CMP indy  -         -         -         CMP zpgx  DEC zpgx  -
//    Ex  CPX imm   SBC xind  INC imm   -         CPX zpg   SBC zpg   INC zpg   -
//    Fx  BEQ rel   SBC indy  -         -         -         SBC zpgx  INC zpgx  -
//
//        x8        x9        xA        xB        xC        xD        xE        xF
//    0x  PHP impl  ORA imm   ASL acc   -         -         ORA abs   ASL abs   -
//    1x  CLC impl  ORA absy  ASL impl  -         -         ORA absx  ASL absx  -
//    2x  PLP impl  AND imm   ROL acc   -         BIT abs   AND abs   ROL abs   -
//    3x  SEC impl  AND absy  ROL impl  -         -         AND absx  ROL absx  -
//    4x  PHA impl  EOR imm   LSR acc   -         JMP abs   EOR abs   LSR abs   -
//    5x  CLI impl  EOR absy  LSR impl  -         -         EOR absx  LSR absx  -
//    6x  PLA impl  ADC imm   ROR acc   -         JMP ind   ADC abs   ROR abs   -
//    7x  SEI impl  ADC absy  ROR impl  -         -         ADC absx  ROR absx  -
//    8x  DEY impl  STA imm   TXA impl  -         STY abs   STA abs   STX abs   -
//    9x  TYA impl  STA absy  TXS impl  -         -         STA absx  STX absx  -
//    Ax  TAY impl  LDA imm   TAX impl  -         LDY abs   LDA abs   LDX abs   -
//    Bx  CLV impl  LDA absy  TSX impl  -         LDY absx  LDA absx  LDX absy  -
//    Cx  INY impl  CMP imm   DEX impl  -         CPY abs   CMP abs   DEC abs   -
//    Dx  CLD impl  CMP absy  DEC impl  -         -         CMP absx  DEC absx  -
//    Ex  INX impl  SBC imm   NOP impl  -         CPX abs   SBC abs   INC abs   -
//    Fx  SED impl  SBC absy  INC impl  -         -         SBC absx  INC absx  -
//
// Besides the 151 documented 6502 opcodes the decoding defines 15 more: the
// cc = 10 immediates 02 22 42 62 82 C2 E2, STA imm 89, the implied shifts
// and counters 1A 3A 5A 7A DA FA (which work on the byte after the opcode)
// and STX absx 9E. Everything with cc = 11 is undefined, and so is every
// combination the groups below leave out; an undefined opcode runs as a
// no-operation of the real CPU's length there (undefined_slot_mode).

namespace {

struct Mode {
    const char *name;
    CPU::ModeHandler handler; // null: implied, the operand is PC+1
};

constexpr Mode IMPL{"impl", nullptr};
constexpr Mode ACC{"acc", &CPU::acc};
constexpr Mode IMM{"imm", &CPU::imm};
constexpr Mode ZPG{"zpg", &CPU::zpg};
constexpr Mode ZPGX{"zpgx", &CPU::zpgx};
constexpr Mode ZPGY{"zpgy", &CPU::zpgy};
constexpr Mode ABS{"abs", &CPU::abs};
constexpr Mode ABSX{"absx", &CPU::absx};
constexpr Mode ABSY{"absy", &CPU::absy};
constexpr Mode IND{"ind", &CPU::ind};
constexpr Mode XIND{"xind", &CPU::xind};
constexpr Mode INDY{"indy", &CPU::indy};
constexpr Mode REL{"rel", &CPU::rel};
constexpr Mode NONE{nullptr, nullptr}; // no mode: the opcode stays undefined

struct Op {
    const char *name;
    CPU::OpHandler handler;
};

#define OP(name) Op{#name, &CPU::name}

// cc = 01: the accumulator group, every mode of bbb.
constexpr Op GROUP1[8] = {OP(ORA), OP(AND), OP(EOR), OP(ADC), OP(STA), OP(LDA), OP(CMP), OP(SBC)};
constexpr Mode GROUP1_MODES[8] = {XIND, ZPG, IMM, ABS, INDY, ZPGX, ABSY, ABSX};

// cc = 10: shifts, X loads and stores, memory counters.
constexpr Op GROUP2[8] = {OP(ASL), OP(ROL), OP(LSR), OP(ROR), OP(STX), OP(LDX), OP(DEC), OP(INC)};
constexpr Mode GROUP2_MODES[8] = {IMM, ZPG, ACC, ABS, NONE, ZPGX, IMPL, ABSX};
constexpr Op GROUP2_IMPLIED[4] = {OP(TXA), OP(TAX), OP(DEX), OP(NOP)}; // bbb = 010, aaa = 4..7

// cc = 00: branches, flag and stack operations, and the Y/X/jump group.
constexpr Op BRANCHES[8] = {OP(BPL), OP(BMI), OP(BVC), OP(BVS), OP(BCC), OP(BCS), OP(BNE), OP(BEQ)};
constexpr Op FLAG_OPS[8] = {OP(CLC), OP(SEC), OP(CLI), OP(SEI), OP(TYA), OP(CLV), OP(CLD), OP(SED)};
constexpr Op STACK_OPS[8] = {OP(PHP), OP(PLP), OP(PHA), OP(PLA), OP(DEY), OP(TAY), OP(INY), OP(INX)};
constexpr Op GROUP0[8] = {Op{nullptr, nullptr}, OP(BIT), OP(JMP), OP(JMP),
                      OP(STY), OP(LDY), OP(CPY), OP(CPX)};
constexpr Mode GROUP0_MODES[8] = {IMM, ZPG, NONE, ABS, NONE, ZPGX, NONE, ABSX};
// The bbb values each GROUP0 instruction accepts (bit n: bbb = n).
constexpr uint8_t GROUP0_ALLOWED[8] = {0x00, 0x0A, 0x08, 0x08, 0x2A, 0xAB, 0x0B, 0x0B};

#undef OP

struct Entry {
    Op op;
    Mode mode;
};

constexpr Entry decode(uint8_t opcode) {
    int aaa = opcode >> 5, bbb = (opcode >> 2) & 7, cc = opcode & 3;
    constexpr Entry undefined{Op{nullptr, nullptr}, NONE};
    switch (cc) {
    case 1:
        return {GROUP1[aaa], GROUP1_MODES[bbb]};
    case 2: {
        if (bbb == 2 && aaa >= 4) return {GROUP2_IMPLIED[aaa - 4], IMPL};
        if (bbb == 6 && aaa == 4) return {Op{"TXS", &CPU::TXS}, IMPL};
        if (bbb == 6 && aaa == 5) return {Op{"TSX", &CPU::TSX}, IMPL};
        Mode mode = GROUP2_MODES[bbb];
        if (aaa == 4 || aaa == 5) { // STX, LDX index with Y
            if (bbb == 5) mode = ZPGY;
            if (bbb == 7 && aaa == 5) mode = ABSY;
        }
        return {GROUP2[aaa], mode};
    }
    case 0:
        if (bbb == 4) return {BRANCHES[aaa], REL};
        if (bbb == 6) return {FLAG_OPS[aaa], IMPL};
        if (bbb == 2) return {STACK_OPS[aaa], IMPL};
        if (opcode == 0x00) return {Op{"BRK", &CPU::BRK}, IMPL};
        if (opcode == 0x20) return {Op{"JSR", &CPU::JSR}, ABS};
        if (opcode == 0x40) return {Op{"RTI", &CPU::RTI}, IMPL};
        if (opcode == 0x60) return {Op{"RTS", &CPU::RTS}, IMPL};
        if (!(GROUP0_ALLOWED[aaa] & (1 << bbb))) return undefined;
        if (opcode == 0x6C) return {GROUP0[aaa], IND};
        return {GROUP0[aaa], GROUP0_MODES[bbb]};
    default:
        return undefined;
    }
}

// An undefined slot runs as a no-operation as long as the real CPU's
// instruction there, so that the bytes after it are stepped over rather than
// run as code. That length follows from the addressing mode the real CPU
// decodes from the slot's bits:
// - cc = 11 (the combined read-modify-write and load/store instructions):
//   the modes of the cc = 01 column, with zpgy and absy in place of zpgx and
//   absx where aaa is 4 or 5, as for STX and LDX;
// - cc = 00: the modes of the Y/X group (immediate $80, zero page, zero page
//   indexed, absolute, absolute indexed);
// - cc = 10, bbb = 100 ($12, $32, ... $F2): the slots that halt the real CPU,
//   one byte here.
constexpr Mode undefined_slot_mode(uint8_t opcode) {
    int aaa = opcode >> 5, bbb = (opcode >> 2) & 7, cc = opcode & 3;
    if (cc == 3) {
        if ((aaa == 4 || aaa == 5) && bbb == 5) return ZPGY;
        if ((aaa == 4 || aaa == 5) && bbb == 7) return ABSY;
        return GROUP1_MODES[bbb];
    }
    if (cc == 0) return GROUP0_MODES[bbb];
    return IMPL;
}

// Bytes of an instruction with this addressing mode, opcode included.
constexpr uint8_t mode_length(Mode mode) {
    if (mode.handler == nullptr || mode.handler == &CPU::acc) return 1;
    if (mode.handler == &CPU::abs || mode.handler == &CPU::absx || mode.handler == &CPU::absy ||
        mode.handler == &CPU::ind)
        return 3;
    return 2;
}

} // namespace

void CPU::define_opcodes() {
    for (int opcode = 0; opcode < 256; opcode++) {
        Entry entry = decode(uint8_t(opcode));
        if (!entry.op.name || !entry.mode.name) {
            // Undefined: no texts and no operations, so the step knows.
            op_names[opcode] = mode_names[opcode] = nullptr;
            op_handlers[opcode] = nullptr;
            mode_handlers[opcode] = nullptr;
            continue;
        }
        op_names[opcode] = entry.op.name;
        op_handlers[opcode] = entry.op.handler;
        mode_names[opcode] = entry.mode.name;
        mode_handlers[opcode] = entry.mode.handler;
    }
}

// ---------------------------------------------------------------------------
// Instruction bodies
// ---------------------------------------------------------------------------
//
// For every opcode, the part of the step from its addressing mode to its
// operation (the step itself is CPU::clock), generated from the same decoding
// as the tables above with the mode and the operation known at compile time,
// so that they are called directly rather than through the tables.

template <int OPCODE>
__attribute__((flatten)) bool CPU::execute(uint16_t opcode_location, uint16_t next, uint8_t b) {
    constexpr Entry entry = decode(uint8_t(OPCODE));
    constexpr bool defined = entry.op.name != nullptr && entry.mode.name != nullptr;
    // An undefined slot takes the length and the page test of the mode the
    // real CPU decodes there, and nothing else of it.
    constexpr Mode slot = undefined_slot_mode(uint8_t(OPCODE));
    constexpr ModeHandler mode = defined ? entry.mode.handler : slot.handler;
    uint32_t operand = next;
    if constexpr (!defined)
        skip_operand(next, mode_length(slot));
    else if constexpr (mode != nullptr)
        operand = (this->*mode)(next);
    uint8_t cost = timings[OPCODE];
    if constexpr (!defined) {
        if (cost == 0) cost = 2; // the halting slots: time still passes
    }
    if constexpr (mode == &CPU::absx) {
        if (b + X > 255) cost = timings_cross[OPCODE];
    } else if constexpr (mode == &CPU::absy || mode == &CPU::indy) {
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
template <size_t... I> constexpr std::array<CPU::StepHandler, 256> step_table(std::index_sequence<I...>) {
    return {&CPU::execute<int(I)>...};
}
} // namespace

const std::array<CPU::StepHandler, 256> CPU::step_handlers = step_table(std::make_index_sequence<256>());

// ---------------------------------------------------------------------------
// Timing tables
// ---------------------------------------------------------------------------
//
// One decimal digit per opcode, 16 to a row. The branches (x0 in odd rows)
// hold 0 because they count their own cycles; so do the x2 entries that the
// table leaves at 0. BASE_CYCLES is used normally, CROSS_CYCLES when an
// indexed access (absx with X, absy or indy with Y) carries into the next
// page: they differ only at the 32 read opcodes that pay for the carry.

namespace {

const char BASE_CYCLES[] =
    "7608335532224466" "0508446624274477" "6608335542224466" "0508446624274477"
    "6608335532223466" "0508446624274477" "6608335542225466" "0508446624274477"
    "2626333322224444" "0606444425255555" "2626333322224444" "0505444424244444"
    "2628335522224466" "0508446624274477" "2628335522224466" "0508446624274477";

const char CROSS_CYCLES[] =
    "7608335532224466" "0608446625275577" "6608335542224466" "0608446625275577"
    "6608335532223466" "0608446625275577" "6608335542225466" "0608446625275577"
    "2626333322224444" "0606444425255555" "2626333322224444" "0606444425255555"
    "2628335522224466" "0608446625275577" "2628335522224466" "0608446625275577";

static_assert(sizeof(BASE_CYCLES) == 257 && sizeof(CROSS_CYCLES) == 257, "one digit per opcode");

} // namespace

void CPU::define_timings() {
    for (int i = 0; i < 256; i++) {
        timings[i] = uint8_t(BASE_CYCLES[i] - '0');
        timings_cross[i] = uint8_t(CROSS_CYCLES[i] - '0');
    }
}

// ---------------------------------------------------------------------------
// Addressing modes: each takes the location of the byte after the opcode and
// returns the operand reference. Operand bytes are fetched through the bus.
// ---------------------------------------------------------------------------

// An undefined opcode of `length` bytes: its operand bytes are fetched as
// the real CPU fetches them (a board may watch the reads), and nothing is
// read at the address they form.
void CPU::skip_operand(uint16_t location, uint8_t length) {
    ins_len = length;
    for (uint8_t i = 1; i < length; i++) read(uint16_t(location + i - 1), true);
}

uint32_t CPU::acc(uint16_t) { return ACCUMULATOR; }

uint32_t CPU::imm(uint16_t location) {
    ins_len = 2;
    return map_memory(location);
}

uint32_t CPU::zpg(uint16_t location) {
    ins_len = 2;
    return read(location, true);
}

uint32_t CPU::zpgx(uint16_t location) {
    ins_len = 2;
    return uint8_t(read(location, true) + X);
}

uint32_t CPU::zpgy(uint16_t location) {
    ins_len = 2;
    return uint8_t(read(location, true) + Y);
}

uint32_t CPU::abs(uint16_t location) {
    ins_len = 3;
    uint8_t low = read(location, true);
    uint8_t high = read(uint16_t(location + 1), true);
    return uint16_t(high << 8 | low);
}

uint32_t CPU::absx(uint16_t location) { return uint16_t(abs(location) + X); }

uint32_t CPU::absy(uint16_t location) { return uint16_t(abs(location) + Y); }

// JMP (p): the pointer bytes come straight from memory; the target's high
// byte is fetched without carrying into the pointer's high byte, so a
// pointer at $xxFF takes it from $xx00.
uint32_t CPU::ind(uint16_t location) {
    ins_len = 3;
    uint16_t p = uint16_t(memory[map_memory(location)] | memory[map_memory(uint16_t(location + 1))] << 8);
    uint8_t low = read(p, true);
    uint8_t high = read(uint16_t((p & 0xFF00) | ((p + 1) & 0x00FF)), true);
    return uint16_t(high << 8 | low);
}

// (zp,X): the pointer lives in the zero page, wrapping within it.
uint32_t CPU::xind(uint16_t location) {
    ins_len = 2;
    uint8_t z = uint8_t(read(location, true) + X);
    uint8_t low = read(z, true);
    uint8_t high = read(uint8_t(z + 1), true);
    return uint16_t(high << 8 | low);
}

// (zp),Y: the pointer lives in the zero page, wrapping within it; Y is added
// to the 16-bit address it holds.
uint32_t CPU::indy(uint16_t location) {
    ins_len = 2;
    uint8_t b = read(location, true);
    uint8_t low = read(b, true);
    uint8_t high = read(uint8_t(b + 1), true);
    return uint16_t((high << 8 | low) + Y);
}

// Branch target less the instruction's length: the opcode address plus the
// signed offset (the step then adds 2).
uint32_t CPU::rel(uint16_t location) {
    ins_len = 2;
    int8_t offset = int8_t(read(location, true));
    return uint16_t(uint16_t(location - 1) + offset);
}

// ---------------------------------------------------------------------------
// Instructions. After each one the step adds ins_len to PC, so control
// transfers store their target less ins_len.
// ---------------------------------------------------------------------------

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
// Trace
// ---------------------------------------------------------------------------

namespace {
constexpr int TRACE_BUFFER = 256;
}

// The long form used by the step. `buffer` holds 256 bytes. For the
// accumulator the address field names the byte after the opcode, as for an
// implied instruction, and the byte field shows A.
void CPU::ins_str_mem(char *buffer, uint16_t opcode_location, uint32_t operand) {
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
             "Cycles: %lli, 0x%02x: %s, %s $%04x->%04x=%02x, PC=$%04x - A=%02x - X=%02x - Y=%02x - P=%02x",
             (long long)cycles, opcode, op_names[opcode], mode_names[opcode], value, address, byte, PC, A,
             X, Y, P);
}

// The short form. `buffer` holds 256 bytes.
void CPU::ins_str(char *buffer, uint8_t opcode) {
    if (!op_names[opcode] || !mode_names[opcode]) {
        snprintf(buffer, TRACE_BUFFER, "0x%02x: ---", opcode);
        return;
    }
    snprintf(buffer, TRACE_BUFFER, "0x%02x: %s, %s, PC=$%04x - A=%u - X=%u - Y=%u", opcode, op_names[opcode],
             mode_names[opcode], PC, unsigned(A), unsigned(X), unsigned(Y));
}

// One trace line: the instruction, then the occupied stack bytes from $01FF
// down to the top of the stack.
void CPU::print_trace(uint16_t opcode_location, uint32_t operand) {
    char buffer[TRACE_BUFFER];
    ins_str_mem(buffer, opcode_location, operand);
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

} // namespace NES
