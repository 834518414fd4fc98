// The pattern fetches a board that watches them is told of, in both
// profiles: per line the background tiles 0-33 (the last two from the
// next nametable), the eight sprite slots, then the next line's tiles;
// each the high plane's address of its row.
#include <vector>

#include "test_ppu_fixture.h"

namespace {

class Recorder final : public NES::Mapper {
  public:
    std::vector<uint16_t> told;
    Recorder() : Mapper(9, Clock::fetches, true) {}
    void pattern_fetch(NES::MapperContext &, uint16_t address) override { told.push_back(address); }
};

class Fetches : public PpuTest, public ::testing::WithParamInterface<bool> {
  protected:
    Recorder board;
    void SetUp() override {
        ppu->hardware = GetParam();
        ppu->mapper = &board;
        ppu->mapper_context = {cpu.get(), ppu.get(), nullptr};
    }
};

// Background from $1000, sprites from $0000; under the vertical
// arrangement nametable $2000 holds tile $40 + column on every row, $2400
// tile $80 + column. One sprite, tile $FD
// flipped vertically, on lines $20-$27 (Y $1F).
TEST_P(Fetches, EachLineTellsItsTilesThenTheSpritesInTheConsolesOrder) {
    ppu->mirroring = 1;
    for (int row = 0; row < 30; row++)
        for (int c = 0; c < 32; c++) {
            poke(uint16_t(0x2000 + row * 32 + c), uint8_t(0x40 + c));
            poke(uint16_t(0x2400 + row * 32 + c), uint8_t(0x80 + c));
        }
    reg(0x2003, 0);
    for (const uint8_t byte : {0x1F, 0xFD, 0x80, 0x60})
        reg(0x2004, byte);
    for (int i = 4; i < 256; i++)
        reg(0x2004, 0xFF);
    reg(0x2006, 0), reg(0x2006, 0); // v = t = 0: scroll 0
    reg(0x2000, 0x10);
    cpu->memory[0x2001] = 0x18;
    run_to(261, 0); // the pre-render line copies v from t
    run_to(33, 0);
    board.told.clear();
    run_to(34, 10);

    // Line 33 is row 4 of the nametables, fine Y 1; line 34 fine Y 2.
    auto tile = [](unsigned index, unsigned fine_y) {
        return uint16_t(0x1000 | index << 4 | 8 | fine_y);
    };
    std::vector<uint16_t> expected;
    for (unsigned c = 0; c < 32; c++)
        expected.push_back(tile(0x40 + c, 1));
    expected.push_back(tile(0x80, 1));
    expected.push_back(tile(0x81, 1));
    ASSERT_EQ(board.told.size(), 34u + 8u + 2u);
    EXPECT_EQ(std::vector<uint16_t>(board.told.begin(), board.told.begin() + 34), expected);
    // The sprite for line 34: row 2 of 8, flipped: row 5 of tile $FD.
    EXPECT_EQ(board.told[34], 0x0FD8 | 5);
    // Empty slots fetch tile $FF.
    for (int slot = 1; slot < 8; slot++)
        EXPECT_EQ(board.told[size_t(34 + slot)] & 0xFF8, 0xFF8) << slot;
    EXPECT_EQ(board.told[42], tile(0x40, 2));
    EXPECT_EQ(board.told[43], tile(0x41, 2));
}

// A $2007 read of the pattern tables puts its address on the bus; one of
// the nametables does not reach the board.
TEST_P(Fetches, DataReadsOfThePatternTablesAreTold) {
    set_address(0x0FD8);
    ppu->read_data();
    set_address(0x2000);
    ppu->read_data();
    EXPECT_EQ(board.told, std::vector<uint16_t>({0x0FD8}));
}

INSTANTIATE_TEST_SUITE_P(BothProfiles, Fetches, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "hardware" : "standard"; });

} // namespace
