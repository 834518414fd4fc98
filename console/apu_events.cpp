// The APU as the hardware profile's CPU sees it (cpu_cycle.cpp): caught up
// to the cycle of an access, asked when it next does something the CPU
// could notice without reading a register; and the hardware profile's DMC,
// whose sample bytes the CPU fetches by DMA.
//
// The DMC as the console has it:
// - the timer counts the rate's period; each time it expires the output
//   unit takes a bit from its shift register (unless the output cycle is
//   silent) and moves the level by 2 within 0-127;
// - after 8 bits an output cycle ends and the next starts: with the byte
//   in the sample buffer if there is one (the buffer empties), silent if
//   not; the output cycles go on whether or not bytes come;
// - whenever the buffer is empty and bytes are left, the memory reader asks
//   for the next one: the CPU halts for a DMA, reads it over its bus and
//   fills the buffer; the address wraps from $FFFF to $8000; after the last
//   byte a looping sample restarts, otherwise the IRQ is requested (when
//   enabled).
#include "console/apu.h"
#include "console/cpu.h"

#include <algorithm>

namespace NES {

namespace {

// When the DMC's request reaches the DMA unit (the CPU halts on its first
// read from then on). The DMA unit reads on get cycles, the even CPU cycles
// (the first of each APU cycle), and writes on put cycles, the odd ones.
// - The output clock that empties the buffer falls on an APU cycle; the
//   request follows on its put cycle, so the DMA takes 4 cycles when the
//   CPU is reading (halt, dummy, alignment, get).
// - A $4015 write that starts a sample with the buffer empty asks on the
//   first get cycle after it: 3 cycles (halt, dummy, get).
// Two programs pin these down: sprdma_and_dmc_dma (both kinds, also against
// OAM DMA) and dmc_dma_during_read4 (the reload's halt on a given read).
inline int64_t reload_request(int64_t clock_cycle) { return clock_cycle + 1; }
inline int64_t load_request(int64_t write_cycle) { return (write_cycle + 2) & ~int64_t(1); }

} // namespace

// The hardware profile's DMC at power: buffer empty, output silent.
void APU::start_dma_dmc() {
    dmc_empty = false;  // the standard step's fetch stays idle
    dmc_silence = true; // and so does its output
    dmc_direct = -1;
    dmc_full = false;
    dmc_quiet = true;
    dmc_bits = 8;
    dmc_dma_request = false;
}

// An access in CPU cycle k finds every event on or before cycle k done and
// every APU cycle that started at or before it run.
void APU::run_to_access(int64_t cpu_cycle) { run_until_hardware(cpu_cycle); }

// An idle DMC (no byte in the buffer, none left to fetch, output silent)
// only counts bits at its output clocks until a register write wakes it:
// the clocks of the APU cycles that start before CPU cycle `before`, all at
// once (the caller then runs those cycles).
void APU::count_idle_dmc_clocks(int64_t before) {
    const int32_t period = dmc_period();
    const int64_t first = dmc_expiry();
    if (2 * first >= before) return;
    const int64_t clocks = (before - 1 - 2 * first) / (2 * int64_t(period)) + 1;
    dmc_bits = int32_t(((dmc_bits - 1 - clocks) % 8 + 8) % 8 + 1);
    dmc_shift = clocks >= 8 ? 0 : uint8_t(dmc_shift >> clocks);
}

bool APU::dmc_idle() const { return dmc_quiet && !dmc_full && dmc_remaining == 0; }

// The IRQ line and the DMC's requests change only at the sequencer's steps
// and the events of run_until_hardware, at the output clock that ends an
// output cycle with a byte in the buffer, and when a request falls due.
int64_t APU::next_event_cycle() const {
    int64_t next = next_sequencer_event();
    if (dmc_dma_request) next = std::min(next, dmc_dma_at);
    if (dmc_full) next = std::min(next, 2 * (dmc_expiry() + int64_t(dmc_bits - 1) * dmc_period()));
    return next;
}

// One expiry of the timer, in the APU cycle that starts at CPU cycle `at`.
void APU::dmc_output_clock(int64_t at) {
    if (!dmc_quiet) {
        if (dmc_shift & 1) {
            if (dmc_level <= 125) dmc_level += 2;
        } else if (dmc_level >= 2) {
            dmc_level -= 2;
        }
    }
    dmc_shift >>= 1;
    if (--dmc_bits > 0) return;
    dmc_bits = 8;
    dmc_quiet = !dmc_full;
    if (dmc_full) {
        dmc_shift = dmc_buffer;
        dmc_full = false;
        dmc_ask(reload_request(at));
    }
}

// The memory reader asks for the next byte, if the buffer is empty and
// bytes are left.
void APU::dmc_ask(int64_t at) {
    if (dmc_full || dmc_remaining == 0 || dmc_dma_request) return;
    dmc_dma_request = true;
    dmc_dma_at = at;
}

// The byte the CPU's DMA read at dmc_addr, unless the sample was stopped
// meanwhile ($4015).
void APU::dmc_dma_deliver(uint8_t byte) {
    dmc_dma_request = false;
    if (dmc_remaining == 0 || dmc_full) return;
    dmc_buffer = byte;
    dmc_full = true;
    dmc_addr = dmc_addr == 0xFFFF ? 0x8000 : uint16_t(dmc_addr + 1);
    if (--dmc_remaining > 0) return;
    if (dmc_control & 0x40)
        start_sample();
    else if (dmc_control & 0x80)
        set_dmc_irq(true); // the sample's end: the flag holds the IRQ line
}

void APU::dmc_register_written(uint16_t address, uint8_t value, int64_t at) {
    switch (address) {
    case 0x4011: // the output level, at once
        dmc_level = value & 0x7F;
        dmc_direct = -1;
        break;
    case 0x4015: // bit 4 set: the first byte of a (re)started sample; clear: no more
        if (value & 0x10)
            dmc_ask(load_request(at));
        else
            dmc_dma_request = false;
        break;
    default:
        break;
    }
}

} // namespace NES
