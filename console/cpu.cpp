// The CPU object: construction, the address space with its mirror folding,
// the stack and flags, reset, the bus with the memory-mapped registers, the
// cartridge placement and the battery RAM, and the interrupt entries. The
// rest of the instruction set lives beside it:
//   cpu_decode.h          what each opcode is (instruction and mode)
//   cpu_modes.h           the addressing modes (inline)
//   cpu_operations.h      what each instruction does to the registers, in
//                         both profiles (inline)
//   cpu_instructions.cpp  the instructions, the step body of each opcode and
//                         the instruction step (CPU::clock)
//   cpu_cycle*            the hardware profile's step: the same operations
//                         in each addressing mode's bus sequence
//   cpu_tables.cpp        the name and cycle tables
//   cpu_trace.cpp         the debug trace
//   cpu_idle.cpp          wait loops run many rounds at once
#include "console/cpu.h"

#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/apu.h"
#include "console/controller.h"
#include "console/cpu_modes.h"
#include "console/file.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

namespace {

constexpr uint16_t CARTRIDGE_RAM = 0x6000;
constexpr int CARTRIDGE_RAM_SIZE = 0x2000;

} // namespace

CPU::CPU() : CPU(false) {}

CPU::CPU(bool debug) : debug(debug) {
    define_opcodes();
    define_timings();
}

// ---------------------------------------------------------------------------
// Address space, stack, flags
// ---------------------------------------------------------------------------

void CPU::stack_push(uint8_t value) {
    memory[0x0100 + SP] = value;
    SP = uint8_t(SP - 1);
}

uint8_t CPU::stack_pull() {
    SP = uint8_t(SP + 1);
    return memory[0x0100 + SP];
}

void CPU::set_controller(Controller *controller, uint8_t port) {
    if (port < 2) controllers[port] = controller;
}

// Average emulated rate in Hz over `elapsed_ns` of real time. Rates beyond
// the 32-bit range (a tiny or negative elapsed time) are clamped to it.
int32_t CPU::emulated_clock_speed(int64_t elapsed_ns) const {
    if (cycles == 0 || elapsed_ns == 0) return 0;
    double rate = double(cycles) * 1e9 / double(elapsed_ns);
    if (rate >= 2147483647.0) return INT32_MAX;
    if (rate <= -2147483648.0) return INT32_MIN;
    return int32_t(rate);
}

void CPU::reset() {
    cycles = 0;
    if (ppu) ppu->cycles = 0;
    if (apu) {
        apu->cycles = 0;
        apu->sample_count = 0;
    }
    // These five lines, host pointers included, are output that callers
    // match (docs/contract.md): their text and order stay as they are.
    log_printf(log, "Before: %04x", reset_vector);
    log_printf(log, "reset loc: %p, memory loc: %p", static_cast<void *>(&memory[reset_vector]),
               static_cast<void *>(memory));
    uint16_t vector = map_memory(reset_vector);
    log_printf(log, "After: %04x", vector);
    log_printf(log, "%02x %02x", memory[vector], memory[uint16_t(vector + 1)]);
    PC = uint16_t(abs(vector, WATCHED));
    log_printf(log, "%04x", PC);
}

// ---------------------------------------------------------------------------
// Bus
// ---------------------------------------------------------------------------

bool CPU::board_registers_at_6000() const {
    const Mapper *board = rom_board();
    return board != nullptr && board->registers_at_6000;
}

bool CPU::board_answers(uint16_t address) const {
    const Mapper *board = rom_board();
    return board != nullptr && board->answers_from != 0 && address >= board->answers_from;
}

void CPU::notify_read(uint16_t address) {
    MapperContext context{this, ppu, apu};
    rom->mapper->map_read(context, address);
}

