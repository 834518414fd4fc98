// The pool of environments (see pool.h).
#include "host/pool.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

// The right to make one host call: taken with the lock held, refused at once
// if the pool is closed or another thread holds it.
class EnvPool::Claim {
  public:
    // Needs `held` to be locked already. Both refusals come before the flag is set, and a
    // constructor that throws runs no destructor, so a refused call cannot clear the flag of the
    // thread that is inside.
    Claim(EnvPool &p, std::unique_lock<std::mutex> &held, const char *what) : pool(p), lock(held) {
        if (pool.stopping) throw std::runtime_error(std::string(what) + ": the pool is closed");
        if (pool.caller)
            throw std::runtime_error(std::string(what) +
                                     ": another thread is using the pool, which takes one "
                                     "caller at a time");
        pool.caller = true;
    }
    ~Claim() {
        // A poll runs with the lock released, so if it throws, the unwinding arrives here without
        // the lock. It is taken again because `caller` is guarded by it.
        if (!lock.owns_lock()) lock.lock();
        pool.caller = false;
        pool.wake_host.notify_all(); // close() waits for the caller to leave
    }
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;

  private:
    EnvPool &pool;
    std::unique_lock<std::mutex> &lock;
};

EnvPool::EnvPool(std::vector<EnvCore *> list, int threads, Autoreset mode)
    : envs(std::move(list)), autoreset(mode), out(std::make_shared<Results>()) {
    if (envs.empty() || envs.size() > MAX_ENVS)
        throw std::invalid_argument("a pool holds 1 to " + std::to_string(MAX_ENVS) +
                                    " environments, not " + std::to_string(envs.size()));
    if (threads < 1 || threads > MAX_THREADS)
        throw std::invalid_argument("a pool has 1 to " + std::to_string(MAX_THREADS) +
                                    " threads, not " + std::to_string(threads));
    // Null pointers are ruled out before envs[0] is dereferenced below.
    for (EnvCore *e : envs)
        if (e == nullptr) throw std::invalid_argument("an environment is missing");
    obs_size = envs[0]->observation_size();
    vars = envs[0]->config().variables.size();
    for (const EnvCore *e : envs)
        if (e->observation_size() != obs_size || e->config().variables.size() != vars)
            throw std::invalid_argument(
                "the environments of a pool must have the same observation and variables");
    const size_t n = envs.size();
    Results &r = *out;
    r.observation.assign(n * obs_size, 0);
    r.reward.assign(n, 0);
    r.terminated.assign(n, 0);
    r.truncated.assign(n, 0);
    r.values.assign(n * vars, 0);
    r.frames.assign(n, 0);
    r.reset_done.assign(n, 0);
    r.final.assign(n, 0);
    // Only same-step autoreset gets rows for final observations; in the other modes this array is
    // empty and must not be indexed.
    r.final_observation.assign(mode == Autoreset::same_step ? n * obs_size : 0, 0);
    r.final_values.assign(n * vars, 0);
    r.final_frames.assign(n, 0);
    // Inputs and rings get their full size before the first thread starts, so no worker can see
    // them being resized.
    work.assign(n, Work::step);
    action.assign(n, 0);
    seed.assign(n, 0);
    pending_reset.assign(n, 0);
    todo.assign(n, 0);
    done.assign(n, 0);
    flying.assign(n, 0);
    errors.assign(n, nullptr);
    all.resize(n);
    for (size_t i = 0; i < n; i++)
        all[i] = i;
    thread_count = threads;
    workers.reserve(size_t(threads));
    try {
        for (int t = 0; t < threads; t++)
            workers.emplace_back([this] { worker(); });
    } catch (const std::system_error &e) {
        const std::string started = std::to_string(workers.size());
        // The destructor does not run when a constructor throws, and destroying a std::thread that
        // is still joinable ends the process, so the threads already started are joined here.
        stop_workers();
        throw std::runtime_error("could not start worker thread " + started + " of " +
                                 std::to_string(threads) + " (" + e.what() +
                                 "): the system refused a new thread; ask for fewer threads");
    }
}

EnvPool::~EnvPool() { close(); }

