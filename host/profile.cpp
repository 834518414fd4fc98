// The unit's profile (standard or hardware) and the console's reset button.
//
// The profile is fixed before the first step. Each stepping entry point
// (single_cycle, run_frames) looks at it once per call and takes the path of
// its profile, so the standard profile's loops carry no test of it.
#include <stdexcept>
#include <string>

#include "host/unit.h"

void NESUnit::set_accuracy(NES::Accuracy accuracy) {
    if (accuracy == accuracy_) return;
    if (cpu->cycles != 0 || ppu->frames != 0)
        throw std::logic_error("the profile is chosen before the first step");
    accuracy_ = accuracy;
    const bool hardware = accuracy == NES::Accuracy::hardware;
    ppu->hardware = hardware;
    // At power-on the real CPU has run its reset sequence: three stack
    // pushes with writes suppressed (SP $00 -> $FD) and I set.
    if (hardware) {
        cpu->SP = 0xFD;
        cpu->P = 0x34;
    } else {
        cpu->SP = 0xFF;
        cpu->P = 0x24;
    }
    // The board as this profile runs it (the MMC3's counter clocked by A12,
    // the MMC1's serial port), built anew at power-on: nothing has run yet.
    if (rom != nullptr && rom->mapper != nullptr) {
        const int32_t number = rom->mapper->number;
        delete rom->mapper;
        rom->mapper = ppu->mapper = NES::make_board(number, accuracy);
        // What the board reads from the header at power-on (its variant
        // among the boards of one number, its wiring) and its fixed windows.
        rom->mapper->power_on(cpu);
    }
    // The APU's power-on state of the profile (the hardware one: $4015
    // clear, as if $00 had just been written to $4017).
    apu->set_hardware(hardware, int64_t(cpu->cycles));
    if (hardware) cycle_cpu.attach(cpu, ppu, apu, &NESUnit::hardware_frame_end, this);
}

// On the console the CPU's and the PPU's clock dividers start in a random
// alignment; here the PPU starts `dots` dots further into its first line,
// which moves every later PPU event that many dots earlier against the CPU.
void NESUnit::set_power_on_phase(int dots) {
    if (dots < 0 || dots > 2)
        throw std::invalid_argument("setPowerOnPhase: the phase is 0, 1 or 2 dots, not " +
                                    std::to_string(dots));
    if (cpu->cycles != 0 || ppu->frames != 0)
        throw std::logic_error("setPowerOnPhase: the phase is chosen before the first step");
    ppu->dot = NES::POWER_ON_DOT + dots;
}

void NESUnit::press_reset() {
    require_not_stepped("reset");
    // RAM, the other registers and the cartridge keep their contents.
    if (accuracy_ != NES::Accuracy::hardware) {
        // The standard profile's button only moves PC to the reset vector.
        const uint16_t vector = cpu->map_memory(cpu->reset_vector);
        cpu->PC =
            uint16_t(cpu->memory[vector] | cpu->memory[cpu->map_memory(uint16_t(vector + 1))] << 8);
        return;
    }
    // A halted CPU runs again, and an NMI edge seen before the press is
    // dropped with the rest of the interrupt logic's state.
    cpu->jammed = false;
    cpu->nmi_edge = false;
    // The PPU's reset input: PPUCTRL and PPUMASK cleared, some registers
    // locked until the end of the next vertical blank.
    ppu->press_reset();
    // The CPU's reset sequence (7 cycles: SP drops by 3, I set, PC from the
    // vector), then the APU's: all channels silenced, the frame interrupt
    // flag clear, the last $4017 mode written again before the first
    // instruction.
    cycle_cpu.reset();
    apu->reset_hardware(int64_t(cpu->cycles));
}

void NESUnit::hardware_frame_end(void *unit) { static_cast<NESUnit *>(unit)->frame_boundary(); }

// One instruction (with the DMA and the interrupt sequence that may follow
// it), then the APU and the PPU catch up with the CPU.
void NESUnit::hardware_step() {
    cycle_cpu.resync();
    cycle_cpu.step();
    cycle_cpu.finish();
}

// Each frame ends at the first instruction boundary after the PPU's frame
// counter changed. Within the frame the PPU and the APU catch up only when
// the CPU reaches them or one of their events is due (cpu_cycle.h).
void NESUnit::run_frames_hardware(int64_t count) {
    cycle_cpu.resync();
    for (int64_t i = 0; i < count; i++) {
        const uint64_t frames = ppu->frames;
        do {
            cycle_cpu.step();
            cycle_cpu.finish_at_event();
        } while (ppu->frames == frames);
        cycle_cpu.finish();
    }
}
