// The pool of environments: the same results as each environment stepped on
// its own, whether a batch is run at once or sent and received in pieces on
// several threads; every sent environment comes back exactly once; one
// caller at a time (a second one is refused, never queued or run twice); a
// poll ends a wait and leaves the pool usable; the pool can be closed or
// destroyed with work in flight. Also run under ThreadSanitizer
// (vexilor_thread_tests).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "host/pool.h"

namespace {

// tests/roms/env_counter.s: A held adds 1 to $11 every frame.
EnvConfig counter_config() {
    EnvConfig c;
    c.observation = EnvConfig::Observation::grayscale;
    c.height = 21;
    c.width = 16;
    c.frame_stack = 2;
    c.frameskip = 2;
    // A repeated action depends on random draws, so the traces depend on the seed, and a reset
    // with the wrong seed can show up as a mismatch.
    c.repeat_action_probability = 0.25;
    c.noop_max = 3;
    // Truncation after 5 steps bounds each episode even when the counter is slow to reach the
    // limit of 6 set below, so short runs still cover several resets.
    c.max_episode_steps = 5;
    c.actions = {0, 1}; // nothing, A
    RamVariable counter;
    counter.address = 0x11;
    c.variables = {counter};
    c.reward = {1.0};
    c.done = {{0, DoneCondition::Test::greater_equal, 6}};
    return c;
}

// Owns the machines and the environments built on them. A pool gets only raw pointers from list(),
// so an Envs must outlive its pool; the tests declare it first.
struct Envs {
    // Declared before cores so that it is destroyed after them: each core is built on one of these
    // units.
    std::vector<std::unique_ptr<NESUnit>> units;
    std::vector<std::unique_ptr<EnvCore>> cores;

    explicit Envs(size_t n) {
        for (size_t i = 0; i < n; i++) {
            NES::Log quiet;
            quiet.quiet = true;
            units.push_back(
                std::make_unique<NESUnit>(harness::rom_path("env_counter").c_str(), 0, quiet));
            units.back()->runFrames(10);
            cores.push_back(std::make_unique<EnvCore>(*units.back(), counter_config()));
        }
    }
    std::vector<EnvCore *> list() {
        std::vector<EnvCore *> out;
        for (auto &c : cores)
            out.push_back(c.get());
        return out;
    }
};

// One environment's results, stepped on its own with next-step autoreset.
struct Trace {
    // One observation from the first reset, then one per step, so this holds steps + 1 of them
    // while rewards and ends hold one entry per step.
    std::vector<uint8_t> observations;
    std::vector<double> rewards;
    std::vector<uint8_t> ends;
};

// Gives 0 when step and env leave the same remainder modulo 5, otherwise 1. Environment 1 at step
// 1 gives (7 + 3) % 5 = 0, so no button; at step 2 it gives 13 % 5 = 3, so A is held.
uint32_t action_of(size_t env, int step) { return uint32_t((env * 7 + size_t(step) * 3) % 5 != 0); }

// Builds the reference trace. The first seed is 1000 + i and later resets use 1100 + i, 1200 + i
// and so on; the pool tests must follow the same sequence for their traces to match.
Trace serial(EnvCore &env, size_t i, int steps) {
    Trace t;
    std::vector<uint8_t> obs(env.observation_size());
    env.reset(1000 + i, obs.data());
    t.observations.insert(t.observations.end(), obs.begin(), obs.end());
    bool ended = false;
    uint64_t resets = 1;
    for (int s = 0; s < steps; s++) {
        // After an episode ends, the next step only resets: its action is dropped and r keeps its
        // default values, which are recorded like any other result.
        StepResult r;
        if (ended)
            env.reset(1000 + i + 100 * resets++, obs.data());
        else
            r = env.step(action_of(i, s), obs.data());
        t.observations.insert(t.observations.end(), obs.begin(), obs.end());
        t.rewards.push_back(r.reward);
        t.ends.push_back(r.terminated || r.truncated);
        ended = r.terminated || r.truncated;
    }
    return t;
}

constexpr size_t N = 6;
constexpr int STEPS = 14;

std::vector<size_t> iota(size_t n) {
    std::vector<size_t> out(n);
    std::iota(out.begin(), out.end(), size_t(0));
    return out;
}

// Resets every environment with the seeds serial() uses.
void reset_all(EnvPool &pool) {
    std::vector<size_t> all = iota(pool.size());
    std::vector<uint64_t> seeds(pool.size());
    for (size_t i = 0; i < pool.size(); i++)
        seeds[i] = 1000 + i;
    pool.reset(all.data(), seeds.data(), all.size());
}

// Uses its own Envs, so the reference run leaves no state behind in the environments the pool
// steps.
std::vector<Trace> expected_traces() {
    Envs envs(N);
    std::vector<Trace> out;
    for (size_t i = 0; i < N; i++)
        out.push_back(serial(*envs.cores[i], i, STEPS));
    return out;
}

} // namespace

