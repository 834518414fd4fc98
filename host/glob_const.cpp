#include "host/glob_const.h"

#include "console/cpu.h"

std::string config_dir;
std::mutex config_dir_mutex;
char sep = '/';

// The CPU's cartridge placement with the battery RAM file of the current
// game folder.
void NES::CPU::load_rom(ROM *rom, bool load_ram) {
    std::string folder;
    if (load_ram) {
        std::lock_guard<std::mutex> lock(config_dir_mutex);
        folder = config_dir;
    }
    load_rom(rom, load_ram ? folder + sep + "ram" : std::string());
}
