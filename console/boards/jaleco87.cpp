/*
 * Keeps the written byte and derives the CHR bank from it, on a write and again in loaded.
 */
#include "console/boards/jaleco87.h"

#include "console/boards/discrete.h"
#include "console/boards/nrom.h"

namespace NES {

void Jaleco87::power_on(CPU *cpu) { NROM::place_prg(cpu); }

void Jaleco87::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x6000 || address >= 0x8000) return;
    latch = value;
    place(context);
}

void Jaleco87::place(MapperContext &context) {
    // A latch of 1 gives bank 2, and a latch of 2 gives bank 1.
    place_chr(context.ppu, 0, unsigned((latch & 1) << 1 | (latch >> 1 & 1)), 8);
}

} // namespace NES
