// STUB: replaced by the cartridge loader.
#include "console/rom.h"
namespace NES {
ROM::ROM() {}
ROM::ROM(long length, const uint8_t *data, const char *name) { load_arr(length, data, name); }
ROM::ROM(const char *path) { load_file(path); }
ROM::~ROM() { delete[] prg_rom; delete[] chr_rom; delete mapper; }
void ROM::load_file(const char *) {}
void ROM::load_arr(long, const uint8_t *, const char *) { mapper = make_mapper(0); }
void ROM::reset_mapper() {}
uint8_t *ROM::get_prg_bank(int) const { return prg_rom; }
uint8_t *ROM::get_chr_bank(int) const { return chr_rom; }
Mapper *ROM::make_mapper(int) { return new NROM(); }
} // namespace NES
