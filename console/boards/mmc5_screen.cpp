// MMC5: the four nametable windows and ExRAM.
//
// The PPU runs with four screens ($2000-$2FFF all its own) and the board
// copies into each 1 KiB window what $5105 maps there: one of the console's
// two nametables, ExRAM, or the fill (960 bytes of the fill tile, 64 of the
// fill palette in all four quadrants). The board keeps the two nametables
// and ExRAM themselves; a byte the CPU writes through $2007 is carried from
// its window to the memory behind it and to every other window showing that.
#include <cstring>

#include "console/boards/mmc5.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

namespace {

uint8_t *window_copy(PPU *ppu, int window) { return ppu->memory + 0x2000 + window * 0x400; }

} // namespace

void MMC5::place_nametables(PPU *ppu) {
    for (int window = 0; window < 4; window++)
        place_nametable(ppu, window);
}

// ExRAM shows as a nametable in modes 0 and 1; in modes 2 and 3 the PPU
// reads zeros there.
void MMC5::place_nametable(PPU *ppu, int window) {
    uint8_t *to = window_copy(ppu, window);
    switch ((nametables >> (2 * window)) & 3) {
    case 0:
    case 1: {
        const int page = (nametables >> (2 * window)) & 1;
        std::memcpy(to, ciram.data() + page * 0x400, 0x400);
        break;
    }
    case 2:
        if (exram_mode < 2)
            std::memcpy(to, exram.data(), 0x400);
        else
            std::memset(to, 0, 0x400);
        break;
    default:
        std::memset(to, fill_tile, 960);
        std::memset(to + 960, fill_attribute * 0x55, 64);
        break;
    }
}

// After a $2007 write: v has moved on by the increment of PPUCTRL bit 2, so
// the byte went one increment back. $3000-$3EFF show $2000-$2EFF.
void MMC5::nametable_written(PPU *ppu) {
    const uint16_t step = (ppu->cpu->memory[0x2000] & 0x04) ? 32 : 1;
    const uint16_t address = uint16_t((ppu->v - step) & 0x3FFF);
    if (address < 0x2000 || address >= 0x3F00) return;
    const int window = (address >> 10) & 3;
    const int offset = address & 0x3FF;
    const int shown = (nametables >> (2 * window)) & 3;
    const uint8_t byte = window_copy(ppu, window)[offset];
    uint8_t *memory;
    if (shown < 2)
        memory = ciram.data() + shown * 0x400;
    else if (shown == 2 && exram_mode < 2)
        memory = exram.data();
    else {
        place_nametable(ppu, window); // the fill and a hidden ExRAM keep their bytes
        return;
    }
    memory[offset] = byte;
    for (int w = 0; w < 4; w++)
        if (((nametables >> (2 * w)) & 3) == shown) window_copy(ppu, w)[offset] = byte;
}

// CPU writes to $5C00-$5FFF: in modes 0 and 1 only while the PPU draws a
// frame (a zero is stored otherwise); mode 2 stores; mode 3 is read-only.
void MMC5::write_exram(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    const int offset = address & 0x3FF;
    switch (exram_mode) {
    case 0:
    case 1:
        exram[size_t(offset)] = in_frame ? value : 0;
        for (int w = 0; w < 4; w++)
            if (((nametables >> (2 * w)) & 3) == 2)
                window_copy(context.ppu, w)[offset] = exram[size_t(offset)];
        value = cpu->memory[address];
        break;
    case 2:
        exram[size_t(offset)] = value;
        break;
    default:
        value = cpu->memory[address];
        break;
    }
}

// The CPU reads ExRAM in modes 2 and 3; in modes 0 and 1 nothing answers
// there and the bytes read as zeros.
void MMC5::show_exram_to_cpu(CPU *cpu) {
    if (exram_mode >= 2)
        std::memcpy(cpu->memory + 0x5C00, exram.data(), 0x400);
    else
        std::memset(cpu->memory + 0x5C00, 0, 0x400);
}

} // namespace NES
