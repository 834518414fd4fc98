/*
 * Turns latch writes into swaps of the CHR RAM window at $1000.
 */
#include "console/boards/cprom.h"

#include "console/boards/nrom.h"

namespace NES {

void CPROM::power_on(CPU *cpu) { NROM::place_prg(cpu); }

void CPROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    // The old latch names the outgoing bank, so it is replaced only after the swap.
    ram.show(context.ppu, 0x1000, latch & 3, value & 3);
    latch = value;
}

} // namespace NES
