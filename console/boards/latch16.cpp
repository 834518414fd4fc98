/*
 * Three boards that store the written byte and derive their switchable 16 KiB PRG window from it,
 * so loaded can place that window again from the stored byte. power_on fills both halves and, for
 * the first two boards, reads the submapper that decides how later writes treat the nametables.
 */
#include "console/boards/latch16.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

namespace {

// last_16k_bank is already in the units copy_prg takes, so it must not go through place_prg, which
// multiplies by the bank size.
void place_fixed_last(CPU *cpu) { copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16); }

} // namespace

// --- Camerica/Codemasters -----------------------------------------------------

void Camerica::power_on(CPU *cpu) {
    screen_select = submapper_of(cpu->rom) == 1;
    place_prg(cpu, 0x8000, 0, 16);
    place_fixed_last(cpu);
}

void Camerica::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address >= 0xC000) {
        bank = value;
        place_prg(context.cpu, 0x8000, bank & 15, 16);
    } else if (address >= 0x8000 && address < 0xA000 && screen_select) {
        show_single_screen(context.ppu, screen, value >> 4 & 1);
    }
}

// The screen is not switched here, since `screen` has to keep matching the order of the nametables
// in PPU memory.
void Camerica::loaded(MapperContext &context) { place_prg(context.cpu, 0x8000, bank & 15, 16); }

// --- Irem/Jaleco 78 -------------------------------------------------------------

void Irem78::power_on(CPU *cpu) {
    holy_diver = submapper_of(cpu->rom) == 3;
    place_prg(cpu, 0x8000, 0, 16);
    place_fixed_last(cpu);
}

void Irem78::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    latch = value;
    if (holy_diver)
        arrange_nametables(context.ppu, latch >> 3 & 1);
    else
        show_single_screen(context.ppu, screen, latch >> 3 & 1);
    place(context);
}

// Leaves out nametable bit 3, so loaded repeats the bank choice alone: latch 0x95 gives PRG bank 5
// and CHR bank 9.
void Irem78::place(MapperContext &context) {
    place_prg(context.cpu, 0x8000, latch & 7, 16);
    place_chr(context.ppu, 0, latch >> 4, 8);
}

// --- mapper 180 -------------------------------------------------------------------

void UNROM180::power_on(CPU *cpu) {
    place_prg(cpu, 0x8000, 0, 16);
    place_prg(cpu, 0xC000, 0, 16);
}

void UNROM180::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    latch = value;
    place_prg(context.cpu, 0xC000, latch & 7, 16);
}

void UNROM180::loaded(MapperContext &context) { place_prg(context.cpu, 0xC000, latch & 7, 16); }

} // namespace NES
