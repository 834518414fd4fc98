// The APU as the hardware profile's CPU sees it (cpu_cycle.cpp): caught up
// to the cycle of an access, asked when it next does something the CPU
// could notice without reading a register, and handed the sample bytes its
// DMC asked for.
#include "console/apu.h"
#include "console/cpu.h"

namespace NES {

// APU cycle n starts with CPU cycle 2n: an access in CPU cycle k finds
// every APU cycle that started at or before it done.
void APU::run_to_access(int64_t cpu_cycle) { run_until(cpu_cycle + 1); }

// The IRQ line and the DMC's requests change only in the cycles that do
// more than count timers (a sequencer step, a DMC fetch or output step):
// the CPU cycle in which the first of them starts.
int64_t APU::next_event_cycle() const {
    const int64_t quiet = quiet_cycles();
    return 2 * (cycles + (quiet > 0 ? quiet : 0));
}

// The byte the CPU's DMA read at dmc_addr, unless the DMC stopped waiting
// for it meanwhile ($4015 cleared its bytes).
void APU::dmc_dma_deliver(uint8_t byte) {
    dmc_dma_request = false;
    if (enabled[4] && dmc_empty && dmc_remaining != 0) dmc_fill(byte);
}

} // namespace NES
