// The hardware profile's CPU: a 6502 stepped one bus cycle at a time, on
// the registers and the memory of NES::CPU (so snapshots and state files
// serve both profiles).
//
// Every bus access is one CPU cycle. The PPU and the APU fall behind the CPU
// and catch up only when something could tell: before an access that reaches
// them (their registers, and the board, which follows the PPU's dots), when
// the interrupt lines are sampled and the PPU has reached its next event (NMI
// flag raised or cleared, a board IRQ point, the end of the frame), and when
// the APU has reached its next event (its sequencer, the DMC). A catch-up
// brings them to the exact cycle of the access or the sample. The step says
// when; the console (console.h) runs the catch-up.
//
// What the step models, as the console's 2A03 does it:
// - the dummy reads of indexed addressing (the unfixed address; abs,X,
//   abs,Y and (zp),Y always for stores and read-modify-writes, on a page
//   carry for loads), the second operand fetch of one-byte instructions,
//   the dummy stack reads of pulls, RTS, RTI and JSR, and read-modify-write
//   instructions writing the unchanged byte back before the result;
// - interrupts polled at the end of each instruction's second-to-last
//   cycle (a taken branch that stays on its page polls only before its
//   operand fetch, so an interrupt waits one more instruction; CLI, SEI and
//   PLP change I after their poll); NMI by edge, IRQ by level; an NMI seen
//   before the vector fetch of BRK or of an IRQ takes that sequence over;
// - B only in pushed copies of P (set by BRK and PHP, clear from IRQ and
//   NMI, bit 5 always set); PLP and RTI keep bits 4 and 5 as they are;
// - every undefined opcode with the console's behaviour, the halting ones
//   stopping the CPU while time goes on;
// - OAM DMA (513 or 514 cycles) and DMC DMA (the CPU halts on a read cycle;
//   the halted read repeats), both over the bus, sharing its get and put
//   cycles;
// - the data bus's last value for addresses nothing drives (open bus).
#pragma once

#include <cstdint>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

class Console;

class CycleCPU {
  public:
    // Where, in PPU dots past 3 x its cycle number, a CPU cycle's register
    // access takes effect (the PPU has run that many dots of the cycle), and
    // where the CPU samples its interrupt lines at the cycle's end. The
    // sample comes 1 dot after the access: a $2002 read in the 2 dots after
    // the PPU raises its flag sees it, yet clears it before any sample saw
    // the NMI line rise, so no NMI follows. Against the PPU's own timing
    // these put reads, writes and NMIs on the console's dots (the
    // ppu_vbl_nmi programs measure them to the dot).
    static constexpr int ACCESS_DOT = 1;
    static constexpr int SAMPLE_DOT = 2;

    // The chips it drives, and the console that catches the PPU and the APU
    // up when the step needs them (console.cpp).
    void attach(CPU *cpu, PPU *ppu, APU *apu, Console *console);
    // One instruction, with the OAM DMA and the interrupt sequence that may
    // follow it (a stopped CPU: time up to the PPU's next event).
    void step();
    // The reset button: the interrupt sequence with its three pushes turned
    // into reads (7 cycles; SP still drops by 3, nothing is written), I set,
    // PC from $FFFC.
    void reset();
    // Takes in the board's kind: after a restore, a state load or any change
    // made from outside the step.
    void resync_bus();
    // In a run of steps, not in lock-step (the reference the runs are
    // compared with): accesses the PPU cannot tell apart from accesses made
    // after a catch-up (an OAM DMA outside rendering, a PPUCTRL write that
    // changes nothing, board writes its dots do not depend on) skip it.
    bool fast_paths = false;
    // In a run of steps (never in lock-step), after an instruction that left
    // PC at or below where it started: perhaps a wait loop, whose rounds then
    // run at once (cpu_cycle_wait.cpp).
    void jumped_back() {
        // A loop goes back by a branch or a JMP (not by RTI, RTS or BRK).
        if ((last_opcode & 0x1F) != 0x10 && (last_opcode | 0x20) != 0x6C) return;
        if (plain_round && c->PC == round.at) round_ended();
        start_round();
    }

