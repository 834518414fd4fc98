// The pool of environments (see pool.h).
#include "host/pool.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

EnvPool::EnvPool(std::vector<EnvCore *> list, int threads, Autoreset mode)
    : envs(std::move(list)), autoreset(mode) {
    if (envs.empty()) throw std::invalid_argument("num_envs must be 1 or more");
    if (threads < 1 || threads > 1024)
        throw std::invalid_argument("num_threads must be 1 to 1024, not " +
                                    std::to_string(threads));
    for (EnvCore *e : envs)
        if (e == nullptr) throw std::invalid_argument("an environment is missing");
    // The first environment sets the row sizes and the others must match, since rows are found as
    // i * obs_size and i * vars.
    obs_size = envs[0]->observation_size();
    vars = envs[0]->config().variables.size();
    for (const EnvCore *e : envs)
        if (e->observation_size() != obs_size || e->config().variables.size() != vars)
            throw std::invalid_argument(
                "the environments of a pool must have the same observation and variables");
    // All vectors get their full size before a thread starts. Workers write their rows without the
    // lock, so a later resize would pull the memory from under them.
    const size_t n = envs.size();
    work.assign(n, Work::step);
    action.assign(n, 0);
    seed.assign(n, 0);
    observation.assign(n * obs_size, 0);
    reward.assign(n, 0);
    terminated.assign(n, 0);
    truncated.assign(n, 0);
    values.assign(n * vars, 0);
    frames.assign(n, 0);
    reset_done.assign(n, 0);
    final.assign(n, 0);
    // Allocated only for same_step, the one mode in which process writes it.
    final_observation.assign(mode == Autoreset::same_step ? n * obs_size : 0, 0);
    final_values.assign(n * vars, 0);
    final_frames.assign(n, 0);
    pending_reset.assign(n, 0);
    todo.assign(n, 0);
    done.assign(n, 0);
    flying.assign(n, 0);
    errors.assign(n, nullptr);
    workers.reserve(size_t(threads));
    try {
        for (int t = 0; t < threads; t++)
            workers.emplace_back([this] { worker(); });
    } catch (...) {
        {
            // The destructor does not run when a constructor throws, and destroying a joinable
            // std::thread ends the process, so threads already started are stopped and joined
            // here.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake_workers.notify_all();
        for (std::thread &w : workers)
            w.join();
        throw;
    }
}

EnvPool::~EnvPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake_workers.notify_all();
    for (std::thread &w : workers)
        w.join();
}

void EnvPool::check_action(size_t i, uint32_t a) const {
    const std::vector<uint8_t> &set = envs[i]->config().actions;
    if (set.empty() ? a > 0xFF : a >= set.size())
        throw std::invalid_argument(
            "action of environment " + std::to_string(i) + " must be 0 to " +
            std::to_string(set.empty() ? 255 : set.size() - 1) + ", not " + std::to_string(a));
}

// --- the workers -------------------------------------------------------------

void EnvPool::worker() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The queue is tested before stopping counts, so work already queued is still finished on
        // shutdown.
        wake_workers.wait(lock, [this] { return stopping || todo_count > 0; });
        if (todo_count == 0) return; // stopping, and nothing left
        const size_t i = todo[todo_head];
        todo_head = (todo_head + 1) % todo.size();
        todo_count--;
        // Environments run in parallel because the lock is dropped here. Exceptions are caught and
        // stored, since one leaving a thread function would end the process.
        lock.unlock();
        std::exception_ptr error;
        try {
            process(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        errors[i] = error;
        // Completion order, not queue order. The ring wraps: with 4 environments, head 3 and count
        // 2, the next slot is (3 + 2) % 4 = 1.
        done[(done_head + done_count) % done.size()] = i;
        done_count++;
        wake_host.notify_one();
    }
}

// One environment's work, into its rows.
void EnvPool::process(size_t i) {
    EnvCore &env = *envs[i];
    uint8_t *obs = &observation[i * obs_size];
    reset_done[i] = 0;
    final[i] = 0;
    // In next_step mode the call after an episode's end resets instead of stepping: the action is
    // ignored and the reward is 0.
    if (work[i] == Work::reset || (autoreset == Autoreset::next_step && pending_reset[i])) {
        env.reset(seed[i], obs);
        reset_done[i] = 1;
        reward[i] = 0;
        terminated[i] = truncated[i] = 0;
    } else {
        const StepResult r = env.step(action[i], obs);
        reward[i] = r.reward;
        terminated[i] = r.terminated;
        truncated[i] = r.truncated;
        if (autoreset == Autoreset::same_step && (r.terminated || r.truncated)) {
            final[i] = 1;
            // The last observation, values and frame count are saved first, because the reset
            // below writes over them. The reward and end flags keep describing the finished
            // episode.
            std::memcpy(&final_observation[i * obs_size], obs, obs_size);
            std::copy(env.values().begin(), env.values().end(), &final_values[i * vars]);
            final_frames[i] = env.episode_frames();
            env.reset(seed[i], obs);
            reset_done[i] = 1;
        }
    }
    // Zero after a plain reset, so next_step mode resets once and then steps again.
    pending_reset[i] = terminated[i] || truncated[i];
    std::copy(env.values().begin(), env.values().end(), values.begin() + ptrdiff_t(i * vars));
    frames[i] = env.episode_frames();
}

// --- the host's side ------------------------------------------------------------

void EnvPool::enqueue(const size_t *ids, size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t k = 0; k < count; k++) {
            flying[ids[k]] = 1;
            todo[(todo_head + todo_count) % todo.size()] = ids[k];
            todo_count++;
        }
        sent += count;
    }
    if (count == 1)
        wake_workers.notify_one();
    else
        wake_workers.notify_all();
}

void EnvPool::send(const size_t *ids, size_t count) { enqueue(ids, count); }

void EnvPool::recv(size_t *ids, size_t count) {
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this test the wait below could never end.
        if (count > sent) throw std::logic_error("recv: more environments than are in flight");
        wake_host.wait(lock, [&] { return done_count >= count; });
        for (size_t k = 0; k < count; k++) {
            const size_t i = done[done_head];
            done_head = (done_head + 1) % done.size();
            done_count--;
            flying[i] = 0;
            // Every requested entry is collected even after a failure, which keeps the counters
            // right; the first error in completion order is rethrown and the others are dropped.
            if (errors[i] && !error) error = errors[i];
            errors[i] = nullptr;
            ids[k] = i;
        }
        sent -= count;
    }
    if (error) std::rethrow_exception(error);
}

// Queues and waits in one call. It takes the first "count" completions without comparing them with
// "ids", so nothing else may be in flight.
void EnvPool::run(const size_t *ids, size_t count) {
    enqueue(ids, count);
    std::exception_ptr error;
    std::unique_lock<std::mutex> lock(mutex);
    wake_host.wait(lock, [&] { return done_count >= count; });
    for (size_t k = 0; k < count; k++) {
        const size_t i = done[done_head];
        done_head = (done_head + 1) % done.size();
        flying[i] = 0;
        if (errors[i] && !error) error = errors[i];
        errors[i] = nullptr;
    }
    done_count -= count;
    sent -= count;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

// Counts environments queued but not yet collected, including those already finished.
size_t EnvPool::in_flight() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

bool EnvPool::busy(size_t i) const {
    std::lock_guard<std::mutex> lock(mutex);
    return flying[i] != 0;
}
