// The 6502-family CPU and the whole CPU address space.
//
// CPU memory map (one flat array, `memory`):
//   $0000-$07FF  internal RAM ($0100-$01FF stack); $0800-$1FFF fold onto it
//   $2000-$2007  PPU registers (last written value; $2002 is the PPU's status)
//                $2008-$3FFF fold onto them
//   $4000-$4017  APU, OAM DMA and controller registers (last written value)
//   $4018-$5FFF  plain bytes
//   $6000-$7FFF  cartridge RAM (battery RAM file and save states load here)
//   $8000-$FFFF  PRG ROM windows, copied in by the cartridge; CPU writes never
//                change them. NROM/CNROM with 16 KiB PRG fold $C000 onto $8000.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/log.h"
#include "console/rom.h"

namespace NES {

class PPU;
class APU;
class ROM;
class Controller;

class CPU {
  public:
    // --- snapshot fields (cpu_state.h) ---
    // Every field a snapshot holds, in payload order, and every other field,
    // each with the reason it is not state.
    template <class IO> void visit_state(IO &io);
    template <class IO> void visit_not_state(IO &io);

    // An operand reference: a 16-bit CPU address, or the accumulator. An
    // address may carry QUIET (nothing watches the bus: its reads of plain
    // memory and its RAM writes take the short path). IMMEDIATE (with
    // QUIET) is the byte after the opcode, held in bits 0-7 in place of its
    // address, which is PC + 1 while the instruction runs.
    static constexpr uint32_t ACCUMULATOR = 0x10000, QUIET = 0x20000, IMMEDIATE = 0x40000;
    // The `first` byte of a step in which something watches the bus
    // (cpu_modes.h): every operand byte is read again through the full path.
    static constexpr int WATCHED = -1;
    // An addressing mode (takes the location after the opcode and `first`,
    // returns the operand reference), an instruction (takes the operand reference), and
    // the whole step body of one opcode (returns the NMI line).
    using ModeHandler = uint32_t (CPU::*)(uint16_t location, int first);
    using OpHandler = void (CPU::*)(uint32_t operand);
    using StepHandler = bool (CPU::*)(uint16_t opcode_location, uint16_t next, uint8_t b,
                                      int first);

    // --- registers ---
    uint8_t A = 0;       // accumulator
    uint8_t X = 0;       // index register X
    uint8_t Y = 0;       // index register Y
    uint8_t SP = 0xFF;   // stack pointer: the next free byte is $0100 + SP
    uint8_t P = 0x24;    // status flags: N V - B D I Z C
    uint16_t PC = 0;     // program counter
    uint8_t ins_len = 0; // bytes of the instruction being executed; the step adds them to PC

    // --- address space (the map above) ---
    uint8_t memory[0x10000] = {}; // the whole space; mirrors live at their canonical address
    ROM *rom = nullptr;           // the cartridge: its board watches the bus, places PRG banks
    PPU *ppu = nullptr;           // behind $2000-$2007 and the OAM DMA of $4014
    APU *apu = nullptr;           // behind the sound registers $4000-$4013, $4015, $4017
    // True when $C000-$FFFF folds onto $8000-$BFFF (NROM or CNROM with
    // 16 KiB to 32 KiB - 1 of PRG); computed by load_rom.
    bool fold_upper_prg = false;
    // The PRG bank (1 KiB index) each 1 KiB window of $8000-$FFFF holds a
    // copy of, as the boards' copies note it (WINDOW_ZERO, WINDOW_UNKNOWN:
    // see board.h). For compact snapshots; the bytes are the state.
    uint32_t prg_windows[32] = {};

