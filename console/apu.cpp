// The audio processing unit.
//
// Timing: one APU cycle is two CPU cycles. The unit calls `cycle` until
// 2 x APU cycles has caught up with the CPU. Within one APU cycle the frame
// sequencer runs first, then both pulses, the triangle (twice: its timer runs
// at the CPU rate), the noise and the DMC; then a sample is taken when one is
// due.
//
// The channel registers are read straight from CPU memory ($4000-$4017) when
// they are needed; register writes reach `write_register` from the CPU bus
// before the bus stores the byte, so CPU memory still holds the previous byte
// of the register being written while its effect runs.
//
// This file: the frame sequencer and its units, the register effects, the
// mixer. The channels and the stepping are in apu_channels.cpp.
#include "console/apu.h"

#include <cstring>

#include "console/cpu.h"

namespace NES {

APU::APU() {
    samples = new int16_t[BUFFER_LEN]();
    output = new int16_t[BUFFER_LEN]();
}

APU::~APU() {
    delete[] samples;
    delete[] output;
}

// The rate is a divisor of the sampling ratio: a clock speed below 2 would
// make it 0, so it is kept at 1 at least (one APU cycle per emulated second;
// every APU cycle then takes a sample).
void APU::set_cpu(CPU *c) {
    cpu = c;
    int32_t rate = c->clock_speed / 2;
    clock_rate = rate >= 1 ? rate : 1;
}

// Length-counter load values, indexed by bits 3-7 of the written byte. Odd
// indices hold n - 1 (index 1: 254); even indices follow two note-length
// series (multiples of 10 and of 12, doubling) plus six odd lengths.
uint8_t APU::length_lookup(uint8_t index) {
    index &= 31;
    if (index & 1) return index == 1 ? 254 : uint8_t(index - 1);
    if (index <= 8) return uint8_t(10 << (index / 2));
    if (index >= 16 && index <= 24) return uint8_t(12 << ((index - 16) / 2));
    switch (index) {
    case 10:
        return 60;
    case 12:
        return 14;
    case 14:
        return 26;
    case 26:
        return 72;
    case 28:
        return 16;
    default:
        return 32; // 30
    }
}

// --- frame-sequencer units ---------------------------------------------------

void APU::clock_envs() {
    static const uint16_t control[3] = {0x4000, 0x4004, REG_NOISE};
    for (int k = 0; k < 3; k++) {
        Envelope &e = envelopes[k];
        uint8_t r = cpu->memory[control[k]];
        if (e.start) {
            e.start = 0;
            e.decay = 15;
            e.divider = r & 15;
        } else if (e.divider > 0) {
            e.divider--;
        } else {
            e.divider = r & 15;
            if (e.decay > 0)
                e.decay--;
            else if (r & 0x20)
                e.decay = 15; // loop
        }
    }
}

void APU::clock_linear() {
    uint8_t r = cpu->memory[REG_TRIANGLE];
    if (linear_reload)
        linear_counter = r & 0x7F;
    else if (linear_counter)
        linear_counter--;
    if (!(r & 0x80)) linear_reload = false;
}

void APU::clock_length() {
    for (int i = 0; i < 4; i++) {
        if (!enabled[i]) {
            length[i] = 0;
            continue;
        }
        uint8_t r = cpu->memory[REG_PULSE1 + 4 * i];
        bool halt = (i == 2) ? (r & 0x80) : (r & 0x20);
        if (!halt && length[i] > 0) length[i]--;
    }
}

void APU::clock_sweep() {
    for (int k = 0; k < 2; k++) {
        Sweep &sw = sweeps[k];
        uint8_t s = cpu->memory[0x4001 + 4 * k];
        int32_t period = pulse_period[k];
        int32_t change = period >> (s & 7);
        int16_t target;
        if (s & 0x08)
            target = int16_t(k == 0 ? period - change : period - change - 1);
        else
            target = int16_t(period + change);
        sw.mute = period < 8 || target > 0x7FF;

        if (sw.divider > 0 && !sw.reload) {
            sw.divider--;
            continue;
        }
        if (sw.divider == 0 && (s & 0x80)) {
            pulse_period[k] = uint16_t(target < 0 ? 0 : target);
            // The swept period goes back into the channel's timer registers.
            set_pulse_period(pulse_period[k], k == 1);
        }
        sw.divider = (s >> 4) & 7;
        sw.reload = false;
    }
}

// Position p in the sequence counts APU cycles since `frame_start`. Mode 0
// (bit 7 of $4017 clear) repeats every 14916 cycles with quarter frames at
// 3729, 7458, 11187 and 0; mode 1 every 18640 with the same four points (the
// fourth, at 0, ending the longer sequence). Half frames fall on 7458 and 0.
void APU::func_frame_counter() {
    const int64_t length = (cpu->memory[REG_FRAME] & 0x80) ? 18640 : 14916;
    const int64_t offset = cycles - frame_start;
    int64_t p;
    if (length == sequence_length && offset == sequence_offset + 1) {
        // One cycle after the previous step in the same mode.
        p = sequence_position + 1;
        if (p == length) p = 0;
    } else {
        // After a $4017 write, a mode change or a rewind of the counters
        // (reset): the position modulo the sequence, never negative.
        p = offset % length;
        if (p < 0) p += length;
    }
    sequence_length = length;
    sequence_offset = offset;
    sequence_position = p;

    switch (p) {
    case 3729:
    case 11187:
        clock_envs();
        clock_linear();
        break;
    case 7458:
    case 0:
        clock_envs();
        clock_linear();
        clock_length();
        clock_sweep();
        break;
    default:
        break;
    }
}

// --- pulse periods and DMC sample start --------------------------------------

uint16_t APU::get_pulse_period(bool second) {
    uint16_t base = second ? 0x4004 : 0x4000;
    return uint16_t(((cpu->memory[base + 3] & 7) << 8) | cpu->memory[base + 2]);
}

void APU::set_pulse_period(uint16_t period, bool second) {
    uint16_t base = second ? 0x4004 : 0x4000;
    cpu->memory[base + 2] = uint8_t(period & 0xFF);
    cpu->memory[base + 3] = uint8_t((cpu->memory[base + 3] & 0xF8) | ((period >> 8) & 7));
}

void APU::start_sample() {
    dmc_addr = dmc_sample_addr;
    dmc_remaining = dmc_sample_length;
}

// --- register interface ------------------------------------------------------

void APU::write_register(uint16_t address, uint8_t value) {
    if (hardware) {
        write_register_hardware(address, value);
        return;
    }
    write_register_standard(address, value);
}

void APU::write_register_standard(uint16_t address, uint8_t value) {
    uint8_t *mem = cpu->memory;
    switch (address) {
    case 0x4001:
        sweeps[0].reload = true;
        break;
    case 0x4005:
        sweeps[1].reload = true;
        break;
    case 0x4002:
        pulse_period[0] = uint16_t(((mem[0x4003] & 7) << 8) | value);
        break;
    case 0x4006:
        pulse_period[1] = uint16_t(((mem[0x4007] & 7) << 8) | value);
        break;
    case 0x4003:
        length[0] = length_lookup(value >> 3);
        envelopes[0].start = 1;
        pulse_period[0] = uint16_t(((value & 7) << 8) | mem[0x4002]);
        break;
    case 0x4007:
        length[1] = length_lookup(value >> 3);
        envelopes[1].start = 1;
        pulse_period[1] = uint16_t(((value & 7) << 8) | mem[0x4006]);
        break;
    case 0x400A:
        triangle_period = uint16_t(((mem[0x400B] & 7) << 8) | value);
        break;
    case 0x400B:
        triangle_period = uint16_t(((value & 7) << 8) | mem[0x400A]);
        length[2] = length_lookup(value >> 3);
        linear_reload = true;
        break;
    case 0x400F:
        length[3] = length_lookup(value >> 3);
        envelopes[2].start = 1;
        break;
    case 0x4010:
        dmc_control = value;
        break;
    case 0x4011:
        dmc_direct = value & 0x7F;
        break;
    case 0x4012:
        dmc_sample_addr = uint16_t(0xC000 | (value << 6));
        break;
    case 0x4013:
        dmc_sample_length = uint16_t((value << 4) | 1);
        break;
    case 0x4015:
        for (int i = 0; i < 4; i++) {
            enabled[i] = (value >> i) & 1;
            if (!enabled[i]) length[i] = 0;
        }
        if (value & 0x10) {
            enabled[4] = true;
            if (dmc_remaining == 0) start_sample();
        } else {
            enabled[4] = false;
            dmc_remaining = 0;
        }
        break;
    case 0x4017:
        frame_start = cycles - 1;
        if (value & 0x80) {
            clock_envs();
            clock_length();
            clock_linear();
            clock_sweep();
        }
        break;
    default:
        break;
    }
}

uint8_t APU::read_status() {
    if (hardware) return read_status_hardware();
    uint8_t status = 0;
    for (int i = 0; i < 4; i++)
        if (length[i]) status |= uint8_t(1 << i);
    return status;
}

bool APU::take_output(int16_t *dest) {
    std::lock_guard<std::mutex> lock(output_mutex);
    if (!ready) return false;
    std::memcpy(dest, output, sizeof(int16_t) * BUFFER_LEN);
    ready = false;
    return true;
}

// Linear approximation of the console's two output networks: the pulses on
// one, triangle, noise and DMC on the other. The DMC term is centred on level
// 64. Channels switched off in $4015 contribute nothing.
int mix(APU *apu) {
    int pulse =
        (apu->enabled[0] ? apu->pulse_out[0] : 0) + (apu->enabled[1] ? apu->pulse_out[1] : 0);
    double triangle = apu->enabled[2] ? double(apu->triangle_out) : 0.0;
    double noise = apu->enabled[3] ? double(apu->noise_out) : 0.0;
    double dmc = apu->enabled[4] ? double(2 * apu->dmc_level - 128) : 0.0;
    return mix_heard(pulse, triangle, noise, dmc);
}

} // namespace NES
