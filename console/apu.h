// The audio processing unit: two pulses, triangle, noise, DMC, the frame
// sequencer, the mixer and the hand-over of sample blocks.
//
// Registers live in the CPU's memory at $4000-$4017; this object keeps only
// the derived state (timers, counters, envelopes, sweeps, DMC).
#pragma once

#include <cstdint>
#include <mutex>

namespace NES {

class CPU;

// Samples in one audio block.
constexpr int32_t BUFFER_LEN = 1024;

struct Envelope {
    uint8_t start = 0;
    uint8_t divider = 0;
    uint8_t decay = 0;
};

struct Sweep {
    uint8_t divider = 0;
    bool reload = false;
    bool mute = false;
};

class APU {
  public:
    int64_t cycles = 0;      // APU cycles executed (one per two CPU cycles)
    int64_t frame_start = 0; // APU cycle at which the frame sequence starts
    int16_t *samples = nullptr; // block being filled (owned)
    int16_t *output = nullptr;  // last completed block (owned)
    bool ready = false;         // output holds a block the host has not taken
    int32_t clock_rate = 0;     // APU cycles per emulated second (at least 1 once attached)
    CPU *cpu = nullptr;
    int64_t sample_count = 0;
    bool enabled[5] = {};       // pulse 1, pulse 2, triangle, noise, DMC
    int8_t pulse_out[2] = {};
    uint8_t duty_table[4][8] = {};
    uint8_t pulse_step[2] = {};
    uint16_t pulse_timer[2] = {};
    uint16_t pulse_period[2] = {};
    uint16_t triangle_period = 0;
    uint8_t triangle_table[32] = {};
    float triangle_out = 0;
    uint8_t triangle_step = 0;
    uint16_t triangle_timer = 0;
    Envelope envelopes[3];      // pulse 1, pulse 2, noise
    uint8_t linear_counter = 0;
    bool linear_reload = false;
    uint16_t noise_shift = 1;
    int8_t noise_out = 0;
    int32_t noise_periods[16] = {};
    int32_t noise_timer = 0;
    int32_t dmc_level = 0;
    uint8_t dmc_buffer = 0;
    uint8_t dmc_control = 0;    // $4010: IRQ enable, loop, rate index
    uint16_t dmc_rates[16] = {};
    int32_t dmc_timer = 0;
    bool dmc_silence = true;
    uint8_t dmc_shift = 0;
    int32_t dmc_bits = 0;
    bool dmc_empty = true;
    uint16_t dmc_sample_addr = 0;
    uint16_t dmc_sample_length = 0;
    int32_t dmc_direct = -1;    // pending $4011 load, -1 when none
    uint16_t dmc_addr = 0;
    int32_t dmc_remaining = 0;
    uint8_t length[4] = {};     // pulse 1, pulse 2, triangle, noise
    Sweep sweeps[2];
    uint8_t *frame_counter_reg = nullptr; // CPU memory $4017
    int32_t sample_rate = 44100;

    std::mutex output_mutex; // guards output and ready (block hand-over)

    APU();
    ~APU();
    APU(const APU &) = delete;
    APU &operator=(const APU &) = delete;

    void setCPU(CPU *cpu);
    static uint8_t length_lookup(uint8_t index);
    void clock_envs();
    void clock_linear();
    void clock_length();
    void clock_sweep();
    void func_frame_counter();
    void pulse(bool second);
    void triangle();
    void noise();
    void dmc();
    void start_sample();
    void cycle();
    // Runs `cycle` while 2 x `cycles` is below `cpu_cycles`, many quiet
    // cycles at a time.
    void run_until(int64_t cpu_cycles);
    // Cycles from now in which nothing but the timers moves (0: this one
    // does more), and the step over n of them.
    int64_t quiet_cycles() const;
    void skip(int64_t n);
    // The DMC may raise an IRQ: it is on, has bytes to fetch and its IRQ
    // is enabled.
    bool irq_possible() const { return enabled[4] && dmc_remaining != 0 && (dmc_control & 0x80); }
    uint16_t get_pulse_period(bool second);
    void set_pulse_period(uint16_t period, bool second);

    // Register effects called from the CPU bus, before the common write tail.
    void write_register(uint16_t address, uint8_t value); // $4001-$4013, $4015, $4017
    uint8_t read_status();                                 // $4015

    // Host side of the hand-over: copies the block into `dest` (BUFFER_LEN
    // samples) and returns true when a new one was ready.
    bool take_output(int16_t *dest);

    // The frame sequencer's position from its previous step, so that the
    // common case (one cycle later, same mode) needs no 64-bit division.
    int64_t sequence_offset_ = -1; // cycles - frame_start at that step
    int64_t sequence_length_ = 0;  // 14916 or 18640
    int64_t sequence_position_ = 0;
};

int mix(APU *apu);

} // namespace NES