    // --- interrupts and timing ---
    uint64_t cycles = 0;            // CPU cycles run since reset (to the step's start within it)
    int32_t clock_speed = 1789773;  // emulated cycles per second
    uint16_t nmi_vector = 0xFFFA;   // where the NMI handler's address is kept
    uint16_t reset_vector = 0xFFFC; // where the reset handler's address is kept
    uint16_t irq_vector = 0xFFFE;   // where the IRQ and BRK handler's address is kept
    bool nmi_sample = false;        // the PPU's NMI flag as the previous step saw it
    bool irq_pending = false;       // the IRQ line (a level): DMC, MMC3, NTDEC2722
    // Hardware profile: the sources holding the IRQ line low, one bit each
    // (IRQ_FRAME, IRQ_DMC, IRQ_BOARD); the line is asserted while any is set.
    // The standard profile keeps this 0 and uses irq_pending.
    static constexpr uint8_t IRQ_FRAME = 1, IRQ_DMC = 2, IRQ_BOARD = 4;
    uint8_t irq_lines = 0;
    bool nmi_prev = false; // the NMI line at the previous step (edge detection)

    // --- deferred catch-up ---
    // The console (console.h) may let the PPU and the APU fall behind the CPU for many
    // instructions, as long as nothing can tell: before any access that
    // reaches them or the board (PPU and APU registers, writes to
    // $8000-$FFFF), the CPU calls `catch_up` with the cycle count at the
    // start of the current instruction (`cycles`, which the step adds the
    // instruction's cost to at its end), which is how far they have caught
    // up at that moment in plain lock-step. `parts` says which of them the
    // access reaches (CATCH_UP_PPU, _APU).
    static constexpr unsigned CATCH_UP_PPU = 1, CATCH_UP_APU = 2;
    void (*catch_up)(void *owner, uint64_t cpu_cycles, unsigned parts) = nullptr; // null: lock-step
    void *catch_up_owner = nullptr; // the `owner` passed to catch_up (the console)
    bool touched = false;           // a catch-up ran during the current instruction

    // --- controllers ($4016, $4017) ---
    Controller *controllers[2] = {nullptr, nullptr}; // plugged into ports 1 and 2
    uint8_t controller_shift[2] = {0, 0}; // each port's shift register; next bit is bit 7
    bool controller_strobe = false;       // bit 0 of the last $4016 write

    // --- tables (cpu_tables.cpp, cpu_instructions.cpp) ---
    const char *op_names[256] = {};   // instruction mnemonic; null for an undefined opcode
    const char *mode_names[256] = {}; // addressing mode name; null for an undefined opcode
    uint8_t timings[256] = {};        // cycles; 0 for the branches, which count their own
    uint8_t timings_cross[256] = {};  // cycles when an indexed access crosses a page
    static const std::array<StepHandler, 256> step_handlers; // each step body, alone (watched)
    // The whole step of each opcode where nothing watches the bus, from its
    // addressing mode to the interrupt at its end (cpu_instructions.cpp).
    using QuietStep = void (*)(CPU &cpu, uint16_t next, uint8_t b);
    static const std::array<QuietStep, 256> quiet_steps;

    // --- diagnostics (cpu_trace.cpp) ---
    bool debug = false;       // a trace line per instruction, a line per register write
    const Log *log = nullptr; // where the diagnostic lines go (null: standard output)

    CPU();
    explicit CPU(bool debug);

    // --- address space, stack, flags, reset (cpu.cpp) ---
    // The canonical location of an address: RAM repeats every 2 KiB up to
    // $1FFF, the eight PPU registers repeat up to $3FFF, and a 16 KiB
    // NROM/CNROM image shows at $C000 what it shows at $8000 (the upper
    // window is never filled).
    uint16_t map_memory(uint16_t address) const {
        if (fold_upper_prg && address >= 0xC000) return uint16_t(address - 0x4000);
        if (address >= 0x0800 && address <= 0x1FFF) return address & 0x07FF;
        if (address >= 0x2008 && address <= 0x3FFF) return uint16_t(0x2000 + (address & 0x0007));
        return address;
    }
    void stack_push(uint8_t value);
    uint8_t stack_pull();
    // Bit of P named by a flag letter (C Z I D B V N); 0 for other letters.
    static constexpr uint8_t flag_mask(char letter) {
        return letter == 'C'   ? 0x01
               : letter == 'Z' ? 0x02
               : letter == 'I' ? 0x04
               : letter == 'D' ? 0x08
               : letter == 'B' ? 0x10
               : letter == 'V' ? 0x40
               : letter == 'N' ? 0x80
                               : 0;
    }
    int get_flag(char letter) const { return (P & flag_mask(letter)) ? 1 : 0; }
    void set_flag(char letter, bool value) {
        const uint8_t mask = flag_mask(letter);
        P = value ? uint8_t(P | mask) : uint8_t(P & ~mask);
    }
    // N and Z of a result: N is bit 7, Z is set when it is 0 (from a table
    // of the 256 results, one load in place of the tests).
    static constexpr std::array<uint8_t, 256> ZN_FLAGS = [] {
        std::array<uint8_t, 256> flags{};
        for (int value = 0; value < 256; value++)
            flags[size_t(value)] = uint8_t((value & 0x80) | (value == 0 ? 0x02 : 0));
        return flags;
    }();
    void set_zn(uint8_t value) { P = uint8_t((P & 0x7D) | ZN_FLAGS[value]); }
    void set_controller(Controller *controller, uint8_t port);
    void reset();
    int32_t emulated_clock_speed(int64_t elapsed_ns) const;

