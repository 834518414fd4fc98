// Helpers shared by the C++ tests: test cartridges, images built in memory,
// and running a program until it reports its results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/unit.h"

namespace harness {

// Path of an assembled test cartridge (tests/roms/<name>.s).
std::string rom_path(const std::string &name);

// The unit for a test cartridge, built from its path.
std::unique_ptr<NESUnit> load(const std::string &name);

// Steps until the program writes DONE_MARK to DONE ($6100) or max_frames pass;
// returns whether it finished.
bool run_until_done(NESUnit &unit, int max_frames = 60);

// An iNES image in memory: header bytes 6 and 7 as given, PRG and CHR filled
// by fill(offset) so that every byte tells where it came from.
std::vector<uint8_t> make_image(int prg16, int chr8, uint8_t flags6, uint8_t flags7 = 0);

// Value of the byte at `offset` in images made by make_image.
inline uint8_t fill(long offset) { return uint8_t((offset >> 10) ^ (offset & 0xFF)); }

constexpr uint16_t RESULT = 0x6000;
constexpr uint16_t DONE = 0x6100;
constexpr uint8_t DONE_MARK = 0xA5;

} // namespace harness
