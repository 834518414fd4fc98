/*
 * One latch drives both windows through the wiring each board hands to the constructor.
 */
#include "console/boards/latch32.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"

namespace NES {

void Latch32::power_on(CPU *cpu) { place_prg(cpu, 0x8000, 0, 32); }

void Latch32::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < wiring.first || address > wiring.last) return;
    latch = value;
    place(context);
}

void Latch32::place(MapperContext &context) {
    // Shifted before masking: on GxROM a latch of 0x21 gives PRG bank 2 and CHR bank 1.
    place_prg(context.cpu, 0x8000, latch >> wiring.prg_shift & wiring.prg_bits, 32);
    place_chr(context.ppu, 0, latch >> wiring.chr_shift & wiring.chr_bits, 8);
}

} // namespace NES
