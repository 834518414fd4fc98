// The audio processing unit: two pulses, triangle, noise, DMC, the frame
// sequencer, the mixer and the hand-over of sample blocks.
//
// Registers live in the CPU's memory at $4000-$4017; this object keeps only
// the derived state (timers, counters, envelopes, sweeps, DMC).
//
// Sources: apu.cpp (frame sequencer, register effects, mixer),
// apu_channels.cpp (the channels cycle by cycle, the samples), apu_quiet.cpp
// and apu_counts.h (the channels over runs of quiet cycles), apu_tables.h
// (what both share),
// apu_hardware.cpp, apu_events.cpp and apu_output.cpp (the hardware
// profile).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "console/accuracy.h"

namespace NES {

class CPU;
class ExpansionSound;

// Samples in one audio block.
constexpr int32_t BUFFER_LEN = 1024;

// The volume envelope of a pulse or the noise ($4000/$4004/$400C bits 0-5).
struct Envelope {
    uint8_t start = 0;   // set by a write to the length register: restart
    uint8_t divider = 0; // counts down from the period (bits 0-3)
    uint8_t decay = 0;   // the volume 15..0 it produces
};

// The hardware profile's output stage: the console's first-order filters
// after its mixer, a high-pass at about 90 Hz, another at about 440 Hz and a
// low-pass at about 14 kHz, run at the sample rate (apu_output.cpp). The
// memories are state; the coefficients follow from the sample rate they
// were worked out for.
struct OutputFilters {
    float high90_in = 0, high90_out = 0;   // the first high-pass: last input, last output
    float high440_in = 0, high440_out = 0; // the second
    float low_out = 0;                     // the low-pass's last output
    // Derived: the coefficients for `rate` samples a second (0: none yet).
    int32_t rate = 0;
    float k90 = 0, k440 = 0, k14k = 0;
    void set_rate(int32_t samples_per_second);
    // One sample: the mixed level (0..1) through the three filters.
    float step(float level) {
        high90_out = k90 * (high90_out + level - high90_in);
        high90_in = level;
        high440_out = k440 * (high440_out + high90_out - high440_in);
        high440_in = high90_out;
        low_out += k14k * (high440_out - low_out);
        return low_out;
    }
};

// The hardware profile's band-limited resampling (apu_output.cpp): each
// change of the mixed level, at the APU cycle it happens, adds a
// band-limited step (a windowed-sinc step at the nearest of STEP_PHASES
// positions between two samples) to the slots of the samples around it;
// a sample is the running sum of its slot, STEP_WIDTH / 2 samples after
// the changes that reach it all came in.
struct StepBuffer {
    static constexpr int RING = 64; // slots kept (a power of two above STEP_WIDTH + 8)
    // The steps' increments per sample: slot i at i mod RING, and a step
    // that runs past the ring's end goes on at RING onwards (read with the
    // slot RING below), so that it is written in one run.
    std::array<float, 2 * RING> slots{};
    float level = 0;      // the band-limited level of the last sample out
    float fed = 0;        // the mixed level, as the steps added so far sum
    int64_t last_due = 0; // the APU cycle of the last sample taken
    // Derived: samples per APU cycle at the rates it was worked out for.
    int32_t for_rate = 0, for_clock = 0;
    float per_cycle = 0;
};

// The sweep unit of a pulse ($4001/$4005).
struct Sweep {
    uint8_t divider = 0; // counts down from the period (bits 4-6)
    bool reload = false; // set by a write to the sweep register
    bool mute = false;   // the target period is out of range
};

class APU {
  public:
    // --- snapshot fields (apu_state.h) ---
    // Every field a snapshot holds, in payload order, and every other field,
    // each with the reason it is not state.
    template <class IO> void visit_state(IO &io);
    template <class IO> void visit_not_state(IO &io);

    // --- registers in CPU memory, read when needed ---
    static constexpr uint16_t REG_PULSE1 = 0x4000;       // duty, halt/loop, constant, volume
    static constexpr uint16_t REG_TRIANGLE = 0x4008;     // halt/control, linear reload value
    static constexpr uint16_t REG_NOISE = 0x400C;        // halt/loop, constant, volume
    static constexpr uint16_t REG_NOISE_PERIOD = 0x400E; // mode, period index
    static constexpr uint16_t REG_FRAME = 0x4017;        // sequence mode, IRQ inhibit