uint8_t CPU::read_io(uint16_t location, bool notify) {
    uint16_t a = map_memory(location);
    // The PPU registers, and the sound registers (the sweep writes periods
    // back into them); the controller ports reach neither.
    // A PPUSTATUS read whose flags cannot change before it (the status-bar
    // wait polls it hundreds of times a frame) leaves the PPU behind.
    if (catch_up != nullptr && a >= 0x2000 && a <= 0x4015 &&
        !(a == 0x2002 && ppu != nullptr && ppu->status_steady_until(3 * cycles))) {
        catch_up(catch_up_owner, cycles, a < 0x4000 ? CATCH_UP_PPU : CATCH_UP_APU);
        touched = true;
    }
    uint8_t result;
    switch (a) {
    case 0x2002:
        result = ppu ? ppu->read_status() : memory[a];
        break;
    case 0x2004:
        result = ppu ? ppu->read_oamdata() : memory[a];
        break;
    case 0x2007:
        result = ppu ? ppu->read_data() : memory[a];
        break;
    case 0x4015:
        result = apu ? apu->read_status() : 0;
        break;
    case 0x4016:
        result = read_controller(0);
        break;
    case 0x4017:
        result = read_controller(1);
        break;
    default:
        // The PPU's write-only registers answer with the last byte written
        // to each, or in the hardware profile with the PPU's I/O latch.
        result = a < 0x2008 && ppu ? ppu->read_write_only(a) : memory[a];
        break;
    }
    if (notify && rom && rom->mapper) notify_read(a);
    return result;
}

void CPU::write_io(uint16_t location, uint8_t value) {
    uint16_t a = map_memory(location);
    // The PPU registers and OAM DMA, the sound registers, and the board
    // (which may switch pattern banks, the arrangement or program banks the
    // DMC fetches from, and may have registers at $4020-$5FFF that follow
    // the PPU's dots, or bank registers at $6000-$7FFF); the controller
    // strobe reaches neither.
    if (catch_up != nullptr && ((a >= 0x2000 && a <= 0x4017 && a != 0x4016) || a >= 0x8000 ||
                                (a < 0x6000 && a >= 0x4020 && board_answers(a)) ||
                                (a >= 0x6000 && board_registers_at_6000()))) {
        const unsigned parts = a >= 0x4020   ? CATCH_UP_PPU | CATCH_UP_APU
                               : a < 0x4000  ? CATCH_UP_PPU
                               : a == 0x4014 ? CATCH_UP_PPU
                                             : CATCH_UP_APU;
        catch_up(catch_up_owner, cycles, parts);
        touched = true;
    }
    if (debug) log_printf(log, "%04x=>%02x", a, value);
    switch (a) {
    case 0x2000:
        if (ppu) value = ppu->write_ctrl(value);
        break;
    case 0x2001:
        if (ppu) value = ppu->write_mask(value);
        break;
    case 0x2002:
        if (ppu) ppu->write_status(value);
        break;
    case 0x2003:
        if (ppu) ppu->write_oamaddr(value);
        break;
    case 0x2004:
        if (ppu) value = ppu->write_oamdata(value);
        break;
    case 0x2005:
        if (ppu) ppu->write_scroll(value);
        break;
    case 0x2006:
        if (ppu) ppu->write_addr(value);
        break;
    case 0x2007:
        if (ppu) ppu->write_data(value);
        break;
    case 0x4001:
    case 0x4002:
    case 0x4003:
    case 0x4005:
    case 0x4006:
    case 0x4007:
    case 0x400A:
    case 0x400B:
    case 0x400F:
    case 0x4010:
    case 0x4011:
    case 0x4012:
    case 0x4013:
    case 0x4015:
    case 0x4017:
        if (apu) apu->write_register(a, value);
        break;
    case 0x4014:
        oam_dma(value);
        break;
    case 0x4016:
        write_strobe(value);
        break;
    default:
        break;
    }
    // Common tail: the board sees every write and may change the byte; the
    // PRG windows and the PPU status byte are never overwritten by the CPU.
    if (rom && rom->mapper) {
        MapperContext context{this, ppu, apu};
        rom->mapper->map_write(context, a, value);
    }
    if (a >= 0x8000 || a == 0x2002) return;
    memory[a] = value;
}

// $4014: copy one CPU page into sprite memory, starting at OAMADDR and
// wrapping around; attribute bytes lose bits 2-4 as with a $2004 write. The
// CPU does not stall for it.
void CPU::oam_dma(uint8_t page) {
    if (!ppu) return;
    uint8_t start = ppu->oam_addr;
    for (int i = 0; i < 256; i++) {
        uint8_t byte = read(uint16_t(page << 8 | i), true);
        uint8_t j = uint8_t(start + i);
        if ((j & 3) == 2) byte &= 0xE3;
        ppu->oam[j] = byte;
    }
    ppu->oam_addr = start;
    if (debug) print_oam();
}

