// The IRQ counter of Konami's VRC4, VRC6 and VRC7: an 8-bit counter that
// counts up from a latch and requests an IRQ as it passes $FF, reloading
// from the latch. In cycle mode it counts every CPU cycle; in scanline mode
// a prescaler falls by 3 each CPU cycle from 341 and counts once each time
// it reaches 0 or below (341 added back): once per 113 2/3 cycles, a
// scanline. The board counts the PPU's dots, three to a CPU cycle
// (Mapper::Clock::dots).
//
//   control  bit 0 counting on after an acknowledge, bit 1 counting on
//            (a write with it set reloads the counter and the prescaler),
//            bit 2 cycle mode
#pragma once

#include <cstdint>

#include "console/boards/board.h"

namespace NES {

class VrcIrq {
  public:
    uint8_t latch = 0;       // reload value
    uint8_t control = 0;     // bits 0-2 as above
    uint8_t counter = 0;     // counts up to $FF
    int32_t prescaler = 341; // scanline mode
    uint8_t dot_phase = 0;   // dots counted towards the next CPU cycle

    // The hardware profile holds the IRQ line until acknowledged; the
    // standard one makes a request the CPU takes.
    explicit VrcIrq(bool holds_line) : holds_line(holds_line) {}
    void write_control(CPU *cpu, uint8_t value);
    void acknowledge(CPU *cpu);
    void count_dots(CPU *cpu, uint32_t dots);
    uint64_t dots_to_irq() const;
    // In state file order: latch, control, counter, prescaler, phase.
    void fields(BoardFields &io);

  private:
    const bool holds_line;
    void let_go(CPU *cpu);
    uint32_t counter_clocks(uint64_t cycles);
};

} // namespace NES
