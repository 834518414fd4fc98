// The audio processing unit as the real console has it (hardware profile):
// the frame sequencer on its NTSC timings in CPU cycles, the late $4017
// write, the frame and DMC interrupt flags on the CPU's IRQ line, the whole
// $4015 read, the length counters' load rules, the DMC's rate reload, and
// what power-on and the reset button do to the unit.
//
// The channels themselves step exactly as in the standard profile
// (apu_channels.cpp); only the sequencer differs: instead of being tested on
// every APU cycle, its steps are events at known CPU cycles, and the
// channels run up to each of them.
#include <algorithm>

#include "console/apu.h"
#include "console/cpu.h"

namespace NES {

namespace {

// What a step of the sequencer does. Quarter-frame clocks drive the
// envelopes and the triangle's linear counter; half-frame clocks also drive
// the length counters and the sweeps.
constexpr uint8_t QUARTER = 1, HALF = 2, FLAG = 4, END = 8;

struct Step {
    int32_t at; // CPU cycles after the sequence started
    uint8_t what;
};

// Four steps ($4017 bit 7 clear): the frame interrupt flag is raised on the
// last three cycles, and the last of them starts the next sequence, so one
// sequence lasts 29830 CPU cycles.
constexpr Step FOUR_STEP[] = {{7457, QUARTER}, {14913, QUARTER | HALF},        {22371, QUARTER},
                              {29828, FLAG},   {29829, QUARTER | HALF | FLAG}, {29830, FLAG | END}};
// Five steps ($4017 bit 7 set): no interrupt, nothing at 29829 (the step
// there clocks no unit), and 37282 CPU cycles a sequence.
constexpr Step FIVE_STEP[] = {{7457, QUARTER},
                              {14913, QUARTER | HALF},
                              {22371, QUARTER},
                              {37281, QUARTER | HALF},
                              {37282, END}};
constexpr uint8_t FOUR_STEPS = 6, FIVE_STEPS = 5;

inline const Step &step_of(bool five, uint8_t index) {
    return five ? FIVE_STEP[index] : FOUR_STEP[index];
}

// A $4017 write reaches the sequencer on the APU's clock, which ticks every
// other CPU cycle: 3 CPU cycles after a write on an odd cycle, 4 after one
// on an even cycle, so a sequence always starts on an even cycle.
inline int64_t frame_write_lands(int64_t at) { return at + ((at & 1) ? 3 : 4); }

// At power, and at each press of the reset button, the console writes
// $4017 by itself (with $00 at power, with the last value written at a
// reset) 9 to 12 CPU cycles before the first instruction, as the first
// instruction's phase against the APU clock falls: the write lands on the
// last APU clock edge (an even cycle) at least 6 cycles before it.
inline int64_t self_write_lands(int64_t first) { return (first - 6) & ~int64_t(1); }

} // namespace

uint8_t APU::hardware_steps(bool five) { return five ? FIVE_STEPS : FOUR_STEPS; }

// --- interrupt flags: each holds the CPU's IRQ line while set --------------

void APU::set_frame_irq(bool on) {
    hw_frame_irq = on;
    cpu->irq_lines =
        uint8_t(on ? cpu->irq_lines | CPU::IRQ_FRAME : cpu->irq_lines & ~CPU::IRQ_FRAME);
}

void APU::set_dmc_irq(bool on) {
    hw_dmc_irq = on;
    cpu->irq_lines = uint8_t(on ? cpu->irq_lines | CPU::IRQ_DMC : cpu->irq_lines & ~CPU::IRQ_DMC);
}

// --- power-on and the reset button ----------------------------------------

void APU::set_hardware(bool on, int64_t first) {
    hardware = on;
    hw_now = 0;
    hw_sequence_start = 0;
    hw_step = 0;
    hw_five_step = false;
    hw_frame_write = -1;
    hw_frame_write_at = 0;
    hw_length_clock_at = -1;
    hw_length_clocked = 0;
    hw_dmc_rate = -1;
    set_frame_irq(false);
    set_dmc_irq(false);
    if (!on) return;
    // The console's DMC, whose sample bytes the CPU fetches by DMA.
    start_dma_dmc();
    // At power $4015 is clear (every channel off, no length counted) and
    // the sequencer behaves as if $00 had been written to $4017 shortly
    // before the first instruction: four steps, interrupt enabled.
    hw_now = first;
    cpu->memory[REG_FRAME] = 0;
    land_frame_write(0x00, self_write_lands(first));
}

void APU::reset_hardware(int64_t first) {
    run_until_hardware(first);
    // The reset line writes $00 to $4015: every channel stops, its length
    // counter clears, the DMC stops and drops its interrupt flag. The
    // channel registers keep their values (a halt bit written before the
    // press still holds its counter after it).
    write_register_hardware(0x4015, 0x00);
    dmc_register_written(0x4015, 0x00, first);
    cpu->memory[0x4015] = 0;
    // The triangle restarts its waveform from the first step, and the DMC's
    // output level keeps only its lowest bit.
    triangle_step = 0;
    dmc_level &= 1;
    // The frame interrupt flag clears, and the last value written to $4017
    // is written again, as at power.
    set_frame_irq(false);
    hw_frame_write = -1;
    land_frame_write(cpu->memory[REG_FRAME], self_write_lands(first));
}

// --- the sequencer ---------------------------------------------------------

// A $4017 write on CPU cycle `at`: bit 6 (interrupt inhibit) clears the
// frame flag at once; the new mode and the restart of the sequence follow
// when the write reaches the sequencer.
void APU::write_frame_counter(uint8_t value, int64_t at) {
    if (value & 0x40) set_frame_irq(false);
    land_frame_write(value, frame_write_lands(at));
}

// A write that lands at or before the catch-up point (the console's own
// writes at power and reset, a few cycles before the first instruction)
// takes effect at once; a later one waits for run_until_hardware.
void APU::land_frame_write(uint8_t value, int64_t lands) {
    if (lands <= hw_now) {
        hw_frame_write = -1;
        apply_frame_write(value, lands);
    } else {
        hw_frame_write = value;
        hw_frame_write_at = lands;
    }
}

// The sequence restarts from its first step; in five-step mode the write
// also clocks every unit at once (a quarter and a half frame).
void APU::apply_frame_write(uint8_t value, int64_t at) {
    hw_five_step = (value & 0x80) != 0;
    hw_sequence_start = at;
    hw_step = 0;
    if (hw_five_step) {
        clock_envs();
        clock_linear();
        clock_length_hardware(at);
        clock_sweep();
    }
}

// The half-frame clock of the length counters, decided on CPU cycle `at`:
// each counter above 0 whose halt bit is clear counts down. The halt bit is
// the one in the register before any write of this same cycle (such a write
// takes effect after the clock). The counters it decremented are kept, for
// a length load on the same cycle (write_register_hardware). The
// sequencer's half-frame steps decide one cycle before their step, and
// $4015 shows the result only from the step's own cycle on: a halt, or a
// length load, written on the cycle before the step is too late for it,
// one written on the step's cycle comes after it.
void APU::clock_length_hardware(int64_t at) {
    hw_length_clock_at = at;
    hw_length_clocked = 0;
    for (int i = 0; i < 4; i++) {
        const uint8_t r = cpu->memory[REG_PULSE1 + 4 * i];
        const bool halt = (i == 2) ? (r & 0x80) : (r & 0x20);
        if (!halt && length[i] > 0) {
            length[i]--;
            hw_length_clocked = uint8_t(hw_length_clocked | 1 << i);
        }
    }
}

// True once the length counters' clock of the half-frame step on CPU cycle
// `step_at` has been decided (on the cycle before it).
bool APU::length_decided(int64_t step_at) const { return hw_length_clock_at == step_at - 1; }

// The cycle on which the next step's length clock is decided, if the next
// step is a half-frame step whose clock is still to come; else -1.
int64_t APU::next_length_decision() const {
    const Step &step = step_of(hw_five_step, hw_step);
    if (!(step.what & HALF)) return -1;
    const int64_t step_at = hw_sequence_start + step.at;
    return length_decided(step_at) ? -1 : step_at - 1;
}

void APU::sequencer_step() {
    const Step &step = step_of(hw_five_step, hw_step);
    const int64_t at = hw_sequence_start + step.at;
    if (step.what & QUARTER) {
        clock_envs();
        clock_linear();
    }
    if (step.what & HALF) {
        if (!length_decided(at)) clock_length_hardware(at);
        clock_sweep();
    }
    // $4017 bit 6 (the latest write: the bus has stored it) inhibits the flag.
    if ((step.what & FLAG) && !(cpu->memory[REG_FRAME] & 0x40)) set_frame_irq(true);
    if (step.what & END) {
        hw_sequence_start = at;
        hw_step = 0;
    } else {
        hw_step++;
    }
}

int64_t APU::next_step_cycle() const {
    return hw_sequence_start + step_of(hw_five_step, hw_step).at;
}

// The CPU cycle of the sequencer's next event: its next step, a $4017 write
// landing, or the DMC's timer reloading with a new rate.
int64_t APU::next_sequencer_event() const {
    int64_t next = next_step_cycle();
    const int64_t decide = next_length_decision();
    if (decide >= 0) next = std::min(next, decide);
    if (hw_frame_write >= 0) next = std::min(next, hw_frame_write_at);
    if (hw_dmc_rate >= 0) next = std::min(next, 2 * dmc_expiry());
    return next;
}

// Runs the channels and, in the order of their CPU cycles, the sequencer's
// steps, a $4017 write landing, a DMC rate change waiting for its timer and
// the DMC's output clocks: every event up to and including CPU cycle
// `cpu_cycles` (events on it happen before an access on it), and every APU
// cycle that starts at or before it (APU cycle n starts with CPU cycle 2n).
// Events on the same cycle: the DMC's reload and output clock, then the
// sequencer's step, then the landing write.
void APU::run_until_hardware(int64_t cpu_cycles) {
    constexpr int64_t NEVER = INT64_MAX;
    const int64_t end = cpu_cycles + 1; // run_channels_hardware's bound
    for (;;) {
        const int64_t step_at = hw_sequence_start + step_of(hw_five_step, hw_step).at;
        const int64_t decide = next_length_decision();
        const int64_t length_at = decide >= 0 ? decide : NEVER;
        const int64_t write_at = hw_frame_write >= 0 ? hw_frame_write_at : NEVER;
        int64_t next = std::min({step_at, length_at, write_at});
        int64_t dmc_at = NEVER;
        if (hardware && dmc_idle() && hw_dmc_rate < 0) {
            // An idle DMC's output clocks only count bits: all those before
            // the next event at once, the channels run past them.
            const int64_t upto = std::min(next, end);
            count_idle_dmc_clocks(upto);
            run_channels_hardware(upto);
        } else if (hardware) {
            dmc_at = 2 * dmc_expiry();
            next = std::min(next, dmc_at);
        }
        if (next > cpu_cycles) break;
        run_channels_hardware(next);
        if (next == dmc_at) {
            if (hw_dmc_rate >= 0) {
                // The timer reloads with the new period from here on.
                dmc_control = uint8_t((dmc_control & 0xF0) | hw_dmc_rate);
                hw_dmc_rate = -1;
            }
            dmc_output_clock(dmc_at);
            // The expiry's own APU cycle, so that the timer leaves 0.
            run_channels_hardware(dmc_at + 1);
        } else if (next == length_at) {
            clock_length_hardware(length_at);
        } else if (next == step_at) {
            sequencer_step();
        } else {
            const uint8_t value = uint8_t(hw_frame_write);
            hw_frame_write = -1;
            apply_frame_write(value, write_at);
        }
    }
    run_channels_hardware(end);
    if (cpu_cycles > hw_now) hw_now = cpu_cycles;
}

// --- registers ---------------------------------------------------------------

// The register effects that differ from the standard profile's; the others
// are the same. The access happens on CPU cycle hw_now.
void APU::write_register_hardware(uint16_t address, uint8_t value) {
    switch (address) {
    case 0x4003:
    case 0x4007:
    case 0x400B:
    case 0x400F: {
        // A length load needs its channel enabled in $4015; and a load on
        // the cycle of a half-frame clock that just decremented the counter
        // is lost to that clock (a counter at 0, or halted, takes it).
        const int i = (address - 0x4003) >> 2;
        const uint8_t kept = length[i];
        write_register_standard(address, value);
        const bool clocked = hw_length_clock_at == hw_now && (hw_length_clocked >> i & 1);
        if (!enabled[i] || clocked) length[i] = kept;
        // A pulse's duty sequence starts again from its first step.
        if (i < 2) pulse_step[i] = 0;
        break;
    }
    case 0x4010: {
        // Bit 7 clear drops the DMC's interrupt flag. A new rate waits for
        // the timer to finish the period it is counting.
        if (!(value & 0x80)) set_dmc_irq(false);
        const int32_t rate = value & 15;
        hw_dmc_rate = rate != (dmc_control & 15) ? rate : -1;
        dmc_control = uint8_t((value & 0xF0) | (dmc_control & 15));
        break;
    }
    case 0x4015:
        // Any write acknowledges the DMC's interrupt.
        set_dmc_irq(false);
        write_register_standard(address, value);
        break;
    case 0x4017:
        write_frame_counter(value, hw_now);
        break;
    default:
        write_register_standard(address, value);
        break;
    }
}

// $4015: bits 0-3 a length counter above 0, bit 4 DMC bytes left, bit 6 the
// frame flag, bit 7 the DMC flag; bit 5 is not driven. The read
// acknowledges the frame interrupt once it has returned the flag.
uint8_t APU::read_status_hardware() {
    uint8_t status = 0;
    // On the cycle a half-frame step's clock is decided, the counters it
    // decremented still read as they were.
    const bool deciding = hw_length_clock_at == hw_now && length_decided(next_step_cycle());
    const uint8_t hidden = deciding ? hw_length_clocked : 0;
    for (int i = 0; i < 4; i++)
        if (length[i] || (hidden >> i & 1)) status = uint8_t(status | 1 << i);
    if (dmc_remaining > 0) status |= 0x10;
    if (hw_frame_irq) status |= 0x40;
    if (hw_dmc_irq) status |= 0x80;
    set_frame_irq(false);
    return status;
}

} // namespace NES
