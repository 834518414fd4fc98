#include "console/boards/vrc7.h"

#include "console/apu.h"
#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

namespace {

// The address lines that select the second register of a pair.
unsigned second_lines(const CPU *cpu) {
    switch (submapper_of(cpu->rom)) {
    case 1:
        return 0x08; // VRC7b: A3
    case 2:
        return 0x10; // VRC7a: A4
    default:
        return 0x18;
    }
}

} // namespace

void VRC7::place_prg(CPU *cpu) {
    for (int k = 0; k < 3; k++)
        NES::place_prg(cpu, uint16_t(0x8000 + k * 0x2000), prg[size_t(k)] & 0x3F, 8);
    NES::place_prg(cpu, 0xE000, unsigned(prg_banks(cpu, 8) - 1), 8);
}

// The sound's ports: the select at $9010 (A5 clear) and the data at $9030
// (A5 set), decoded with A4 and A5 alone; the chip runs up to a data write
// first (the samples before it hear the old registers).
void VRC7::write_sound(MapperContext &context, uint16_t address, uint8_t value) {
    if (!(address & 0x20)) return chip.write_select(value);
    if (context.apu == nullptr) return;
    context.apu->catch_up_expansion();
    chip.write(*context.apu, value);
}

// Bit 6 holds the sound chip in reset.
void VRC7::write_control(MapperContext &context, uint8_t value) {
    const bool held = value & 0x40;
    if (context.apu != nullptr && held != chip.held) {
        context.apu->catch_up_expansion();
        chip.set_held(*context.apu, held);
    }
    control = value;
    select_mirroring(context.ppu, screen, value & 3);
}

void VRC7::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    if (address < 0x8000) {
        // The RAM disabled: the CPU stores back what is there.
        if (address >= 0x6000 && !(control & 0x80)) value = cpu->memory[address];
        return;
    }
    const int second = (address & second_lines(cpu)) ? 1 : 0;
    const int group = (address >> 12) - 8; // 0 for $8000 .. 7 for $F000
    if (group == 1 && (address & 0x10)) {
        write_sound(context, address, value);
    } else if (group == 0 || (group == 1 && !second)) {
        prg[size_t(group * 2 + second)] = value & 0x3F;
        place_prg(cpu);
    } else if (group >= 2 && group <= 5) {
        const int bank = (group - 2) * 2 + second;
        chr[size_t(bank)] = value;
        NES::place_chr(context.ppu, uint16_t(bank * 0x400), value, 1);
    } else if (group == 6 && !second) {
        write_control(context, value);
    } else if (group == 6) {
        irq.latch = value;
    } else if (group == 7) {
        if (second)
            irq.acknowledge(cpu);
        else
            irq.write_control(cpu, value);
    }
}

void VRC7::fields(BoardFields &io) {
    for (uint8_t &bank : prg)
        io(bank, Kept::file);
    for (uint8_t &bank : chr)
        io(bank, Kept::file);
    io(control, Kept::file), io(screen, Kept::file);
    irq.fields(io);
    chip.fields(io);
}

// The PRG and CHR windows from the registers; the nametables come back
// with the PPU's memory.
void VRC7::loaded(MapperContext &context) {
    place_prg(context.cpu);
    for (int bank = 0; bank < 8; bank++)
        NES::place_chr(context.ppu, uint16_t(bank * 0x400), chr[size_t(bank)], 1);
}

} // namespace NES
