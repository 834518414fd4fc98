// Who works when, in the pool (see pool.h): the workers' loop and the work of
// one environment, the queue and who may join it, the caller stepping in,
// and the waits, awake a moment before they sleep.
#include "host/pool.h"

#include <algorithm>
#include <cstring>

// --- the workers -------------------------------------------------------------

namespace {
// A pause in a spin, which tells the core that the thread is waiting.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits awake, at most SPIN_TIME, until `ready` (which reads atomics only).
template <typename Ready> bool spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + EnvPool::SPIN_TIME;
    for (unsigned k = 1;; k++) {
        if (ready()) return true;
        cpu_relax();
        if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
}

// Takes the lock without sleeping while it is held for a moment (a thread
// put to sleep on a lock takes long to wake).
void lock_awake(std::unique_lock<std::mutex> &lock) {
    for (int k = 0; k < 4096; k++) {
        if (lock.try_lock()) return;
        cpu_relax();
    }
    lock.lock();
}
} // namespace

// A worker between two pieces of work stays awake a while (a batch that
// follows soon finds it running), then sleeps, until there is work it may
// join: each batch lets in a worker per environment, at most all of them,
// less the caller when it steps too.
void EnvPool::worker() {
    std::unique_lock<std::mutex> lock(mutex);
    auto joinable = [this] { return todo_count > 0 && joiners > 0; };
    for (;;) {
        if (!joinable() && !stopping) {
            lock.unlock();
            if (spin_until([this] { return queue_state.load(std::memory_order_relaxed) != 0; }) &&
                queue_state.load(std::memory_order_relaxed) == JOINABLE)
                lock_awake(lock);
            else
                lock.lock();
        }
        wake_workers.wait(lock, [&] { return stopping || joinable(); });
        if (todo_count == 0) return; // stopping, and nothing left
        if (joiners > 0) joiners--;
        publish();
        while (todo_count > 0)
            work_on(lock, take_todo());
    }
}

void EnvPool::publish() {
    queue_state.store(todo_count == 0 ? EMPTY
                      : joiners > 0   ? JOINABLE
                                      : CLOSED,
                      std::memory_order_relaxed);
}

size_t EnvPool::take_todo() {
    const size_t i = todo[todo_head];
    todo_head = (todo_head + 1) % todo.size();
    todo_count--;
    publish();
    return i;
}

// Environment i's work, with the lock released, then into the done ring (on
// a worker or on the caller's thread alike). Only the last environment the
// caller waits for wakes it.
void EnvPool::work_on(std::unique_lock<std::mutex> &lock, size_t i) {
    const bool stepping = work[i] == Work::step;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr error;
    try {
        process(i);
    } catch (...) {
        error = std::current_exception();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    lock_awake(lock);
    if (stepping) longest_step = std::max(longest_step, took);
    errors[i] = error;
    done[(done_head + done_count) % done.size()] = i;
    done_count++;
    finished.store(done_count, std::memory_order_relaxed);
    if (wanted != 0 && done_count >= wanted) wake_host.notify_all();
}

// One environment's work, into its rows.
void EnvPool::process(size_t i) {
    EnvCore &env = *envs[i];
    Results &r = *out;
    uint8_t *obs = &r.observation[i * obs_size];
    r.reset_done[i] = 0;
    r.final[i] = 0;
    if (work[i] == Work::reset || (autoreset == Autoreset::next_step && pending_reset[i])) {
        env.reset(seed[i], obs);
        r.reset_done[i] = 1;
        r.reward[i] = 0;
        r.terminated[i] = r.truncated[i] = 0;
    } else {
        const StepResult s = env.step(action[i], obs);
        r.reward[i] = s.reward;
        r.terminated[i] = s.terminated;
        r.truncated[i] = s.truncated;
        if (autoreset == Autoreset::same_step && (s.terminated || s.truncated)) {
            r.final[i] = 1;
            std::memcpy(&r.final_observation[i * obs_size], obs, obs_size);
            std::copy(env.values().begin(), env.values().end(), &r.final_values[i * vars]);
            r.final_frames[i] = env.episode_frames();
            env.reset(seed[i], obs);
            r.reset_done[i] = 1;
        }
    }
    pending_reset[i] = r.terminated[i] || r.truncated[i];
    std::copy(env.values().begin(), env.values().end(), r.values.begin() + ptrdiff_t(i * vars));
    r.frames[i] = env.episode_frames();
}

// --- the queue and the caller's waits (every function here holds the lock) ------

// Queues `ids` and lets in (and wakes) a worker for each, but for the
// `stepped_here` ones the caller steps itself; a batch of step or reset
// (`whole`) decides alone who joins, a send adds to those still let in.
void EnvPool::enqueue(const size_t *ids, size_t count, size_t stepped_here, bool whole) {
    for (size_t k = 0; k < count; k++) {
        flying[ids[k]] = 1;
        todo[(todo_head + todo_count) % todo.size()] = ids[k];
        todo_count++;
    }
    sent += count;
    const size_t threads = size_t(thread_count);
    const size_t wake = std::min(count, threads) - std::min(count, stepped_here);
    joiners = std::min(threads, wake + (whole ? 0 : joiners));
    publish();
    if (wake >= threads)
        wake_workers.notify_all();
    else
        for (size_t k = 0; k < wake; k++)
            wake_workers.notify_one();
}

// Whether the caller steps in the batch that begins: while the longest step
// of the work before it was short (and some step was measured at all).
bool EnvPool::host_steps() {
    if (longest_step.count() > 0) step_estimate = longest_step;
    longest_step = {};
    return step_estimate.count() > 0 && step_estimate <= HOST_STEP_LIMIT;
}

// The caller takes queued work as a worker does, polling between two
// environments when the poll is due; false if the poll ended the batch
// while some of its `count` environments were still to do or in work.
bool EnvPool::step_here(std::unique_lock<std::mutex> &lock, size_t count, Poller &poller) {
    while (todo_count > 0) {
        work_on(lock, take_todo());
        if (poller.due() && poller.call(lock) && (todo_count > 0 || done_count < count))
            return false;
    }
    return true;
}

// Until `count` environments are done (true), or a poll ended the wait.
// With `spin`, awake at first: the end of a batch that the caller stepped
// in comes soon.
bool EnvPool::wait_done(std::unique_lock<std::mutex> &lock, size_t count, Poller &poller,
                        bool spin) {
    auto ready = [&] { return done_count >= count; };
    wanted = count;
    if (spin && !ready()) {
        lock.unlock();
        if (spin_until([&] { return finished.load(std::memory_order_relaxed) >= count; }))
            lock_awake(lock);
        else
            lock.lock();
    }
    bool complete = true;
    if (!poller.poll) {
        wake_host.wait(lock, ready);
    } else {
        while (!wake_host.wait_until(lock, poller.next, ready))
            if (poller.call(lock) && !ready()) {
                complete = false;
                break;
            }
    }
    wanted = 0;
    return complete;
}

// Takes `count` done environments back (their indices into `ids` unless
// null); the first error among them.