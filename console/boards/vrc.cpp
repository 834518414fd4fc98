/*
 * Turns CPU writes from $8000 up into bank, mirroring and IRQ changes for boards told apart by
 * their wiring. map_write decodes the register, stores its value in a field and places the
 * affected window at once, so that fields and windows agree. After a state load, loaded derives
 * the PRG and CHR windows from the restored fields.
 */
#include "console/boards/vrc.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// With bit 0 wired to A0 and A2, $9001 and $9004 both give register 1. A board with a single line
// names it twice.
int KonamiVRC::register_of(uint16_t address) const {
    const unsigned a = address;
    const unsigned low = (a >> wiring.bit0[0] | a >> wiring.bit0[1]) & 1;
    const unsigned high = (a >> wiring.bit1[0] | a >> wiring.bit1[1]) & 1;
    return int(low | high << 1);
}

// With 32 banks, bank 30 sits at $C000, or at $8000 when swapped, and bank 31 at $E000 either way.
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
        // A nine-bit number arrives in two writes: $5 to register 0 and $12 to register 1 make
        // $125. Each write keeps the other's bits, and the window moves after either.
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
    // The latch also comes in halves, each write keeping the other nibble.
    if (reg == 0)
        irq.latch = uint8_t((irq.latch & 0xF0) | (value & 0x0F));
    else if (reg == 1)
        irq.latch = uint8_t((irq.latch & 0x0F) | value << 4);
    else if (reg == 2)
        irq.write_control(cpu, value);
    else
        irq.acknowledge(cpu);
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
