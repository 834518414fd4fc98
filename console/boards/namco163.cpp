/*
 * Register writes are kept as raw bytes, and the PRG, CHR and nametable layout is rebuilt from
 * them, so a loaded state can place its banks again. Writes that change the sound first run the
 * chip up to the present, because its output moves at the time it has reached. The IRQ counter
 * advances by PPU dots, and the dots left to its IRQ are worked out from the same count and phase.
 */
#include "console/boards/namco163.h"

#include "console/apu.h"
#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

namespace {

// The on flag shares the word with the 15-bit count, so $FFFF means on but stopped at the top.
constexpr uint16_t COUNTING = 0x8000, TOP = 0x7FFF;

} // namespace

void Namco163::place_prg(CPU *cpu) {
    // The member hides the free function of the same name, hence the NES:: qualifier. The mask
    // drops bit 6 of the first register, which belongs to the sound.
    for (int k = 0; k < 3; k++)
        NES::place_prg(cpu, uint16_t(0x8000 + 0x2000 * k), prg[size_t(k)] & 0x3F, 8);
    NES::place_prg(cpu, 0xE000, unsigned(prg_banks(cpu, 8) - 1), 8);
}

// The pages of the four nametables as the nearest arrangement: the first
// two alike, horizontal (or one screen when all four are); else vertical.
void Namco163::place_nametables(PPU *ppu) {
    // Pages 0,0,1,1 give mode 1 and 0,1,0,1 mode 0; 0,1,1,0 also falls to mode 0.
    const unsigned p0 = nt[0] & 1, p1 = nt[1] & 1, p2 = nt[2] & 1, p3 = nt[3] & 1;
    unsigned mode;
    if (p0 == p1 && p1 == p2 && p2 == p3)
        mode = 2 + p0;
    else if (p0 == p1)
        mode = 1;
    else
        mode = 0;
    select_mirroring(ppu, screen, mode);
}

// A data port write goes to the chip (caught up to it first: its channels
// live in that RAM); the port steps on if it auto-increments.
void Namco163::write_port(MapperContext &context, uint8_t value) {
    if (context.apu != nullptr) {
        context.apu->catch_up_expansion();
        chip.write(*context.apu, port_address(), value);
    } else {
        chip.ram[port_address()] = value;
    }
    // Bit 7 survives the step and the address wraps within 128 bytes: $FF becomes $80.
    if (port & 0x80) port = uint8_t((port & 0x80) | ((port + 1) & 0x7F));
}

void Namco163::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    if (address < 0x4800) return;
    if (address < 0x5000) {
        write_port(context, value);
        value = chip.ram[port_address()]; // what a read of the port finds next
        return;
    }
    if (address < 0x6000) {
        if (address < 0x5800)
            irq_counter = uint16_t((irq_counter & 0xFF00) | value);
        else
            irq_counter = uint16_t((irq_counter & 0x00FF) | value << 8);
        if (holds_line) cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
        return;
    }
    if (address < 0x8000) return;
    const int reg = (address >> 11) & 3;
    if (address < 0xC000) {
        const int bank = (address - 0x8000) >> 11;
        chr[size_t(bank)] = value;
        place_chr(context.ppu, uint16_t(bank * 0x400), value, 1);
    } else if (address < 0xE000) {
        nt[size_t(reg)] = value;
        place_nametables(context.ppu);
    } else if (address < 0xF800) {
        prg[size_t(reg)] = value;
        place_prg(cpu);
        if (reg == 0 && context.apu != nullptr) {
            context.apu->catch_up_expansion();
            // Bit 6 becomes the flag; without the catch-up the change would land at an earlier
            // cycle.
            chip.set_disabled(*context.apu, value & 0x40);
        }
    } else {
        port = value;
    }
}

// The byte a read finds, put where the CPU takes it; a data port read
// steps the port on.
void Namco163::map_read(MapperContext &context, uint16_t address) {
    if (address < 0x4800 || address >= 0x6000) return;
    uint8_t &byte = context.cpu->memory[address];
    if (address < 0x5000) {
        byte = chip.ram[port_address()];
        if (port & 0x80) port = uint8_t((port & 0x80) | ((port + 1) & 0x7F));
    } else if (address < 0x5800) {
        byte = uint8_t(irq_counter);
    } else {
        byte = uint8_t(irq_counter >> 8);
    }
}

void Namco163::count_dots(CPU *cpu, uint32_t dots) {
    const uint64_t total = uint64_t(dot_phase) + dots;
    const uint64_t cycles = total / 3;
    // The remainder, 0 to 2 dots, is carried even while the counter is off, so the cycle
    // boundaries do not shift.
    dot_phase = uint8_t(total - cycles * 3);
    if (!(irq_counter & COUNTING) || cycles == 0) return;
    const uint16_t count = irq_counter & TOP;
    if (count == TOP) return;
    if (cycles < uint64_t(TOP - count)) {
        // The sum stays below the top, so it cannot carry into the on flag.
        irq_counter = uint16_t(irq_counter + cycles);
        return;
    }
    // Cycles past the top are dropped, and the stopped count raises nothing more until it is
    // rewritten.
    irq_counter = COUNTING | TOP;
    if (holds_line)
        cpu->irq_lines |= CPU::IRQ_BOARD;
    else
        cpu->irq_pending = true;
}

uint64_t Namco163::dots_to_irq() const {
    const uint16_t count = irq_counter & TOP;
    if (!(irq_counter & COUNTING) || count == TOP) return NO_IRQ;
    const uint64_t dots = uint64_t(TOP - count) * 3;
    // With the counter at $FFFD and one dot carried, 2 * 3 - 1 = 5 dots remain, and counting 5
    // dots then makes exactly the two cycles needed. The result is at least 1 even if a loaded
    // phase is too large.
    return dots > dot_phase ? dots - dot_phase : 1;
}

void Namco163::fields(BoardFields &io) {
    for (uint8_t &bank : prg)
        io(bank, Kept::file);
    for (uint8_t &bank : chr)
        io(bank, Kept::file);
    for (uint8_t &page : nt)
        io(page, Kept::file);
    io(port, Kept::file), io(irq_counter, Kept::file), io(dot_phase, Kept::file);
    io(screen, Kept::file);
    chip.fields(io);
}

void Namco163::loaded(MapperContext &context) {
    place_prg(context.cpu);
    for (int bank = 0; bank < 8; bank++)
        place_chr(context.ppu, uint16_t(bank * 0x400), chr[size_t(bank)], 1);
}

} // namespace NES
