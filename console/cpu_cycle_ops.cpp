// The hardware profile's instructions, cycle by cycle: the 151 documented
// opcodes and the 105 undefined ones as the console's CPU runs them, on the
// addressing modes of cpu_cycle_modes.h.
//
// Each instruction polls the interrupt lines (poll) right before its last
// cycle, except where the console's CPU does otherwise (branches, BRK).
#include "console/cpu_cycle.h"
#include "console/cpu_cycle_modes.h"

namespace NES {

// ---------------------------------------------------------------------------
// The opcodes
// ---------------------------------------------------------------------------

// One instruction, its opcode already fetched.
void CycleCPU::execute(uint8_t opcode) {
    // r names the same CPU that the member functions reach through c, so a flag set by asl or adc
    // is at once visible in r.P. The lambdas capture by reference for that reason: they read the
    // registers when they run, not when they are created.
    CPU &r = *c;
    // Operations on a loaded byte, and read-modify-write operations
    // returning the byte to write.
    auto lda = [&](uint8_t m) { set_zn(r.A = m); };
    auto ldx = [&](uint8_t m) { set_zn(r.X = m); };
    auto ldy = [&](uint8_t m) { set_zn(r.Y = m); };
    // The chained assignment gives X and then A the same byte, so one set_zn covers both.
    auto lax = [&](uint8_t m) { set_zn(r.A = r.X = m); };
    auto ora = [&](uint8_t m) { set_zn(r.A |= m); };
    auto and_ = [&](uint8_t m) { set_zn(r.A &= m); };
    auto eor = [&](uint8_t m) { set_zn(r.A ^= m); };
    auto adc_ = [&](uint8_t m) { adc(m); };
    auto sbc_ = [&](uint8_t m) { sbc(m); };
    auto cmp = [&](uint8_t m) { compare(r.A, m); };
    auto cpx = [&](uint8_t m) { compare(r.X, m); };
    auto cpy = [&](uint8_t m) { compare(r.Y, m); };
    // The mask 0x3D clears N, V and Z together. N and V are copied from bits 7 and 6 of the
    // operand whatever A holds, and only Z depends on A: A = 0x01 with m = 0xC0 sets all three. A
    // itself is left alone.
    auto bit = [&](uint8_t m) {
        r.P = uint8_t((r.P & 0x3D) | (m & 0xC0) | ((r.A & m) ? 0 : 0x02));
    };
    // The argument is evaluated before the call, so the bus cycles of the read or fetch still
    // happen although the byte is dropped.
    auto nop = [](uint8_t) {};
    // modify needs a callable object, which the name of a non-static member function is not, so
    // the shifts are wrapped here.
    auto asl_ = [&](uint8_t m) { return asl(m); };
    auto lsr_ = [&](uint8_t m) { return lsr(m); };
    auto rol_ = [&](uint8_t m) { return rol(m); };
    auto ror_ = [&](uint8_t m) { return ror(m); };
    // The count wraps within a byte (0xFF gives 0x00), and unlike the shifts this sets no carry.
    auto inc = [&](uint8_t m) {
        const uint8_t v = uint8_t(m + 1);
        set_zn(v);
        return v;
    };
    auto dec = [&](uint8_t m) {
        const uint8_t v = uint8_t(m - 1);
        set_zn(v);
        return v;
    };
    // The combined undefined read-modify-writes: the shift or count, then
    // the accumulator operation on its result.
    auto slo = [&](uint8_t m) {
        // asl leaves its carry in P, then ora replaces N and Z, so the final flags describe A and
        // not the byte written back. With m = 0x81 and A = 0x04: carry set, v = 0x02, A = 0x06.
        const uint8_t v = asl(m);
        ora(v);
        return v;
    };
    auto rla = [&](uint8_t m) {
        // rol shifts the old carry into bit 0 before storing the new one, so the AND sees the
        // rotated byte: m = 0x80 with carry set gives v = 0x01 and carry set again.
        const uint8_t v = rol(m);
        and_(v);
        return v;
    };
    auto sre = [&](uint8_t m) {
        const uint8_t v = lsr(m);
        eor(v);
        return v;
    };
    auto rra = [&](uint8_t m) {
        // The bit that ror shifts out becomes the carry that adc adds, so the order matters. With
        // m = 0x03, A = 0x10 and carry clear: v = 0x01, carry set, A = 0x10 + 0x01 + 1 = 0x12.
        const uint8_t v = ror(m);
        adc(v);
        return v;
    };
    auto dcp = [&](uint8_t m) {
        // The decrement sets no flags of its own; N, Z and C come from comparing A with the new
        // value. A = 0x10 and m = 0x11 compare as equal.
        const uint8_t v = uint8_t(m - 1);
        compare(r.A, v);
        return v;
    };
    auto isc = [&](uint8_t m) {
        // The increment leaves P alone, so sbc starts from the carry the previous instruction
        // left.
        const uint8_t v = uint8_t(m + 1);
        sbc(v);
        return v;
    };
    // One-byte instructions: the byte after the opcode is read and dropped.
    auto implied = [&] {
        // The poll comes before the caller touches any register or flag. PC is not advanced,
        // because the byte read belongs to the next instruction.
        poll();
        read(r.PC);
    };
    auto immediate = [&] {
        // The operand fetch is itself the last cycle, so the poll goes ahead of it and the caller
        // must not poll again.
        poll();
        return fetch();
    };
    auto zero_page = [&] {
        // Leaves the access to the caller as the last cycle. Read-modify-writes must not use this,
        // since modify has its own poll; MODIFIES passes a plain fetch() instead.
        const uint8_t a = fetch();
        poll();
        return a;
    };

// The LOAD argument lets the indexed modes skip the extra read when no carry reaches the high
// byte. For ABI with base 0x10F0, X = 0x05 reads 0x10F5 once, while X = 0x20 reads 0x1010 first
// and then 0x1110. ZPI and ABI index with X, ABY with Y.
#define LOADS(OP, IZX, ZP, IMM, ABS, IZY, ZPI, ABY, ABI)                                           \
    case IZX:                                                                                      \
        OP(read(indexed_indirect<LOAD>()));                                                        \
        break;                                                                                     \
    case ZP:                                                                                       \
        OP(read(zero_page()));                                                                     \
        break;                                                                                     \
    case IMM:                                                                                      \
        OP(immediate());                                                                           \
        break;                                                                                     \
    case ABS:                                                                                      \
        OP(read(absolute<LOAD>()));                                                                \
        break;                                                                                     \
    case IZY:                                                                                      \
        OP(read(indirect_indexed<LOAD>()));                                                        \
        break;                                                                                     \
    case ZPI:                                                                                      \
        OP(read(zero_page_indexed<LOAD>(r.X)));                                                    \
        break;                                                                                     \
    case ABY:                                                                                      \
        OP(read(absolute_indexed<LOAD>(r.Y)));                                                     \
        break;                                                                                     \
    case ABI:                                                                                      \
        OP(read(absolute_indexed<LOAD>(r.X)));                                                     \
        break;
// MODIFY keeps the addressing modes from polling, so the one poll is the one modify makes between
// its two writes. It also makes the abs,X form do the unfixed read even when no page is crossed.
#define MODIFIES(OP, ZP, ABS, ZPX, ABX)                                                            \
    case ZP:                                                                                       \
        modify(fetch(), OP);                                                                       \
        break;                                                                                     \
    case ABS:                                                                                      \
        modify(absolute<MODIFY>(), OP);                                                            \
        break;                                                                                     \
    case ZPX:                                                                                      \
        modify(zero_page_indexed<MODIFY>(r.X), OP);                                                \
        break;                                                                                     \
    case ABX:                                                                                      \
        modify(absolute_indexed<MODIFY>(r.X), OP);                                                 \
        break;
// Adds the three modes that the documented shifts and counters lack, then expands MODIFIES for the
// other four. MODIFIES must therefore still be defined wherever this is used.
#define COMBINED(OP, IZX, ZP, ABS, IZY, ZPX, ABY, ABX)                                             \
    case IZX:                                                                                      \
        modify(indexed_indirect<MODIFY>(), OP);                                                    \
        break;                                                                                     \
    case IZY:                                                                                      \
        modify(indirect_indexed<MODIFY>(), OP);                                                    \
        break;                                                                                     \
    case ABY:                                                                                      \
        modify(absolute_indexed<MODIFY>(r.Y), OP);                                                 \
        break;                                                                                     \
        MODIFIES(OP, ZP, ABS, ZPX, ABX)

    // An opcode without a case of its own falls to default and halts the CPU, so a dropped case
    // shows up only when that opcode runs. A value listed twice does not compile.
    switch (opcode) {
        // --- accumulator group and its undefined neighbours ---
        LOADS(ora, 0x01, 0x05, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1D)
        LOADS(and_, 0x21, 0x25, 0x29, 0x2D, 0x31, 0x35, 0x39, 0x3D)
        LOADS(eor, 0x41, 0x45, 0x49, 0x4D, 0x51, 0x55, 0x59, 0x5D)
        LOADS(adc_, 0x61, 0x65, 0x69, 0x6D, 0x71, 0x75, 0x79, 0x7D)
        LOADS(lda, 0xA1, 0xA5, 0xA9, 0xAD, 0xB1, 0xB5, 0xB9, 0xBD)
        LOADS(cmp, 0xC1, 0xC5, 0xC9, 0xCD, 0xD1, 0xD5, 0xD9, 0xDD)
        LOADS(sbc_, 0xE1, 0xE5, 0xE9, 0xED, 0xF1, 0xF5, 0xF9, 0xFD)
    case 0xEB:
        // Same operation and timing as the immediate form 0xE9.
        sbc(immediate());
        break;
    case 0x81:
        write(indexed_indirect<STORE>(), r.A);
        break;
    case 0x85:
        write(zero_page(), r.A);
        break;
    case 0x8D:
        write(absolute<STORE>(), r.A);
        break;
    case 0x91:
        // STORE makes the read at the unfixed address unconditional. A pointer to 0x0200 with Y =
        // 3 reads 0x0203 and then writes it, so the timing does not depend on a page crossing.
        write(indirect_indexed<STORE>(), r.A);
        break;
    case 0x95:
        write(zero_page_indexed<STORE>(r.X), r.A);
        break;
    case 0x99:
        write(absolute_indexed<STORE>(r.Y), r.A);
        break;
    case 0x9D:
        write(absolute_indexed<STORE>(r.X), r.A);
        break;

        // --- shifts and counters in memory ---
        MODIFIES(asl_, 0x06, 0x0E, 0x16, 0x1E)
        MODIFIES(rol_, 0x26, 0x2E, 0x36, 0x3E)
        MODIFIES(lsr_, 0x46, 0x4E, 0x56, 0x5E)
        MODIFIES(ror_, 0x66, 0x6E, 0x76, 0x7E)
        MODIFIES(dec, 0xC6, 0xCE, 0xD6, 0xDE)
        MODIFIES(inc, 0xE6, 0xEE, 0xF6, 0xFE)
    case 0x0A:
        // The dummy read takes the place of the memory cycles: A is shifted directly and nothing
        // is written to the bus.
        implied();
        r.A = asl(r.A);
        break;
    case 0x2A:
        implied();
        r.A = rol(r.A);
        break;
    case 0x4A:
        implied();
        r.A = lsr(r.A);
        break;
    case 0x6A:
        implied();
        r.A = ror(r.A);
        break;

    // --- X and Y loads, stores, compares ---
    case 0xA2:
        ldx(immediate());
        break;
    case 0xA6:
        ldx(read(zero_page()));
        break;
    case 0xAE:
        ldx(read(absolute<LOAD>()));
        break;
    case 0xB6:
        // X is the destination, so Y is the index here. The sum stays in the zero page: base 0xF0
        // with Y = 0x20 reads 0x10.
        ldx(read(zero_page_indexed<LOAD>(r.Y)));
        break;
    case 0xBE:
        ldx(read(absolute_indexed<LOAD>(r.Y)));
        break;
    case 0xA0:
        ldy(immediate());
        break;
    case 0xA4:
        ldy(read(zero_page()));
        break;
    case 0xAC:
        ldy(read(absolute<LOAD>()));
        break;
    case 0xB4:
        ldy(read(zero_page_indexed<LOAD>(r.X)));
        break;
    case 0xBC:
        ldy(read(absolute_indexed<LOAD>(r.X)));
        break;
    case 0x86:
        write(zero_page(), r.X);
        break;
    case 0x8E:
        write(absolute<STORE>(), r.X);
        break;
    case 0x96:
        write(zero_page_indexed<STORE>(r.Y), r.X);
        break;
    case 0x84:
        write(zero_page(), r.Y);
        break;
    case 0x8C:
        write(absolute<STORE>(), r.Y);
        break;
    case 0x94:
        write(zero_page_indexed<STORE>(r.X), r.Y);
        break;
    case 0xE0:
        cpx(immediate());
        break;
    case 0xE4:
        cpx(read(zero_page()));
        break;
    case 0xEC:
        cpx(read(absolute<LOAD>()));
        break;
    case 0xC0:
        cpy(immediate());
        break;
    case 0xC4:
        cpy(read(zero_page()));
        break;
    case 0xCC:
        cpy(read(absolute<LOAD>()));
        break;
    case 0x24:
        bit(read(zero_page()));
        break;
    case 0x2C:
        bit(read(absolute<LOAD>()));
        break;

    // --- one-byte instructions ---
    case 0x18:
        implied();
        r.P &= uint8_t(~0x01);
        break; // CLC
    case 0x38:
        implied();
        r.P |= 0x01;
        break; // SEC
    case 0x58:
        implied();
        // The poll in implied has already run with the old I, so clearing it first counts at the
        // next instruction's poll.
        r.P &= uint8_t(~0x04);
        break; // CLI: after the poll
    case 0x78:
        implied();
        r.P |= 0x04;
        break; // SEI: after the poll
    case 0xB8:
        implied();
        r.P &= uint8_t(~0x40);
        break; // CLV
    case 0xD8:
        implied();
        r.P &= uint8_t(~0x08);
        break; // CLD
    case 0xF8:
        implied();
        // D is only kept as a bit of P: adc never looks at it, but PHP pushes it.
        r.P |= 0x08;
        break; // SED
    case 0xAA:
        implied();
        set_zn(r.X = r.A);
        break; // TAX
    case 0xA8:
        implied();
        set_zn(r.Y = r.A);
        break; // TAY
    case 0x8A:
        implied();
        set_zn(r.A = r.X);
        break; // TXA
    case 0x98:
        implied();
        set_zn(r.A = r.Y);
        break; // TYA
    case 0xBA:
        implied();
        set_zn(r.X = r.SP);
        break; // TSX
    case 0x9A:
        implied();
        // The only register transfer that leaves N and Z as they were.
        r.SP = r.X;
        break; // TXS
    case 0xE8:
        implied();
        set_zn(++r.X);
        break; // INX
    case 0xC8:
        implied();
        set_zn(++r.Y);
        break; // INY
    case 0xCA:
        implied();
        set_zn(--r.X);
        break; // DEX
    case 0x88:
        implied();
        set_zn(--r.Y);
        break; // DEY
    case 0xEA:
    case 0x1A:
    case 0x3A:
    case 0x5A:
    case 0x7A:
    case 0xDA:
    case 0xFA:
        implied();
        break;

    // --- stack ---
    case 0x48:
        read(r.PC);
        poll();
        push(r.A);
        break; // PHA
    case 0x08:
        read(r.PC);
        poll();
        // Bits 4 and 5 are set in the pushed copy only; r.P does not change.
        push(uint8_t(r.P | 0x30));
        break; // PHP: B set
    case 0x68: // PLA
        read(r.PC);
        // A dropped read of the stack at the present SP, before pull moves on to the stored byte.
        read(uint16_t(0x0100 | r.SP));
        poll();
        set_zn(r.A = pull());
        break;
    case 0x28: // PLP: I after the poll
        read(r.PC);
        read(uint16_t(0x0100 | r.SP));
        poll();
        // Bits 4 and 5 of the pulled byte are ignored and the current ones kept: pulling 0xFF
        // while P is 0x20 gives 0xEF.
        r.P = uint8_t((pull() & 0xCF) | (r.P & 0x30));
        break;

    // --- jumps, calls, returns, BRK ---
    case 0x4C: {
        // The low byte gets its own statement because C++ would not fix the order of two fetches
        // within one expression.
        const uint8_t low = fetch();
        poll();
        r.PC = uint16_t(fetch() << 8 | low);
        break;
    }
    case 0x6C: { // JMP (p): the high byte comes from p's page, without a carry
        // Nothing is modified: MODIFY is used only to suppress the poll, which belongs before the
        // last of the two pointer reads below.
        const uint16_t p = absolute<MODIFY>();
        const uint8_t low = read(p);
        poll();
        // With p = 0x10FF the low byte comes from 0x10FF and the high byte from 0x1000, not
        // 0x1100.
        r.PC = uint16_t(read(uint16_t((p & 0xFF00) | ((p + 1) & 0x00FF))) << 8 | low);
        break;
    }
    case 0x20: { // JSR: pushes the address of its last byte, then fetches it
        const uint8_t low = fetch();
        read(uint16_t(0x0100 | r.SP));
        // PC now points at the operand's high byte. For a JSR at 0x8000 that is 0x8002, pushed as
        // 0x80 and then 0x02 so that RTS pulls the low byte first. The target's high byte is read
        // only after both pushes.
        push(uint8_t(r.PC >> 8));
        push(uint8_t(r.PC));
        poll();
        r.PC = uint16_t(read(r.PC) << 8 | low);
        break;
    }
    case 0x60: { // RTS
        read(r.PC);
        read(uint16_t(0x0100 | r.SP));
        const uint8_t low = pull();
        r.PC = uint16_t(pull() << 8 | low);
        poll();
        // Steps over the last byte of the JSR, whose address was the one pushed: 0x8002 becomes
        // 0x8003.
        read(r.PC++);
        break;
    }
    case 0x40: { // RTI: P (bits 4-5 kept) before the poll, so a cleared I counts at once
        read(r.PC);
        read(uint16_t(0x0100 | r.SP));
        r.P = uint8_t((pull() & 0xCF) | (r.P & 0x30));
        // Unlike RTS, the pulled address is used as it stands, with no increment.
        const uint8_t low = pull();
        poll();
        r.PC = uint16_t(pull() << 8 | low);
        break;
    }
    case 0x00: // BRK: the padding byte is fetched, then the interrupt sequence
        // The fetch moves PC past the padding byte, so for a BRK at 0x8000 the sequence starts
        // with PC at 0x8002.
        fetch();
        interrupt(true);
        break;

    // --- branches ---
    case 0x10:
        // branch does its own polling, so these cases add none. They come in pairs, flag clear and
        // then flag set, testing N, V, C and Z in turn.
        branch(!(r.P & 0x80));
        break;
    case 0x30:
        branch(r.P & 0x80);
        break;
    case 0x50:
        branch(!(r.P & 0x40));
        break;
    case 0x70:
        branch(r.P & 0x40);
        break;
    case 0x90:
        branch(!(r.P & 0x01));
        break;
    case 0xB0:
        branch(r.P & 0x01);
        break;
    case 0xD0:
        branch(!(r.P & 0x02));
        break;
    case 0xF0:
        branch(r.P & 0x02);
        break;

        // --- undefined: combined read-modify-writes ---
        COMBINED(slo, 0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F)
        COMBINED(rla, 0x23, 0x27, 0x2F, 0x33, 0x37, 0x3B, 0x3F)
        COMBINED(sre, 0x43, 0x47, 0x4F, 0x53, 0x57, 0x5B, 0x5F)
        COMBINED(rra, 0x63, 0x67, 0x6F, 0x73, 0x77, 0x7B, 0x7F)
        COMBINED(dcp, 0xC3, 0xC7, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF)
        COMBINED(isc, 0xE3, 0xE7, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF)

    // --- undefined: loads and stores of A and X together ---
    case 0xA3:
        lax(read(indexed_indirect<LOAD>()));
        break;
    case 0xA7:
        lax(read(zero_page()));
        break;
    case 0xAF:
        lax(read(absolute<LOAD>()));
        break;
    case 0xB3:
        lax(read(indirect_indexed<LOAD>()));
        break;
    case 0xB7:
        lax(read(zero_page_indexed<LOAD>(r.Y)));
        break;
    case 0xBF:
        lax(read(absolute_indexed<LOAD>(r.Y)));
        break;
    case 0x83:
        // The stored value is formed on the way out: A, X and the flags keep their values.
        write(indexed_indirect<STORE>(), uint8_t(r.A & r.X));
        break;
    case 0x87:
        write(zero_page(), uint8_t(r.A & r.X));
        break;
    case 0x8F:
        write(absolute<STORE>(), uint8_t(r.A & r.X));
        break;
    case 0x97:
        write(zero_page_indexed<STORE>(r.Y), uint8_t(r.A & r.X));
        break;

    // --- undefined: immediates ---
    case 0x0B:
    case 0x2B: { // ANC: AND, then C = N
        // and_ must run first, as the carry is copied from bit 7 of the new A: A = 0xF0 with
        // operand 0x80 leaves A = 0x80 and carry set.
        and_(immediate());
        r.P = uint8_t((r.P & ~0x01) | (r.A >> 7));
        break;
    }
    case 0x4B: { // ALR: AND, then LSR A
        const uint8_t m = immediate();
        // Carry comes from bit 0 of the masked value, not of A: A = 0xFF with operand 0x03 gives A
        // = 0x01 and carry set.
        r.A = lsr(uint8_t(r.A & m));
        break;
    }
    case 0x6B: { // ARR: AND, then ROR A with C from bit 6 and V from bits 6 xor 5
        const uint8_t m = immediate();
        // The old carry enters bit 7 here, before P is rewritten. With carry clear, a masked value
        // of 0xC0 gives v = 0x60, so C is set and V clear; 0x80 gives v = 0x40, so both are set.
        const uint8_t v = uint8_t((r.A & m) >> 1 | (r.P & 1) << 7);
        set_zn(r.A = v);
        r.P = uint8_t((r.P & ~0x41) | ((v >> 6) & 1) | (((v >> 6) ^ (v >> 5)) & 1) << 6);
        break;
    }
    case 0xCB: { // SBX: X = (A AND X) - operand, C as for a compare
        const uint8_t m = immediate();
        // The carry coming in is not subtracted, and V and A stay as they were. A = 0x0F, X = 0x3C
        // and operand 0x02 give t = 0x0C, X = 0x0A and carry set; if t is below the operand, X
        // wraps and carry is clear.
        const uint8_t t = uint8_t(r.A & r.X);
        r.P = uint8_t((r.P & ~0x01) | (t >= m ? 0x01 : 0));
        set_zn(r.X = uint8_t(t - m));
        break;
    }
    // ANE and LXA mix A with a value that varies between chips: $EE and $FF
    // are what most consoles show.
    case 0x8B: {
        const uint8_t m = immediate();
        // The old A can affect only bits 4 and 0, the two that are clear in 0xEE; the other bits
        // are simply X AND operand.
        set_zn(r.A = uint8_t((r.A | 0xEE) & r.X & m));
        break;
    }
    case 0xAB: {
        const uint8_t m = immediate();
        // ORing with 0xFF cancels the old A, so A and X both end up equal to the operand.
        set_zn(r.A = r.X = uint8_t((r.A | 0xFF) & m));
        break;
    }

    // --- undefined: stores ANDed with the address's high byte + 1 ---
    case 0x93: {
        // base has no value until the addressing mode fills it in. store_and_high needs it beside
        // the final address, both for the high byte + 1 and to tell whether the index carried.
        uint16_t base;
        const uint16_t a = indirect_indexed<STORE>(&base);
        store_and_high(base, a, uint8_t(r.A & r.X));
        break;
    }
    case 0x9F: {
        uint16_t base;
        const uint16_t a = absolute_indexed<STORE>(r.Y, &base);
        store_and_high(base, a, uint8_t(r.A & r.X));
        break;
    }
    case 0x9E: {
        uint16_t base;
        const uint16_t a = absolute_indexed<STORE>(r.Y, &base);
        // With base 0x12F0 and Y = 0x20 the address is 0x1310 and the mask 0x13. X = 0x01 stores
        // 0x01, and because of the carry it goes to 0x0110.
        store_and_high(base, a, r.X);
        break;
    }
    case 0x9C: {
        uint16_t base;
        const uint16_t a = absolute_indexed<STORE>(r.X, &base);
        store_and_high(base, a, r.Y);
        break;
    }
    case 0x9B: { // TAS: SP = A AND X, stored as SHA stores
        uint16_t base;
        const uint16_t a = absolute_indexed<STORE>(r.Y, &base);
        // SP takes the full A AND X. store_and_high receives it by value, so the masking with the
        // high byte applies to the stored byte alone.
        r.SP = uint8_t(r.A & r.X);
        store_and_high(base, a, r.SP);
        break;
    }
    case 0xBB: { // LAS: A, X and SP all take memory AND SP
        // SP is an input as well as a result, so v is worked out before SP is replaced; lax then
        // sets A, X, N and Z from it.
        const uint8_t v = uint8_t(read(absolute_indexed<LOAD>(r.Y)) & r.SP);
        r.SP = v;
        lax(v);
        break;
    }

    // --- undefined: no-operations that read like their addressing mode ---
    case 0x80:
    case 0x82:
    case 0x89:
    case 0xC2:
    case 0xE2:
        // The operand is still fetched, so PC ends up past both bytes.
        nop(immediate());
        break;
    case 0x04:
    case 0x44:
    case 0x64:
        nop(read(zero_page()));
        break;
    case 0x14:
    case 0x34:
    case 0x54:
    case 0x74:
    case 0xD4:
    case 0xF4:
        nop(read(zero_page_indexed<LOAD>(r.X)));
        break;
    case 0x0C:
        nop(read(absolute<LOAD>()));
        break;
    case 0x1C:
    case 0x3C:
    case 0x5C:
    case 0x7C:
    case 0xDC:
    case 0xFC:
        // As with a real load, crossing a page costs the extra read.
        nop(read(absolute_indexed<LOAD>(r.X)));
        break;

    // --- undefined: the CPU halts ---
    default: // $02 $12 $22 $32 $42 $52 $62 $72 $92 $B2 $D2 $F2
        r.jammed = true;
        // This case does not poll, so without this line the flag would keep whatever value it had
        // on entry.
        interrupt_due = false;
        break;
    }
#undef LOADS
#undef MODIFIES
#undef COMBINED
}

} // namespace NES
