// The pool of environments: the same results as each environment stepped on
// its own, whether a batch is run at once or sent and received in pieces on
// several threads; every sent environment comes back exactly once; the pool
// can be destroyed with work in flight. Also run under ThreadSanitizer
// (vexilor_thread_tests).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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
    // One thread and three threads must both match the serial traces, so the results cannot depend
    // on scheduling.
    for (int threads : {1, 3}) {
        Envs envs(N);
        EnvPool pool(envs.list(), threads, EnvPool::Autoreset::next_step);
        const size_t size = pool.observation_size();
        std::vector<size_t> all(N);
        for (size_t i = 0; i < N; i++)
            all[i] = i;
        std::vector<uint64_t> resets(N, 1);
        for (size_t i = 0; i < N; i++) {
            pool.work[i] = EnvPool::Work::reset;
            pool.seed[i] = 1000 + i;
        }
        pool.run(all.data(), N);
        std::vector<Trace> got(N);
        auto record = [&](size_t i) {
            got[i].observations.insert(got[i].observations.end(), &pool.observation[i * size],
                                       &pool.observation[(i + 1) * size]);
            // The seed for the next reset is stored as soon as the previous reset is reported,
            // because with next_step the pool resets by itself during a later step.
            if (pool.reset_done[i]) pool.seed[i] = 1000 + i + 100 * resets[i]++;
        };
        for (size_t i = 0; i < N; i++)
            record(i);
        for (int s = 0; s < STEPS; s++) {
            for (size_t i = 0; i < N; i++) {
                pool.work[i] = EnvPool::Work::step;
                pool.action[i] = action_of(i, s);
            }
            pool.run(all.data(), N);
            for (size_t i = 0; i < N; i++) {
                record(i);
                got[i].rewards.push_back(pool.reward[i]);
                got[i].ends.push_back(pool.terminated[i] || pool.truncated[i]);
            }
        }
        for (size_t i = 0; i < N; i++) {
            EXPECT_EQ(got[i].observations, expected[i].observations) << threads << " " << i;
            EXPECT_EQ(got[i].rewards, expected[i].rewards) << threads << " " << i;
            EXPECT_EQ(got[i].ends, expected[i].ends) << threads << " " << i;
        }
        // With at most 5 steps per episode, the latest possible ends are steps 4 and 10, with
        // resets at 5 and 11, so 14 steps contain at least two ends.
        const size_t ended =
            size_t(std::count(expected[0].ends.begin(), expected[0].ends.end(), 1));
        EXPECT_GE(ended, 2u); // the episodes ended and restarted
    }
}

TEST(EnvPool, SentEnvironmentsComeBackOnceEachAtTheirOwnPace) {
    const std::vector<Trace> expected = expected_traces();
    Envs envs(N);
    EnvPool pool(envs.list(), 3, EnvPool::Autoreset::next_step);
    const size_t size = pool.observation_size();
    std::vector<size_t> all(N);
    for (size_t i = 0; i < N; i++) {
        all[i] = i;
        pool.work[i] = EnvPool::Work::reset;
        pool.seed[i] = 1000 + i;
    }
    pool.run(all.data(), N);
    std::vector<Trace> got(N);
    // Counted per environment, because they come back in no fixed order; each action must follow
    // the environment's own step number to match its serial trace.
    std::vector<int> steps(N, 0);
    std::vector<uint64_t> resets(N, 1);
    for (size_t i = 0; i < N; i++) {
        got[i].observations.assign(&pool.observation[i * size], &pool.observation[(i + 1) * size]);
        pool.seed[i] = 1000 + i + 100 * resets[i]++;
    }
    // The work and action slots are filled before send(), since a worker thread may start on the
    // environment at once.
    auto send = [&](size_t i) {
        pool.work[i] = EnvPool::Work::step;
        pool.action[i] = action_of(i, steps[i]);
        pool.send(&i, 1);
    };
    for (size_t i = 0; i < N; i++)
        send(i);
    size_t received = 0;
    std::vector<size_t> batch(2);
    while (pool.in_flight() > 0) {
        // Environments that have done all their steps are not sent again, so fewer than 2 may
        // remain in flight; asking for more than that could never be satisfied.
        const size_t count = std::min<size_t>(2, pool.in_flight());
        pool.recv(batch.data(), count);
        for (size_t k = 0; k < count; k++) {
            const size_t i = batch[k];
            EXPECT_FALSE(pool.busy(i));
            got[i].observations.insert(got[i].observations.end(), &pool.observation[i * size],
                                       &pool.observation[(i + 1) * size]);
            got[i].rewards.push_back(pool.reward[i]);
            got[i].ends.push_back(pool.terminated[i] || pool.truncated[i]);
            // Must come before send(i) below: once the environment is in flight, its next reset
            // may already be reading the seed.
            if (pool.reset_done[i]) pool.seed[i] = 1000 + i + 100 * resets[i]++;
            received++;
            // The increment comes first, so send() picks the action of the following step.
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
    // Outlives the inner block, so the cores can still be inspected once the pool is gone.
    Envs envs(N);
    {
        EnvPool pool(envs.list(), 2, EnvPool::Autoreset::same_step);
        std::vector<size_t> all(N);
        for (size_t i = 0; i < N; i++) {
            all[i] = i;
            pool.work[i] = EnvPool::Work::reset;
        }
        // Nothing is received: the block ends right after this, and the pool's destructor has to
        // deal with all six resets.
        pool.send(all.data(), N);
    }
    // Every reset ran: 1 to 3 no-op frames each.
    for (size_t i = 0; i < N; i++)
        EXPECT_GE(envs.cores[i]->episode_frames(), 1);
    // A pool needs at least one thread and at least one environment; the constructor throws
    // otherwise.
    EXPECT_THROW(EnvPool(envs.list(), 0, EnvPool::Autoreset::next_step), std::invalid_argument);
    EXPECT_THROW(EnvPool({}, 1, EnvPool::Autoreset::next_step), std::invalid_argument);
}
