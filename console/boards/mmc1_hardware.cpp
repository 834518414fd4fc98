#include "console/boards/mmc1_hardware.h"

#include "console/cpu.h"

namespace NES {

// The port sees every write to $8000-$FFFF; one on the cycle after the
// previous one is dropped whole (a reset with bit 7 included), and the next
// write is measured from it.
void MMC1Hardware::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address >= 0x8000) {
        const uint64_t now = context.cpu->cycles;
        const bool follows = now == serial_cycle + 1;
        serial_cycle = now;
        if (follows) return;
    }
    MMC1::map_write(context, address, value);
}

} // namespace NES
