// The hardware profile's instructions: the grid of the 256 opcodes, each a
// bus sequence of cpu_cycle_modes.h in its addressing mode with an
// operation of cpu_operations.h, and the instructions whose sequences are
// their own (stack, jumps, BRK). The 151 documented opcodes are checked at
// compile time against the opcode decoding of cpu_decode.h; the other 105
// run as the console's CPU runs them, those that do not halt it as long as
// the standard profile's decoding makes them.
//
// Each instruction polls the interrupt lines (poll) right before its last
// cycle, except where the console's CPU does otherwise (branches, BRK).
#include <array>
#include <utility>

#include "console/cpu_cycle.h"
#include "console/cpu_cycle_modes.h"
#include "console/cpu_decode.h"

namespace NES {

// ---------------------------------------------------------------------------
// Sequences of their own
// ---------------------------------------------------------------------------

// Pushes: the byte after the opcode read and dropped, then the push.
void CycleCPU::pha() {
    if (unseen_push(c->sta())) return;
    one_byte();
    push(c->sta());
}

void CycleCPU::php() {
    if (unseen_push(c->pushed_p())) return;
    one_byte();
    push(c->pushed_p());
}

// Pulls: a dummy read of the stack while SP is incremented. PLP changes I
// after its poll.
void CycleCPU::pla() {
    if (unseen_pull_a()) return;
    read(c->PC);
    read(uint16_t(0x0100 | c->SP));
    poll();
    c->lda(pull());
}

void CycleCPU::plp() {
    if (unseen_pull_p()) return;
    read(c->PC);
    read(uint16_t(0x0100 | c->SP));
    poll();
    pull_p();
}

void CycleCPU::jmp_abs() {
    const uint8_t low = fetch();
    poll();
    c->PC = uint16_t(fetch() << 8 | low);
}

// JMP (p): the high byte comes from p's page, without a carry.
void CycleCPU::jmp_ind() {
    const uint16_t p = absolute<MODIFY>();
    const uint8_t low = read(p);
    poll();
    c->PC = uint16_t(read(uint16_t((p & 0xFF00) | ((p + 1) & 0x00FF))) << 8 | low);
}

// JSR pushes the address of its last byte, then fetches that byte.
void CycleCPU::jsr() {
    if (unseen_jsr()) return;
    const uint8_t low = fetch();
    read(uint16_t(0x0100 | c->SP));
    push(uint8_t(c->PC >> 8));
    push(uint8_t(c->PC));
    poll();
    c->PC = uint16_t(read(c->PC) << 8 | low);
}

void CycleCPU::rts() {
    if (unseen_rts()) return;
    read(c->PC);
    read(uint16_t(0x0100 | c->SP));
    const uint8_t low = pull();
    c->PC = uint16_t(pull() << 8 | low);
    poll();
    read(c->PC++);
}

// RTI pulls P before the poll, so a cleared I counts at once.
void CycleCPU::rti() {
    if (unseen_rti()) return;
    read(c->PC);
    read(uint16_t(0x0100 | c->SP));
    pull_p();
    const uint8_t low = pull();
    poll();
    c->PC = uint16_t(pull() << 8 | low);
}

// BRK: the padding byte is fetched, then the interrupt sequence.
void CycleCPU::brk() {
    if (unseen_brk()) return;
    fetch();
    interrupt(true);
}

// TAS: SP = A AND X, stored as SHA stores.
void CycleCPU::tas() {
    uint16_t base;
    const uint16_t a = address<ABSY, STORE>(&base);
    c->SP = c->sax();
    store_and_high(base, a, c->SP);
}

// $02 $12 $22 $32 $42 $52 $62 $72 $92 $B2 $D2 $F2 (opcodes::halting_slot):
// the CPU halts.
void CycleCPU::halt() {
    c->jammed = true;
    interrupt_due = false;
}

// ---------------------------------------------------------------------------
// The opcodes
// ---------------------------------------------------------------------------

struct CycleSteps {
    using Mode = CycleCPU::Mode;
    struct Step {
        void (CycleCPU::*run)();
        const char *name; // the instruction, as the decoding names it
        Mode mode;
    };

// Reads, read-modify-writes, stores and stores ANDed with the high byte, in
// a mode, with their operation; the instructions without an operand; the
// branches; the sequences of their own.
// clang-format off
#define R(MODE, OP) Step{&CycleCPU::reads<CycleCPU::MODE, &CPU::OP>, #OP, CycleCPU::MODE}
#define M(MODE, OP) Step{&CycleCPU::modifies<CycleCPU::MODE, &CPU::OP>, #OP, CycleCPU::MODE}
#define W(MODE, OP) Step{&CycleCPU::stores<CycleCPU::MODE, &CPU::OP>, #OP, CycleCPU::MODE}
#define H(MODE, OP) Step{&CycleCPU::stores_and_high<CycleCPU::MODE, &CPU::OP>, "sh", CycleCPU::MODE}
#define I(OP) Step{&CycleCPU::implied<&CPU::OP>, #OP, CycleCPU::IMPL}
#define B(OP) Step{nullptr, #OP, CycleCPU::REL}
#define S(MODE, OP) Step{&CycleCPU::OP, #OP, CycleCPU::MODE}
#define HLT Step{&CycleCPU::halt, "halt", CycleCPU::IMPL}

