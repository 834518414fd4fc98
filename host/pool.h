// Many environments stepped together by a fixed set of worker threads.
//
// Work items are environment indices: the host fills in an action (or a
// reset) per environment and hands a list of indices to the pool, which
// steps each one on some worker and writes its results into that
// environment's row of the pool's output arrays. An environment is never in
// the pool twice at once, so each EnvCore is touched by one thread at a time
// and each row by one writer. Nothing is allocated per step: the queues are
// rings of num_envs slots, the outputs are sized once.
//
// Two ways to use it, on the same workers:
//   - run(ids): hands the work in and returns when all of it is done;
//   - send(ids) returns at once, and recv(batch) waits until `batch`
//     environments have finished and hands back their indices in the order
//     they finished.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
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
    enum class Work : uint8_t { step, reset };

    // The environments must outlive the pool and have the same observation
    // size and number of variables (std::invalid_argument otherwise).
    // threads: 1 to 1024.
    EnvPool(std::vector<EnvCore *> envs, int threads, Autoreset mode);
    ~EnvPool();
    EnvPool(const EnvPool &) = delete;
    EnvPool &operator=(const EnvPool &) = delete;

    size_t size() const { return envs.size(); }
    int threads() const { return int(workers.size()); }
    Autoreset mode() const { return autoreset; }
    size_t observation_size() const { return obs_size; }
    size_t variable_count() const { return vars; }
    EnvCore &env(size_t i) { return *envs[i]; }

    // Inputs, per environment, read by the worker that takes it: the work,
    // the action of a step, and the seed of the next reset (a reset that a
    // step makes as well as one asked for).
    std::vector<Work> work;
    std::vector<uint32_t> action;
    std::vector<uint64_t> seed;

    // Outputs, per environment, written by the worker that takes it.
    std::vector<uint8_t> observation; // size() x observation_size()
    std::vector<double> reward;
    std::vector<uint8_t> terminated, truncated;
    std::vector<int64_t> values;     // size() x variable_count()
    std::vector<int64_t> frames;     // frames of the episode so far
    std::vector<uint8_t> reset_done; // the work included a reset (its seed is used up)
    // Same-step autoreset: the step ended the episode, and its observation,
    // variables and frame count before the reset.
    std::vector<uint8_t> final;
    std::vector<uint8_t> final_observation;
    std::vector<int64_t> final_values;
    std::vector<int64_t> final_frames;
    // Next-step autoreset: the episode ended, so the next step is a reset.
    std::vector<uint8_t> pending_reset;

    // Refuses (std::invalid_argument) an action the environment does not
    // have, as its step would.
    void check_action(size_t i, uint32_t a) const;

    // The work of `ids` (distinct, in range, none in flight: the caller's
    // checks), done when it returns. Rethrows the first error of a worker.
    void run(const size_t *ids, size_t count);
    // The same, returning at once.
    void send(const size_t *ids, size_t count);
    // Waits until `count` sent environments have finished (no more than are
    // in flight) and writes their indices, in the order they finished.
    void recv(size_t *ids, size_t count);
    // Environments sent and not received yet.
    size_t in_flight() const;
    bool busy(size_t i) const;

  private:
    std::vector<EnvCore *> envs;
    Autoreset autoreset;
    size_t obs_size = 0, vars = 0;

    mutable std::mutex mutex;
    std::condition_variable wake_workers, wake_host;
    bool stopping = false;
    // Rings of size() slots: to do, and done and not received.
    std::vector<size_t> todo, done;
    size_t todo_head = 0, todo_count = 0, done_head = 0, done_count = 0;
    size_t sent = 0;                        // in flight, finished or not
    std::vector<uint8_t> flying;            // per environment
    std::vector<std::exception_ptr> errors; // per environment, taken by recv
    std::vector<std::thread> workers;

    void worker();
    void process(size_t i);
    void enqueue(const size_t *ids, size_t count);
};
