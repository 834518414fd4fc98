#include "host/glob_const.h"

#include "console/cpu.h"

std::string config_dir;
char sep = '/';

// The CPU's cartridge placement with the battery RAM file of the current
// game folder.
void NES::CPU::loadRom(ROM *rom, bool load_ram) {
    loadRom(rom, load_ram ? config_dir + sep + "ram" : std::string());
}
