#include "console/boards/axrom.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"

namespace NES {

void AxROM::power_on(CPU *cpu) { place_prg(cpu, 0x8000, latch & 7, 32); }

void AxROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    latch = value;
    place_prg(context.cpu, 0x8000, latch & 7, 32);
    show_single_screen(context.ppu, screen, latch >> 4 & 1);
}

// The nametables come back with the PPU's memory, as they were arranged.
void AxROM::loaded(MapperContext &context) { place_prg(context.cpu, 0x8000, latch & 7, 32); }

} // namespace NES