  private:
    friend class Console; // sets the event times below when it catches up
    CPU *c = nullptr;
    PPU *ppu = nullptr;
    APU *apu = nullptr;
    uint8_t *mem = nullptr;
    Console *console = nullptr;

    // Not state: the times from which the step must have the console catch
    // the PPU or the APU up; the console finds them again at each catch-up.
    uint64_t ppu_next = 0; // PPU dot count at its next event (0: every dot)
    uint64_t apu_at = 0;   // CPU cycle from which the APU must catch up
    uint64_t event_at = 0; // reads check the APU and DMA from this cycle on
    // Within one step only.
    bool interrupt_due = false; // the poll's verdict for this instruction
    uint8_t last_opcode = 0;    // of the instruction stepped last
    uint16_t oam_page = 0;      // $100 | page after a $4014 write, until its DMA
    bool joypad_held = false;   // DMA: the halted read of $4016/7 already clocked it

    // --- wait loops (cpu_cycle_wait.cpp) ---
    // The round since the loop's head: where it started, the registers then,
    // and the event times it must stay before. `plain_round` holds while
    // every access since the head read RAM or cartridge memory (no write, no
    // register, no board hook); the bus clears it.
    // A round may also read PPUSTATUS, the same byte every time (the last
    // such read in CPU cycle `status_at`).
    struct Round {
        uint16_t at = 0;
        uint8_t a = 0, x = 0, y = 0, p = 0, sp = 0;
        uint64_t start = 0, ppu_next = 0, event_at = 0;
        int status_reads = 0;
        uint8_t status = 0;
        uint64_t status_at = 0;
    };
    Round round;
    bool plain_round = false;
    int32_t uncounted_at = -1; // a head found to be no counted loop
    // A loop's head: the round starts here, as the registers are now.
    void start_round() {
        round.at = c->PC;
        round.a = c->A, round.x = c->X, round.y = c->Y, round.p = c->P, round.sp = c->SP;
        round.start = c->cycles;
        round.ppu_next = ppu_next;
        round.event_at = event_at;
        round.status_reads = 0;
        plain_round = true;
    }
    void round_ended();
    bool same_registers() const;
    uint8_t *counted_round();
    bool branch_out_taken(uint8_t read, uint16_t address, uint8_t test, uint8_t operand,
                          uint8_t branch) const;
    uint64_t quiet_until() const;
    uint64_t rounds_before_change(uint64_t now, uint64_t length) const;
    bool status_read(uint8_t value, uint64_t cycle);

    // --- bus: one access, one cycle (cpu_cycle.cpp) ---
    // A read cycle of the instruction: the DMA units may halt the CPU here
    // first. RAM and the cartridge's memory are read inline when the board
    // has no read hooks; the rest takes read_slow.
    [[gnu::always_inline]] uint8_t read(uint16_t address) {
        if (c->cycles >= event_at) on_event(address);
        return bus_read(address);
    }
    [[gnu::always_inline]] uint8_t bus_read(uint16_t address) {
        if (quiet_board) {
            uint8_t value;
            if (address < 0x2000)
                value = mem[address & 0x07FF];
            else if (address >= 0x6000)
                value = mem[(fold_upper && address >= 0xC000) ? address - 0x4000 : address];
            else
                return read_slow(address);
            c->open_bus = value;
            c->cycles++;
            return value;
        }
        return read_slow(address);
    }
    // A write cycle: never halted.
    [[gnu::always_inline]] void write(uint16_t address, uint8_t value) {
        plain_round = false;
        c->open_bus = value;
        if (address < 0x2000 && quiet_board) {
            mem[address & 0x07FF] = value;
            c->cycles++;
            return;
        }
        write_slow(address, value);
    }
    uint8_t read_slow(uint16_t address);
    void write_slow(uint16_t address, uint8_t value);
    bool quiet_board = true; // the board has no read hooks nor RAM-write hooks
    bool fold_upper = false; // $C000-$FFFF shows $8000-$BFFF

