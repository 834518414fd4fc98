#include "console/boards/cnrom.h"

#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

// Any write to $8000-$FFFF selects the 8 KiB CHR bank, copied into the
// pattern tables. An image with less than one 8 KiB bank of
// CHR ROM has nothing to select, so the write is ignored.
void CNROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    int banks = context.ppu->rom->chr_size / 8192;
    if (banks == 0) return;
    bank = int32_t(value % banks) * 8;
    copy_chr(context.ppu, 0, bank, 8);
}

// A bank written by map_write is always a multiple of 8 below the CHR size and
// comes back unchanged from a state file. Anything else in the file (a
// negative, misaligned or oversized number) is brought into range so that the
// 8 KiB copy stays inside the CHR data; with no 8 KiB bank at all the
// selection is 0.
void CNROM::loaded(MapperContext &context) {
    PPU *ppu = context.ppu;
    unsigned banks = unsigned(ppu->rom->chr_size / 8192);
    int32_t stored = bank;
    if (banks == 0)
        bank = 0;
    else if (stored >= 0 && stored % 8 == 0 && unsigned(stored / 8) < banks)
        bank = stored;
    else
        bank = int32_t(unsigned(stored) / 8 % banks * 8);
    ppu->load_rom(ppu->rom);
    if (banks > 0) copy_chr(ppu, 0, bank, 8);
}

} // namespace NES
