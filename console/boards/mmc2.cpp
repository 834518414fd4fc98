#include "console/boards/mmc2.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// Bank 0 at $8000 and the last three 8 KiB above it.
void MMC2::power_on(CPU *cpu) {
    const unsigned banks = unsigned(prg_banks(cpu, 8));
    place_prg(cpu, 0x8000, 0, 8);
    for (unsigned k = 0; k < 3; k++)
        place_prg(cpu, uint16_t(0xA000 + k * 0x2000), banks - 3 + k, 8);
}

void MMC2::select_prg(CPU *cpu, uint8_t value) { place_prg(cpu, 0x8000, value & 0x0F, 8); }

void MMC2::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0xA000) return;
    const int reg = (address >> 12) - 0xA; // 0 PRG, 1-4 CHR, 5 mirroring
    if (reg == 0) {
        select_prg(context.cpu, value);
    } else if (reg <= 4) {
        chr_bank[reg - 1] = value & 0x1F;
        show_chr(context.ppu, (reg - 1) >> 1);
    } else if (context.ppu->mirroring != 2) {
        arrange_nametables(context.ppu, (value & 1) ? 0 : 1);
    }
}

// Window 0 ($0000) or 1 ($1000): the bank its latch selects.
void MMC2::show_chr(PPU *ppu, int window) {
    place_chr(ppu, uint16_t(window * 0x1000), chr_bank[window * 2 + (latch_fe[window] ? 1 : 0)], 4);
}

// The high planes of tiles $FD and $FE: $xFD8-$xFDF and $xFE8-$xFEF; the
// MMC2's latch 0 takes row 0 only.
int MMC2::latch_set_by(uint16_t address) const {
    const unsigned tile_row = address & 0x0FF8u;
    if (tile_row != 0x0FD8 && tile_row != 0x0FE8) return -1;
    if (!(address & 0x1000) && !every_row && (address & 7) != 0) return -1;
    return tile_row == 0x0FE8;
}

void MMC2::pattern_fetch(MapperContext &context, uint16_t address) {
    const int fe = latch_set_by(address);
    const int window = (address >> 12) & 1;
    if (fe < 0 || latch_fe[window] == bool(fe)) return;
    latch_fe[window] = fe;
    // Both banks of a latch alike: the window already holds the bank.
    if (chr_bank[window * 2] != chr_bank[window * 2 + 1]) show_chr(context.ppu, window);
}

bool MMC2::fetch_changes(uint16_t address) const {
    const int fe = latch_set_by(address);
    return fe >= 0 && latch_fe[(address >> 12) & 1] != bool(fe);
}

// All in a state file: the windows come back with the PPU's memory, the
// registers and latches choose the next switches.
void MMC2::fields(BoardFields &io) {
    for (uint8_t &bank : chr_bank)
        io(bank, Kept::file);
    io(latch_fe[0], Kept::file), io(latch_fe[1], Kept::file);
}

// The last 16 KiB at $C000, bank 0 at $8000.
void MMC4::power_on(CPU *cpu) {
    place_prg(cpu, 0x8000, 0, 16);
    copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16);
}

void MMC4::select_prg(CPU *cpu, uint8_t value) { place_prg(cpu, 0x8000, value & 0x0F, 16); }

} // namespace NES