TEST(EnvPool, BatchesOnThreadsGiveEachEnvironmentsOwnResults) {
    const std::vector<Trace> expected = expected_traces();
    // One thread: the caller steps alone; more threads than environments.
    for (int threads : {1, 3, 6, 8}) {
        Envs envs(N);
        EnvPool pool(envs.list(), threads, EnvPool::Autoreset::next_step);
        const EnvPool::Results &r = pool.results();
        const size_t size = pool.observation_size();
        std::vector<uint64_t> resets(N, 1);
        reset_all(pool);
        std::vector<Trace> got(N);
        auto record = [&](size_t i) {
            got[i].observations.insert(got[i].observations.end(), &r.observation[i * size],
                                       &r.observation[(i + 1) * size]);
            if (r.reset_done[i]) {
                const uint64_t next = 1000 + i + 100 * resets[i]++;
                pool.set_seeds(&i, &next, 1);
            }
        };
        for (size_t i = 0; i < N; i++)
            record(i);
        std::vector<uint32_t> actions(N);
        for (int s = 0; s < STEPS; s++) {
            for (size_t i = 0; i < N; i++)
                actions[i] = action_of(i, s);
            pool.step(actions.data());
            for (size_t i = 0; i < N; i++) {
                record(i);
                got[i].rewards.push_back(r.reward[i]);
                got[i].ends.push_back(r.terminated[i] || r.truncated[i]);
            }
        }
        for (size_t i = 0; i < N; i++) {
            EXPECT_EQ(got[i].observations, expected[i].observations) << threads << " " << i;
            EXPECT_EQ(got[i].rewards, expected[i].rewards) << threads << " " << i;
            EXPECT_EQ(got[i].ends, expected[i].ends) << threads << " " << i;
        }
        const size_t ended =
            size_t(std::count(expected[0].ends.begin(), expected[0].ends.end(), 1));
        EXPECT_GE(ended, 2u); // the episodes ended and restarted
    }
}

TEST(EnvPool, SentEnvironmentsComeBackOnceEachAtTheirOwnPace) {
    const std::vector<Trace> expected = expected_traces();
    Envs envs(N);
    EnvPool pool(envs.list(), 3, EnvPool::Autoreset::next_step);
    const EnvPool::Results &r = pool.results();
    const size_t size = pool.observation_size();
    reset_all(pool);
    std::vector<Trace> got(N);
    std::vector<int> steps(N, 0);
    std::vector<uint64_t> resets(N, 1);
    for (size_t i = 0; i < N; i++) {
        got[i].observations.assign(&r.observation[i * size], &r.observation[(i + 1) * size]);
        const uint64_t next = 1000 + i + 100 * resets[i]++;
        pool.set_seeds(&i, &next, 1);
    }
    auto send = [&](size_t i) {
        const uint32_t a = action_of(i, steps[i]);
        pool.send(&i, &a, 1);
    };
    for (size_t i = 0; i < N; i++)
        send(i);
    size_t received = 0;
    std::vector<size_t> batch(2);
    while (pool.in_flight() > 0) {
        const size_t count = std::min<size_t>(2, pool.in_flight());
        pool.recv(batch.data(), count);
        for (size_t k = 0; k < count; k++) {
            const size_t i = batch[k];
            EXPECT_FALSE(pool.busy(i));
            got[i].observations.insert(got[i].observations.end(), &r.observation[i * size],
                                       &r.observation[(i + 1) * size]);
            got[i].rewards.push_back(r.reward[i]);
            got[i].ends.push_back(r.terminated[i] || r.truncated[i]);
            if (r.reset_done[i]) {
                const uint64_t next = 1000 + i + 100 * resets[i]++;
                pool.set_seeds(&i, &next, 1);
            }
            received++;
            if (++steps[i] < STEPS) send(i);
        }
    }
    EXPECT_EQ(received, N * size_t(STEPS)); // every step came back exactly once
    for (size_t i = 0; i < N; i++) {
        EXPECT_EQ(got[i].observations, expected[i].observations) << i;
        EXPECT_EQ(got[i].rewards, expected[i].rewards) << i;
        EXPECT_EQ(got[i].ends, expected[i].ends) << i;
    }
}

