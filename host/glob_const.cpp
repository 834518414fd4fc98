#include "host/glob_const.h"

#include "console/cpu.h"

std::string config_dir;
char sep = '/';

// The CPU's cartridge placement with the battery RAM file of the current
// game folder.
void NES::CPU::load_rom(ROM *rom, bool load_ram) {
    load_rom(rom, load_ram ? config_dir + sep + "ram" : std::string());
}
