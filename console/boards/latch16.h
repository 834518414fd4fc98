// Boards with one switchable 16 KiB PRG window and the other fixed:
//   Camerica/Codemasters (mapper 71): $C000-$FFFF selects the bank at $8000
//       (bits 0-3; the last bank at $C000); on the Fire Hawk board
//       (submapper 1) $8000-$9FFF bit 4 chooses the single screen's
//       nametable.
//   Irem/Jaleco (mapper 78): $8000-$FFFF: bits 0-2 the bank at $8000, bits
//       4-7 the 8 KiB CHR bank, bit 3 the nametables: the single screen's
//       page (JF-16: submapper 1, and iNES images) or vertical (1) /
//       horizontal (0) arrangement (Holy Diver: submapper 3).
//   UNROM with the first bank fixed (mapper 180): $8000-$FFFF selects the
//       bank at $C000 (bits 0-2); $8000 always holds the first bank.
#pragma once

#include "console/boards/board.h"

namespace NES {

class Camerica : public Mapper {
  public:
    uint8_t bank = 0;           // the $C000-$FFFF latch
    uint8_t screen = 0;         // Fire Hawk: the single screen's page
    bool screen_select = false; // the board is a Fire Hawk (from the header)

    Camerica() : Mapper(71, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(bank, Kept::file), io(screen, Kept::file); }
    void loaded(MapperContext &context) override;
};

class Irem78 : public Mapper {
  public:
    uint8_t latch = 0;
    uint8_t screen = 0;      // single screen: the page shown
    bool holy_diver = false; // the board arranges, not selects (from the header)

    Irem78() : Mapper(78, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(latch, Kept::file), io(screen, Kept::file); }
    void loaded(MapperContext &context) override { place(context); }

  private:
    void place(MapperContext &context);
};

class UNROM180 : public Mapper {
  public:
    uint8_t latch = 0;

    UNROM180() : Mapper(180, Clock::never, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(latch, Kept::file); }
    void loaded(MapperContext &context) override;
};

} // namespace NES