// Shared by close() and the failed constructor. The flag is set under the lock so that a worker
// about to sleep cannot miss it, and the joins happen after the lock is released because a worker
// needs it to leave. call_once makes a second closer wait for the joins instead of joining twice.
void EnvPool::stop_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake_workers.notify_all();
    std::call_once(joined, [this] {
        for (std::thread &w : workers)
            w.join();
    });
}

// Must not be called from a poll: the wait below ends only when the call that runs the poll has
// returned.
void EnvPool::close() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true; // the workers finish what is queued, then leave
        wake_workers.notify_all();
        wake_host.wait(lock, [this] { return !caller; });
    }
    stop_workers();
}

// Turns true as soon as closing begins, while work may still be finishing.
bool EnvPool::closed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}
// --- the host's side (every function here holds the lock) ----------------------

void EnvPool::check_ids(const size_t *ids, size_t count, const char *what) {
    // `flying` marks the environments in flight; the ones named here are
    // marked with 2 while looking for repeats, and unmarked after.
    std::vector<uint8_t> &mark = flying;
    size_t k = 0;
    std::string fault;
    for (; k < count; k++) {
        const size_t i = ids[k];
        // The range test comes first because the other two index `mark` with i.
        if (i >= envs.size()) {
            fault = " is out of range 0 to " + std::to_string(envs.size() - 1);
        } else if (mark[i] == 2) {
            fault = " is given twice";
        } else if (mark[i] == 1) {
            fault = " is still stepping (sent and not received)";
        } else {
            mark[i] = 2;
            continue;
        }
        fault = std::string(what) + ": environment " + std::to_string(i) + fault;
        break;
    }
    // Only the first k ids were marked here, so the one that failed keeps its state. With ids 4,
    // 7, 4 the third is refused at k = 2 and the marks of 4 and 7 are cleared; an id refused as in
    // flight keeps its 1.
    for (size_t j = 0; j < k; j++)
        mark[ids[j]] = 0;
    if (!fault.empty()) throw std::invalid_argument(fault);
}

// An environment with no action list accepts any byte, 0 to 255; otherwise the action is an index
// into the list, so a list of 6 allows 0 to 5.
void EnvPool::check_action(size_t i, uint32_t a) const {
    const std::vector<uint8_t> &set = envs[i]->config().actions;
    if (set.empty() ? a > 0xFF : a >= set.size())
        throw std::invalid_argument(
            "action of environment " + std::to_string(i) + " must be 0 to " +
            std::to_string(set.empty() ? 255 : set.size() - 1) + ", not " + std::to_string(a));
}

// Takes the `count` oldest entries off the done ring; the caller holds the lock and has made sure
// that many are there. The error is returned, not thrown, so that every environment is taken back
// first and run() can discard it after an interruption.
std::exception_ptr EnvPool::take_done(size_t *ids, size_t count) {
    std::exception_ptr error;
    for (size_t k = 0; k < count; k++) {
        const size_t i = done[done_head];
        // Wraps around the ring: with 4 slots, head 3 goes to 0.
        done_head = (done_head + 1) % done.size();
        done_count--;
        finished.store(done_count, std::memory_order_relaxed);
        flying[i] = 0;
        // The first error in finishing order is kept; later ones in the same batch are dropped,
        // and each slot is cleared so that it cannot surface in a later call.
        if (errors[i] && !error) error = errors[i];
        errors[i] = nullptr;
        if (ids != nullptr) ids[k] = i;
    }
    sent -= count;
    return error;
}

