// NTDEC 2722 (mapper 40): fixed 8 KiB PRG banks at $6000, $8000, $A000 and
// $E000, a switchable 8 KiB bank at $C000, and an IRQ timer counted in PPU
// dots.
#pragma once

#include "console/boards/board.h"

namespace NES {

class NTDEC2722 : public Mapper {
  public:
    uint16_t irq_counter = 0x3000; // dots left until the next IRQ request
    bool irq_enable = true;        // the timer counts

    NTDEC2722() : Mapper(40, Clock::dots, true) {}
    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override;
    void count_dots(CPU *cpu, uint32_t dots) override;
    uint64_t dots_to_irq() const override;
    // A state file keeps neither: after loading one they stay as they were,
    // while the $C000 window comes back with the CPU's memory.
    void fields(BoardFields &io) override {
        io(irq_counter, Kept::snapshot_only), io(irq_enable, Kept::snapshot_only);
    }
};

} // namespace NES
