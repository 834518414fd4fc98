#include "console/boards/vrc_irq.h"

#include "console/cpu.h"

namespace NES {

// A control write with bit 1 set reloads the counter and the prescaler; it
// and the acknowledge both let a pending IRQ go; the acknowledge also turns
// counting on or off as control bit 0 says.
void VrcIrq::write_control(CPU *cpu, uint8_t value) {
    control = value & 7;
    if (value & 2) counter = latch, prescaler = 341;
    let_go(cpu);
}

void VrcIrq::acknowledge(CPU *cpu) {
    control = uint8_t((control & ~2) | (control & 1) << 1);
    let_go(cpu);
}

void VrcIrq::let_go(CPU *cpu) {
    if (holds_line) cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
}

// The counter's steps in `cycles` CPU cycles: each cycle in cycle mode,
// each time the prescaler runs out in scanline mode.
uint32_t VrcIrq::counter_clocks(uint64_t cycles) {
    if (control & 4) return uint32_t(cycles);
    const int64_t left = int64_t(prescaler) - 3 * int64_t(cycles);
    if (left > 0) {
        prescaler = int32_t(left);
        return 0;
    }
    const int64_t clocks = 1 + (-left) / 341;
    prescaler = int32_t(left + 341 * clocks);
    return uint32_t(clocks);
}

void VrcIrq::count_dots(CPU *cpu, uint32_t dots) {
    const uint64_t total = uint64_t(dot_phase) + dots;
    const uint64_t cycles = total / 3;
    dot_phase = uint8_t(total - cycles * 3);
    if (!(control & 2) || cycles == 0) return;
    const uint32_t clocks = counter_clocks(cycles);
    const uint32_t to_wrap = 256u - counter;
    if (clocks < to_wrap) {
        counter = uint8_t(counter + clocks);
        return;
    }
    const uint32_t period = 256u - latch;
    counter = uint8_t(latch + (clocks - to_wrap) % period);
    if (holds_line)
        cpu->irq_lines |= CPU::IRQ_BOARD;
    else
        cpu->irq_pending = true;
}

// The dots until the counter passes $FF: in scanline mode the cycles until
// the prescaler has run out that many times.
uint64_t VrcIrq::dots_to_irq() const {
    if (!(control & 2)) return Mapper::NO_IRQ;
    const uint64_t clocks = 256u - counter;
    uint64_t cycles = clocks;
    if (!(control & 4)) {
        const int64_t needed = int64_t(prescaler) + 341 * int64_t(clocks - 1);
        cycles = needed > 0 ? uint64_t(needed + 2) / 3 : 1;
    }
    const uint64_t dots = cycles * 3;
    return dots > dot_phase ? dots - dot_phase : 1;
}

void VrcIrq::fields(BoardFields &io) {
    io(latch, Kept::file), io(control, Kept::file), io(counter, Kept::file);
    io(prescaler, Kept::file), io(dot_phase, Kept::file);
}

} // namespace NES
