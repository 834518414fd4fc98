// Cartridge boards beyond NROM: UxROM, CNROM, MMC1, MMC3 and NTDEC2722.
#include "console/mapper.h"

#include <cstring>

#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

// A window is a run of 1 KiB banks; each wraps within the PRG data on its
// own, so a window larger than the image repeats it instead of reading past.
void copy_prg(CPU *cpu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memcpy(cpu->memory + dest + k * 1024, cpu->rom->get_prg_bank(bank_1k + k), 1024);
}

// CHR RAM boards resolve banks into the pattern memory itself, so source and
// destination may overlap.
void copy_chr(PPU *ppu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memmove(ppu->memory + dest + k * 1024, ppu->rom->get_chr_bank(bank_1k + k), 1024);
}

// STUB below: the boards are being written.
void UxROM::map_write(MapperContext &, uint16_t, uint8_t &) {}
void UxROM::serialize(MapperContext &, uint8_t *) {}
void UxROM::deserialize(MapperContext &, const uint8_t *) {}
void UxROM::place(MapperContext &) {}
void CNROM::map_write(MapperContext &, uint16_t, uint8_t &) {}
void CNROM::serialize(MapperContext &, uint8_t *) {}
void CNROM::deserialize(MapperContext &, const uint8_t *) {}
void MMC1::map_write(MapperContext &, uint16_t, uint8_t &) {}
void MMC1::control(CPU *, PPU *, uint8_t) {}
void MMC3::map_write(MapperContext &, uint16_t, uint8_t &) {}
void MMC3::clock(MapperContext &) {}
void MMC3::serialize(MapperContext &, uint8_t *) {}
void MMC3::deserialize(MapperContext &, const uint8_t *) {}
void MMC3::scanline_clock(CPU *) {}
void NTDEC2722::map_write(MapperContext &, uint16_t, uint8_t &) {}
void NTDEC2722::clock(MapperContext &) {}

} // namespace NES