    static constexpr Step grid[256] = {
//       x0           x1            x2          x3           x4           x5            x6           x7           x8           x9            xA          xB           xC              xD            xE           xF
/* 0x */ S(IMPL,brk), R(XIND,ora),  HLT,        M(XIND,slo), R(ZPG,nop),  R(ZPG,ora),   M(ZPG,asl),  M(ZPG,slo),  S(IMPL,php), R(IMM,ora),   M(ACC,asl), R(IMM,anc),  R(ABS,nop),     R(ABS,ora),   M(ABS,asl),  M(ABS,slo),
/* 1x */ B(bpl),      R(INDY,ora),  HLT,        M(INDY,slo), R(ZPGX,nop), R(ZPGX,ora),  M(ZPGX,asl), M(ZPGX,slo), I(CLC),      R(ABSY,ora),  I(NOP),     M(ABSY,slo), R(ABSX,nop),    R(ABSX,ora),  M(ABSX,asl), M(ABSX,slo),
/* 2x */ S(ABS,jsr),  R(XIND,and_), HLT,        M(XIND,rla), R(ZPG,bit),  R(ZPG,and_),  M(ZPG,rol),  M(ZPG,rla),  S(IMPL,plp), R(IMM,and_),  M(ACC,rol), R(IMM,anc),  R(ABS,bit),     R(ABS,and_),  M(ABS,rol),  M(ABS,rla),
/* 3x */ B(bmi),      R(INDY,and_), HLT,        M(INDY,rla), R(ZPGX,nop), R(ZPGX,and_), M(ZPGX,rol), M(ZPGX,rla), I(SEC),      R(ABSY,and_), I(NOP),     M(ABSY,rla), R(ABSX,nop),    R(ABSX,and_), M(ABSX,rol), M(ABSX,rla),
/* 4x */ S(IMPL,rti), R(XIND,eor),  HLT,        M(XIND,sre), R(ZPG,nop),  R(ZPG,eor),   M(ZPG,lsr),  M(ZPG,sre),  S(IMPL,pha), R(IMM,eor),   M(ACC,lsr), R(IMM,alr),  S(ABS,jmp_abs), R(ABS,eor),   M(ABS,lsr),  M(ABS,sre),
/* 5x */ B(bvc),      R(INDY,eor),  HLT,        M(INDY,sre), R(ZPGX,nop), R(ZPGX,eor),  M(ZPGX,lsr), M(ZPGX,sre), I(CLI),      R(ABSY,eor),  I(NOP),     M(ABSY,sre), R(ABSX,nop),    R(ABSX,eor),  M(ABSX,lsr), M(ABSX,sre),
/* 6x */ S(IMPL,rts), R(XIND,adc),  HLT,        M(XIND,rra), R(ZPG,nop),  R(ZPG,adc),   M(ZPG,ror),  M(ZPG,rra),  S(IMPL,pla), R(IMM,adc),   M(ACC,ror), R(IMM,arr),  S(IND,jmp_ind), R(ABS,adc),   M(ABS,ror),  M(ABS,rra),
/* 7x */ B(bvs),      R(INDY,adc),  HLT,        M(INDY,rra), R(ZPGX,nop), R(ZPGX,adc),  M(ZPGX,ror), M(ZPGX,rra), I(SEI),      R(ABSY,adc),  I(NOP),     M(ABSY,rra), R(ABSX,nop),    R(ABSX,adc),  M(ABSX,ror), M(ABSX,rra),
/* 8x */ R(IMM,nop),  W(XIND,sta),  R(IMM,nop), W(XIND,sax), W(ZPG,sty),  W(ZPG,sta),   W(ZPG,stx),  W(ZPG,sax),  I(DEY),      R(IMM,nop),   I(TXA),     R(IMM,ane),  W(ABS,sty),     W(ABS,sta),   W(ABS,stx),  W(ABS,sax),
/* 9x */ B(bcc),      W(INDY,sta),  HLT,        H(INDY,sax), W(ZPGX,sty), W(ZPGX,sta),  W(ZPGY,stx), W(ZPGY,sax), I(TYA),      W(ABSY,sta),  I(TXS),     S(ABSY,tas), H(ABSX,sty),    W(ABSX,sta),  H(ABSY,stx), H(ABSY,sax),
/* Ax */ R(IMM,ldy),  R(XIND,lda),  R(IMM,ldx), R(XIND,lax), R(ZPG,ldy),  R(ZPG,lda),   R(ZPG,ldx),  R(ZPG,lax),  I(TAY),      R(IMM,lda),   I(TAX),     R(IMM,lxa),  R(ABS,ldy),     R(ABS,lda),   R(ABS,ldx),  R(ABS,lax),
/* Bx */ B(bcs),      R(INDY,lda),  HLT,        R(INDY,lax), R(ZPGX,ldy), R(ZPGX,lda),  R(ZPGY,ldx), R(ZPGY,lax), I(CLV),      R(ABSY,lda),  I(TSX),     R(ABSY,las), R(ABSX,ldy),    R(ABSX,lda),  R(ABSY,ldx), R(ABSY,lax),
/* Cx */ R(IMM,cpy),  R(XIND,cmp),  R(IMM,nop), M(XIND,dcp), R(ZPG,cpy),  R(ZPG,cmp),   M(ZPG,dec),  M(ZPG,dcp),  I(INY),      R(IMM,cmp),   I(DEX),     R(IMM,sbx),  R(ABS,cpy),     R(ABS,cmp),   M(ABS,dec),  M(ABS,dcp),
/* Dx */ B(bne),      R(INDY,cmp),  HLT,        M(INDY,dcp), R(ZPGX,nop), R(ZPGX,cmp),  M(ZPGX,dec), M(ZPGX,dcp), I(CLD),      R(ABSY,cmp),  I(NOP),     M(ABSY,dcp), R(ABSX,nop),    R(ABSX,cmp),  M(ABSX,dec), M(ABSX,dcp),
/* Ex */ R(IMM,cpx),  R(XIND,sbc),  R(IMM,nop), M(XIND,isc), R(ZPG,cpx),  R(ZPG,sbc),   M(ZPG,inc),  M(ZPG,isc),  I(INX),      R(IMM,sbc),   I(NOP),     R(IMM,sbc),  R(ABS,cpx),     R(ABS,sbc),   M(ABS,inc),  M(ABS,isc),
/* Fx */ B(beq),      R(INDY,sbc),  HLT,        M(INDY,isc), R(ZPGX,nop), R(ZPGX,sbc),  M(ZPGX,inc), M(ZPGX,isc), I(SED),      R(ABSY,sbc),  I(NOP),     M(ABSY,isc), R(ABSX,nop),    R(ABSX,sbc),  M(ABSX,inc), M(ABSX,isc),
    };
    // clang-format on
#undef R
#undef M
#undef W
#undef H
#undef I
#undef B
#undef S
#undef HLT

