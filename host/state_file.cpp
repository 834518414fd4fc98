// The save-state file's layout (state_file.h).
#include "host/state_file.h"

#include <cstring>
#include <string>

#include "console/boards/board.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace state_file {

namespace {

constexpr long REGISTERS = 5 + 8; // P A X Y SP, then PC as int64

} // namespace

void write(FILE *file, NES::CPU &cpu, NES::PPU *ppu, NES::APU *apu) {
    uint8_t head[REGISTERS] = {cpu.P, cpu.A, cpu.X, cpu.Y, cpu.SP};
    // Widened to 64 bits and stored lowest byte first by shifts, so the file does not depend on
    // the host's byte order: PC $C123 becomes 23 C1 and six zero bytes.
    int64_t pc = cpu.PC;
    for (int i = 0; i < 8; i++)
        head[5 + i] = uint8_t(uint64_t(pc) >> (8 * i));
    fwrite(head, 1, sizeof(head), file);
    fwrite(cpu.memory, 1, sizeof(cpu.memory), file);
    // Stands in for a missing PPU, so that the board's block still starts at offset 81,933.
    static const uint8_t no_ppu[0x4000] = {};
    fwrite(ppu ? ppu->memory : no_ppu, 1, 0x4000, file);
    // Zeroed first because serialize may fill only part of it, and without a board the zeros are
    // written as they are.
    uint8_t block[NES::MAPPER_BLOCK] = {};
    if (NES::Mapper *board = cpu.rom_board()) {
        NES::MapperContext context{&cpu, ppu, apu};
        board->serialize(context, block);
    }
    fwrite(block, 1, sizeof(block), file);
}

bool read(FILE *file, NES::CPU &cpu, NES::PPU *ppu, NES::APU *apu) {
    constexpr size_t size = REGISTERS + 0x10000 + 0x4000 + NES::MAPPER_BLOCK;
    std::string data(size, '\0');
    // A short file ends here with the console untouched; bytes beyond the expected size are not
    // looked at.
    if (fread(&data[0], 1, size, file) != size) return false;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
    uint64_t raw = 0;
    for (int i = 0; i < 8; i++)
        raw |= uint64_t(bytes[5 + i]) << (8 * i);
    int64_t pc = int64_t(raw);
    // Must come before the first assignment below; the cast to uint16_t would otherwise turn
    // $10000 into $0000.
    if (pc < 0 || pc > 0xFFFF) return false;
    cpu.P = bytes[0];
    cpu.A = bytes[1];
    cpu.X = bytes[2];
    cpu.Y = bytes[3];
    cpu.SP = bytes[4];
    cpu.PC = uint16_t(pc);
    std::memcpy(cpu.memory, bytes + REGISTERS, 0x10000);
    if (ppu) std::memcpy(ppu->memory, bytes + REGISTERS + 0x10000, 0x4000);
    if (NES::Mapper *board = cpu.rom_board()) {
        NES::MapperContext context{&cpu, ppu, apu};
        board->deserialize(context, bytes + REGISTERS + 0x10000 + 0x4000);
    }
    return true;
}

} // namespace state_file
