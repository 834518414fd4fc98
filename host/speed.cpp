// Frames in bulk: the claim that keeps two threads from stepping one unit,
// and runFrames (the console steps the frames).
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

void NESUnit::runFrames(int64_t count, const std::function<bool()> &between) {
    Stepping claim(*this, "runFrames");
    run_frames(count, between);
}

void NESUnit::run_frames(int64_t count, const std::function<bool()> &between) {
    if (!between) return run_frames(count);
    // Each frame stands alone: N frames one at a time are N frames at once.
    for (int64_t done = 0; done < count;) {
        console.run_frames(1);
        if (++done < count && between()) return;
    }
}
