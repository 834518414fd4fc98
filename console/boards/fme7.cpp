#include "console/boards/fme7.h"

#include <cstring>

#include "console/apu.h"
#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

namespace {

bool ram_at_6000(uint8_t window) { return window & 0x40; }

} // namespace

// The last 8 KiB at $E000; $8000-$DFFF stay zero until selected.
void FME7::power_on(CPU *cpu) { place_prg(cpu, 0xE000, unsigned(prg_banks(cpu, 8) - 1), 8); }

void FME7::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    if (address < 0x8000) {
        // ROM, or the RAM disabled: the CPU stores back what is there.
        if (address >= 0x6000 && (window6 & 0xC0) != 0xC0) value = cpu->memory[address];
        return;
    }
    if (address < 0xA000) {
        command = value & 0x0F;
        return;
    }
    if (address >= 0xC000) return write_sound(context, address, value);
    if (command < 8) {
        place_chr(context.ppu, uint16_t(command * 0x400), value, 1);
    } else if (command == 8) {
        set_window6(cpu, value);
    } else if (command < 0xC) {
        place_prg(cpu, uint16_t(0x8000 + (command - 9) * 0x2000), value & 0x3F, 8);
    } else if (command == 0xC) {
        select_mirroring(context.ppu, screen, value & 3);
    } else if (command == 0xD) {
        irq_control = value;
        if (holds_line) cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
    } else if (command == 0xE) {
        irq_counter = uint16_t((irq_counter & 0xFF00) | value);
    } else {
        irq_counter = uint16_t((irq_counter & 0x00FF) | value << 8);
    }
}

// The RAM's bytes live at $6000 while it is mapped and in `ram` while ROM
// is; a ROM bank is copied in each time one is chosen.
void FME7::set_window6(CPU *cpu, uint8_t next) {
    uint8_t *window = cpu->memory + 0x6000;
    if (ram_at_6000(window6) && !ram_at_6000(next)) std::memcpy(ram.data(), window, ram.size());
    if (!ram_at_6000(next))
        place_prg(cpu, 0x6000, next & 0x3F, 8);
    else if (!ram_at_6000(window6))
        std::memcpy(window, ram.data(), ram.size());
    window6 = next;
}

// The chip runs up to a register write first.
void FME7::write_sound(MapperContext &context, uint16_t address, uint8_t value) {
    if (address < 0xE000) return chip.write_select(value);
    if (context.apu == nullptr) return;
    context.apu->catch_up_expansion();
    chip.write(*context.apu, value);
}

void FME7::request_irq(CPU *cpu) {
    if (holds_line)
        cpu->irq_lines |= CPU::IRQ_BOARD;
    else
        cpu->irq_pending = true;
}

// Whole CPU cycles from the dots and the phase carried over; the counter
// wraps after irq_counter + 1 of them, and every 65536 after that.
void FME7::count_dots(CPU *cpu, uint32_t dots) {
    const uint64_t total = uint64_t(dot_phase) + dots;
    const uint64_t cycles = total / 3;
    dot_phase = uint8_t(total - cycles * 3);
    if (!(irq_control & 0x80) || cycles == 0) return;
    if (cycles <= irq_counter) {
        irq_counter = uint16_t(irq_counter - cycles);
        return;
    }
    irq_counter = uint16_t(uint64_t(irq_counter) - cycles); // modulo 65536
    if (irq_control & 0x01) request_irq(cpu);
}

uint64_t FME7::dots_to_irq() const {
    if ((irq_control & 0x81) != 0x81) return NO_IRQ;
    const uint64_t dots = (uint64_t(irq_counter) + 1) * 3;
    return dots > dot_phase ? dots - dot_phase : 1;
}

// The registers in a state file; the RAM's hidden copy in snapshots only
// (it is larger than the board block).
void FME7::fields(BoardFields &io) {
    io(command, Kept::file), io(window6, Kept::file), io(irq_control, Kept::file);
    io(irq_counter, Kept::file), io(dot_phase, Kept::file), io(screen, Kept::file);
    chip.fields(io);
    for (uint8_t &byte : ram)
        io(byte, Kept::snapshot_only);
}

} // namespace NES