TEST(EnvPool, DestroyedWithWorkInFlightFinishesItFirst) {
    Envs envs(N);
    {
        EnvPool pool(envs.list(), 2, EnvPool::Autoreset::same_step);
        std::vector<size_t> all = iota(N);
        std::vector<uint32_t> actions(N, 1);
        pool.send(all.data(), actions.data(), N);
    }
    // Every step ran: frameskip 2, after no reset (0 frames before).
    for (size_t i = 0; i < N; i++)
        EXPECT_EQ(envs.cores[i]->episode_frames(), 2);
    EXPECT_THROW(EnvPool(envs.list(), 0, EnvPool::Autoreset::next_step), std::invalid_argument);
    EXPECT_THROW(EnvPool(envs.list(), EnvPool::MAX_THREADS + 1, EnvPool::Autoreset::next_step),
                 std::invalid_argument);
    EXPECT_THROW(EnvPool({}, 1, EnvPool::Autoreset::next_step), std::invalid_argument);
}

// Bad indices and actions are refused with nothing queued or written.
TEST(EnvPool, RefusesBadWorkAndChangesNothing) {
    Envs envs(3);
    EnvPool pool(envs.list(), 2, EnvPool::Autoreset::next_step);
    reset_all(pool);
    const std::vector<int64_t> frames = pool.results().frames;
    const size_t out_of_range[] = {0, 3}, twice[] = {1, 1};
    const uint32_t actions[] = {1, 1, 1}, bad_action[] = {1, 2, 1};
    size_t ids[3];
    EXPECT_THROW(pool.send(out_of_range, actions, 2), std::invalid_argument);
    EXPECT_THROW(pool.send(twice, actions, 2), std::invalid_argument);
    EXPECT_THROW(pool.step(bad_action), std::invalid_argument);
    EXPECT_THROW(pool.recv(ids, 1), std::invalid_argument); // nothing in flight
    EXPECT_EQ(pool.in_flight(), 0u);
    EXPECT_EQ(pool.results().frames, frames);
    const size_t one = 1;
    pool.send(&one, actions, 1);
    EXPECT_THROW(pool.send(&one, actions, 1), std::invalid_argument); // in flight
    EXPECT_THROW(pool.step(actions), std::invalid_argument);
    EXPECT_THROW(pool.reset(&one, nullptr, 1), std::invalid_argument);
    pool.recv(ids, 1);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(pool.results().frames[1], frames[1] + 2);
}

// Environments without episode ends, holding each action for `frameskip`
// frames.
struct SlowEnvs : Envs {
    SlowEnvs(size_t n, int frameskip) : Envs(0) {
        for (size_t i = 0; i < n; i++) {
            NES::Log quiet;
            quiet.quiet = true;
            units.push_back(
                std::make_unique<NESUnit>(harness::rom_path("env_counter").c_str(), 0, quiet));
            EnvConfig c = counter_config();
            c.frameskip = frameskip;
            c.max_episode_steps = 0;
            c.done.clear();
            cores.push_back(std::make_unique<EnvCore>(*units.back(), c));
        }
    }
};

// Two threads at the pool at once: exactly one call runs, the other is
// refused at once with runtime_error; never both, never one after the other
// unseen. The rounds race a step against a step, and a recv against a recv
// after one send of everything.
TEST(EnvPool, SecondCallerIsRefusedNeverQueuedOrRunTwice) {
    SlowEnvs envs(4, 2); // no episode end: 2 frames every step
    EnvPool pool(envs.list(), 2, EnvPool::Autoreset::next_step);
    reset_all(pool);
    std::vector<size_t> all = iota(4);
    std::vector<uint32_t> actions(4, 1);
    int refusals = 0;
    for (int round = 0; round < 60; round++) {
        std::atomic<int> ran{0}, refused{0};
        const bool receive = round % 2 == 1;
        std::vector<int64_t> before(4);
        for (size_t i = 0; i < 4; i++)
            before[i] = envs.cores[i]->episode_frames();
        if (receive) pool.send(all.data(), actions.data(), 4);
        auto caller = [&] {
            try {
                size_t ids[4];
                if (receive)
                    pool.recv(ids, 4);
                else
                    pool.step(actions.data());
                ran++;
            } catch (const std::runtime_error &) {
                refused++; // the other thread was inside
            } catch (const std::invalid_argument &) {
                refused++; // recv after the other one took everything
            }
        };
        std::thread a(caller), b(caller);
        a.join();
        b.join();
        EXPECT_EQ(ran + refused, 2);
        if (receive) {
            EXPECT_EQ(ran.load(), 1) << round; // the batch is taken once
        }
        EXPECT_GE(ran.load(), 1) << round;
        refusals += refused;
        EXPECT_EQ(pool.in_flight(), 0u);
        // Every environment stepped once per call that ran, never twice in
        // one call, never skipped.
        const int64_t stepped_frames = 2 * (receive ? 1 : ran.load());
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(envs.cores[i]->episode_frames() - before[i], stepped_frames) << round << i;
    }
    EXPECT_GE(refusals, 30); // every recv round refuses one
}

