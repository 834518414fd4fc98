#include "console/boards/ntdec2722.h"

#include "console/cpu.h"

namespace NES {

// 8 KiB banks 6, 4, 5 and 7; $C000 stays zero until a bank is selected. The
// $6000 copy lies where CPU writes reach it.
void NTDEC2722::power_on(CPU *cpu) {
    copy_prg(cpu, 0x6000, 48, 8);
    copy_prg(cpu, 0x8000, 32, 8);
    copy_prg(cpu, 0xA000, 40, 8);
    copy_prg(cpu, 0xE000, 56, 8);
}

void NTDEC2722::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    switch (address & 0xE000) {
    case 0x8000: // stop and rearm the timer
        irq_enable = false;
        irq_counter = 0x3000;
        break;
    case 0xA000: // start it from where it stands
        irq_enable = true;
        break;
    case 0xE000:
        copy_prg(context.cpu, 0xC000, value * 8, 8);
        break;
    default: // $C000 and everything below $8000
        break;
    }
}

void NTDEC2722::clock(MapperContext &context) { NTDEC2722::count_dots(context.cpu, 1); }

// While the timer runs, the counter falls by one per dot and requests an IRQ
// each time it reaches 0, restarting at $3000: every $3000 dots, 4096 CPU
// cycles.
void NTDEC2722::count_dots(CPU *cpu, uint32_t dots) {
    if (!irq_enable) return;
    const uint32_t left = irq_counter == 0 ? 0x10000u : irq_counter;
    if (dots < left) {
        irq_counter = uint16_t(left - dots);
        return;
    }
    cpu->irq_pending = true;
    const uint32_t after = (dots - left) % 0x3000u;
    irq_counter = uint16_t(0x3000u - after);
}

uint64_t NTDEC2722::dots_to_irq() const {
    if (!irq_enable) return NO_IRQ;
    return irq_counter == 0 ? 0x10000u : irq_counter;
}

} // namespace NES