    // --- wiring and counters ---
    CPU *cpu = nullptr; // its memory holds the registers; the DMC reads and interrupts it
    ExpansionSound *expansion = nullptr; // the cartridge's sound chip, or null
    int64_t cycles = 0;                  // APU cycles executed (one per two CPU cycles)
    int32_t clock_rate = 0; // APU cycles per emulated second (at least 1 once attached)

    // --- frame sequencer ($4017) ---
    int64_t frame_start = 0; // APU cycle at which the sequence starts
    // Its position at its previous step, so that the common case (one cycle
    // later, same mode) needs no 64-bit division.
    int64_t sequence_offset = -1;  // cycles - frame_start at that step
    int64_t sequence_length = 0;   // 14916 or 18640 (bit 7 of $4017)
    int64_t sequence_position = 0; // offset modulo the length

    // --- shared by the tone channels ($4015) ---
    bool enabled[5] = {};   // pulse 1, pulse 2, triangle, noise, DMC
    uint8_t length[4] = {}; // length counters: pulse 1, pulse 2, triangle, noise
    Envelope envelopes[3];  // pulse 1, pulse 2, noise

    // --- pulses ($4000-$4007) ---
    int8_t pulse_out[2] = {};      // output, -15..15
    uint8_t pulse_step[2] = {};    // position in the duty cycle 0..7
    uint16_t pulse_timer[2] = {};  // counts up to the period
    uint16_t pulse_period[2] = {}; // 11 bits: $4002/$4003, $4006/$4007
    Sweep sweeps[2];               // their sweep units ($4001, $4005)

    // --- triangle ($4008-$400B) ---
    float triangle_out = 0;       // output, -15..15
    uint8_t triangle_step = 0;    // position in the 32-step wave
    uint16_t triangle_timer = 0;  // counts up to the period, twice per cycle
    uint16_t triangle_period = 0; // 11 bits: $400A/$400B
    uint8_t linear_counter = 0;   // silences the wave at 0
    bool linear_reload = false;   // set by a write to $400B

    // --- noise ($400C-$400F) ---
    int8_t noise_out = 0;     // output, 0..15
    uint16_t noise_shift = 1; // 15-bit linear-feedback shift register
    int32_t noise_timer = 0;  // counts up to half the period of $400E

    // --- DMC ($4010-$4013) ---
    uint8_t dmc_control = 0;        // $4010: IRQ enable, loop, rate index
    int32_t dmc_direct = -1;        // pending $4011 load, -1 when none
    uint16_t dmc_sample_addr = 0;   // $4012: start of the sample
    uint16_t dmc_sample_length = 0; // $4013: its length in bytes
    uint16_t dmc_addr = 0;          // next byte to fetch
    int32_t dmc_remaining = 0;      // bytes left to fetch
    uint8_t dmc_buffer = 0;         // the byte fetched last
    bool dmc_empty = true;          // no byte waits for the shifter
    uint8_t dmc_shift = 0;          // bits being played
    int32_t dmc_bits = 0;           // of them left
    bool dmc_silence = true;        // no byte was there when the bits ran out
    int32_t dmc_level = 0;          // output level 0..127
    int32_t dmc_timer = 0;          // counts up to half the rate's period

    // --- samples and their hand-over to the host ---
    int32_t sample_rate = 44100; // samples per emulated second
    int64_t sample_count = 0;    // samples taken
    int16_t *samples = nullptr;  // block being filled (owned)
    int16_t *output = nullptr;   // last completed block (owned)
    bool ready = false;          // output holds a block the host has not taken
    OutputFilters filters;       // the hardware profile's output stage
    StepBuffer steps;            // and its resampling
    std::mutex output_mutex;     // guards output and ready

    APU();
    ~APU();
    APU(const APU &) = delete;
    APU &operator=(const APU &) = delete;

    void set_cpu(CPU *cpu);
    static uint8_t length_lookup(uint8_t index);

    // --- frame sequencer units ---
    // (These names are part of the interface callers rely on, as
    // docs/contract.md lists.)
    void func_frame_counter();
    void clock_envs();
    void clock_linear();
    void clock_length();
    void clock_sweep();

    // --- channels: one APU cycle each ---
    void pulse(bool second);
    void triangle(); // one timer step: two per cycle
    void noise();
    void dmc();
    void start_sample();
    uint16_t get_pulse_period(bool second);
    void set_pulse_period(uint16_t period, bool second);

