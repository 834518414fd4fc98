// Wait loops, many rounds at once.
//
// Programs spend much of a frame waiting: for the NMI handler to set a byte,
// for a PPUSTATUS flag, or just counting down. When PC stands at the start
// of such a loop, the rounds up to the next moment anything outside the CPU
// could change what the loop sees are all alike, so the step loop adds their
// cycles at once instead of running them (`skip_idle_loop`). The loops known
// here, each ending with a branch back to its first instruction:
//
//   JMP to itself
//   a read (LDA, CMP, BIT), then a branch back taken on its flags
//   LDA, then CMP or AND immediate, then a branch back taken on its flags
//   DEX or DEY, then BNE back
//   a read, a branch out not taken on its flags, DEX or DEY, then BNE back
//     (a wait that gives up after so many rounds)
//
// The read is of a byte that does not change (RAM, cartridge memory), or of
// PPUSTATUS while its flags cannot change and a read of it has no effect.
#include <cstdint>

#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

namespace {

// Where a loop's own bytes may be: their fetches have no effect but their
// bytes.
bool plain(uint16_t a) { return a < 0x2000 || a >= 0x4018; }

// The reads a wait loop polls a byte with: LDA, CMP and BIT, zero page or
// absolute.
bool is_wait_read(uint8_t opcode) {
    return opcode == 0xA5 || opcode == 0xAD || opcode == 0xC5 || opcode == 0xCD || opcode == 0x24 ||
           opcode == 0x2C;
}

CPU::OpHandler wait_read_op(uint8_t opcode) {
    switch (opcode) {
    case 0xA5:
    case 0xAD:
        return &CPU::LDA;
    case 0xC5:
    case 0xCD:
        return &CPU::CMP;
    default:
        return &CPU::BIT;
    }
}

bool is_branch(uint8_t opcode) { return (opcode & 0x1F) == 0x10; }

} // namespace

uint64_t CPU::steady_read_until(uint16_t address) {
    if (address < 0x2000 || address >= 0x6000) return ~uint64_t(0);
    if (address >= 0x4000 || (address & 7) != 2 || ppu == nullptr || ppu->hardware) return 0;
    // A PPUSTATUS read clears the vertical blank flag, the write toggle and
    // a pending NMI: with all three clear it changes nothing.
    if ((memory[0x2002] & 0x80) || ppu->w || ppu->nmi_occurred) return 0;
    return ppu->status_steady_through() / 3;
}

bool CPU::skip_idle_rounds(uint64_t last) {
    const uint16_t at = PC;
    if (!plain(at) || !plain(uint16_t(at + 7))) return false;
    auto byte = [this](uint16_t a) { return memory[map_memory(a)]; };
    const uint8_t opcode = byte(at);
    if (opcode != 0x4C && opcode != 0xCA && opcode != 0x88 && !is_wait_read(opcode)) return false;
    // A poll of a register other than PPUSTATUS (a sound or controller
    // port) is no idle loop, and is the common case to turn down.
    if ((opcode & 0x0C) == 0x0C && opcode != 0x4C) {
        const uint8_t page = byte(uint16_t(at + 2));
        if (page >= 0x40 && page < 0x60) return false;
    }
    if (debug || last <= cycles) return false;
    const Mapper *board = rom_board();
    if (board != nullptr && !board->quiet && !board->reads_only_registers) return false;

    Round round;
    if (opcode == 0x4C) { // JMP at: the loop is one instruction
        if ((byte(uint16_t(at + 1)) | byte(uint16_t(at + 2)) << 8) != at) return false;
        round.cycles = round.last_cost = timings[0x4C];
        round.last_len = 3;
    } else if (opcode != 0xCA && opcode != 0x88) {
        if (!poll_round(at, opcode, round)) return false;
    } else if (byte(uint16_t(at + 1)) == 0xD0 && byte(uint16_t(at + 2)) == 0xFD) {
        // DEX or DEY, then BNE back to it: a delay loop. Its rounds change the
        // register and N, Z; all of them that end with the register non-zero
        // branch back.
        if (ins_len != 2 && ins_len != 1) return false;
        round.counter = opcode == 0xCA ? &X : &Y;
        round.a = A;
        round.p = P;
        round.last_cost = taken_branch_cycles(uint16_t(at + 1), at);
        round.cycles = timings[opcode] + round.last_cost;
        round.last_len = 2;
    } else {
        return false;
    }
    if (round.counter == nullptr && ins_len != round.last_len) return false;

    // The interrupt lines must stay as they are: no NMI edge, no IRQ taken.
    const bool occurred = ppu ? ppu->nmi_occurred : false;
    const bool line = nmi_line();
    if (nmi_sample != occurred || nmi_prev != line) return false;
    if (irq_pending && !(P & 0x04)) return false;

    uint64_t rounds = (last - cycles) / round.cycles;
    if (rounds > round.most) rounds = round.most;
    if (round.counter == nullptr) {
        if (rounds == 0) return false;
    } else {
        // Rounds that end with the counter non-zero branch back.
        if (rounds > uint8_t(*round.counter - 1)) rounds = uint8_t(*round.counter - 1);
        if (rounds == 0) return false;
        A = round.a;
        P = round.p;
        *round.counter = uint8_t(*round.counter - rounds);
        set_zn(*round.counter);
        ins_len = round.last_len;
    }
    cycles += rounds * round.cycles;
    return true;
}

