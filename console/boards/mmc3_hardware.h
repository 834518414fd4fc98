// The MMC3 of the hardware profile: the banking of the MMC3, with the IRQ
// counter of the common chip revision, clocked as the chip clocks it, by
// rises of PPU address line A12.
//
// The chip watches A12 through a filter: a rise counts only once A12 has
// been low for a while (the chip counts CPU cycles, M2, while it is low), so
// the short low gaps between the pattern fetches of one line do not count
// and the counter steps once per line when the background and the sprites
// use different pattern tables. A clock reloads the counter from the latch
// when it is 0 or a reload was asked for ($C001), and decrements it
// otherwise; a counter of 0 after either, with IRQs enabled, pulls the IRQ
// line low until $E000 acknowledges it.
#pragma once

#include "console/boards/mmc3.h"

namespace NES {

class MMC3Hardware : public MMC3 {
  public:
    // Dots A12 must have been low for a rise to count: more than three CPU
    // cycles. With the background at $1000, A12 is low for exactly nine dots
    // between a line's last pattern fetch (it falls at dot 337) and the next
    // line's first (dot 5), and the chip does not count that rise: its
    // counter steps once per line, at the fetches for the next line (dot
    // 325). Register writes are at least four cycles apart and always count.
    static constexpr uint64_t A12_LOW_DOTS = 10;

    bool irq_reload = false; // $C001 written: the next clock reloads
    bool a12_high = false;   // PPU address line A12 as last driven
    uint64_t a12_fell = 0;   // PPU dot count from which A12 has been low

    MMC3Hardware() : MMC3(Clock::a12) {}
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    // The standard profile's step at dot 256 does not exist on the chip.
    void clock(MapperContext &) override {}
    void line_clock(MapperContext &) override {}
    void ppu_a12(MapperContext &context, bool high, uint64_t at) override;
    uint64_t a12_rises_to_irq() const override;
    Reach write_reach(uint16_t address, uint8_t value) const override;
    // One clock of the counter, as a counted A12 rise gives it.
    void count(CPU *cpu);
    void fields(BoardFields &io) override;
    const char *state_problem() const override;
    void loaded(MapperContext &context) override;
};

} // namespace NES
