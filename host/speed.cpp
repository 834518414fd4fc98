// Frames in bulk: the claim that keeps two threads from stepping one unit,
// and the loop behind runFrame and runFrames.
#include <string>

#include "host/unit.h"

NESUnit::Stepping::Stepping(NESUnit &u, const char *what) : unit(u) {
    const std::string name(what);
    if (unit.on_run_thread() || unit.in_callback)
        throw std::runtime_error(
            name + " cannot be called from the per-frame callable: the step in progress "
                   "is not re-entrant");
    unit.require_not_stepped(what);
    unit.reap_thread();
    bool expected = false;
    if (!unit.host_stepping.compare_exchange_strong(expected, true))
        throw std::runtime_error(name + ": this unit is already being stepped by another thread");
    unit.host_stepper = std::this_thread::get_id();
    // A run thread started between the checks above and the claim.
    if (unit.thread_active()) {
        unit.host_stepper = std::thread::id();
        unit.host_stepping = false;
        unit.require_not_stepped(what);
        throw std::runtime_error(name + ": the run thread started meanwhile");
    }
}

NESUnit::Stepping::~Stepping() {
    unit.host_stepper = std::thread::id();
    unit.host_stepping = false;
}

bool NESUnit::host_stepped_elsewhere() const {
    return host_stepping && host_stepper.load() != std::this_thread::get_id();
}

void NESUnit::runFrames(int64_t count) {
    Stepping claim(*this, "runFrames");
    run_frames(count);
}

namespace {

// While the DMC is on and has bytes left it may fetch one at any cycle. A
// fetch below $8000 reads memory the program may be writing (a sample
// address never set reads from $0000, in RAM), and the last fetch may raise
// its IRQ: then the APU keeps up with every step. Fetches from $8000-$FFFF
// read program memory, which changes only through board writes, and those
// catch the APU up first; the address wraps from $FFFF to $8000, so a sample
// that starts there (and loops back there) stays there.
bool dmc_busy(const NES::APU &apu) {
    if (!apu.enabled[4] || apu.dmc_remaining == 0) return false;
    if (apu.dmc_control & 0x80) return true; // its IRQ
    if (apu.dmc_addr < 0x8000) return true;
    return (apu.dmc_control & 0x40) && apu.dmc_sample_addr < 0x8000; // a loop restarts there
}

void catch_up_hook(void *owner, uint64_t cpu_cycles, unsigned parts) {
    static_cast<NESUnit *>(owner)->catch_up_to(cpu_cycles, parts);
}

// Installs the deferred catch-up on the CPU for its lifetime.
struct Deferred {
    NES::CPU *cpu;
    Deferred(NES::CPU *c, NESUnit *unit) : cpu(c) {
        cpu->catch_up = &catch_up_hook;
        cpu->catch_up_owner = unit;
    }
    ~Deferred() {
        cpu->catch_up = nullptr;
        cpu->catch_up_owner = nullptr;
    }
};

} // namespace

// Inside an instruction: the APU or the PPU (`parts`) as lock-step has them
// at its start. They never meet (neither reads the other's state), so either
// may catch up alone. No frame ends here: the step loop below catches up
// before that.
void NESUnit::catch_up_to(uint64_t cpu_cycles, unsigned parts) {
    if (parts & NES::CPU::CATCH_UP_APU) apu->run_until(int64_t(cpu_cycles));
    if (parts & NES::CPU::CATCH_UP_PPU) {
        ppu->forget_status_horizon(); // a write to the PPU or the board may follow
        while (ppu->cycles < 3 * cpu_cycles)
            if (ppu->run_until(3 * cpu_cycles)) frame_boundary();
    }
}

// The catch-up at the end of a step, as single_cycle does it: the bounds are
// read again after the callback, which may change anything.
void NESUnit::finish_step() {
    apu->run_until(int64_t(cpu->cycles));
    while (int64_t(ppu->cycles) < 3 * int64_t(cpu->cycles))
        if (ppu->run_until(uint64_t(3 * int64_t(cpu->cycles)))) frame_boundary();
}

// Each frame ends at the first instruction boundary after the PPU's frame
// counter changed, exactly as runFrame's. The steps are those of
// single_cycle, except that the APU and the PPU catch up only when something
// could tell the difference: when the CPU is about to reach them or the board
// (it catches them up to the start of its instruction, as lock-step has them
// then), at the step in which the PPU raises or clears the NMI flag, reaches
// a board IRQ point or ends the frame, and at every step while the DMC may
// raise an IRQ. In between they fall behind and then run many dots at once.
void NESUnit::run_frames(int64_t count) {
    if (accuracy_ == NES::Accuracy::hardware) return run_frames_hardware(count);
    NES::CPU &c = *cpu;
    for (int64_t i = 0; i < count; i++) {
        const uint64_t frames = ppu->frames;
        // Without a known board clock, or with the chips behind the CPU (a
        // callback raised in the middle of a catch-up), step by step.
        while (ppu->next_event() == 0 || ppu->cycles < 3 * c.cycles ||
               2 * apu->cycles < int64_t(c.cycles)) {
            single_cycle();
            if (ppu->frames != frames) break;
        }
        if (ppu->frames != frames) continue;

        Deferred deferred(&c, this);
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
        } while (ppu->frames == frames);
        finish_step();
    }
}
