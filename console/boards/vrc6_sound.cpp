/*
 * Keeps the registers, timers and wave positions of two pulses and a sawtooth, and reports their
 * summed level. run advances the chip in jumps from one timer expiry to the next, and write
 * changes registers at the cycle already reached, ran_to. Both end in output_moved, which works
 * the sum out afresh from the current state, so the chip must be run up to a write before its
 * registers change.
 */
#include "console/boards/vrc6_sound.h"

#include <algorithm>

namespace NES {

void VRC6Sound::write(APU &apu, int channel, int reg, uint8_t value) {
    if (channel == 2) {
        if (reg == 0) {
            saw_rate = value & 0x3F;
        } else if (reg == 1) {
            // A new period leaves the running timer alone and takes effect at the next reload.
            saw_period = uint16_t((saw_period & 0xF00) | value);
        } else {
            saw_period = uint16_t((saw_period & 0x0FF) | (value & 0x0F) << 8);
            saw_enabled = value & 0x80;
            if (!saw_enabled) saw_step = 0, saw_accumulator = 0;
        }
        return output_moved(apu, ran_to);
    }
    Pulse &p = pulses[channel];
    if (reg == 0) {
        p.control = value;
    } else if (reg == 1) {
        p.period = uint16_t((p.period & 0xF00) | value);
    } else {
        p.period = uint16_t((p.period & 0x0FF) | (value & 0x0F) << 8);
        p.enabled = value & 0x80;
        if (!p.enabled) p.step = 15;
    }
    output_moved(apu, ran_to);
}

void VRC6Sound::output_moved(APU &apu, uint64_t at) {
    const int level = pulse_output(pulses[0]) + pulse_output(pulses[1]) + saw_output();
    moved(apu, at, float(level), float(level) - centre());
}

// Duty 7 is high at positions 7 to 0, half of the 16 steps; digitised mode ignores the position.
int VRC6Sound::pulse_output(const Pulse &p) const {
    if (!p.enabled) return 0;
    const int volume = p.control & 0x0F;
    if (p.control & 0x80) return volume;
    return p.step <= ((p.control >> 4) & 7) ? volume : 0;
}

// The middle of each channel's swing as its registers set it: half the
// volume for a pulse in duty mode, the DAC's middle (7.5) in digitised
// mode (none at volume 0: not in use), half the sawtooth's top.
float VRC6Sound::centre() const {
    float middle = 0;
    for (const Pulse &p : pulses) {
        if (!p.enabled) continue;
        const int volume = p.control & 0x0F;
        if (!(p.control & 0x80))
            middle += float(volume) / 2.0f;
        else if (volume)
            middle += 7.5f;
    }
    // The top is the accumulator after six additions, wrapped to eight bits as the real one is:
    // rate 42 gives 252, level 31 and middle 15.5, while rate 63 gives 378, wrapped to 122, level
    // 15 and middle 7.5.
    if (saw_enabled) middle += float(uint8_t(6 * saw_rate) >> 3) / 2.0f;
    return middle;
}

// The rate is added at steps 2, 4, 6, 8, 10 and 12, and step 14 clears the sum instead of adding.
void VRC6Sound::step_saw() {
    if (++saw_step == 14) {
        saw_step = 0;
        saw_accumulator = 0;
    } else if (!(saw_step & 1)) {
        saw_accumulator = uint8_t(saw_accumulator + saw_rate);
    }
}

// From one timer expiry to the next: each expiry at its cycle steps its
// channel, and the DAC's sum moves there.
void VRC6Sound::run(APU &apu, uint64_t to) {
    skip_far_behind(to);
    while (ran_to < to) {
        uint64_t n = to - ran_to;
        // While halted, the whole span passes in one jump with timers and positions unchanged.
        const bool counting = !(frequency & 1);
        if (counting) {
            // The nearest expiry among all enabled channels is found before any timer moves. So n
            // is at most timer + 1 for each of them, and the subtractions below can't go under 0.
            // A timer at 0 still takes one cycle, so n is at least 1 and the loop advances.
            for (const Pulse &p : pulses)
                if (p.enabled) n = std::min<uint64_t>(n, uint64_t(p.timer) + 1);
            if (saw_enabled) n = std::min<uint64_t>(n, uint64_t(saw_timer) + 1);
            for (Pulse &p : pulses) {
                if (!p.enabled) continue;
                if (n == uint64_t(p.timer) + 1) {
                    p.timer = uint16_t(p.period >> shift());
                    p.step = uint8_t((p.step - 1) & 15);
                } else {
                    p.timer = uint16_t(p.timer - n);
                }
            }
            if (saw_enabled) {
                if (n == uint64_t(saw_timer) + 1) {
                    saw_timer = uint16_t(saw_period >> shift());
                    step_saw();
                } else {
                    saw_timer = uint16_t(saw_timer - n);
                }
            }
        }
        ran_to += n;
        output_moved(apu, ran_to - 1);
    }
}

// Timers and positions are stored beside the registers, so a restored wave resumes where it was.
void VRC6Sound::fields(BoardFields &io) {
    for (Pulse &p : pulses)
        io(p.control, Kept::file), io(p.period, Kept::file), io(p.enabled, Kept::file),
            io(p.timer, Kept::file), io(p.step, Kept::file);
    io(saw_rate, Kept::file), io(saw_period, Kept::file), io(saw_enabled, Kept::file);
    io(saw_timer, Kept::file), io(saw_step, Kept::file), io(saw_accumulator, Kept::file);
    io(frequency, Kept::file);
    ExpansionSound::fields(io);
}

} // namespace NES
