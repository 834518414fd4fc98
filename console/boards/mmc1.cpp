#include "console/boards/mmc1.h"

#include <cstring>

#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// First 16 KiB at $8000, last 16 KiB at $C000: PRG mode 3.
void MMC1::power_on(CPU *cpu) {
    copy_prg(cpu, 0x8000, 0, 16);
    copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
}

// Serial port: bit 0 of five writes to $8000-$FFFF, the first in bit 0;
// the fifth write's address picks the register. A write with bit 7 set
// empties the shift register and restores PRG mode 3.
void MMC1::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    CPU *cpu = context.cpu;
    PPU *ppu = context.ppu;
    if (value & 0x80) {
        shift_register = 0x10;
        control(cpu, ppu, 0x0C);
        return;
    }
    bool full = shift_register & 1; // the marker bit reached bit 0
    shift_register = uint8_t((shift_register >> 1) | ((value & 1) << 4));
    if (!full) return;

    uint8_t v = shift_register;
    register_value = v;
    switch (address & 0xE000) {
    case 0x8000:
        control(cpu, ppu, v);
        break;
    case 0xA000:
        if (chr_mode == 0)
            copy_chr(ppu, 0x0000, (v & 0x1E) * 4, 8);
        else
            copy_chr(ppu, 0x0000, v * 4, 4);
        break;
    case 0xC000:
        if (chr_mode == 1) copy_chr(ppu, 0x1000, v * 4, 4);
        break;
    default: // $E000: PRG bank
        if (prg_mode <= 1) {
            copy_prg(cpu, 0x8000, (v & 0x1E) * 16, 32);
        } else if (prg_mode == 2) {
            copy_prg(cpu, 0x8000, 0, 16);
            copy_prg(cpu, 0xC000, v * 16, 16);
        } else {
            copy_prg(cpu, 0x8000, v * 16, 16);
            copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
        }
        break;
    }
    shift_register = 0x10;
}

void MMC1::control(CPU *cpu, PPU *ppu, uint8_t v) {
    static const int32_t arrangement[4] = {3, 3, 1, 0};
    arrange_nametables(ppu, arrangement[v & 3]);

    chr_mode = (v >> 4) & 1;
    prg_mode = (v >> 2) & 3;
    if (prg_mode == 2)
        copy_prg(cpu, 0x8000, 0, 16);
    else if (prg_mode == 3)
        copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
}

} // namespace NES