    // --- whole sequences no other chip sees (cpu_cycle_unseen.cpp) ---
    // In a run of steps, the interrupt sequence, BRK, RTI, the other stack
    // instructions and the read-modify-writes of the zero page touch only
    // the stack, the zero page, the vectors and PC's bytes; when those are
    // RAM or cartridge
    // memory without hooks and the sequence ends before every event time
    // (no read reaches the APU's or the DMC's, no sample the PPU's), its
    // cycles need no catch-up and it runs at once, polling the lines as
    // they stand. Each returns false, having done nothing, otherwise.
    bool unseen_cycles(int n) const {
        const uint64_t last = c->cycles + uint64_t(n) - 1;
        return fast_paths && quiet_board && !c->debug && last < event_at &&
               3 * last + SAMPLE_DOT < ppu_next;
    }
    static bool plain_memory(uint16_t address) { return address < 0x2000 || address >= 0x6000; }
    // RAM or cartridge memory, read as bus_read reads it on a quiet board.
    uint8_t peek(uint16_t address) const {
        if (address < 0x2000) return mem[address & 0x07FF];
        return mem[(fold_upper && address >= 0xC000) ? address - 0x4000 : address];
    }
    bool unseen_interrupt();
    bool unseen_brk();
    bool unseen_rti();
    bool unseen_push(uint8_t value);
    bool unseen_pull_a();
    bool unseen_pull_p();
    bool unseen_jsr();
    bool unseen_rts();
    // The poll of an unseen sequence: the lines as they stand.
    void poll_unseen() {
        interrupt_due = c->nmi_edge || (!(c->P & 0x04) && (c->irq_lines != 0 || c->irq_pending));
    }
    void push_unseen(uint8_t value) {
        mem[0x0100 | c->SP] = value;
        c->SP = uint8_t(c->SP - 1);
    }
    uint8_t pull_unseen() {
        c->SP = uint8_t(c->SP + 1);
        return mem[0x0100 | c->SP];
    }
    void take_vector_unseen(bool brk);

    // --- the catch-up the step asks the console for (console.h) ---
    void sync_ppu(uint64_t dot);
    void ppu_access(uint64_t cycle);
    void ppu_accessed(uint64_t cycle);
    void sync_apu(uint64_t cycle);
    void find_apu_at();
    void on_event(uint16_t address);
    void update_event_at() { event_at = apu_at; }
    // The DMC's DMA is due: the CPU halts on this read.
    bool dmc_due() const { return apu->dmc_dma_request && int64_t(c->cycles) >= apu->dmc_dma_at; }

    // --- interrupts (cpu_cycle.cpp) ---
    // The lines as sampled at the end of the cycle just completed: decides
    // whether the interrupt sequence follows this instruction.
    void poll() {
        const uint64_t k = c->cycles - 1;
        if (3 * k + SAMPLE_DOT >= ppu_next) sync_ppu(3 * k + SAMPLE_DOT);
        bool irq = false;
        if (!(c->P & 0x04)) {
            if (k >= apu_at) sync_apu(k);
            irq = c->irq_lines != 0 || c->irq_pending;
        }
        interrupt_due = c->nmi_edge || irq;
    }
    void interrupt(bool brk);
    // The vector of an interrupt sequence once P is pushed: an NMI seen by
    // then (`nmi`) takes over, BRK's too; an IRQ answers the board's request.
    uint16_t vector_taken(bool brk, bool nmi) {
        if (nmi) {
            c->nmi_edge = false;
            return 0xFFFA;
        }
        if (!brk) c->irq_pending = false; // a board's request, taken
        return 0xFFFE;
    }

