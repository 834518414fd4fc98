#include "console/boards/uxrom.h"

#include "console/cpu.h"

namespace NES {

void UxROM::power_on(CPU *cpu) {
    copy_prg(cpu, 0x8000, bank, 16);
    copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
}

// Any write to $8000-$FFFF selects the 16 KiB bank at $8000 from the low four
// bits of the byte.
void UxROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    bank = int32_t(uint8_t(value * 16));
    place(context);
}

// Also after a state file: the bank comes back as stored and, whatever it
// holds, the copy wraps per 1 KiB bank inside the PRG data.
void UxROM::place(MapperContext &context) { copy_prg(context.cpu, 0x8000, bank, 16); }

} // namespace NES
