// The console (see console.h): wiring, the profile, lock-step, the standard
// profile's deferred catch-up and the hardware profile's schedule.
//
// The profile is fixed before the first step. Each stepping entry point
// (single_cycle, run_frames) looks at it once per call and takes the path of
// its profile, so the standard profile's loops carry no test of it.
#include "console/console.h"

#include <algorithm>
#include <stdexcept>

#include "console/apu.h"
#include "console/boards/board.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

// --- wiring ---------------------------------------------------------------

void Console::wire(CPU *c, PPU *p, APU *a, ROM *r, Controller *pad1, Controller *pad2) {
    cpu = c, ppu = p, apu = a, rom = r;
    cpu->ppu = ppu;
    if (ppu != nullptr) {
        ppu->cpu = cpu;
        ppu->set_registers();
    }
    cpu->apu = apu;
    apu->set_cpu(cpu); // derives the APU's rate from clock_speed
    cpu->rom = rom;
    cpu->set_controller(pad1, 0);
    cpu->set_controller(pad2, 1);
}

void Console::load_cartridge(const std::string &ram_path) {
    cpu->load_rom(rom, ram_path);
    ppu->load_rom(rom);
    hear_board();
    cpu->reset();
}

// The APU mixes the sound chip of the board now in the cartridge.
void Console::hear_board() {
    apu->expansion = rom != nullptr && rom->mapper != nullptr ? rom->mapper->sound() : nullptr;
}

// --- profile and reset button ---------------------------------------------

void Console::set_profile(Accuracy profile) {
    if (profile == accuracy) return;
    if (cpu->cycles != 0 || ppu->frames != 0)
        throw std::logic_error("the profile is chosen before the first step");
    accuracy = profile;
    const bool hardware = accuracy == Accuracy::hardware;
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
        rom->mapper = ppu->mapper = make_board(number, accuracy);
        // What the board reads from the header at power-on (its variant
        // among the boards of one number, its wiring) and its fixed windows.
        rom->mapper->power_on(cpu);
        hear_board();
    }
    // The APU's power-on state of the profile (the hardware one: $4015
    // clear, as if $00 had just been written to $4017).
    apu->set_hardware(hardware, int64_t(cpu->cycles));
    if (hardware) cycle_cpu.attach(cpu, ppu, apu, this);
}

