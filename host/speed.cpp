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

// Each frame ends at the first instruction boundary after the PPU's frame
// counter changed, exactly as runFrame's.
void NESUnit::run_frames(int64_t count) {
    for (int64_t i = 0; i < count; i++) {
        const uint64_t frames = ppu->frames;
        do {
            single_cycle();
        } while (ppu->frames == frames);
    }
}
