// Namco 108 and the boards built around it: eight bank registers loaded
// through a select/data pair at $8000/$8001 (decoded in $8000-$9FFF only),
// as on the MMC3 but with one fixed layout, no IRQ and no mirroring control.
//
//   R0, R1  2 KiB CHR at $0000, $0800 (the low bit of the number ignored)
//   R2-R5   1 KiB CHR at $1000, $1400, $1800, $1C00
//   R6, R7  8 KiB PRG at $8000, $A000; $C000 and $E000 hold the last 16 KiB
//
// The chip drives CHR A10-A15 and PRG A13-A16. The relatives wire its CHR
// lines otherwise:
//   DxROM / Namco 108 (206)  as above
//   Namco 3446 (76)          R2-R5 select four 2 KiB CHR banks; R0, R1 unused
//   Namco 3433 (88)          CHR A16 from the register's role: R0, R1 in the
//                            low 64 KiB, R2-R5 in the high 64 KiB
//   Namco 3425 (95)          CHR A15 of R0 and R1 picks the nametable that
//                            $2000-$27FF and $2800-$2FFF show
//   Namco 3453 (154)         88, plus bit 6 of the select byte picking the
//                            nametable of a single screen
#pragma once

#include "console/boards/board.h"

namespace NES {

class Namco108 : public Mapper {
  public:
    uint8_t bank_select = 0; // $8000: the register $8001 loads (bits 0-2)

    Namco108() : Namco108(206) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void fields(BoardFields &io) override { io(bank_select, Kept::file); }

  protected:
    explicit Namco108(int32_t number) : Mapper(number, Clock::never, true) {}
    // The select byte was written (after `bank_select` took it).
    virtual void selected(MapperContext &) {}
    // CHR register `r` (0-5) was loaded with `value`.
    virtual void load_chr(MapperContext &context, int r, uint8_t value);
    // The 1 KiB CHR bank of R2-R5: CHR A10-A15, and A16 where the board
    // wires it.
    virtual unsigned small_chr_bank(uint8_t value) const { return value & 0x3F; }
};

class Namco3446 : public Namco108 {
  public:
    Namco3446() : Namco108(76) {}

  protected:
    void load_chr(MapperContext &context, int r, uint8_t value) override;
};

class Namco3433 : public Namco108 {
  public:
    Namco3433() : Namco108(88) {}

  protected:
    explicit Namco3433(int32_t number) : Namco108(number) {}
    unsigned small_chr_bank(uint8_t value) const override { return (value & 0x3F) | 0x40; }
};

class Namco3425 : public Namco108 {
  public:
    uint8_t pages = 0;  // bit 0: the nametable of $2000-$27FF (R0 bit 5), bit 1: $2800-$2FFF (R1)
    uint8_t screen = 0; // the physical nametable now kept at $2000

    Namco3425() : Namco108(95) {}
    void fields(BoardFields &io) override;

  protected:
    void load_chr(MapperContext &context, int r, uint8_t value) override;
    // 32 KiB of CHR at most: A15 goes to the nametables.
    unsigned small_chr_bank(uint8_t value) const override { return value & 0x1F; }
};

class Namco3453 : public Namco3433 {
  public:
    uint8_t screen = 0; // the physical nametable the single screen shows

    Namco3453() : Namco3433(154) {}
    void fields(BoardFields &io) override;

  protected:
    void selected(MapperContext &context) override;
};

} // namespace NES
