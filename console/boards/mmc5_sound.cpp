#include "console/boards/mmc5_sound.h"

#include <algorithm>

#include "console/apu.h"
#include "console/apu_tables.h"

namespace NES {

void MMC5Sound::write(APU &apu, int reg, uint8_t value) {
    if (reg < 8) {
        Pulse &p = pulses[reg >> 2];
        switch (reg & 3) {
        case 0:
            p.control = value;
            break;
        case 1: // no sweep unit
            return;
        case 2:
            p.period = uint16_t((p.period & 0x700) | value);
            break;
        default:
            p.period = uint16_t((p.period & 0x0FF) | (value & 7) << 8);
            if (enabled & (1 << (reg >> 2))) p.length = APU::length_lookup(value >> 3);
            p.start = 1;
            p.step = 0;
            break;
        }
    } else if (reg == 0x10) {
        pcm_control = value;
    } else if (reg == 0x11) {
        if (!(pcm_control & 1) && value != 0) pcm = value;
    } else if (reg == 0x15) {
        enabled = value & 3;
        for (int k = 0; k < 2; k++)
            if (!(enabled & (1 << k))) pulses[k].length = 0;
    } else {
        return;
    }
    output_moved(apu, ran_to);
}

uint8_t MMC5Sound::status() const {
    return uint8_t((pulses[0].length ? 1 : 0) | (pulses[1].length ? 2 : 0));
}

int MMC5Sound::volume(const Pulse &p) { return (p.control & 0x10) ? (p.control & 15) : p.decay; }

int MMC5Sound::pulse_output(const Pulse &p) {
    if (p.length == 0) return 0;
    return sound::DUTY[p.control >> 6][p.step & 7] ? volume(p) : 0;
}

// The 240 Hz clock: each envelope as the console's, then each length
// counter unless halted.
void MMC5Sound::clock_frame() {
    for (Pulse &p : pulses) {
        if (p.start) {
            p.start = 0;
            p.decay = 15;
            p.divider = p.control & 15;
        } else if (p.divider > 0) {
            p.divider--;
        } else {
            p.divider = p.control & 15;
            if (p.decay > 0)
                p.decay--;
            else if (p.control & 0x20)
                p.decay = 15;
        }
        if (!(p.control & 0x20) && p.length > 0) p.length--;
    }
}

// The standard profile centres each sounding pulse on half its volume and
// the PCM on its DAC's middle, $80 (none while it holds its power-on 0,
// which no write brings back).
void MMC5Sound::output_moved(APU &apu, uint64_t at) {
    float level = float(pulse_output(pulses[0]) + pulse_output(pulses[1]));
    float middle = 0;
    for (const Pulse &p : pulses)
        if (p.length) middle += float(volume(p)) / 2.0f;
    if (pcm) {
        level += float(pcm) * PCM_STEP;
        middle += 128.0f * PCM_STEP;
    }
    moved(apu, at, level, level - middle);
}

// From one event to the next (a sounding pulse's duty step, the 240 Hz
// clock); the output moves at the event's cycle, and only there (between
// events and writes it holds). A silent pulse's timer waits: its phase is
// not heard until a $5003 write restarts the sequence.
void MMC5Sound::run(APU &apu, uint64_t to) {
    skip_far_behind(to);
    if (frame_left == 0 || frame_left > FRAME_CYCLES) frame_left = FRAME_CYCLES;
    for (Pulse &p : pulses)
        if (p.timer == 0) p.timer = 1;
    while (ran_to < to) {
        uint64_t n = std::min<uint64_t>(to - ran_to, frame_left);
        for (const Pulse &p : pulses)
            if (p.length) n = std::min<uint64_t>(n, p.timer);
        bool stepped = false;
        for (Pulse &p : pulses) {
            if (!p.length) continue;
            p.timer = uint16_t(p.timer - n);
            if (p.timer == 0) {
                p.timer = uint16_t(2 * ((p.period & 0x7FF) + 1));
                p.step = uint8_t((p.step + 1) & 7);
                stepped = true;
            }
        }
        frame_left = uint16_t(frame_left - n);
        if (frame_left == 0) {
            frame_left = FRAME_CYCLES;
            stepped |= pulses[0].length || pulses[1].length; // silent ones stay so
            clock_frame();
        }
        ran_to += n;
        if (stepped) output_moved(apu, ran_to - 1);
    }
}

void MMC5Sound::fields(BoardFields &io) {
    for (Pulse &p : pulses)
        io(p.control, Kept::file), io(p.period, Kept::file), io(p.length, Kept::file),
            io(p.timer, Kept::file), io(p.step, Kept::file), io(p.start, Kept::file),
            io(p.divider, Kept::file), io(p.decay, Kept::file);
    io(enabled, Kept::file), io(pcm_control, Kept::file), io(pcm, Kept::file);
    io(frame_left, Kept::file);
    ExpansionSound::fields(io);
}

} // namespace NES