    // --- bus (cpu.cpp) ---
    // Plain memory (RAM, $4018-$FFFF) is read and RAM written inline; the
    // registers, the board's hooks and the debug lines take the full path.
    uint8_t read(uint16_t location, bool notify = true) {
        uint16_t a;
        if (location < 0x2000)
            a = location & 0x07FF;
        else if (location >= 0x4018)
            a = (fold_upper_prg && location >= 0xC000) ? uint16_t(location - 0x4000) : location;
        else
            return read_io(location, notify);
        if (notify) {
            const Mapper *board = rom_board();
            if (board != nullptr && !board->quiet &&
                (!board->reads_only_registers || (a >= board->answers_from && a < 0x6000)))
                notify_read(a);
        }
        return memory[a];
    }
    void write(uint16_t location, uint8_t value) {
        const Mapper *board = rom_board();
        if (location < 0x2000 && !debug && (board == nullptr || board->quiet)) {
            memory[location & 0x07FF] = value;
            return;
        }
        write_io(location, value);
    }
    [[gnu::noinline]] uint8_t read_io(uint16_t location, bool notify);
    [[gnu::noinline]] void write_io(uint16_t location, uint8_t value);
    // The cartridge's board (null without one), and its map_read hook.
    Mapper *rom_board() const { return rom != nullptr ? rom->mapper : nullptr; }
    // The board answers at this address of $4020-$5FFF (Mapper::answers_from).
    bool board_answers(uint16_t address) const;
    // The board has bank registers at $6000-$7FFF (Mapper::registers_at_6000).
    bool board_registers_at_6000() const;
    [[gnu::noinline]] void notify_read(uint16_t address);
    void oam_dma(uint8_t page);        // $4014 write: a page into sprite memory
    void write_strobe(uint8_t value);  // $4016 write: controller strobe and latch
    uint8_t read_controller(int port); // $4016 / $4017 read: next button bit

    // --- cartridge placement and files (cpu.cpp) ---
    // Clears the address space, loads the battery RAM file at `ram_path`
    // (none when empty) into $6000-$7FFF when the cartridge has a battery,
    // and lets the board place its banks.
    void load_rom(ROM *rom, const std::string &ram_path);
    void save_ram(FILE *file);
    void load_ram(FILE *file);
    // Bytes of the battery file: the cartridge RAM and the board's own.
    size_t battery_size() const;

