// The VRC7's register lines: the second register of a pair is chosen by A4
// on the VRC7a (NES 2.0 submapper 2), by A3 on the VRC7b (submapper 1), and
// by either without a submapper.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/boards/vrc7.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"
#include "harness.h"

namespace {

// Which window a write of PRG bank 5 reaches: $8000 (the first register of
// the pair) or $A000 (the second).
TEST(BoardVRC7, TheSecondRegisterOfAPairByTheBoardsAddressLine) {
    struct Case {
        int submapper;
        uint16_t address;
        uint16_t window;
    } const cases[] = {
        {0, 0x8008, 0xA000}, {0, 0x8010, 0xA000}, // either line
        {1, 0x8008, 0xA000}, {1, 0x8010, 0x8000}, // VRC7b: A3
        {2, 0x8010, 0xA000}, {2, 0x8008, 0x8000}, // VRC7a: A4
    };
    for (const Case &c : cases) {
        // NES 2.0, 128 KiB PRG, 128 KiB CHR, mapper 85.
        std::vector<uint8_t> image = harness::make_image(8, 16, 0x50, 0x58);
        image[8] = uint8_t(c.submapper << 4);
        testing::internal::CaptureStdout();
        NES::ROM rom(long(image.size()), image.data(), "vrc7");
        NES::CPU cpu;
        NES::PPU ppu(&cpu);
        testing::internal::GetCapturedStdout();
        cpu.rom = &rom;
        ppu.rom = &rom;
        NES::MapperContext context{&cpu, &ppu, nullptr};
        ASSERT_NE(dynamic_cast<NES::VRC7 *>(rom.mapper), nullptr);
        uint8_t value = 5;
        rom.mapper->map_write(context, c.address, value);
        EXPECT_EQ(std::memcmp(cpu.memory + c.window, rom.prg_rom + 5 * 0x2000, 0x2000), 0)
            << "submapper " << c.submapper << ", $" << std::hex << c.address;
    }
}

} // namespace
