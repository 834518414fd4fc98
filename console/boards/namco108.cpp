#include "console/boards/namco108.h"

#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// The last 16 KiB at $C000; $8000-$BFFF stay zero until R6 and R7 are
// loaded.
void Namco108::power_on(CPU *cpu) { copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16); }

void Namco108::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000 || address >= 0xA000) return;
    if (!(address & 1)) {
        bank_select = value;
        selected(context);
        return;
    }
    const int r = bank_select & 7;
    if (r >= 6)
        place_prg(context.cpu, r == 6 ? 0x8000 : 0xA000, value & 0x0F, 8);
    else
        load_chr(context, r, value);
}

void Namco108::load_chr(MapperContext &context, int r, uint8_t value) {
    if (r <= 1)
        place_chr(context.ppu, uint16_t(r * 0x800), (value & 0x3F) >> 1, 2);
    else
        place_chr(context.ppu, uint16_t(0x1000 + (r - 2) * 0x400), small_chr_bank(value), 1);
}

// Six bits of a 2 KiB bank number each: 128 KiB.
void Namco3446::load_chr(MapperContext &context, int r, uint8_t value) {
    if (r >= 2) place_chr(context.ppu, uint16_t((r - 2) * 0x800), value & 0x3F, 2);
}

// Equal pages make a single screen; different ones the horizontal
// arrangement, with the second physical table kept at $2800 either way, so
// the two trade places when the page of $2000 changes.
void Namco3425::load_chr(MapperContext &context, int r, uint8_t value) {
    if (r > 1) {
        Namco108::load_chr(context, r, value);
        return;
    }
    place_chr(context.ppu, uint16_t(r * 0x800), (value & 0x1F) >> 1, 2);
    const uint8_t bit = uint8_t(1 << r);
    pages = uint8_t((pages & ~bit) | ((value >> 5 & 1) ? bit : 0));
    PPU *ppu = context.ppu;
    const unsigned top = pages & 1;
    arrange_nametables(ppu, top == (pages >> 1 & 1) ? 3 : 0);
    if ((screen & 1) != top) exchange(ppu->memory + 0x2000, ppu->memory + 0x2800, 0x400);
    screen = uint8_t(top);
}

void Namco3425::fields(BoardFields &io) {
    Namco108::fields(io);
    io(pages, Kept::file), io(screen, Kept::file);
}

void Namco3453::selected(MapperContext &context) {
    show_single_screen(context.ppu, screen, bank_select >> 6 & 1);
}

void Namco3453::fields(BoardFields &io) {
    Namco108::fields(io);
    io(screen, Kept::file);
}

} // namespace NES
