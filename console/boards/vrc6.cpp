/*
 * Decodes CPU writes into PRG and CHR banks, mirroring, the RAM gate, the IRQ counter and the
 * sound chip. map_write keeps each bank number in a field and places its window at once, while
 * sound writes pass through write_sound, which brings the chip up to date first. loaded rebuilds
 * the windows from the stored fields.
 */
#include "console/boards/vrc6.h"

#include "console/apu.h"
#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// Swapping the two lines exchanges registers 1 and 2; 0 and 3 stay the same.
int VRC6::register_of(uint16_t address) const {
    const int low = address & 3;
    return swapped ? (low >> 1 | (low & 1) << 1) : low;
}

void VRC6::place_prg(CPU *cpu) {
    NES::place_prg(cpu, 0x8000, prg16 & 0x0F, 16);
    NES::place_prg(cpu, 0xC000, prg8 & 0x1F, 8);
    NES::place_prg(cpu, 0xE000, unsigned(prg_banks(cpu, 8) - 1), 8);
}

// The chip runs up to the write first (the samples before it hear the old
// registers).
void VRC6::write_sound(MapperContext &context, int channel, int reg, uint8_t value) {
    if (context.apu == nullptr) return;
    context.apu->catch_up_expansion();
    if (channel < 0)
        chip.write_frequency(value);
    else
        chip.write(*context.apu, channel, reg, value);
}

void VRC6::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    if (address < 0x8000) {
        // With bit 7 of control clear, the value becomes the byte already in memory, so storing it
        // changes nothing. control starts at 0, so the RAM ignores writes until $B003 sets that
        // bit.
        if (address >= 0x6000 && !(control & 0x80)) value = cpu->memory[address];
        return;
    }
    const int reg = register_of(address);
    switch (address & 0xF000) {
    case 0x8000:
        prg16 = value & 0x0F;
        place_prg(cpu);
        break;
    case 0x9000:
        // Register 3 belongs to no single channel; -1 sends it to write_frequency.
        write_sound(context, reg == 3 ? -1 : 0, reg, value);
        break;
    case 0xA000:
        if (reg < 3) write_sound(context, 1, reg, value);
        break;
    case 0xB000:
        if (reg < 3) {
            write_sound(context, 2, reg, value);
        } else {
            control = value;
            select_mirroring(context.ppu, screen, (value >> 2) & 3);
        }
        break;
    case 0xC000:
        prg8 = value & 0x1F;
        place_prg(cpu);
        break;
    case 0xD000:
    case 0xE000: {
        // $E002 gives (14 - 13) * 4 + 2, bank 6, shown at $1800 in the pattern tables.
        const int bank = ((address >> 12) - 0xD) * 4 + reg;
        chr[size_t(bank)] = value;
        place_chr(context.ppu, uint16_t(bank * 0x400), value, 1);
        break;
    }
    default: // $F000
        if (reg == 0)
            irq.latch = value;
        else if (reg == 1)
            irq.write_control(cpu, value);
        else if (reg == 2)
            irq.acknowledge(cpu);
        break;
    }
}

void VRC6::fields(BoardFields &io) {
    io(prg16, Kept::file), io(prg8, Kept::file), io(control, Kept::file), io(screen, Kept::file);
    for (uint8_t &number : chr)
        io(number, Kept::file);
    irq.fields(io);
    chip.fields(io);
}

// control needs no replay for the RAM, as map_write tests it at each write.
void VRC6::loaded(MapperContext &context) {
    place_prg(context.cpu);
    for (int bank = 0; bank < 8; bank++)
        place_chr(context.ppu, uint16_t(bank * 0x400), chr[size_t(bank)], 1);
}

} // namespace NES
