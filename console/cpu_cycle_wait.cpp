// The hardware profile's wait loops, many rounds at once.
//
// A round of a loop that only reads RAM or cartridge memory (nothing the
// PPU, the APU or the board sees) and leaves every register as it found it
// is a function of the registers and the memory alone, which it does not
// change: every later round repeats it cycle for cycle, down to the last
// value on the data bus. While no chip can change anything the loop reads
// or raise an interrupt line, those rounds can be counted instead of run.
// Nothing outside the CPU acts before the next catch-up the step would make:
// the PPU's next event (the NMI flag, a board IRQ point, the end of the
// frame) and the APU's (its sequencer, a DMC fetch), so the rounds that end
// before both are added to the cycle count at once.
//
// The loop is found by running it: a jump back to the same address twice,
// with a plain round between, of any length and any instructions (a JMP to
// itself, a read and a branch back, a read tested with CMP or AND, ...).
// The first round runs as every other instruction does. A wait that gives
// up after so many rounds (a counter counted down by DEX or DEY) is taken
// up too, by its shape.
//
// A round may also poll PPUSTATUS (a wait for the vertical blank or the
// sprite 0 hit) while its flags cannot change and a read of it changes
// nothing: the vertical blank flag, the write toggle and the NMI clear, so
// that each read only keeps bits 5-7 of the PPU's data latch fresh.
#include "console/cpu_cycle.h"

#include <algorithm>