// $4016 write: bit 0 is the strobe; while it is set, both ports latch their
// controller's buttons (A in bit 7), sampled at this write only.
void CPU::write_strobe(uint8_t value) {
    controller_strobe = value & 1;
    if (!controller_strobe) return;
    for (int port = 0; port < 2; port++) {
        // The host may plug another controller in while the run thread
        // strobes (NESUnit::setController stores the pointer atomically).
        Controller *pad = __atomic_load_n(&controllers[port], __ATOMIC_ACQUIRE);
        controller_shift[port] = pad ? pad->get_input_byte() : 0;
    }
}

// $4016/$4017 read: bit 0 is the next button, bit 6 the open-bus $40. With
// the strobe clear the register shifts left and fills with ones, so reads
// past the eighth return 1.
uint8_t CPU::read_controller(int port) {
    uint8_t result = uint8_t(0x40 | (controller_shift[port] >> 7));
    if (!controller_strobe) controller_shift[port] = uint8_t(controller_shift[port] << 1 | 1);
    return result;
}

// ---------------------------------------------------------------------------
// Cartridge placement and the battery RAM file
// ---------------------------------------------------------------------------

void CPU::load_rom(ROM *cartridge, const std::string &ram_path) {
    std::memset(memory, 0, sizeof(memory));
    for (uint32_t &window : prg_windows)
        window = WINDOW_ZERO;
    rom = cartridge;
    fold_upper_prg = false;
    if (!rom) return;

    if (rom->battery && !ram_path.empty()) {
        log_printf(log, "load RAM file: %s", ram_path.c_str());
        bool exists = std::filesystem::exists(std::filesystem::path(ram_path));
        log_printf(log, "RAM file exists: %i", exists ? 1 : 0);
        if (exists) {
            std::string why; // a FIFO or device of that name is never opened
            FILE *file = open_regular_file(ram_path, why);
            if (file) {
                load_ram(file);
                fclose(file);
            } else {
                log_printf(log, "RAM file not readable: %s: %s", ram_path.c_str(), why.c_str());
            }
        }
    }

    if (rom->mapper != nullptr && rom->prg_size >= 1024) rom->mapper->power_on(this);
}

// The cartridge RAM, then the board's own battery memory.
void CPU::save_ram(FILE *file) {
    fwrite(memory + CARTRIDGE_RAM, 1, CARTRIDGE_RAM_SIZE, file);
    if (Mapper *board = rom_board()) {
        const Mapper::Memory kept = board->battery_memory();
        if (kept.size) fwrite(kept.bytes, 1, kept.size, file);
    }
}

void CPU::load_ram(FILE *file) {
    size_t got = fread(memory + CARTRIDGE_RAM, 1, CARTRIDGE_RAM_SIZE, file);
    Mapper *board = rom_board();
    if (got == CARTRIDGE_RAM_SIZE && board != nullptr) {
        const Mapper::Memory kept = board->battery_memory();
        if (kept.size) got = fread(kept.bytes, 1, kept.size, file);
    }
    (void)got; // a short file fills what it has
}

size_t CPU::battery_size() const {
    Mapper *board = rom_board();
    return CARTRIDGE_RAM_SIZE + (board != nullptr ? board->battery_memory().size : 0);
}

// ---------------------------------------------------------------------------
// Instruction step and interrupts
// ---------------------------------------------------------------------------

// The instruction step itself, CPU::clock, is in cpu_instructions.cpp with
// the step bodies it dispatches to.

void CPU::start_nmi() {
    stack_push(uint8_t(PC >> 8));
    stack_push(uint8_t(PC));
    stack_push(P);
    set_flag('I', true);
    PC = uint16_t(abs(nmi_vector, WATCHED));
}

void CPU::start_irq() {
    if (get_flag('I')) return; // stays pending until I is clear
    irq_pending = false;
    stack_push(uint8_t(PC >> 8));
    stack_push(uint8_t(PC));
    stack_push(P);
    set_flag('I', true);
    PC = uint16_t(abs(irq_vector, WATCHED));
}

} // namespace NES
