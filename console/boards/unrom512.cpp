/*
 * Turns one latch byte into the PRG, CHR RAM and nametable choice; power_on first takes from the
 * header the two flags map_write obeys.
 */
#include "console/boards/unrom512.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/rom.h"

namespace NES {

void UNROM512::power_on(CPU *cpu) {
    const uint8_t flags = cpu->rom->header[6];
    screen_select = (flags & 0x09) == 0x08;
    flash = (flags & 0x02) != 0;
    place_prg(cpu, 0x8000, 0, 16);
    copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
}

void UNROM512::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < (flash ? 0xC000 : 0x8000)) return;
    // Needs the old latch, so it comes before the assignment: from $25 to $43, CHR goes from bank
    // 1 to 2 and PRG from 5 to 3.
    ram.show(context.ppu, 0, latch >> 5 & 3, value >> 5 & 3);
    latch = value;
    place_prg(context.cpu, 0x8000, latch & 31, 16);
    if (screen_select) show_single_screen(context.ppu, screen, latch >> 7);
}

void UNROM512::loaded(MapperContext &context) { place_prg(context.cpu, 0x8000, latch & 31, 16); }

} // namespace NES
