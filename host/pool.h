// Many environments stepped together by a fixed set of worker threads.
//
// Work items are environment indices: the host hands in an action (or a
// reset) per environment, the pool steps each one on some worker and the
// worker writes its results into that environment's row of the result
// arrays. An environment is never in the pool twice at once, so each EnvCore
// is touched by one thread at a time and each row by one writer. Nothing is
// allocated per step: the queues are rings of num_envs slots, the results
// are sized once.
//
// Two ways to use it, on the same workers:
//   - step(actions) and reset(ids, seeds) hand the work in and return when
//     all of it is done;
//   - send(ids, actions) returns at once, and recv(batch) waits until
//     `batch` environments have finished and hands back their indices in
//     the order they finished.
//
// Who steps: each batch lets in a worker per environment, at most all of
// them. In step and reset, once the steps are known to be short, the
// calling thread steps environments too, as one of the pool's `threads`
// steppers (one worker fewer joins), so that a pool of one thread steps on
// the caller's alone. Whoever finishes the last environment the caller waits
// for wakes it: once per batch, never once per environment. A thread that
// runs out of work stays awake a moment (SPIN_TIME) before it sleeps, so
// that batches in quick succession find their threads running.
//
// Across threads: the pool takes one caller at a time. A host call made
// while another thread is inside one is refused at once (std::runtime_error),
// never queued behind it, so two callers can neither run one batch twice nor
// read each other's rows mid-write. Every input (action, work, seed) is
// written under the pool's lock. A caller that waits can be given a poll,
// called every POLL_INTERVAL without the lock, that may end the wait (the
// Python binding looks for Ctrl-C there). close() lets the work in flight
// finish, joins the workers and refuses every later call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/env.h"

class EnvPool {
  public:
    // When an episode that ended is started again: on the environment's
    // next step (its action is then ignored and the step is the reset), on
    // the step that ended it (the last observation goes to the final_*
    // rows), or only when the host asks.
    enum class Autoreset : uint8_t { next_step, same_step, disabled };

    // Bounds of a pool: a thread beyond the cores only adds switching, and
    // 4096 units of a few MB each are more than a machine holds in memory
    // for long.
    static constexpr size_t MAX_ENVS = 4096;
    static constexpr int MAX_THREADS = 256;
    // How often a waiting caller's poll runs.
    static constexpr std::chrono::milliseconds POLL_INTERVAL{20};
    // The calling thread steps environments of step and reset itself only
    // while the longest step of the work before took no longer than this,
    // so that its poll is never late by more than that.
    static constexpr std::chrono::milliseconds HOST_STEP_LIMIT{POLL_INTERVAL / 4};
    // How long a thread that ran out of work stays awake for more (a worker
    // for the next batch, the caller of step or reset for the last
    // environments of a batch it stepped in) before it sleeps: a sleeping
    // thread takes tens of microseconds to wake, a tenth of a batch of a few
    // frames.
    static constexpr std::chrono::microseconds SPIN_TIME{100};

    // Returns true to end a wait (see step and recv).
    using Poll = std::function<bool()>;
    // Thrown when a poll ended a wait.
    struct Interrupted : std::exception {
        const char *what() const noexcept override { return "the wait was interrupted"; }
    };

    // The results, per environment, written by the worker that takes it.
    // Held apart from the pool so that views of them may outlive it.
    struct Results {
        std::vector<uint8_t> observation; // size() x observation_size()
        std::vector<double> reward;
        std::vector<uint8_t> terminated, truncated;
        std::vector<int64_t> values;     // size() x variable_count()
        std::vector<int64_t> frames;     // frames of the episode so far
        std::vector<uint8_t> reset_done; // the work included a reset (its seed is used up)
        // Same-step autoreset: the step ended the episode, and its
        // observation, variables and frame count before the reset.
        std::vector<uint8_t> final;
        std::vector<uint8_t> final_observation;
        std::vector<int64_t> final_values;
        std::vector<int64_t> final_frames;
    };

    // 1 to MAX_ENVS environments, which must outlive the pool and have the
    // same observation size and number of variables; 1 to MAX_THREADS
    // threads (std::invalid_argument otherwise). std::runtime_error naming
    // the threads if the system cannot start one.
    EnvPool(std::vector<EnvCore *> envs, int threads, Autoreset mode);
    ~EnvPool(); // close()
    EnvPool(const EnvPool &) = delete;
    EnvPool &operator=(const EnvPool &) = delete;

    size_t size() const { return envs.size(); }
    int threads() const { return thread_count; }
    Autoreset mode() const { return autoreset; }
    size_t observation_size() const { return obs_size; }
    size_t variable_count() const { return vars; }
    EnvCore &env(size_t i) { return *envs[i]; }

    // Read after a call that wrote them has returned (and before the next
    // one is made); the shared form keeps them for views.
    const Results &results() const { return *out; }
    std::shared_ptr<const Results> shared_results() const { return out; }