    // --- DMA (cpu_cycle.cpp) ---
    void dma(uint16_t address, bool oam);
    uint8_t halted_read(uint16_t address);
    bool oam_writes_unseen(uint16_t page, uint16_t halted) const;
    void unseen_oam_copy(uint16_t page, uint16_t halted);
    bool ctrl_write_unseen(uint8_t value) const;
    void ctrl_latch_write(uint8_t value, uint64_t k);
    bool get_cycle() const { return (c->cycles & 1) == 0; }

    // --- instructions (cpu_cycle_modes.h, cpu_cycle_ops.cpp) ---
    // One instruction, its opcode already fetched: the opcode's entry in the
    // grid of cpu_cycle_ops.cpp, a bus sequence with its operation.
    void execute(uint8_t opcode);
    friend struct CycleSteps; // the grid
    uint8_t fetch() { return read(c->PC++); }
    void push(uint8_t value) {
        write(uint16_t(0x0100 | c->SP), value);
        c->SP = uint8_t(c->SP - 1);
    }
    uint8_t pull() {
        c->SP = uint8_t(c->SP + 1);
        return read(uint16_t(0x0100 | c->SP));
    }
    // The addressing modes, named as the opcode decoding (cpu_decode.h)
    // names them.
    enum Mode : uint8_t { IMPL, ACC, IMM, ZPG, ZPGX, ZPGY, ABS, ABSX, ABSY, IND, XIND, INDY, REL };
    // Effective addresses: every cycle of the mode except the instruction's
    // last, with the poll done when the last cycle is the access itself.
    // ABSX, ABSY and INDY give the address before the index in `base_out`.
    enum Kind { LOAD, STORE, MODIFY };
    template <Mode M, Kind K> uint16_t address(uint16_t *base_out = nullptr);
    template <Kind K> uint16_t zero_page_indexed(uint8_t index);
    template <Kind K> uint16_t absolute();
    template <Kind K> uint16_t absolute_indexed(uint8_t index, uint16_t *base_out);
    template <Kind K> uint16_t indexed_indirect();
    template <Kind K> uint16_t indirect_indexed(uint16_t *base_out);

    // The bus sequence of an instruction kind in a mode, applying one of the
    // operations both profiles share (cpu_operations.h):
    using ReadOp = void (CPU::*)(uint8_t);      // on the byte read
    using ModifyOp = uint8_t (CPU::*)(uint8_t); // on the byte read; returns the byte written
    using StoreOp = uint8_t (CPU::*)() const;   // the byte written
    using ImpliedOp = void (CPU::*)(uint32_t);  // an instruction without operand
    template <Mode M, ReadOp OP> void reads();
    // Read, the unchanged byte written back, poll, the result written (in
    // ACC mode: on A, as a one-byte instruction).
    template <Mode M, ModifyOp OP> void modifies();
    template <Mode M, StoreOp OP> void stores();
    // SHA, SHX, SHY: the byte ANDed with the base address's high byte + 1.
    template <Mode M, StoreOp OP> void stores_and_high();
    template <ImpliedOp OP> void implied();
    template <uint8_t OPCODE> void branches() { branch(CPU::branch_taken(OPCODE, c->P)); }
    // The cycle after the opcode of a one-byte instruction: poll, and the
    // next byte read and dropped.
    void one_byte() {
        poll();
        read(c->PC);
    }
    void branch(bool taken);
    void store_and_high(uint16_t base, uint16_t address, uint8_t value);
    // The instructions with sequences of their own (cpu_cycle_ops.cpp).
    void pha();
    void php();
    void pla();
    void plp();
    void jsr();
    void rts();
    void rti();
    void brk();
    void jmp_abs();
    void jmp_ind();
    void tas();
    void halt();
    // P from a pulled byte: bits 4 and 5 are no flags and stay as they are.
    void pull_p() { c->P = uint8_t((pull() & 0xCF) | (c->P & 0x30)); }
    void stopped();
};

} // namespace NES