void Console::press_reset() {
    // RAM, the other registers and the cartridge keep their contents.
    if (accuracy != Accuracy::hardware) {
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
    resync_hardware();
    cycle_cpu.reset();
    finish_hardware();
    apu->reset_hardware(int64_t(cpu->cycles));
}

// --- lock-step --------------------------------------------------------------

// One instruction, then the APU and the PPU catch up with the CPU. The
// callback may run host code between two dots, so every bound is re-read.
void Console::single_cycle() {
    if (accuracy == Accuracy::hardware) return hardware_step();
    cpu->clock();
    while (2 * apu->cycles < int64_t(cpu->cycles))
        apu->cycle();
    // The PPU runs its dots in spans (the same dots, fewer tests); it stops
    // right after the dot that completes a frame.
    while (int64_t(ppu->cycles) < 3 * int64_t(cpu->cycles)) {
        if (ppu->run_until(uint64_t(3 * int64_t(cpu->cycles)))) end_frame();
    }
}

// Positions are (frame, index of the next dot to run): the dot has run once
// the position is past (frame, target). The PPU's own events (the frame's
// end, and the two dots at which the vertical-blank flag is raised and
// cleared) are dots at which the frame loops below always catch up, so
// they run there as fast as whole frames; any other dot lock-step.
void Console::run_to_dot(int scanline, int dot) {
    constexpr int64_t DOTS_PER_LINE = PPU::DOTS_PER_LINE;
    const int64_t target = int64_t(scanline) * DOTS_PER_LINE + dot;
    auto here = [this] { return int64_t(ppu->scanline) * DOTS_PER_LINE + ppu->dot; };
    const uint64_t frame = ppu->frames + (here() <= target ? 0 : 1);
    auto passed = [&] { return ppu->frames > frame || (ppu->frames == frame && here() > target); };
    const bool event = target == 241 * DOTS_PER_LINE + 1 || target == 261 * DOTS_PER_LINE + 1;
    if (!event) {
        do {
            single_cycle();
        } while (!passed());
    } else if (accuracy == Accuracy::hardware) {
        resync_hardware();
        run_hardware_until(passed);
        finish_hardware();
    } else {
        run_standard_until(passed);
    }
}

// --- the standard profile's deferred catch-up ------------------------------

namespace {

// While the DMC is on and has bytes left it may fetch one at any cycle. A
// fetch below $8000 reads memory the program may be writing (a sample
// address never set reads from $0000, in RAM), and the last fetch may raise
// its IRQ: then the APU keeps up with every step. Fetches from $8000-$FFFF
// read program memory, which changes only through board writes, and those
// catch the APU up first; the address wraps from $FFFF to $8000, so a sample
// that starts there (and loops back there) stays there.
bool dmc_busy(const APU &apu) {
    if (!apu.enabled[4] || apu.dmc_remaining == 0) return false;
    if (apu.dmc_control & 0x80) return true; // its IRQ
    if (apu.dmc_addr < 0x8000) return true;
    return (apu.dmc_control & 0x40) && apu.dmc_sample_addr < 0x8000; // a loop restarts there
}

// Installs the deferred catch-up on the CPU for its lifetime.
struct Deferred {
    CPU *cpu;
    Deferred(CPU *c, void (*hook)(void *, uint64_t, unsigned), void *console) : cpu(c) {
        cpu->catch_up = hook;
        cpu->catch_up_owner = console;
    }
    ~Deferred() {
        cpu->catch_up = nullptr;
        cpu->catch_up_owner = nullptr;
    }
};

} // namespace

void Console::catch_up_hook(void *console, uint64_t cpu_cycles, unsigned parts) {
    static_cast<Console *>(console)->catch_up_to(cpu_cycles, parts);
}

// Inside an instruction: the APU or the PPU (`parts`) as lock-step has them
// at its start. They never meet (neither reads the other's state), so either
// may catch up alone. No frame ends here: the step loop below catches up
// before that.
void Console::catch_up_to(uint64_t cpu_cycles, unsigned parts) {
    if (parts & CPU::CATCH_UP_APU) apu->run_until(int64_t(cpu_cycles));
    if (parts & CPU::CATCH_UP_PPU) {
        ppu->forget_status_horizon(); // a write to the PPU or the board may follow
        while (ppu->cycles < 3 * cpu_cycles)
            if (ppu->run_until(3 * cpu_cycles)) end_frame();
    }
}

// The catch-up at the end of a step, as single_cycle does it: the bounds are
// read again after the callback, which may change anything.
void Console::finish_step() {
    apu->run_until(int64_t(cpu->cycles));
    while (int64_t(ppu->cycles) < 3 * int64_t(cpu->cycles))
        if (ppu->run_until(uint64_t(3 * int64_t(cpu->cycles)))) end_frame();
}

// Each frame ends at the first instruction boundary after the PPU's frame
// counter changed, exactly as runFrame's. The steps are those of
// single_cycle, except that the APU and the PPU catch up only when something
// could tell the difference: when the CPU is about to reach them or the board
// (it catches them up to the start of its instruction, as lock-step has them
// then), at the step in which the PPU raises or clears the NMI flag, reaches
// a board IRQ point or ends the frame, and at every step while the DMC may
// raise an IRQ. In between they fall behind and then run many dots at once.
void Console::run_frames(int64_t count) {
    if (accuracy == Accuracy::hardware) return run_frames_hardware(count);
    for (int64_t i = 0; i < count; i++) {
        const uint64_t frames = ppu->frames;
        run_standard_until([this, frames] { return ppu->frames != frames; });
    }
}

// The steps of run_frames until `ended()` holds at an instruction boundary
// (the PPU caught up there). `ended` must turn true only by a catch-up that
// the loop makes at the step concerned: the frame's end, or an event of
// next_event.
template <class Ended> inline void Console::run_standard_until(Ended ended) {
    CPU &c = *cpu;
    // Without a known board clock, or with the chips behind the CPU (a
    // callback raised in the middle of a catch-up), step by step.
    while (ppu->next_event() == 0 || ppu->cycles < 3 * c.cycles ||
           2 * apu->cycles < int64_t(c.cycles)) {
        single_cycle();
        if (ended()) return;
    }

    Deferred deferred(&c, &Console::catch_up_hook, this);
    ppu->forget_status_horizon(); // the host may have changed anything since
    uint64_t deadline = ppu->next_event();
    bool dmc_active = dmc_busy(*apu);
    uint16_t last_pc = 0xFFFF; // PC of the previous step
    do {
        // A loop that only waits runs its rounds at once, up to the
        // step before the next catch-up is due.
        // (Loops are entered by jumping back: only then is it worth a look.)
        if (c.PC <= last_pc && !dmc_active && c.skip_idle_loop((deadline - 1) / 3)) continue;
        last_pc = c.PC;
        c.touched = false;
        c.clock();
        const uint64_t now = c.cycles;
        if (c.touched) { // registers or the board changed: events may move
            deadline = ppu->next_event();
            dmc_active = dmc_busy(*apu);
        }
        if (3 * now >= deadline) {
            finish_step();
            deadline = ppu->next_event();
            dmc_active = dmc_busy(*apu);
        } else if (dmc_active) {
            apu->run_until(int64_t(now));
            dmc_active = dmc_busy(*apu);
        }
    } while (!ended());
    finish_step();
}

// --- the hardware profile ----------------------------------------------------

// One instruction (with the DMA and the interrupt sequence that may follow
// it), then the APU and the PPU catch up with the CPU.
void Console::hardware_step() {
    resync_hardware();
    cycle_cpu.step();
    if (frame_ended) end_frame_hardware();
    finish_hardware();
}

// Each frame ends at the first instruction boundary after the PPU's frame
// counter changed. Within the frame the PPU and the APU catch up only when
// the CPU reaches them or one of their events is due.
void Console::run_frames_hardware(int64_t count) {
    resync_hardware();
    for (int64_t i = 0; i < count; i++) {
        const uint64_t frames = ppu->frames;
        run_hardware_until([this, frames] { return ppu->frames != frames; });
        finish_hardware();
    }
}

// Steps until `ended()` holds at an instruction boundary; as for
// run_standard_until, only a catch-up the loop makes (at an event) may
// turn it true.
template <class Ended> inline void Console::run_hardware_until(Ended ended) {
    do {
        cycle_cpu.step();
        if (frame_ended) end_frame_hardware();
        finish_at_event();
    } while (!ended());
}

// Forgets the cached event times: after a restore, a state load or any
// change made from outside the step.
void Console::resync_hardware() {
    cycle_cpu.resync_bus();
    const Mapper *board = cpu->rom_board();
    a12_board = board != nullptr && board->clocking == Mapper::Clock::a12;
    cycle_cpu.ppu_next = ppu->next_event_hardware();
    find_apu_at();
}

// At the end of a step in which the PPU completed a frame: the host's
// callback, which may change anything (a restore, a new controller), so
// every cached time is found again.
void Console::end_frame_hardware() {
    frame_ended = false;
    end_frame();
    resync_hardware();
}

// Brings the PPU and the APU to the start of the CPU's next cycle.
void Console::finish_hardware() {
    const uint64_t k = cpu->cycles;
    const uint64_t dot = 3 * k + uint64_t(std::min(CycleCPU::ACCESS_DOT, CycleCPU::SAMPLE_DOT));
    if (ppu->cycles < dot) {
        run_ppu(dot, true);
        sample_nmi();
        cycle_cpu.ppu_next = ppu->next_event_hardware();
    }
    sync_apu(k);
    if (frame_ended) end_frame_hardware();
}

// finish_hardware when the PPU reaches its next event by then (the end of a
// frame among them): a run of steps then ends its frames on the same
// instruction as steps that each finish.
void Console::finish_at_event() {
    if (3 * cpu->cycles + uint64_t(std::min(CycleCPU::ACCESS_DOT, CycleCPU::SAMPLE_DOT)) >=
        cycle_cpu.ppu_next)
        finish_hardware();
}

} // namespace NES