    // The entry of opcode I as a plain function, the grid's member pointer
    // called in place; a branch takes its condition from the opcode.
    template <int I> static void run(CycleCPU &cpu) {
        if constexpr (grid[I].mode == CycleCPU::REL) {
            cpu.branches<uint8_t(I)>();
        } else {
            constexpr void (CycleCPU::*step)() = grid[I].run;
            (cpu.*step)();
        }
    }

    // --- the grid against the opcode decoding ---
    // Names alike but for case and what follows a '_' (and_, jmp_ind).
    static constexpr bool same(const char *a, const char *b) {
        for (;; a++, b++) {
            const char x = *a == '_' ? '\0' : *a, y = *b;
            if ((x | 0x20) != (y | 0x20)) return false;
            if (x == '\0') return true;
        }
    }
    // The decoding's modes in the order of CycleCPU::Mode.
    static constexpr opcodes::Mode MODES[] = {
        opcodes::IMPL, opcodes::ACC,  opcodes::IMM,  opcodes::ZPG,  opcodes::ZPGX,
        opcodes::ZPGY, opcodes::ABS,  opcodes::ABSX, opcodes::ABSY, opcodes::IND,
        opcodes::XIND, opcodes::INDY, opcodes::REL};
    // The slots the decoding defines that are undefined on the console's
    // CPU (the standard profile's own instructions there).
    static constexpr bool standard_only(int opcode) {
        return (opcode & 0x9F) == 0x02 || opcode == 0x82 || opcode == 0xC2 || opcode == 0xE2 ||
               opcode == 0x89 || ((opcode & 0x1F) == 0x1A && opcode != 0x9A && opcode != 0xBA) ||
               opcode == 0x9E;
    }
    // Every documented opcode is the instruction and the mode the decoding
    // makes of its bits; the slots that halt the CPU are the decoding's
    // halting slots, and every other one is as long as the standard
    // profile runs it.
    static constexpr bool agrees_with_decoding() {
        for (int opcode = 0; opcode < 256; opcode++) {
            const opcodes::Entry entry = opcodes::decode(uint8_t(opcode));
            const bool defined = entry.op.name != nullptr && entry.mode.name != nullptr;
            const Step &step = grid[opcode];
            const opcodes::Mode mode = MODES[step.mode];
            if (same(step.name, "halt") != opcodes::halting_slot(uint8_t(opcode))) return false;
            if (defined && !standard_only(opcode)) {
                if (!same(step.name, entry.op.name) || !same(mode.name, entry.mode.name))
                    return false;
            } else if (!same(step.name, "halt")) {
                const opcodes::Mode slot =
                    defined ? entry.mode : opcodes::undefined_slot_mode(uint8_t(opcode));
                if (mode.length != slot.length) return false;
            }
        }
        return true;
    }
};

static_assert(CycleSteps::agrees_with_decoding(), "the grid and the opcode decoding disagree");

namespace {
template <size_t... I>
constexpr std::array<void (*)(CycleCPU &), 256> step_table(std::index_sequence<I...>) {
    return {&CycleSteps::run<int(I)>...};
}
constexpr std::array<void (*)(CycleCPU &), 256> steps = step_table(std::make_index_sequence<256>());
} // namespace

void CycleCPU::execute(uint8_t opcode) { steps[opcode](*this); }

} // namespace NES
