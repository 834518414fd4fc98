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
#include "console/cpu_cycle.h"

#include <algorithm>

namespace NES {

void CycleCPU::jumped_back() {
    const uint64_t now = c->cycles;
    if (plain_round && c->PC == round.at && same_registers() && now > round.start &&
        now <= round.event_at && round.ppu_next != 0 && 3 * now + SAMPLE_DOT <= round.ppu_next) {
        // The round ran without a catch-up (none was due before its end),
        // so the event times are still the head's.
        const uint64_t length = now - round.start;
        const uint64_t last = quiet_until();
        if (last > now) c->cycles = now + (last - now) / length * length;
    }
    start_round();
}

// A loop's head: the round starts here, as the registers are now.
void CycleCPU::start_round() {
    round.at = c->PC;
    round.a = c->A, round.x = c->X, round.y = c->Y, round.p = c->P, round.sp = c->SP;
    round.start = c->cycles;
    round.ppu_next = ppu_next;
    round.event_at = event_at;
    plain_round = true;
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
