// The hardware profile's CPU (see cpu_cycle.h): the interrupt sequence and
// the stack's instructions (BRK, RTI, JSR, RTS, pushes and pulls) run at
// once where no other chip can see their cycles.
//
// Their accesses are PC's bytes (operands and dropped fetches), the stack
// page and the vectors. On a board without read hooks nor RAM-write hooks those are
// plain memory, so the bus itself would do nothing but store, load and count
// a cycle for each, and the one thing that could differ is time: a read at
// or past the APU's event time (the DMC's DMA may halt it), or a sample of
// the lines at or past the PPU's next event (the NMI flag, the board's IRQ).
// While the sequence ends before both, the lines cannot move during it, and
// the sequence polls them as the exact one would at its cycle: as they are.
#include "console/cpu_cycle.h"

namespace NES {

// Cycles 3-7 of BRK and of the IRQ and NMI sequences, as interrupt() runs
// them: PC and P pushed, an NMI seen by then taking over the vector.
void CycleCPU::take_vector_unseen(bool brk) {
    push_unseen(uint8_t(c->PC >> 8));
    push_unseen(uint8_t(c->PC));
    const bool nmi = c->nmi_edge;
    push_unseen(brk ? c->pushed_p() : uint8_t((c->P & ~0x10) | 0x20));
    c->P |= 0x04;
    const uint16_t vector = vector_taken(brk, nmi);
    const uint8_t high = peek(uint16_t(vector + 1));
    c->PC = uint16_t(high << 8 | peek(vector));
    c->open_bus = high;
    plain_round = false; // it wrote
}

// The IRQ or NMI sequence after an instruction: two reads of PC, then the
// five cycles above (7).
bool CycleCPU::unseen_interrupt() {
    if (!unseen_cycles(7) || !plain_memory(c->PC)) return false;
    take_vector_unseen(false);
    c->cycles += 7;
    return true;
}

// BRK after its opcode: the padding byte fetched, then the sequence (6).
bool CycleCPU::unseen_brk() {
    if (!unseen_cycles(6) || !plain_memory(c->PC)) return false;
    c->PC++;
    take_vector_unseen(true);
    c->cycles += 6;
    return true;
}

// RTI after its opcode: a read of PC, a dummy read of the stack, P, the
// return address's low byte, the poll, the high byte (5). P is pulled
// before the poll, so a cleared I counts at once.
bool CycleCPU::unseen_rti() {
    if (!unseen_cycles(5) || !plain_memory(c->PC)) return false;
    c->P = uint8_t((pull_unseen() & 0xCF) | (c->P & 0x30));
    const uint8_t low = pull_unseen();
    const uint8_t high = pull_unseen();
    c->PC = uint16_t(high << 8 | low);
    c->open_bus = high;
    poll_unseen();
    c->cycles += 5;
    return true;
}

// PHA, PHP after the opcode: the poll, the next byte read and dropped, the
// push (2).
bool CycleCPU::unseen_push(uint8_t value) {
    if (!unseen_cycles(2) || !plain_memory(c->PC)) return false;
    poll_unseen();
    push_unseen(value);
    c->open_bus = value;
    plain_round = false;
    c->cycles += 2;
    return true;
}

// PLA, PLP after the opcode: a read of PC, a dummy read of the stack, the
// poll, the pull (3). PLP changes I after its poll.
bool CycleCPU::unseen_pull_a() {
    if (!unseen_cycles(3) || !plain_memory(c->PC)) return false;
    poll_unseen();
    c->lda(pull_unseen());
    c->open_bus = c->A;
    c->cycles += 3;
    return true;
}

bool CycleCPU::unseen_pull_p() {
    if (!unseen_cycles(3) || !plain_memory(c->PC)) return false;
    poll_unseen();
    const uint8_t pulled = pull_unseen();
    c->P = uint8_t((pulled & 0xCF) | (c->P & 0x30));
    c->open_bus = pulled;
    c->cycles += 3;
    return true;
}

// JSR after the opcode: the low byte, a dummy read of the stack, the
// address of the high byte pushed, the poll, the high byte (5).
bool CycleCPU::unseen_jsr() {
    if (!unseen_cycles(5) || !plain_memory(c->PC) || !plain_memory(uint16_t(c->PC + 1)))
        return false;
    const uint8_t low = peek(c->PC++);
    push_unseen(uint8_t(c->PC >> 8));
    push_unseen(uint8_t(c->PC));
    poll_unseen();
    const uint8_t high = peek(c->PC);
    c->PC = uint16_t(high << 8 | low);
    c->open_bus = high;
    plain_round = false;
    c->cycles += 5;
    return true;
}

// RTS after the opcode: a read of PC, a dummy read of the stack, the
// return address pulled, the poll, a read of it while PC steps past (5).
bool CycleCPU::unseen_rts() {
    const uint16_t back =
        uint16_t(mem[0x0100 | uint8_t(c->SP + 2)] << 8 | mem[0x0100 | uint8_t(c->SP + 1)]);
    if (!unseen_cycles(5) || !plain_memory(c->PC) || !plain_memory(back)) return false;
    c->SP = uint8_t(c->SP + 2);
    poll_unseen();
    c->open_bus = peek(back);
    c->PC = uint16_t(back + 1);
    c->cycles += 5;
    return true;
}

} // namespace NES