    // --- stepping ---
    void cycle();
    // Runs `cycle` while 2 x `cycles` is below `cpu_cycles`, many quiet
    // cycles at a time.
    void run_until(int64_t cpu_cycles);
    // Cycles from now in which nothing but the timers and the DMC's output
    // level moves (0: this one does more), and the step over n of them
    // (taking no sample).
    int64_t quiet_cycles() const;
    void skip(int64_t n);

    // Register effects called from the CPU bus, before the common write tail.
    void write_register(uint16_t address, uint8_t value); // $4001-$4013, $4015, $4017
    uint8_t read_status();                                // $4015

    // --- the cartridge's sound chip (expansion_sound.cpp) ---
    // Before a write to the chip: the console's samples up to the write
    // taken, with the chip's output in them, and the chip run to it (the
    // standard profile's writes land at the instruction's start, as the
    // console's own; the hardware profile's at their cycle).
    void catch_up_expansion();
    // Hardware profile: the chip's level moved by `delta` (pulse steps) in
    // CPU cycle `at`, not before the last sample taken.
    void expansion_step(int64_t at, float delta);

    // Host side of the hand-over: copies the block into `dest` (BUFFER_LEN
    // samples) and returns true when a new one was ready.
    bool take_output(int16_t *dest);

    // ---------------------------------------------------------------------
    // Hardware profile (apu_hardware.cpp; the channel stepping at the end of
    // apu_channels.cpp and apu_quiet.cpp). The real console's frame counter,
    // frame and DMC interrupts, $4015 read and length-counter rules. `hardware` is set
    // once, before the first step; the standard profile never reads these
    // fields on its per-cycle path. Times are CPU cycles: an event "at" t
    // is seen by a register access on CPU cycle t.
    bool hardware = false;
    int64_t hw_now = 0;            // CPU cycle of the latest catch-up: accesses happen there
    int64_t hw_sequence_start = 0; // CPU cycle at which the current sequence began
    uint8_t hw_step = 0;           // the next step of that sequence (index into its table)
    bool hw_five_step = false;     // the sequence in force ($4017 bit 7, latched late)
    int32_t hw_frame_write = -1;   // $4017 value waiting to reach the sequencer, -1: none
    int64_t hw_frame_write_at = 0; // the CPU cycle at which it does
    bool hw_frame_irq = false;     // frame interrupt flag ($4015 bit 6)
    bool hw_dmc_irq = false;       // DMC interrupt flag ($4015 bit 7)
    int32_t hw_dmc_rate = -1;      // $4010 rate index waiting for the timer's next reload, -1: none
    int64_t hw_length_clock_at = -1; // CPU cycle of the latest half-frame clock
    uint8_t hw_length_clocked = 0;   // the length counters it decremented (bit n: channel n)

    // The profile, chosen before the first step; in the hardware profile the
    // power-on state with the first instruction at CPU cycle `first`.
    void set_hardware(bool on, int64_t first);
    // The reset button (hardware profile), the first instruction after it
    // at CPU cycle `first`.
    void reset_hardware(int64_t first);
    // Runs the channels and the sequencer events so that a register access
    // on CPU cycle `cpu_cycles` sees the state of that cycle.
    void run_until_hardware(int64_t cpu_cycles);
    // Steps in a sequence of the given mode (hw_step stays below it).
    static uint8_t hardware_steps(bool five_step);

    // --- hardware profile: the DMC as the console has it (apu_events.cpp) ---
    // Its output unit runs 8-bit output cycles of its own, taking the next
    // byte from a one-byte sample buffer as each cycle starts; the memory
    // reader refills the buffer by DMA: it asks (dmc_dma_request), the CPU
    // halts from CPU cycle dmc_dma_at on, reads the byte at dmc_addr over
    // its bus and hands it over (dmc_dma_deliver). This unit replaces the
    // standard profile's DMC, whose step then never does anything: its fetch
    // never sees an empty buffer (dmc_empty stays false) and its output
    // stays silent (dmc_silence stays true); the timer, the output level, the
    // shift register and the bytes left are shared.
    bool dmc_dma_request = false; // the reader waits for its byte
    int64_t dmc_dma_at = 0;       // the first CPU cycle the DMA may halt the CPU
    bool dmc_full = false;        // the sample buffer holds a byte
    bool dmc_quiet = true;        // the output cycle in progress found the buffer empty
    void start_dma_dmc();
    void dmc_dma_deliver(uint8_t byte);
    // After a register write in CPU cycle `at` ($4011 sets the level at
    // once; $4015 may start a sample, whose first byte is fetched at once).
    void dmc_register_written(uint16_t address, uint8_t value, int64_t at);
    // The hardware profile's CPU steps the APU through these two alone: the
    // state that an access in CPU cycle `cpu_cycle` finds, and the first CPU
    // cycle whose access could find the IRQ line changed or the DMC asking
    // for a byte (nothing else the CPU sees changes without a register
    // access).
    void run_to_access(int64_t cpu_cycle);
    int64_t next_event_cycle() const;
    void dmc_output_clock(int64_t at);
    void dmc_ask(int64_t at);

