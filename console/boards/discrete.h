// What the discrete-logic boards share: a latch written through the CPU
// bus selects whole PRG and CHR windows, and some boards choose which
// nametable the single screen shows.
#pragma once

#include <cstdint>

#include "console/boards/board.h"

namespace NES {

class PPU;
class ROM;

// The number of whole `kib` KiB banks in the PRG or CHR data (at least 1,
// so that a selection can be taken modulo it).
int prg_banks(const CPU *cpu, int kib);
int chr_banks(const PPU *ppu, int kib);
// Copies PRG bank `bank` of `kib` KiB (taken modulo the banks there are) to
// `dest`; the same for CHR, which does nothing without CHR ROM.
void place_prg(CPU *cpu, uint16_t dest, unsigned bank, int kib);
void place_chr(PPU *ppu, uint16_t dest, unsigned bank, int kib);
// The submapper of an NES 2.0 image (header byte 8, high nibble); 0 for an
// iNES image.
int submapper_of(const ROM *rom);
// A single screen shows physical nametable `page` (0 or 1); `shown` holds
// the page now at $2000 and is updated. The other page's contents are kept
// at $2800 and the two exchange places on a switch.
void show_single_screen(PPU *ppu, uint8_t &shown, unsigned page);
// The four arrangements of boards with a 2-bit mirroring register: 0
// vertical, 1 horizontal, 2 and 3 one screen of the first or second
// physical nametable (`shown` as for show_single_screen).
void select_mirroring(PPU *ppu, uint8_t &shown, unsigned mode);

} // namespace NES