namespace NES {

// PC is back at the head after a plain round: the rounds up to the next
// event at once, when every round is alike.
void CycleCPU::round_ended() {
    const uint64_t now = c->cycles;
    if (c->debug) return; // every round's lines in the trace
    // The round ran without reaching an event (none was due before its
    // end), so the event times are still the head's.
    if (now <= round.start || now > round.event_at || round.ppu_next == 0 ||
        3 * now + SAMPLE_DOT > round.ppu_next)
        return;
    uint8_t *counter = nullptr;
    if (!same_registers() && (counter = counted_round()) == nullptr) return;
    const uint64_t length = now - round.start;
    // A counted round branches back while the counter stays non-zero.
    uint64_t rounds = counter != nullptr ? uint8_t(*counter - 1) : ~uint64_t(0);
    rounds = std::min(rounds, rounds_before_change(now, length));
    if (rounds == 0) return;
    c->cycles = now + rounds * length;
    if (round.status_reads > 0) {
        // The bits 5-7 the reads drive with 1 are as fresh as the last one.
        for (int b = 5; b < 8; b++)
            if ((round.status >> b) & 1) ppu->latch_set_at[b] += 3 * rounds * length;
    }
    if (counter != nullptr) {
        *counter = uint8_t(*counter - rounds);
        c->P = uint8_t((c->P & ~0x82) | (*counter & 0x80)); // never zero here
    }
}

// The rounds of `length` cycles from `now` that end before anything can
// change what they see.
uint64_t CycleCPU::rounds_before_change(uint64_t now, uint64_t length) const {
    uint64_t last = quiet_until();
    if (round.status_reads > 0) {
        // PPUSTATUS reads the same, with no effect but the latch's
        // freshness, while its flags and the latch's low bits hold; the
        // PPU stands at the last read (a catch-up later runs the dots
        // between at once).
        const uint8_t now_reads = uint8_t((*ppu->registers[2] & 0xE0) | (ppu->io_latch & 0x1F));
        if (now_reads != round.status) return 0;
        const uint64_t steady = ppu->quiet_status_until();
        // Every read's access dot, 3 x its cycle + ACCESS_DOT, before it.
        last = std::min(last, steady / 3 > 1 ? steady / 3 - 1 : 0);
    }
    return last > now ? (last - now) / length : 0;
}

// A wait that gives up after so many rounds: a read of a byte (LDA, CMP or
// BIT, zero page or absolute: no index), perhaps tested by CMP or AND
// immediate, a branch out (not taken), then DEX or DEY and BNE back to the
// read; or a delay, DEX or DEY and BNE back to it. Its rounds differ only
// in the counter and the N and Z it leaves; the counter, or nullptr when
// the round is not such a loop.
uint8_t *CycleCPU::counted_round() {
    if (c->A != round.a || c->SP != round.sp || ((c->P ^ round.p) & ~0x82)) return nullptr;
    if (int32_t(round.at) == uncounted_at) return nullptr;
    auto code = [this](uint16_t a) {
        return a < 0x2000 ? mem[a & 0x07FF] : mem[(fold_upper && a >= 0xC000) ? a - 0x4000 : a];
    };
    bool out = false;                     // the branch out would be taken
    const auto shape = [&]() -> uint8_t { // the DEX or DEY, or 0
        uint16_t a = round.at;
        const uint8_t read = code(a);
        if (read == 0xCA || read == 0x88) { // a delay: DEX or DEY, BNE back
            a = uint16_t(a - 2);
        } else {
            uint16_t address;
            if (read == 0xA5 || read == 0xC5 || read == 0x24) {
                address = code(uint16_t(a + 1));
                a = uint16_t(a + 2);
            } else if (read == 0xAD || read == 0xCD || read == 0x2C) {
                address = uint16_t(code(uint16_t(a + 1)) | code(uint16_t(a + 2)) << 8);
                a = uint16_t(a + 3);
            } else {
                return 0;
            }
            uint8_t test = 0, operand = 0;
            if (code(a) == 0xC9 || code(a) == 0x29) {
                test = code(a);
                operand = code(uint16_t(a + 1));
                a = uint16_t(a + 2);
            }
            if ((code(a) & 0x1F) != 0x10) return 0; // the branch out
            out = branch_out_taken(read, address, test, operand, code(a));
        }
        const uint8_t count = code(uint16_t(a + 2));
        const uint16_t bne = uint16_t(a + 3);
        if (code(bne) != 0xD0 || uint16_t(bne + 2 + int8_t(code(uint16_t(bne + 1)))) != round.at)
            return 0;
        return count == 0xCA || count == 0x88 ? count : 0;
    };
    const uint8_t count = shape();
    if (count == 0) {
        uncounted_at = round.at; // (until the next resync: only saves the look)
        return nullptr;
    }
    if (out) return nullptr; // the round went another way
    uint8_t *counter;
    if (count == 0xCA && c->Y == round.y)
        counter = &c->X;
    else if (count == 0x88 && c->X == round.x)
        counter = &c->Y;
    else
        return nullptr;
    const uint8_t before = counter == &c->X ? round.x : round.y;
    return *counter == uint8_t(before - 1) ? counter : nullptr;
}

// A PPUSTATUS read in the round: plain while every such read of the round
// reads the same byte.
bool CycleCPU::status_read(uint8_t value, uint64_t cycle) {
    if (round.status_reads > 0 && value != round.status) return false;
    round.status_reads++;
    round.status = value;
    round.status_at = cycle;
    return true;
}

bool CycleCPU::same_registers() const {
    return c->A == round.a && c->X == round.x && c->Y == round.y && c->P == round.p &&
           c->SP == round.sp;
}

// The last cycle count a run of rounds may end at: every read cycle before
// the APU's event time (event_at), every interrupt sample before the PPU's
// next event, and the step loop's check at the end of each instruction
// (3 x cycles + the earlier of the access and sample dots) short of it too.
uint64_t CycleCPU::quiet_until() const {
    if (ppu_next < uint64_t(SAMPLE_DOT)) return 0;
    return std::min(event_at, (ppu_next - SAMPLE_DOT) / 3);
}

// Whether the counted wait's branch out is taken on the flags its read (of
// `address`, by opcode `read`) and test (CMP or AND immediate `operand`, or
// none) leave: the byte is the same in every round (RAM, cartridge memory,
// or the round's one PPUSTATUS value), and C and V are as the round left
// them. The round that ran must have fallen through it, as every other.
bool CycleCPU::branch_out_taken(uint8_t read, uint16_t address, uint8_t test, uint8_t operand,
                                uint8_t branch) const {
    uint8_t v;
    if (address < 0x2000 || address >= 0x6000)
        v = address < 0x2000 ? mem[address & 0x07FF]
                             : mem[(fold_upper && address >= 0xC000) ? address - 0x4000 : address];
    else if (address < 0x4000 && (address & 7) == 2 && round.status_reads > 0)
        v = round.status;
    else
        return true; // no steady byte: not such a wait
    uint8_t a = c->A, p = c->P;
    auto set_nz = [&p](uint8_t r) { p = uint8_t((p & ~0x82) | (r & 0x80) | (r == 0 ? 0x02 : 0)); };
    auto compare = [&](uint8_t x, uint8_t m) {
        p = uint8_t((p & ~0x01) | (x >= m ? 0x01 : 0));
        set_nz(uint8_t(x - m));
    };
    if (read == 0xA5 || read == 0xAD) {
        a = v;
        set_nz(v);
    } else if (read == 0xC5 || read == 0xCD) {
        compare(a, v);
    } else {
        p = uint8_t((p & ~0xC2) | (v & 0xC0) | ((a & v) == 0 ? 0x02 : 0));
    }
    if (test == 0x29) {
        a &= operand;
        set_nz(a);
    } else if (test == 0xC9) {
        compare(a, operand);
    }
    return CPU::branch_taken(branch, p);
}

} // namespace NES
