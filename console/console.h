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

  private:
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
    // The hardware profile's schedules.
    void hardware_step();
    void run_frames_hardware(int64_t count);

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

// The cycle CPU's requests for a catch-up (cpu_cycle.h), inline so that the
// step's bus pays one call for them.
inline void CycleCPU::sync_ppu(uint64_t dot) { console->sync_ppu(dot); }
inline void CycleCPU::ppu_access(uint64_t k) { console->ppu_access(k); }
inline void CycleCPU::ppu_accessed(uint64_t k) { console->sync_ppu(3 * k + SAMPLE_DOT); }
inline void CycleCPU::sync_apu(uint64_t cycle) { console->sync_apu(cycle); }
inline void CycleCPU::find_apu_at() { console->find_apu_at(); }

} // namespace NES
