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
// The first round runs as every other instruction does.
//
// A round may also poll PPUSTATUS (a wait for the vertical blank or the
// sprite 0 hit) while its flags cannot change and a read of it changes
// nothing: the vertical blank flag, the write toggle and the NMI clear, so
// that each read only keeps bits 5-7 of the PPU's data latch fresh.
#include "console/cpu_cycle.h"

#include <algorithm>

namespace NES {

void CycleCPU::jumped_back() {
    const uint64_t now = c->cycles;
    if (plain_round && c->PC == round.at && same_registers() && now > round.start &&
        now <= round.event_at && round.ppu_next != 0 && 3 * now + SAMPLE_DOT <= round.ppu_next) {
        // The round ran without reaching an event (none was due before its
        // end), so the event times are still the head's.
        c->cycles = skip_rounds(now, now - round.start);
    }
    start_round();
}

// The cycle count after the rounds of `length` cycles from `now` that end
// before anything can change what they see.
uint64_t CycleCPU::skip_rounds(uint64_t now, uint64_t length) {
    uint64_t last = quiet_until();
    if (round.status_reads > 0) {
        // PPUSTATUS reads the same, with no effect but the latch's
        // freshness, while its flags and the latch's low bits hold; the
        // PPU stands at the last read (a catch-up later runs the dots
        // between at once).
        const uint8_t now_reads = uint8_t((*ppu->registers[2] & 0xE0) | (ppu->io_latch & 0x1F));
        if (now_reads != round.status) return now;
        const uint64_t steady = ppu->quiet_status_until();
        // Every read's access dot, 3 x its cycle + ACCESS_DOT, before it.
        last = std::min(last, steady / 3 > 1 ? steady / 3 - 1 : 0);
    }
    if (last <= now) return now;
    const uint64_t rounds = (last - now) / length;
    if (rounds == 0) return now;
    if (round.status_reads > 0) {
        // The bits 5-7 the reads drive with 1 are as fresh as the last one.
        for (int b = 5; b < 8; b++)
            if ((round.status >> b) & 1) ppu->latch_set_at[b] += 3 * rounds * length;
    }
    return now + rounds * length;
}

// A loop's head: the round starts here, as the registers are now.
void CycleCPU::start_round() {
    round.at = c->PC;
    round.a = c->A, round.x = c->X, round.y = c->Y, round.p = c->P, round.sp = c->SP;
    round.start = c->cycles;
    round.ppu_next = ppu_next;
    round.event_at = event_at;
    round.status_reads = 0;
    plain_round = true;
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

} // namespace NES
