#include "console/boards/vrc.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

int KonamiVRC::register_of(uint16_t address) const {
    const unsigned a = address;
    const unsigned low = (a >> wiring.bit0[0] | a >> wiring.bit0[1]) & 1;
    const unsigned high = (a >> wiring.bit1[0] | a >> wiring.bit1[1]) & 1;
    return int(low | high << 1);
}

void KonamiVRC::place_prg(CPU *cpu) {
    const unsigned second_last = unsigned(prg_banks(cpu, 8) - 2);
    NES::place_prg(cpu, swap ? 0xC000 : 0x8000, prg0 & 0x1F, 8);
    NES::place_prg(cpu, 0xA000, prg1 & 0x1F, 8);
    NES::place_prg(cpu, swap ? 0x8000 : 0xC000, second_last, 8);
    NES::place_prg(cpu, 0xE000, second_last + 1, 8);
}

void KonamiVRC::place_chr(PPU *ppu, int bank) {
    const unsigned number = chr[size_t(bank)];
    NES::place_chr(ppu, uint16_t(bank * 0x400), wiring.vrc2a ? number >> 1 : number, 1);
}

void KonamiVRC::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    const int reg = register_of(address);
    CPU *cpu = context.cpu;
    switch (address & 0xF000) {
    case 0x8000:
        prg0 = value & 0x1F;
        place_prg(cpu);
        break;
    case 0xA000:
        prg1 = value & 0x1F;
        place_prg(cpu);
        break;
    case 0x9000:
        if (wiring.vrc2a) {
            select_mirroring(context.ppu, screen, value & 1);
        } else if (reg < 2) {
            select_mirroring(context.ppu, screen, value & 3);
        } else {
            swap = value >> 1 & 1;
            place_prg(cpu);
        }
        break;
    case 0xF000:
        if (!wiring.vrc2a) write_irq(cpu, reg, value);
        break;
    default: { // $B000-$EFFF: CHR banks
        const int bank = ((address >> 12) - 0xB) * 2 + (reg >> 1);
        uint16_t &number = chr[size_t(bank)];
        if (reg & 1)
            number = uint16_t((number & 0x0F) | (value & 0x1F) << 4);
        else
            number = uint16_t((number & 0x1F0) | (value & 0x0F));
        place_chr(context.ppu, bank);
        break;
    }
    }
}

void KonamiVRC::write_irq(CPU *cpu, int reg, uint8_t value) {
    switch (reg) {
    case 0:
        irq.latch = uint8_t((irq.latch & 0xF0) | (value & 0x0F));
        return;
    case 1:
        irq.latch = uint8_t((irq.latch & 0x0F) | value << 4);
        return;
    case 2:
        irq.write_control(cpu, value, holds_line);
        return;
    default:
        irq.acknowledge(cpu, holds_line);
        return;
    }
}

// A control write with bit 1 set reloads the counter and the prescaler; it
// and the acknowledge both let a pending IRQ go; the acknowledge also turns
// counting on or off as control bit 0 says.
void VRCIrqCounter::write_control(CPU *cpu, uint8_t value, bool holds_line) {
    control = value & 7;
    if (value & 2) counter = latch, prescaler = 341;
    if (holds_line) cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
}

void VRCIrqCounter::acknowledge(CPU *cpu, bool holds_line) {
    control = uint8_t((control & ~2) | (control & 1) << 1);
    if (holds_line) cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
}

// The counter's steps in `cycles` CPU cycles: each cycle in cycle mode,
// each time the prescaler runs out in scanline mode.
uint32_t VRCIrqCounter::counter_clocks(uint64_t cycles) {
    if (control & 4) return uint32_t(cycles);
    const int64_t left = int64_t(prescaler) - 3 * int64_t(cycles);
    if (left > 0) {
        prescaler = int32_t(left);
        return 0;
    }
    const int64_t clocks = 1 + (-left) / 341;
    prescaler = int32_t(left + 341 * clocks);
    return uint32_t(clocks);
}

void VRCIrqCounter::count_dots(CPU *cpu, uint32_t dots, bool holds_line) {
    const uint64_t total = uint64_t(dot_phase) + dots;
    const uint64_t cycles = total / 3;
    dot_phase = uint8_t(total - cycles * 3);
    if (!(control & 2) || cycles == 0) return;
    const uint32_t clocks = counter_clocks(cycles);
    const uint32_t to_wrap = 256u - counter;
    if (clocks < to_wrap) {
        counter = uint8_t(counter + clocks);
        return;
    }
    const uint32_t period = 256u - latch;
    counter = uint8_t(latch + (clocks - to_wrap) % period);
    if (holds_line)
        cpu->irq_lines |= CPU::IRQ_BOARD;
    else
        cpu->irq_pending = true;
}

// The dots until the counter passes $FF: in scanline mode the cycles until
// the prescaler has run out that many times.
uint64_t VRCIrqCounter::dots_to_irq() const {
    if (!(control & 2)) return Mapper::NO_IRQ;
    const uint64_t clocks = 256u - counter;
    uint64_t cycles = clocks;
    if (!(control & 4)) {
        const int64_t needed = int64_t(prescaler) + 341 * int64_t(clocks - 1);
        cycles = needed > 0 ? uint64_t(needed + 2) / 3 : 1;
    }
    const uint64_t dots = cycles * 3;
    return dots > dot_phase ? dots - dot_phase : 1;
}

void VRCIrqCounter::fields(BoardFields &io) {
    io(latch, Kept::file), io(control, Kept::file), io(counter, Kept::file);
    io(prescaler, Kept::file), io(dot_phase, Kept::file);
}

void KonamiVRC::fields(BoardFields &io) {
    io(prg0, Kept::file), io(prg1, Kept::file), io(swap, Kept::file), io(screen, Kept::file);
    for (uint16_t &number : chr)
        io(number, Kept::file);
    irq.fields(io);
}

// The PRG and CHR windows from the registers; the nametables come back
// with the PPU's memory.
void KonamiVRC::loaded(MapperContext &context) {
    place_prg(context.cpu);
    for (int bank = 0; bank < 8; bank++)
        place_chr(context.ppu, bank);
}

} // namespace NES
