// STUB: replaced by the boards.
#include "console/mapper.h"
namespace NES {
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
void copy_prg(CPU *, uint16_t, int, int) {}
void copy_chr(PPU *, uint16_t, int, int) {}
} // namespace NES
