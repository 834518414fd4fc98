// The real-time run thread of a unit: it steps the unit in lock-step and
// sleeps so that the emulated time keeps pace with the steady clock, shifted
// by the time spent paused. Also the checks that keep two threads from
// stepping one unit, and the end of the thread: its error, and the battery
// RAM written once it has stopped.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cxxabi.h>
#include <mutex>
#include <string>
#include <thread>

#include "host/unit.h"

namespace {

// The unit whose run thread this is (null on every other thread).
thread_local const NESUnit *run_thread_unit = nullptr;

int64_t steady_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Emulated nanoseconds of `cycles` CPU cycles: floor(cycles * 1e9 / speed),
// split so that the product never overflows 64 bits.
int64_t emulated_ns(uint64_t cycles, int32_t clock_speed) {
    uint64_t speed = uint64_t(clock_speed);
    return int64_t(cycles / speed * 1000000000ULL + cycles % speed * 1000000000ULL / speed);
}

// paused_time is written by set_pause and read by the run thread.
int64_t load_shared(const int64_t &value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
void store_shared(int64_t &value, int64_t x) { __atomic_store_n(&value, x, __ATOMIC_RELEASE); }

} // namespace

bool NESUnit::on_run_thread() const { return run_thread_unit == this; }

void NESUnit::require_not_stepped(const char *what) const {
    if (host_stepped_elsewhere())
        throw std::runtime_error(std::string(what) +
                                 " cannot be called while another thread runs frames of this unit "
                                 "(runFrame or runFrames): call it from the per-frame callable, or "
                                 "after they return");
    if (stepped_elsewhere())
        throw std::runtime_error(
            std::string(what) +
            " cannot be called while the run thread is running: call it from the per-frame "
            "callable, or after stop");
}

// Joins a run thread that has ended on its own (an error, or stop from the
// callback) and raises the error that ended it.
void NESUnit::reap_thread() {
    if (thread_alive) return;
    if (run_thread.joinable()) {
        run_thread.join();
        running = false;
    }
    if (thread_error) {
        std::exception_ptr error = thread_error;
        thread_error = nullptr;
        std::rethrow_exception(error);
    }
}

void NESUnit::start() {
    if (thread_alive || stopping)
        throw std::runtime_error("start: the run thread is already running (call stop first)");
    if (host_stepping)
        throw std::runtime_error("start: this unit is being stepped by runFrame or runFrames");
    reap_thread();
    // Cycle 0 lies as far in the past as the emulated time already run, so
    // the first step does not sleep for it.
    int64_t now = steady_ns();
    start_time = now - emulated_ns(cpu->cycles, cpu->clock_speed);
    pause_start = now; // a thread started paused counts the whole wait
    store_shared(paused_time, 0);
    running = true;
    thread_alive = true;
    try {
        run_thread = std::thread([this] {
            run_thread_unit = this;
            operation_thread();
        });
    } catch (...) {
        thread_alive = false;
        running = false;
        throw;
    }
}

// Steps, then sleeps until the steady clock reaches the emulated time of the
// cycles run so far, shifted by the time spent paused.
void NESUnit::operation_thread() {
    try {
        while (running) {
            if (paused) {
                std::unique_lock<std::mutex> lock(pause_mutex);
                pause_wake.wait(lock, [this] { return !paused || !running; });
                continue;
            }
            single_cycle();
            int64_t target =
                start_time + load_shared(paused_time) + emulated_ns(cpu->cycles, cpu->clock_speed);
            int64_t now = steady_ns();
            if (now >= target) continue;
            int64_t d = target - now;
            timespec request{time_t(d / 1000000000), long(d % 1000000000)};
            while (nanosleep(&request, &request) == -1 && errno == EINTR) {
            }
        }
    } catch (abi::__forced_unwind &) {
        thread_alive = false; // the thread is being cancelled: let it go
        throw;
    } catch (...) {
        thread_error = std::current_exception();
    }
    thread_alive = false;
}

void NESUnit::set_pause(bool p) {
    {
        std::lock_guard<std::mutex> lock(pause_mutex);
        int64_t now = steady_ns();
        if (p && !paused) {
            pause_start = now;
            paused = true;
        } else if (!p && paused) {
            // The schedule moves first, so the resumed thread never sees the
            // pause as time it is behind.
            store_shared(paused_time, load_shared(paused_time) + now - pause_start);
            paused = false;
        }
    }
    pause_wake.notify_all();
}

// Clears `running` and waits for the thread, unless called from the thread
// itself (its per-frame callback), which then ends after the current step.
void NESUnit::end_thread() {
    {
        std::lock_guard<std::mutex> lock(pause_mutex);
        running = false;
    }
    pause_wake.notify_all();
    if (!on_run_thread() && run_thread.joinable()) run_thread.join();
}

void NESUnit::stop() {
    // The host may release its interpreter lock while stop waits, so another
    // host thread could come in here: one stop at a time.
    bool waiter = !on_run_thread();
    if (waiter && stopping.exchange(true))
        throw std::runtime_error("stop: another thread is already stopping this unit");
    struct Done {
        NESUnit *unit;
        bool waiter;
        ~Done() {
            if (waiter) unit->stopping = false;
        }
    } done{this, waiter};
    end_thread();
    // Written once the thread has stopped, so the file holds one moment.
    if (rom->battery) {
        try {
            write_battery_ram();
        } catch (const std::exception &e) {
            ram_error = e.what();
        }
    }
    if (!on_run_thread()) reap_thread();
}

std::string NESUnit::take_ram_error() {
    std::string problem;
    problem.swap(ram_error);
    return problem;
}