// A loop that starts with a read (LDA, CMP or BIT) of a steady byte, an LDA
// perhaps tested by CMP or AND immediate: a branch back right after it, or
// a branch out and a counted BNE back (see the top of the file). Fills
// `round`; false when the loop is neither, or the read's flags would leave
// it.
bool CPU::poll_round(uint16_t at, uint8_t opcode, Round &round) {
    auto byte = [this](uint16_t a) { return memory[map_memory(a)]; };
    const bool zero_page = (opcode & 0x0C) == 0x04;
    const uint16_t read_end = uint16_t(at + (zero_page ? 2 : 3));
    const uint16_t address = zero_page
                                 ? byte(uint16_t(at + 1))
                                 : uint16_t(byte(uint16_t(at + 1)) | byte(uint16_t(at + 2)) << 8);
    const uint64_t steady = steady_read_until(address);
    if (steady == 0 || steady < cycles) return false;
    // The read of round r comes at its start, cycles + r x round.
    uint16_t branch_at = read_end;
    uint8_t branch = byte(branch_at), test = 0;
    if (!is_branch(branch)) {
        // After an LDA, the byte may be tested by a CMP or AND immediate:
        // each round starts by loading A, so it still leaves the same A and
        // flags.
        if ((opcode != 0xA5 && opcode != 0xAD) || (branch != 0xC9 && branch != 0x29)) return false;
        if (!plain(uint16_t(at + 9))) return false;
        test = branch;
        branch_at = uint16_t(read_end + 2);
        branch = byte(branch_at);
        if (!is_branch(branch)) return false;
    }
    const bool back = uint16_t(branch_at + 2 + int8_t(byte(uint16_t(branch_at + 1)))) == at;
    const uint16_t count_at = uint16_t(branch_at + 2), bne_at = uint16_t(count_at + 1);
    const uint8_t count = back ? 0 : byte(count_at); // read only for a way out
    if (!back && !((count == 0xCA || count == 0x88) && byte(bne_at) == 0xD0 &&
                   uint16_t(bne_at + 2 + int8_t(byte(uint16_t(bne_at + 1)))) == at))
        return false;

    // One round's read, run as the instruction itself: the byte is the same
    // in every round, and so are A and the flags it leaves.
    const uint8_t a_before = A, p_before = P;
    (this->*wait_read_op(opcode))(address);
    uint64_t read_cycles = timings[opcode];
    if (test != 0) {
        (this->*(test == 0xC9 ? &CPU::CMP : &CPU::AND))(uint16_t(read_end + 1));
        read_cycles += timings[test];
    }
    round.a = A;
    round.p = P;
    A = a_before;
    P = p_before;
    if (back) {
        // Branch back: a round must change nothing.
        if (round.a != a_before || round.p != p_before || !branch_taken(branch, round.p))
            return false;
        round.last_cost = taken_branch_cycles(branch_at, at);
        round.cycles = read_cycles + round.last_cost;
        round.last_len = 2;
    } else {
        // Branch out, not taken, then the count: every round leaves A and
        // the read's flags as the first, with N and Z from the counter.
        if (branch_taken(branch, round.p)) return false;
        round.counter = count == 0xCA ? &X : &Y;
        round.last_cost = taken_branch_cycles(bne_at, at);
        round.cycles = read_cycles + 2 + timings[count] + round.last_cost;
        round.last_len = 2;
    }
    if (steady != ~uint64_t(0)) round.most = (steady - cycles) / round.cycles + 1; // RAM: any
    return true;
}

} // namespace NES
