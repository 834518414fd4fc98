// Helpers shared by the C++ tests: test cartridges, images built in memory,
// and running a program until it reports its results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/console.h"
#include "console/cpu.h"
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

// A CPU and an APU wired by a console, without PPU or cartridge: register
// writes go through the CPU bus (the APU's effect, then the store).
struct ApuRig {
    std::unique_ptr<NES::CPU> cpu = std::make_unique<NES::CPU>(false);
    std::unique_ptr<NES::APU> apu = std::make_unique<NES::APU>();
    NES::Console console;

    explicit ApuRig(int32_t clock_speed = 1789773) {
        cpu->clock_speed = clock_speed;
        apu->sample_rate = 44100;
        console.wire(cpu.get(), nullptr, apu.get(), nullptr);
    }
    void write(uint16_t address, uint8_t value) { cpu->write(address, value); }
    void run(int64_t n) {
        for (int64_t i = 0; i < n; i++)
            apu->cycle();
    }
};

constexpr uint16_t RESULT = 0x6000;
constexpr uint16_t DONE = 0x6100;
constexpr uint8_t DONE_MARK = 0xA5;

} // namespace harness