// A poll that ends a recv leaves everything in flight; one that ends a step
// drops the work not started and takes the rest back: the pool is idle and
// usable afterwards, and the environments dropped show no reset.
TEST(EnvPool, PollEndsAWaitAndLeavesThePoolUsable) {
    SlowEnvs envs(6, 1000); // a step is 1000 frames: far longer than one poll interval
    EnvPool pool(envs.list(), 1, EnvPool::Autoreset::next_step);
    reset_all(pool);
    std::vector<size_t> all = iota(6);
    std::vector<uint32_t> actions(6, 1);
    int polls = 0;
    auto stop_at_once = [&] { return ++polls >= 1; };
    EXPECT_THROW(pool.step(actions.data(), stop_at_once), EnvPool::Interrupted);
    EXPECT_EQ(pool.in_flight(), 0u);
    int stepped = 0;
    for (size_t i = 0; i < 6; i++) {
        const int64_t frames = envs.cores[i]->episode_frames();
        EXPECT_FALSE(pool.results().reset_done[i]);
        if (frames > 3) stepped++; // more than the reset's no-op frames (at most 3)
    }
    EXPECT_LT(stepped, 6); // one worker, one slow environment after another
    pool.send(all.data(), actions.data(), 6);
    size_t ids[6];
    EXPECT_THROW(pool.recv(ids, 6, [] { return true; }), EnvPool::Interrupted);
    EXPECT_EQ(pool.in_flight(), 6u);
    pool.recv(ids, 6);
    std::sort(ids, ids + 6);
    EXPECT_EQ(std::vector<size_t>(ids, ids + 6), all);
    pool.step(actions.data());
}

// A batch of many short steps, which the caller steps too: its poll still
// runs between two of them and ends the batch, no environment is left half
// done, and the pool is usable afterwards.
TEST(EnvPool, PollRunsBetweenTheShortStepsOfALongBatch) {
    constexpr size_t COUNT = 64;
    SlowEnvs envs(COUNT,
                  30); // half a second of frames each: far longer than a poll interval in all
    EnvPool pool(envs.list(), 1, EnvPool::Autoreset::next_step);
    reset_all(pool);
    std::vector<uint32_t> actions(COUNT, 1);
    pool.step(actions.data()); // the steps are measured: short
    std::vector<int64_t> before(COUNT);
    for (size_t i = 0; i < COUNT; i++)
        before[i] = envs.cores[i]->episode_frames();
    int polls = 0;
    EXPECT_THROW(pool.step(actions.data(), [&] { return ++polls >= 1; }), EnvPool::Interrupted);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(pool.in_flight(), 0u);
    size_t stepped = 0;
    for (size_t i = 0; i < COUNT; i++) {
        const int64_t moved = envs.cores[i]->episode_frames() - before[i];
        EXPECT_TRUE(moved == 0 || moved == 30) << i << " moved " << moved;
        stepped += moved == 30;
    }
    EXPECT_GE(stepped, 1u);
    EXPECT_LT(stepped, COUNT);
    pool.step(actions.data());
}

// close() from another thread while a caller waits (or before it comes):
// the work in flight finishes, a waiting caller gets its results, a later
// one is refused, and so is every call after. The results stay readable.
TEST(EnvPool, CloseLetsTheWorkFinishAndRefusesLaterCalls) {
    SlowEnvs envs(4, 500);
    EnvPool pool(envs.list(), 2, EnvPool::Autoreset::next_step);
    std::shared_ptr<const EnvPool::Results> rows = pool.shared_results();
    std::vector<size_t> all = iota(4);
    std::vector<uint32_t> actions(4, 1);
    pool.send(all.data(), actions.data(), 4);
    std::atomic<int> outcomes{0};
    std::thread waiter([&] {
        size_t ids[4];
        try {
            pool.recv(ids, 4);
            std::sort(ids, ids + 4);
            if (std::vector<size_t>(ids, ids + 4) == all) outcomes++;
        } catch (const std::runtime_error &) {
            outcomes++; // close came first
        }
    });
    pool.close();
    waiter.join();
    EXPECT_EQ(outcomes.load(), 1);
    EXPECT_TRUE(pool.closed());
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(rows->frames[i], 500);
    size_t ids[1];
    EXPECT_THROW(pool.step(actions.data()), std::runtime_error);
    EXPECT_THROW(pool.send(all.data(), actions.data(), 1), std::runtime_error);
    EXPECT_THROW(pool.recv(ids, 0), std::runtime_error);
    pool.close(); // again: nothing
}