    // --- instruction step (cpu_instructions.cpp) and interrupts (cpu.cpp) ---
    void clock();
    // Idle loops: when PC stands at a loop that only waits (JMP to itself,
    // a read of a byte that does not change and a branch back to it, a
    // countdown, or such a read counted down; cpu_idle.cpp lists them) and
    // every round leaves the state as the next one finds it, runs as many
    // whole rounds as end at or before CPU cycle `last` by adding their
    // cycles; false (nothing changed) otherwise. Exact while nothing else
    // runs in between: the caller catches the PPU and APU up only after.
    bool skip_idle_loop(uint64_t last) { return last > cycles && skip_idle_rounds(last); }
    bool skip_idle_rounds(uint64_t last); // the look itself, once a round can end before `last`
    // The last CPU cycle through which a wait may read `address` and get the
    // byte it gets now, with no effect: any cycle for RAM and cartridge
    // memory; for PPUSTATUS, while its flags cannot change and a read of it
    // changes nothing; 0 for anything else.
    uint64_t steady_read_until(uint16_t address);
    void start_nmi();
    void start_irq();
    // The NMI line as a step sees it before its operation: PPUCTRL bit 7
    // and the PPU's NMI flag as the previous step saw it.
    bool nmi_line() const { return nmi_sample && (memory[0x2000] & 0x80); }
    // The step from the addressing mode to the operation of one opcode,
    // with both in place (cpu_instructions.cpp); the entries of
    // step_handlers. Returns the NMI line.
    template <int OPCODE>
    [[gnu::flatten, gnu::always_inline]] inline bool execute(uint16_t opcode_location,
                                                             uint16_t next, uint8_t b, int first);
    // The whole step of one opcode where nothing watches the bus (the
    // entries of quiet_steps): `next` is PC + 1, `b` the byte there.
    template <int OPCODE> static void quiet_step(CPU &cpu, uint16_t next, uint8_t b);
    // The step of an instruction that something watches (clock's other path).
    [[gnu::noinline]] void step_watched(bool quiet_board);
    // What every step ends with: PC past the instruction, then an interrupt
    // (`line` is the NMI line the step sampled).
    void end_step(bool line) {
        PC = uint16_t(PC + ins_len);
        const bool nmi = line && !nmi_prev;
        nmi_prev = line;
        if (nmi) return start_nmi();
        if (irq_pending) return start_irq();
    }

    // --- tables (cpu_tables.cpp) ---
    void define_opcodes(); // op_names, mode_names
    void define_timings(); // timings, timings_cross

    // --- addressing modes (cpu_modes.h): take PC+1 and its byte, return the operand ---
    void skip_operand(uint16_t location, uint8_t length, int first); // undefined opcodes
    uint8_t operand_byte(uint16_t location, int first);              // the byte after the opcode
    uint8_t code_byte(uint16_t location);            // a later byte of the instruction, quiet
    uint32_t reference(uint16_t address, int first); // an address as a reference
    uint16_t absolute(uint16_t location, int first); // the two bytes after the opcode
    uint32_t acc(uint16_t location, int first);      // A
    uint32_t imm(uint16_t location, int first);      // #imm
    uint32_t zpg(uint16_t location, int first);      // zp
    uint32_t zpgx(uint16_t location, int first);     // zp,X
    uint32_t zpgy(uint16_t location, int first);     // zp,Y
    uint32_t abs(uint16_t location, int first);      // abs
    uint32_t absx(uint16_t location, int first);     // abs,X
    uint32_t absy(uint16_t location, int first);     // abs,Y
    uint32_t ind(uint16_t location, int first);      // (abs), JMP only
    uint32_t xind(uint16_t location, int first);     // (zp,X)
    uint32_t indy(uint16_t location, int first);     // (zp),Y
    uint32_t rel(uint16_t location, int first);      // branch offset