    // Each call below is refused with std::runtime_error while another
    // thread is inside one or after close, and with std::invalid_argument
    // (nothing changed) for an index out of range, given twice or in
    // flight, an action the environment does not have, or a count larger
    // than the environments in flight. A worker's error is rethrown by the
    // call that takes its environment back.

    // Steps every environment with its action and returns when all are
    // done; none may be in flight. A poll that ends the wait cancels the
    // work not started, waits for the rest and throws Interrupted: the
    // environments not stepped have reset_done and final cleared.
    void step(const uint32_t *actions, const Poll &poll = {});
    // Resets `ids` with their seeds, as step waits; none may be in flight.
    void reset(const size_t *ids, const uint64_t *seeds, size_t count, const Poll &poll = {});
    // The seeds of the next resets of `ids` (those a step makes).
    void set_seeds(const size_t *ids, const uint64_t *seeds, size_t count);
    // Steps `ids` with their actions, returning at once.
    void send(const size_t *ids, const uint32_t *actions, size_t count);
    // Waits until `count` sent environments have finished and writes their
    // indices, in the order they finished. A poll that ends the wait throws
    // Interrupted with everything still in flight.
    void recv(size_t *ids, size_t count, const Poll &poll = {});
    // Lets the work in flight finish, waits for a caller inside to return,
    // and joins the workers. Every later call is refused; the results stay.
    void close();

    // Environments sent and not received yet.
    size_t in_flight() const;
    bool busy(size_t i) const;
    bool closed() const;

  private:
    enum class Work : uint8_t { step, reset };

    std::vector<EnvCore *> envs;
    Autoreset autoreset;
    int thread_count = 0;
    size_t obs_size = 0, vars = 0;
    std::shared_ptr<Results> out;

    // Inputs, per environment, written under the lock by the caller and read
    // by the worker that takes it: the work, the action of a step, and the
    // seed of the next reset (a reset that a step makes as well as one asked
    // for). Next-step autoreset: the episode ended, so the next step is a
    // reset (the worker's own).
    std::vector<Work> work;
    std::vector<uint32_t> action;
    std::vector<uint64_t> seed;
    std::vector<uint8_t> pending_reset;

    mutable std::mutex mutex;
    std::condition_variable wake_workers, wake_host;
    bool stopping = false;
    bool caller = false; // a host call is inside
    // Rings of size() slots: to do, and done and not received.
    std::vector<size_t> todo, done;
    size_t todo_head = 0, todo_count = 0, done_head = 0, done_count = 0;
    size_t sent = 0;    // in flight, finished or not
    size_t joiners = 0; // idle workers that may still join the work queued
    size_t wanted = 0;  // the waiting caller is woken when done_count reaches it (0: none waits)
    // For threads that spin: done_count, and whether work is queued that
    // an idle worker may join.
    enum : uint8_t { EMPTY, JOINABLE, CLOSED };
    std::atomic<size_t> finished{0};
    std::atomic<uint8_t> queue_state{EMPTY};
    // The longest step (not reset) finished since the last step or reset
    // began, and the one that decided whether the caller steps in it.
    std::chrono::steady_clock::duration longest_step{}, step_estimate{};
    std::vector<uint8_t> flying;            // per environment
    std::vector<std::exception_ptr> errors; // per environment, taken by recv
    std::vector<size_t> all;                // 0 .. size() - 1: a whole batch
    std::vector<std::thread> workers;
    std::once_flag joined; // by the first close(); a second waits for it

    class Claim;
    // The caller's poll and when it is due next.
    struct Poller {
        const Poll &poll;
        std::chrono::steady_clock::time_point next =
            std::chrono::steady_clock::now() + POLL_INTERVAL;

        explicit Poller(const Poll &p) : poll(p) {}
        bool due() const { return poll && std::chrono::steady_clock::now() >= next; }
        // Runs the poll without the lock (it may take others: the interpreter's).
        bool call(std::unique_lock<std::mutex> &lock) {
            lock.unlock();
            const bool stop = poll();
            lock.lock();
            next = std::chrono::steady_clock::now() + POLL_INTERVAL;
            return stop;
        }
    };
    void worker();
    size_t take_todo();
    void work_on(std::unique_lock<std::mutex> &lock, size_t i);
    void process(size_t i);
    void check_ids(const size_t *ids, size_t count, const char *what);
    void check_action(size_t i, uint32_t a) const;
    void publish();
    void enqueue(const size_t *ids, size_t count, size_t stepped_here, bool whole);
    bool host_steps();
    bool step_here(std::unique_lock<std::mutex> &lock, size_t count, Poller &poller);
    bool wait_done(std::unique_lock<std::mutex> &lock, size_t count, Poller &poller, bool spin);
    std::exception_ptr take_done(size_t *ids, size_t count);
    void run(std::unique_lock<std::mutex> &lock, const size_t *ids, size_t count, const Poll &poll);
    void stop_workers();
};
