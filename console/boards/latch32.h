// Boards whose one latch selects a 32 KiB PRG bank at $8000 and an 8 KiB CHR
// bank, each from its own bits of the byte written:
//   GxROM (mapper 66)            $8000-$FFFF: bits 4-5 PRG, bits 0-1 CHR
//   Color Dreams (mapper 11)     $8000-$FFFF: bits 0-1 PRG, bits 4-7 CHR
//   Jaleco JF-11/14 (mapper 140) $6000-$7FFF: bits 4-5 PRG, bits 0-3 CHR
#pragma once

#include "console/boards/board.h"

namespace NES {

class Latch32 : public Mapper {
  public:
    uint8_t latch = 0; // the last byte written

    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(latch, Kept::file); }
    void loaded(MapperContext &context) override { place(context); }

  protected:
    // Where the latch answers, and which bits select what.
    struct Wiring {
        uint16_t first, last;        // the latch's address range
        uint8_t prg_shift, prg_bits; // PRG bank: (latch >> shift) & bits
        uint8_t chr_shift, chr_bits; // CHR bank, likewise
    };
    Latch32(int32_t number, Wiring wiring) : Mapper(number, Clock::never, true), wiring(wiring) {
        registers_at_6000 = wiring.first < 0x8000;
    }

  private:
    Wiring wiring;
    void place(MapperContext &context);
};

class GxROM : public Latch32 {
  public:
    GxROM() : Latch32(66, {0x8000, 0xFFFF, 4, 3, 0, 3}) {}
};

class ColorDreams : public Latch32 {
  public:
    ColorDreams() : Latch32(11, {0x8000, 0xFFFF, 0, 3, 4, 15}) {}
};

class JalecoJF11 : public Latch32 {
  public:
    JalecoJF11() : Latch32(140, {0x6000, 0x7FFF, 4, 3, 0, 15}) {}
};

} // namespace NES