    // --- instructions (cpu_instructions.cpp): take the operand ---
    // Loads, stores and transfers
    void LDA(uint32_t o);
    void LDX(uint32_t o);
    void LDY(uint32_t o);
    void STA(uint32_t o);
    void STX(uint32_t o);
    void STY(uint32_t o);
    void TAX(uint32_t o);
    void TAY(uint32_t o);
    void TXA(uint32_t o);
    void TYA(uint32_t o);
    void TSX(uint32_t o);
    void TXS(uint32_t o);
    // Logic and arithmetic
    void AND(uint32_t o);
    void ORA(uint32_t o);
    void EOR(uint32_t o);
    void BIT(uint32_t o);
    void ADC(uint32_t o);
    void SBC(uint32_t o);
    void CMP(uint32_t o);
    void CPX(uint32_t o);
    void CPY(uint32_t o);
    // Counters and shifts
    void INX(uint32_t o);
    void INY(uint32_t o);
    void DEX(uint32_t o);
    void DEY(uint32_t o);
    void INC(uint32_t o);
    void DEC(uint32_t o);
    void ASL(uint32_t o);
    void LSR(uint32_t o);
    void ROL(uint32_t o);
    void ROR(uint32_t o);
    // Flags
    void CLC(uint32_t o);
    void SEC(uint32_t o);
    void CLI(uint32_t o);
    void SEI(uint32_t o);
    void CLD(uint32_t o);
    void SED(uint32_t o);
    void CLV(uint32_t o);
    // Stack
    void PHA(uint32_t o);
    void PHP(uint32_t o);
    void PLA(uint32_t o);
    void PLP(uint32_t o);
    void NOP(uint32_t o);
    // Control transfer
    void JMP(uint32_t o);
    void JSR(uint32_t o);
    void RTS(uint32_t o);
    void RTI(uint32_t o);
    void BRK(uint32_t o);
    void BPL(uint32_t o);
    void BMI(uint32_t o);
    void BVC(uint32_t o);
    void BVS(uint32_t o);
    void BCC(uint32_t o);
    void BCS(uint32_t o);
    void BNE(uint32_t o);
    void BEQ(uint32_t o);
    // Branch cost and jump, shared by the eight branches.
    void branch(bool taken, uint32_t target);
    // The eight branches are xxy10000: taken when flag xx (N, V, C, Z) is y.
    // The one rule of both profiles' branches and of the wait loops.
    static constexpr uint8_t BRANCH_FLAGS[4] = {0x80, 0x40, 0x01, 0x02}; // N V C Z
    static constexpr bool branch_taken(uint8_t opcode, uint8_t p) {
        return ((p & BRANCH_FLAGS[opcode >> 6]) != 0) == ((opcode & 0x20) != 0);
    }
    template <uint8_t OPCODE> void branch_on(uint32_t target) {
        branch(branch_taken(OPCODE, P), target);
    }
    // A taken branch costs 3 cycles in this profile, 4 when the
    // destination's page differs from the page of the branch opcode itself.
    static constexpr bool branch_crosses_page(uint16_t branch_at, uint16_t destination) {
        return (branch_at & 0xFF00) != (destination & 0xFF00);
    }
    static constexpr uint8_t taken_branch_cycles(uint16_t branch_at, uint16_t destination) {
        return branch_crosses_page(branch_at, destination) ? 4 : 3;
    }
    // Operand helpers: a bus access, or A for the accumulator reference. A
    // QUIET reference reads plain memory without telling the board and
    // writes RAM inline; an IMMEDIATE one holds its byte.
    uint8_t load(uint32_t operand) {
        if (operand & ACCUMULATOR) return A;
        if (operand & IMMEDIATE) return uint8_t(operand);
        return read(uint16_t(operand), !(operand & QUIET));
    }
    void store(uint32_t operand, uint8_t value) {
        if (operand & ACCUMULATOR)
            A = value;
        else if (operand & IMMEDIATE)
            write(map_memory(uint16_t(PC + 1)), value);
        else if ((operand & QUIET) && uint16_t(operand) < 0x2000)
            memory[operand & 0x07FF] = value;
        else
            write(uint16_t(operand), value);
    }

