// Sunsoft FME-7 (mapper 69): a command register at $8000-$9FFF and its
// parameter at $A000-$BFFF.
//
//   command  parameter
//   $0-$7    1 KiB CHR bank at $0000 + command * $400
//   $8       $6000 window: bits 0-5 PRG bank, bit 6 RAM (1) or ROM (0),
//            bit 7 RAM enabled
//   $9-$B    8 KiB PRG bank at $8000, $A000, $C000; $E000 holds the last
//   $C       mirroring: 0 vertical, 1 horizontal, 2 and 3 one screen of the
//            first or second nametable
//   $D       IRQ control: bit 0 IRQs on, bit 7 the counter counts; any
//            write acknowledges a pending IRQ
//   $E, $F   the counter's low and high byte
//
// $C000 and $E000 select and write the registers of the 5B's sound
// (sunsoft5b.h), which boards without it ignore.
//
// The 16-bit counter falls by one every CPU cycle while it counts and
// requests an IRQ, if IRQs are on, as it wraps from $0000 to $FFFF. The
// board counts the PPU's dots, three to a CPU cycle.
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/sunsoft5b.h"

namespace NES {

class FME7 : public Mapper {
  public:
    uint8_t command = 0;               // $8000: what the next parameter sets
    uint8_t window6 = 0xC0;            // command $8 (at power: the RAM, enabled)
    uint8_t irq_control = 0;           // command $D
    uint16_t irq_counter = 0;          // commands $E, $F
    uint8_t dot_phase = 0;             // dots counted towards the next CPU cycle (0-2;
                                       // a larger one from a state file is carried over)
    uint8_t screen = 0;                // the physical nametable kept at $2000
    std::array<uint8_t, 0x2000> ram{}; // the cartridge RAM while ROM is at $6000
    Sunsoft5B chip;                    // $C000, $E000

    FME7() : FME7(false) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override { count_dots(context.cpu, 1); }
    void count_dots(CPU *cpu, uint32_t dots) override;
    uint64_t dots_to_irq() const override;
    ExpansionSound *sound() override { return &chip; }
    void fields(BoardFields &io) override;

  protected:
    // The hardware profile holds the IRQ line until the request is
    // acknowledged; the standard one makes a request the CPU takes.
    explicit FME7(bool holds_line) : Mapper(69, Clock::dots, true), holds_line(holds_line) {}

  private:
    const bool holds_line;
    void set_window6(CPU *cpu, uint8_t next);
    void request_irq(CPU *cpu);
    void write_sound(MapperContext &context, uint16_t address, uint8_t value);
};

class FME7Hardware : public FME7 {
  public:
    FME7Hardware() : FME7(true) {}
};

} // namespace NES
