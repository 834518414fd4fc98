/*
 * Register writes are stored whole, then one placing step, which also runs after a state load,
 * copies the selected banks in.
 */
#include "console/boards/bnrom.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/rom.h"

namespace NES {

void BNROM::power_on(CPU *cpu) {
    const int sub = submapper_of(cpu->rom);
    // Not among the saved fields, so this must run before a state load places banks.
    nina = sub == 1 || (sub == 0 && cpu->rom->chr_size > 8192);
    registers_at_6000 = nina; // $7FFD-$7FFF
    place_prg(cpu, 0x8000, 0, 32);
}

void BNROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (!nina) {
        if (address < 0x8000) return;
        prg = value;
    } else if (address == 0x7FFD) {
        prg = value;
    } else if (address == 0x7FFE || address == 0x7FFF) {
        chr[address - 0x7FFE] = value;
    } else {
        return;
    }
    place(context);
}

void BNROM::place(MapperContext &context) {
    // Masked here, not when stored, so loaded registers are covered too: on a NINA-001, 3 selects
    // bank 1.
    place_prg(context.cpu, 0x8000, nina ? prg & 1 : prg, 32);
    if (!nina) return;
    place_chr(context.ppu, 0x0000, chr[0] & 15, 4);
    place_chr(context.ppu, 0x1000, chr[1] & 15, 4);
}

} // namespace NES