    // --- what the instructions do to the registers (cpu_operations.h) ---
    // Shared by both profiles: the standard instructions above apply them
    // to their operand, the hardware profile's bus sequences (cpu_cycle.h)
    // to the byte each sequence reads.
    // On a byte read:
    void lda(uint8_t m) { set_zn(A = m); }
    void ldx(uint8_t m) { set_zn(X = m); }
    void ldy(uint8_t m) { set_zn(Y = m); }
    void ora(uint8_t m) { set_zn(A |= m); }
    void and_(uint8_t m) { set_zn(A &= m); }
    void eor(uint8_t m) { set_zn(A ^= m); }
    void bit(uint8_t m);
    void adc(uint8_t m);
    void sbc(uint8_t m) { adc(uint8_t(~m)); } // A - m - (1 - C) is A + ~m + C
    void compare(uint8_t reg, uint8_t m);
    void cmp(uint8_t m) { compare(A, m); }
    void cpx(uint8_t m) { compare(X, m); }
    void cpy(uint8_t m) { compare(Y, m); }
    // On a byte read, returning the byte written back:
    uint8_t asl(uint8_t m);
    uint8_t lsr(uint8_t m);
    uint8_t rol(uint8_t m);
    uint8_t ror(uint8_t m);
    uint8_t inc(uint8_t m);
    uint8_t dec(uint8_t m);
    // The byte a store writes; P as PHP and BRK push it (bits 4 and 5 set).
    uint8_t sta() const { return A; }
    uint8_t stx() const { return X; }
    uint8_t sty() const { return Y; }
    uint8_t pushed_p() const { return uint8_t(P | 0x30); }
    // The undefined opcodes as the console's CPU runs them (the hardware
    // profile; the standard profile runs them as no-operations):
    void lax(uint8_t m) { set_zn(A = X = m); }
    void nop(uint8_t) {}
    uint8_t sax() const { return uint8_t(A & X); }
    // The combined read-modify-writes: a shift or count, then an operation
    // on A with its result.
    template <uint8_t (CPU::*MODIFY)(uint8_t), void (CPU::*THEN)(uint8_t)>
    uint8_t combined(uint8_t m) {
        const uint8_t r = (this->*MODIFY)(m);
        (this->*THEN)(r);
        return r;
    }
    uint8_t slo(uint8_t m) { return combined<&CPU::asl, &CPU::ora>(m); }
    uint8_t rla(uint8_t m) { return combined<&CPU::rol, &CPU::and_>(m); }
    uint8_t sre(uint8_t m) { return combined<&CPU::lsr, &CPU::eor>(m); }
    uint8_t rra(uint8_t m) { return combined<&CPU::ror, &CPU::adc>(m); }
    uint8_t dcp(uint8_t m) { return combined<&CPU::dec, &CPU::cmp>(m); } // N, Z from CMP
    uint8_t isc(uint8_t m) { return combined<&CPU::inc, &CPU::sbc>(m); } // N, Z from SBC
    // The immediates: ANC (AND, then C = N), ALR (AND, then LSR A), ARR
    // (AND, then ROR A; C from bit 6, V from bits 6 xor 5), SBX (X = (A AND
    // X) - m, C as for a compare), ANE (A = (A OR $EE) AND X AND m), LXA
    // (A = X = (A OR $FF) AND m); and LAS (A, X and SP all take m AND SP).
    void anc(uint8_t m);
    void alr(uint8_t m);
    void arr(uint8_t m);
    void sbx(uint8_t m);
    void ane(uint8_t m);
    void lxa(uint8_t m);
    void las(uint8_t m);

    // --- wait loops (cpu_idle.cpp) ---
    // One round of a wait loop, as the instructions would run it.
    struct Round {
        uint64_t cycles;              // cycles of a round
        uint64_t last_cost;           // cycles of its last instruction, the branch back
        uint8_t last_len;             // bytes of that instruction
        uint64_t most = ~uint64_t(0); // rounds whose read still sees the same byte
        uint8_t *counter = nullptr;   // X or Y when a round counts it down
        uint8_t a, p;                 // with a counter: A and the flags before its N, Z
    };
    bool poll_round(uint16_t at, uint8_t opcode, Round &round);

    // --- diagnostics (cpu_trace.cpp) ---
    // An instruction as text: the long form of the trace line, and a short
    // form. `buffer` holds 256 bytes.
    void ins_str_mem(char *buffer, uint16_t opcode_location, uint32_t operand, uint8_t cost);
    void ins_str(char *buffer, uint8_t opcode);
    // Debug lines, out of line so that the step's code stays as it is.
    __attribute__((noinline, cold)) void print_trace(uint16_t opcode_location, uint32_t operand,
                                                     uint8_t cost);
    __attribute__((noinline, cold)) void print_oam() const;

    // --- hardware profile: the cycle-exact step's state (cpu_cycle.cpp) ---
    // Kept between steps and saved in snapshots; the standard profile never
    // touches them. The step also uses nmi_prev, as the NMI edge detector's
    // previous sample, and irq_lines with irq_pending as the IRQ line.
    uint8_t open_bus = 0;  // the last byte on the data bus
    bool nmi_edge = false; // the edge detector saw the NMI line rise; not yet serviced
    bool jammed = false;   // a halting opcode stopped the CPU: only reset restarts it
};

} // namespace NES