  private:
    void write_register_standard(uint16_t address, uint8_t value);
    void write_register_hardware(uint16_t address, uint8_t value);
    bool length_decided(int64_t step_at) const;
    int64_t next_length_decision() const;
    int64_t next_step_cycle() const;
    uint8_t read_status_hardware();
    void write_frame_counter(uint8_t value, int64_t at);
    void land_frame_write(uint8_t value, int64_t lands);
    void apply_frame_write(uint8_t value, int64_t at);
    void clock_length_hardware(int64_t at);
    void set_frame_irq(bool on);
    void set_dmc_irq(bool on);
    void sequencer_step();
    int64_t next_sequencer_event() const;
    int32_t dmc_period() const;
    int64_t dmc_expiry() const;
    bool dmc_idle() const;
    void count_idle_dmc_clocks(int64_t cpu_cycle);
    void cycle_hardware();
    int64_t quiet_cycles_hardware() const;
    void run_channels_hardware(int64_t cpu_cycles);
    // The catch-up loop of both profiles (apu_quiet.cpp).
    template <Accuracy profile> void run_channels(int64_t cpu_cycles);
    void clock_tone_channels();

    // Quiet runs (apu_quiet.cpp): a run's constants and counts, and when
    // the next sample falls due.
    struct QuietRun;
    struct SampleClock;
    QuietRun begin_quiet_run();
    void advance_quiet(QuietRun &run, int64_t n);
    void end_quiet_run(QuietRun &run);
    int64_t run_quiet(int64_t n, SampleClock &clock);
    template <class Emit, class Run>
    int64_t quiet_run(int64_t n, SampleClock &clock, Emit emit, Run run);
    void take_samples(const void *outputs, int k);

    // Steps shared by `cycle` and the quiet runs.
    void clock_channels();
    int8_t pulse_output(int k) const;
    float triangle_output() const;
    int8_t noise_output() const;
    int pulse_volume(int k) const; // the output gates (apu_tables.h)
    bool triangle_sounds() const;
    int noise_volume() const;
    void shift_noise(int tap);
    void emit_sample();
    // The hardware profile's sample (apu_output.cpp): the console's mixer on
    // the outputs of this cycle, the DMC's level always in it, then the
    // output stage.
    void emit_sample_hardware(int64_t at);
    int16_t output_stage(float level);
    // The mixed level of the channels' outputs now (hardware profile), a
    // change of it at APU cycle `at`, and the sample due now from the steps.
    float mix_now_hardware() const;
    void level_changes(int64_t at, float level);
    void take_sample_hardware(int64_t at);
    // The quiet run of the hardware profile: change by change.
    int64_t run_quiet_hardware(int64_t n, SampleClock &clock);
    void put_sample(int16_t value);
    void hand_over_block();
    // Standard profile: the chip's level into the samples taken since it
    // was last added.
    void fill_expansion();
    // A step of `delta` in the mixed level at APU cycle `at` (hardware profile).
    void add_step(int64_t at, float delta);
};

// The mixer on the channels' outputs as heard (0 for a channel switched off
// in $4015): the pulses' sum, the triangle, the noise, and the DMC centred
// on level 64; see `mix`.
inline int mix_heard(int pulse, double triangle, double noise, double dmc) {
    float tnd = float(0.00851 * triangle + 0.00494 * noise + 0.00335 * dmc);
    float s = float(0.00752 * pulse + double(tnd));
    float scaled = float(double(s) * 32767.0);
    return int(scaled);
}
int mix(APU *apu);

} // namespace NES
