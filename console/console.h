// The console: the four chips of one unit wired to each other, and the whole
// schedule by which they are stepped against each other, in either profile.
//
// The unit owns the chips (it makes them and deletes them); the console only
// points at them. The console's one call back out is the frame-end callback,
// made between two dots of the standard profile (right after the dot that
// completes a frame) and at the end of the step in the hardware profile.
//
// Schedules:
//   single_cycle      lock-step: one instruction, then the APU and the PPU
//                     catch up with the CPU (the reference every fast path
//                     is compared with)
//   run_frames        whole frames; in the standard profile with the
//                     deferred catch-up (the CPU runs ahead while nothing can
//                     tell), in the hardware profile with the cycle CPU,
//                     which catches the others up at its own accesses
#pragma once

#include <cstdint>
#include <string>

#include "console/accuracy.h"
#include "console/cpu_cycle.h"

namespace NES {

class CPU;
class PPU;
class APU;
class ROM;
class Controller;

class Console {
  public:
    // The frame-end callback and what it is called with.
    using FrameEnd = void (*)(void *owner);

    // --- wiring ---
    // Points the chips at each other: the CPU's bus at the PPU, the APU and
    // the cartridge, the APU at the CPU (it takes its rate from the CPU's
    // clock_speed, so that is set first), the controller ports at `pad1`
    // and `pad2`. Places nothing: load_cartridge does that. (A rig for one
    // chip's tests may leave out the PPU or the cartridge.)
    void wire(CPU *cpu, PPU *ppu, APU *apu, ROM *rom, Controller *pad1 = nullptr,
              Controller *pad2 = nullptr);
    // The cartridge's banks into both address spaces (with the battery RAM
    // file at `ram_path` when the cartridge has a battery and the path is not
    // empty), then the CPU's reset, which zeroes the three cycle counters.
    void load_cartridge(const std::string &ram_path);
    void on_frame_end(FrameEnd callback, void *owner) {
        frame_end = callback != nullptr ? callback : &no_frame_end;
        frame_owner = owner;
    }

    // --- profile ---
    // Chosen before the first step: the chips' power-on state of the profile
    // and the board of the profile. std::logic_error once a step has run.
    void set_profile(Accuracy accuracy);
    Accuracy profile() const { return accuracy; }
    // The reset button: the standard profile's moves PC to the reset vector;
    // the hardware profile's is the console's reset line.
    void press_reset();

    // --- stepping ---
    // One instruction, then the APU and the PPU catch up with the CPU (in the
    // hardware profile with the DMA and interrupt sequence that may follow).
    void single_cycle();
    // `count` frames, each ending at the first instruction boundary after
    // the PPU's frame counter changed, as single_cycle would end it.
    void run_frames(int64_t count);
    // Up to exactly the instruction boundary at which lock-step stepping
    // passes dot `dot` of scanline `scanline` (0-261, 0-340).
    void run_to_dot(int scanline, int dot);

  private:
    void hear_board();
    CPU *cpu = nullptr;
    PPU *ppu = nullptr;
    APU *apu = nullptr;
    ROM *rom = nullptr;
    static void no_frame_end(void *) {}
    FrameEnd frame_end = &no_frame_end;
    void *frame_owner = nullptr;
    Accuracy accuracy = Accuracy::standard;
    CycleCPU cycle_cpu; // the hardware profile's CPU step

    void end_frame() { frame_end(frame_owner); }
    // The standard profile's deferred catch-up (console.cpp).
    static void catch_up_hook(void *console, uint64_t cpu_cycles, unsigned parts);
    void catch_up_to(uint64_t cpu_cycles, unsigned parts);
    void finish_step();
    template <class Ended> void run_standard_until(Ended ended);
    // The hardware profile's schedules.
    void hardware_step();
    void run_frames_hardware(int64_t count);
    template <class Ended> void run_hardware_until(Ended ended);

    // --- the hardware profile's catch-up (console.cpp) ---
    // The PPU and the APU fall behind the cycle CPU and catch up only when
    // something could tell: before an access that reaches them (their
    // registers, and the board, which follows the PPU's dots), when the
    // interrupt lines are sampled and the PPU has reached its next event
    // (NMI flag raised or cleared, a board IRQ point, the end of the frame),
    // and when the APU has reached its next event (its sequencer, the DMC).
    // A catch-up brings them to the exact cycle of the access or the sample.
    // The cycle CPU asks for these; they keep its event times up to date.
    friend class CycleCPU;
    bool a12_board = false;   // the board counts PPU A12 rises: the PPU reports them
    bool frame_ended = false; // the PPU completed a frame during this step
    void resync_hardware();
    void run_ppu(uint64_t dot, bool through);
    void sync_ppu(uint64_t dot);
    void ppu_access(uint64_t k);
    void sample_nmi();
    void sync_apu(uint64_t cycle);
    void find_apu_at();
    void finish_hardware();
    void finish_at_event();
    void end_frame_hardware();
};

// --- the hardware profile's catch-up, inline: the cycle CPU's bus takes it
// as its own code (cpu_cycle.cpp) ---

// The PPU runs until it has done `dot` dots. The host's end-of-frame
// callback waits for the end of the step, so that it finds the CPU between
// two instructions; the PPU waits with it, right after the frame's last dot,
// unless an access needs it further (`through`).
inline void Console::run_ppu(uint64_t dot, bool through) {
    while (ppu->cycles < dot) {
        if (a12_board ? ppu->run_until_a12(dot) : ppu->run_until_hardware(dot)) {
            frame_ended = true;
            if (!through) return;
        }
    }
}

// The PPU up to `dot` (or the end of its frame), then the NMI line is
// sampled there. Nothing the CPU sees happens at the end of a frame, so the
// rest of the way can wait for the next catch-up.
inline void Console::sync_ppu(uint64_t dot) {
    run_ppu(dot, false);
    sample_nmi();
    cycle_cpu.ppu_next = ppu->next_event_hardware();
}

// Before an access that reaches the PPU (or the board) in CPU cycle `k`: the
// NMI line as the earlier cycles sampled it, then the dots up to the access.
// A line that rises too late for those samples and that the access lowers
// again ($2002 read, $2000 write) is never seen. After the access the cycle
// CPU samples the line at the cycle's end (sync_ppu), which also finds the
// PPU's next event, which the access may have moved (rendering switched, the
// board's IRQ).
inline void Console::ppu_access(uint64_t k) {
    if (k > 0) sync_ppu(3 * (k - 1) + CycleCPU::SAMPLE_DOT);
    run_ppu(3 * k + CycleCPU::ACCESS_DOT, true);
}

// The NMI line is low (asserted) while the PPU's vertical-blank NMI flag and
// PPUCTRL bit 7 are both set; the CPU's edge detector remembers a rise until
// the NMI sequence takes it. The line only changes at the PPU's events and
// at $2000 writes and $2002 reads, which all sample it.
inline void Console::sample_nmi() {
    const bool line = ppu->nmi_occurred && (cpu->memory[0x2000] & 0x80);
    if (line && !cpu->nmi_prev) cpu->nmi_edge = true;
    cpu->nmi_prev = line;
}

// The APU as an access in CPU cycle `cycle` finds it.
inline void Console::sync_apu(uint64_t cycle) {
    apu->run_to_access(int64_t(cycle));
    find_apu_at();
}

// Before this cycle the APU can neither change the IRQ line nor ask for a
// sample byte.
inline void Console::find_apu_at() {
    const int64_t at = apu->next_event_cycle();
    cycle_cpu.apu_at = at > 0 ? uint64_t(at) : 0;
    cycle_cpu.update_event_at();
}

} // namespace NES