// Common path of step() and reset(). Both insist on sent == 0 beforehand, so everything in the
// rings belongs to this batch, which the cleanup after an interruption relies on.
void EnvPool::run(std::unique_lock<std::mutex> &lock, const size_t *ids, size_t count,
                  const Poll &poll) {
    const bool here = host_steps();
    enqueue(ids, count, here ? 1 : 0, true);
    Poller poller(poll);
    // When the caller steps too, it waits for the rest only if step_here() returned true; a false
    // from either call leads to the cleanup below.
    if ((!here || step_here(lock, count, poller)) && wait_done(lock, count, poller, here)) {
        std::exception_ptr error = take_done(nullptr, count);
        if (error) std::rethrow_exception(error);
        return;
    }
    // Interrupted: what nobody has taken is dropped, as if never asked
    // for; what is taken finishes, and is taken back unread.
    Results &r = *out;
    while (todo_count > 0) {
        const size_t i = take_todo();
        flying[i] = 0;
        // Clears what an earlier batch left in these rows, so the host does not take an old reset
        // or episode end for a result of this call.
        r.reset_done[i] = r.final[i] = 0;
        sent--;
    }
    // An empty poll is never due, so this second wait cannot be interrupted. It is a named
    // variable because Poller keeps only a reference to it.
    const Poll no_poll;
    Poller none(no_poll);
    // `sent` now counts just the environments that were taken: of 8 with 3 dropped, 5 are waited
    // for and taken back, which leaves `sent` at 0.
    wait_done(lock, sent, none, false);
    take_done(nullptr, sent);
    throw Interrupted();
}

void EnvPool::step(const uint32_t *actions, const Poll &poll) {
    std::unique_lock<std::mutex> lock(mutex);
    Claim claim(*this, lock, "step");
    if (sent != 0)
        throw std::invalid_argument("step: " + std::to_string(sent) +
                                    " environments are in flight; recv them first");
    // All actions are checked before any input is written, so a bad one leaves the pool unchanged.
    for (size_t i = 0; i < envs.size(); i++)
        check_action(i, actions[i]);
    for (size_t i = 0; i < envs.size(); i++) {
        work[i] = Work::step;
        action[i] = actions[i];
    }
    run(lock, all.data(), all.size(), poll);
}

void EnvPool::reset(const size_t *ids, const uint64_t *seeds, size_t count, const Poll &poll) {
    std::unique_lock<std::mutex> lock(mutex);
    Claim claim(*this, lock, "reset");
    // Environments sent earlier would end up in the same done ring and be counted as part of this
    // batch.
    if (sent != 0)
        throw std::invalid_argument("reset: " + std::to_string(sent) +
                                    " environments are in flight; recv them first");
    check_ids(ids, count, "reset");
    for (size_t k = 0; k < count; k++) {
        work[ids[k]] = Work::reset;
        seed[ids[k]] = seeds[k];
    }
    run(lock, ids, count, poll);
}

// Stores the seeds without queuing work. Environments in flight are refused by check_ids(), since
// a worker may be reading their seed.
void EnvPool::set_seeds(const size_t *ids, const uint64_t *seeds, size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    Claim claim(*this, lock, "set_seeds");
    check_ids(ids, count, "set_seeds");
    for (size_t k = 0; k < count; k++)
        seed[ids[k]] = seeds[k];
}

// May be called again while other environments are in flight. The rings cannot overflow, because
// check_ids() refuses an environment that is already in one.
void EnvPool::send(const size_t *ids, const uint32_t *actions, size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    Claim claim(*this, lock, "send");
    check_ids(ids, count, "send");
    for (size_t k = 0; k < count; k++)
        check_action(ids[k], actions[k]);
    for (size_t k = 0; k < count; k++) {
        work[ids[k]] = Work::step;
        action[ids[k]] = actions[k];
    }
    enqueue(ids, count, 0, false);
}

void EnvPool::recv(size_t *ids, size_t count, const Poll &poll) {
    std::unique_lock<std::mutex> lock(mutex);
    Claim claim(*this, lock, "recv");
    // Waiting for more than is in flight would never end.
    if (count > sent)
        throw std::invalid_argument("recv: " + std::to_string(count) + " environments asked for, " +
                                    std::to_string(sent) + " in flight");
    Poller poller(poll);
    if (!wait_done(lock, count, poller, false)) throw Interrupted();
    // The indices are written before an error is rethrown, so even then `ids` names the
    // environments that were taken back and can be sent again.
    std::exception_ptr error = take_done(ids, count);
    if (error) std::rethrow_exception(error);
}

// Finished environments count too, until they are received.
size_t EnvPool::in_flight() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

bool EnvPool::busy(size_t i) const {
    std::lock_guard<std::mutex> lock(mutex);
    // An index out of range gives false, not an error.
    return i < flying.size() && flying[i] != 0;
}
