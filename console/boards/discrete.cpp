/*
 * Bank numbers are reduced modulo the banks in the ROM and passed to the copy helpers as KiB
 * offsets; the nametable page shown lives in a byte the calling board owns.
 */
#include "console/boards/discrete.h"

#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

int prg_banks(const CPU *cpu, int kib) {
    const int banks = cpu->rom->prg_size / (kib * 1024);
    return banks > 0 ? banks : 1;
}

int chr_banks(const PPU *ppu, int kib) {
    const int banks = ppu->rom->chr_size / (kib * 1024);
    return banks > 0 ? banks : 1;
}

void place_prg(CPU *cpu, uint16_t dest, unsigned bank, int kib) {
    // With 128 KiB of PRG, 16 KiB bank 9 wraps to bank 1, which is offset 16.
    copy_prg(cpu, dest, int(bank % unsigned(prg_banks(cpu, kib))) * kib, kib);
}

void place_chr(PPU *ppu, uint16_t dest, unsigned bank, int kib) {
    // The count of at least 1 would otherwise let through a bank larger than the CHR data.
    if (ppu->rom->chr_size < kib * 1024) return;
    copy_chr(ppu, dest, int(bank % unsigned(chr_banks(ppu, kib))) * kib, kib);
}

int submapper_of(const ROM *rom) { return rom->nes2 ? rom->header[8] >> 4 : 0; }

void show_single_screen(PPU *ppu, uint8_t &shown, unsigned page) {
    arrange_nametables(ppu, 3);
    page &= 1;
    // Exchanged only on a change: a second swap for the same page would bring the other one back
    // to $2000.
    if ((shown & 1) != page) exchange(ppu->memory + 0x2000, ppu->memory + 0x2800, 0x400);
    shown = uint8_t(page);
}

// The second physical nametable stays at $2800 except under the vertical
// arrangement; the first goes back to $2000 before a two-table arrangement.
void select_mirroring(PPU *ppu, uint8_t &shown, unsigned mode) {
    if (mode >= 2) {
        show_single_screen(ppu, shown, mode & 1);
        return;
    }
    if (shown & 1) exchange(ppu->memory + 0x2000, ppu->memory + 0x2800, 0x400);
    shown = 0;
    // The arrangement numbers run opposite to the modes: 1 is vertical, 0 horizontal.
    arrange_nametables(ppu, mode == 0 ? 1 : 0);
}

} // namespace NES
