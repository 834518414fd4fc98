// STUB: replaced by the PPU implementation.
#include "console/ppu.h"
#include "console/cpu.h"
namespace NES {
const uint8_t NTSC_TO_RGB[64 * 3] = {};
PPU::PPU(CPU *c) { init_fields(); cpu = c; c->ppu = this; set_registers(); }
PPU::PPU() { init_fields(); }
void PPU::init_fields() {}
void PPU::write(uint16_t a, uint8_t v) { memory[map_memory(a)] = v; }
uint8_t PPU::read(uint16_t a) { return memory[map_memory(a)]; }
uint16_t PPU::map_memory(uint16_t a) const { return a & 0x3FFF; }
void PPU::v_horiz() {}
void PPU::v_vert() {}
void PPU::set_registers() { for (int i = 0; i < 8; i++) registers[i] = &cpu->memory[0x2000 + i]; oam_dma = &cpu->memory[0x4014]; }
void PPU::apply_and_update_registers() {}
void PPU::loadRom(ROM *r) { rom = r; }
void PPU::write_ctrl(uint8_t) {}
void PPU::write_oamaddr(uint8_t) {}
uint8_t PPU::write_oamdata(uint8_t v) { return v; }
void PPU::write_scroll(uint8_t) {}
void PPU::write_addr(uint8_t) {}
void PPU::write_data(uint8_t) {}
uint8_t PPU::read_status() { return 0; }
uint8_t PPU::read_oamdata() { return 0; }
uint8_t PPU::read_data() { return 0; }
void PPU::cycle() { cycles++; if (cycles % 89342 == 0) frames++; }
void PPU::fetch_tile(uint16_t) {}
void PPU::evaluate_sprite() {}
void PPU::draw_pixel() {}
} // namespace NES
