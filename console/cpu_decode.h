// Opcode decoding, shared by the name tables (cpu_tables.cpp) and the step
// bodies generated per opcode (cpu_instructions.cpp), so that both always
// agree on what an opcode is; the hardware profile's grid of opcodes
// (cpu_cycle_ops.cpp) is checked against it at compile time.
#pragma once

#include <cstdint>

#include "console/cpu.h"
#include "console/cpu_modes.h"
#include "console/cpu_operations.h"

namespace NES::opcodes {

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

// The facts the step needs at compile time are plain data (length, index
// register of the page test), so that no constant expression compares
// pointers to members, which some compilers refuse to fold.
struct Mode {
    const char *name;
    CPU::ModeHandler handler; // null: implied, the operand is PC+1
    uint8_t length;           // bytes of the instruction, opcode included
    char page_index;          // 'X' or 'Y': a page crossing costs a cycle; 0: never
};

inline constexpr Mode IMPL{"impl", nullptr, 1, 0};
inline constexpr Mode ACC{"acc", &CPU::acc, 1, 0};
inline constexpr Mode IMM{"imm", &CPU::imm, 2, 0};
inline constexpr Mode ZPG{"zpg", &CPU::zpg, 2, 0};
inline constexpr Mode ZPGX{"zpgx", &CPU::zpgx, 2, 0};
inline constexpr Mode ZPGY{"zpgy", &CPU::zpgy, 2, 0};
inline constexpr Mode ABS{"abs", &CPU::abs, 3, 0};
inline constexpr Mode ABSX{"absx", &CPU::absx, 3, 'X'};
inline constexpr Mode ABSY{"absy", &CPU::absy, 3, 'Y'};
inline constexpr Mode IND{"ind", &CPU::ind, 3, 0};
inline constexpr Mode XIND{"xind", &CPU::xind, 2, 0};
inline constexpr Mode INDY{"indy", &CPU::indy, 2, 'Y'};
inline constexpr Mode REL{"rel", &CPU::rel, 2, 0};
inline constexpr Mode NONE{nullptr, nullptr, 1, 0}; // no mode: the opcode stays undefined

struct Op {
    const char *name;
    CPU::OpHandler handler;
};

#define OP(name)                                                                                   \
    Op { #name, &CPU::name }

// cc = 01: the accumulator group, every mode of bbb.
inline constexpr Op GROUP1[8] = {OP(ORA), OP(AND), OP(EOR), OP(ADC),
                                 OP(STA), OP(LDA), OP(CMP), OP(SBC)};
inline constexpr Mode GROUP1_MODES[8] = {XIND, ZPG, IMM, ABS, INDY, ZPGX, ABSY, ABSX};

// cc = 10: shifts, X loads and stores, memory counters.
inline constexpr Op GROUP2[8] = {OP(ASL), OP(ROL), OP(LSR), OP(ROR),
                                 OP(STX), OP(LDX), OP(DEC), OP(INC)};
inline constexpr Mode GROUP2_MODES[8] = {IMM, ZPG, ACC, ABS, NONE, ZPGX, IMPL, ABSX};
// bbb = 010, aaa = 4..7:
inline constexpr Op GROUP2_IMPLIED[4] = {OP(TXA), OP(TAX), OP(DEX), OP(NOP)};

// cc = 00: branches, flag and stack operations, and the Y/X/jump group.
inline constexpr Op BRANCHES[8] = {OP(BPL), OP(BMI), OP(BVC), OP(BVS),
                                   OP(BCC), OP(BCS), OP(BNE), OP(BEQ)};
inline constexpr Op FLAG_OPS[8] = {OP(CLC), OP(SEC), OP(CLI), OP(SEI),
                                   OP(TYA), OP(CLV), OP(CLD), OP(SED)};
inline constexpr Op STACK_OPS[8] = {OP(PHP), OP(PLP), OP(PHA), OP(PLA),
                                    OP(DEY), OP(TAY), OP(INY), OP(INX)};
inline constexpr Op GROUP0[8] = {
    Op{nullptr, nullptr}, OP(BIT), OP(JMP), OP(JMP), OP(STY), OP(LDY), OP(CPY), OP(CPX)};
inline constexpr Mode GROUP0_MODES[8] = {IMM, ZPG, NONE, ABS, NONE, ZPGX, NONE, ABSX};
// The bbb values each GROUP0 instruction accepts (bit n: bbb = n).
inline constexpr uint8_t GROUP0_ALLOWED[8] = {0x00, 0x0A, 0x08, 0x08, 0x2A, 0xAB, 0x0B, 0x0B};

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

// The slots that halt the real CPU: cc = 10 with bbb = 100 ($12, $32, ...
// $F2, undefined here) and the immediates with aaa < 4 ($02, $22, $42, $62,
// which shift the byte after the opcode here). The timing tables hold 0 for
// them, yet only the branches count their own cycles, so the step charges
// each the two cycles of the shortest instruction of its mode (implied,
// immediate): every instruction takes time.
constexpr bool halting_slot(uint8_t opcode) {
    int aaa = opcode >> 5, bbb = (opcode >> 2) & 7, cc = opcode & 3;
    return cc == 2 && (bbb == 4 || (bbb == 0 && aaa < 4));
}
inline constexpr uint8_t HALTING_SLOT_CYCLES = 2;

// One decimal digit per opcode, 16 to a row. The branches (x0 in odd rows)
// hold 0 because they count their own cycles; the x2 entries left at 0 are
// the slots that halt the real CPU, which the step charges itself
// (halting_slot in cpu_decode.h). BASE_CYCLES is used normally,
// CROSS_CYCLES when an indexed access (absx with X, absy or indy with Y)
// carries into the next page: they differ only at the 32 read opcodes that
// pay for the carry.

inline constexpr char BASE_CYCLES[] = "7608335532224466"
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

inline constexpr char CROSS_CYCLES[] = "7608335532224466"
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

// The cycles of an opcode, without and with the page carry.
constexpr uint8_t base_cycles(uint8_t opcode) { return uint8_t(BASE_CYCLES[opcode] - '0'); }
constexpr uint8_t cross_cycles(uint8_t opcode) { return uint8_t(CROSS_CYCLES[opcode] - '0'); }

// Bytes of an instruction with this addressing mode, opcode included.
constexpr uint8_t mode_length(Mode mode) { return mode.length; }

} // namespace NES::opcodes
