// MMC3 (mapper 4, TxROM boards): eight bank registers loaded through a
// select/data pair, two bank layouts, write-protectable cartridge RAM and a
// scanline IRQ counter.
#pragma once

#include "console/boards/board.h"

namespace NES {

class MMC3 : public Mapper {
  public:
    uint8_t bank_select = 0;     // $8000: register number and layout bits
    uint8_t applied_select = 0;  // the layout now held in memory
    uint8_t prg_ram_protect = 0; // $A001 bit 6: cartridge RAM keeps its bytes
    uint8_t prg_ram_enable = 1;  // $A001 bit 7: kept, gates nothing
    bool irq_enable = true;      // $E000 off, $E001 on
    uint16_t spare0 = 0;         // reserved (see below)
    int32_t irq_counter = 255;   // the scanline down-counter
    uint8_t irq_latch = 255;     // $C000: counter reload value
    uint8_t spare1 = 0;          // reserved
    uint8_t spare2 = 0;          // reserved
    // The spare fields hold no register: they are reserved bytes of the
    // board's 14-byte block in a state file (bytes 5-6, 12 and 13), which
    // the format fixes. Nothing changes them; they are saved and restored
    // so that the block keeps its layout byte for byte.

    // The counter's step: as the PPU's dot becomes 256.
    static constexpr int16_t COUNTER_DOT = 256;

    MMC3() : Mapper(4, Clock::scanline, true, COUNTER_DOT) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override;
    void line_clock(MapperContext &context) override;
    void scanline_clock(CPU *cpu); // one step of the counter
    void fields(BoardFields &io) override;
    const char *state_problem() const override;
    void loaded(MapperContext &context) override;

  protected:
    explicit MMC3(Clock clocking) : Mapper(4, clocking, true, COUNTER_DOT) {}
};

} // namespace NES
