// Class "EnvPool" of vexilor._core: the pool of host/pool.h over a list of
// "EnvCore" objects, for vexilor.gym.NesVectorEnv. Its outputs are NumPy
// views of the pool's own rows (valid until the next call that writes
// them); the work runs with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "host/docstrings.h"
#include "host/pool.h"
#include "host/wrapper.h"

namespace py = pybind11;

namespace {

using Indices = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
using Unsigned = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>;

// Stands between Python's arguments and the pool. Each call checks its input while the interpreter
// lock is held, writes it into the pool's per-environment rows, then releases the lock while the
// pool works or waits. Indices go through indices() before they touch a row, because the pool
// leaves range, duplicate and in-flight checks to its caller. Results are not returned by a step;
// the host reads them from the views.
class PyPool {
  public:
    // Validates in stages and starts the pool last, so a bad list, mode or thread count raises
    // before any worker exists.
    PyPool(const py::list &cores, int64_t threads, const std::string &mode) {
        std::vector<EnvCore *> envs;
        for (const py::handle &core : cores) {
            // Tested before the cast because None would cast to a null pointer instead of failing.
            if (!py::isinstance<EnvCore>(core))
                throw py::type_error("EnvPool takes a list of EnvCore objects");
            envs.push_back(core.cast<EnvCore *>());
            // The cast above yields only a borrowed pointer; this reference is what keeps the core
            // alive while the pool uses it.
            owners.push_back(py::reinterpret_borrow<py::object>(core));
        }
        EnvPool::Autoreset autoreset;
        if (mode == "next_step")
            autoreset = EnvPool::Autoreset::next_step;
        else if (mode == "same_step")
            autoreset = EnvPool::Autoreset::same_step;
        else if (mode == "disabled")
            autoreset = EnvPool::Autoreset::disabled;
        else
            throw py::value_error("autoreset must be 'next_step', 'same_step' or 'disabled', "
                                  "not '" +
                                  mode + "'");
        // Checked at 64 bits, before the narrowing to int below: 4294967297 would otherwise turn
        // into 1 and pass.
        if (threads < 1 || threads > 1024)
            throw py::value_error("num_threads must be 1 to 1024, not " + std::to_string(threads));
        // The cores must not be stepped by anyone else while the pool holds them.
        for (size_t i = 0; i < envs.size(); i++)
            for (size_t j = 0; j < i; j++)
                if (envs[i] == envs[j])
                    throw py::value_error("an EnvCore appears twice in the pool");
        // envs is moved from here, so the count is taken from the pool afterwards.
        pool = std::make_unique<EnvPool>(std::move(envs), int(threads), autoreset);
        for (size_t i = 0; i < pool->size(); i++)
            all.push_back(i);
    }

    ~PyPool() {
        // The workers finish what was sent; they never need the lock.
        py::gil_scoped_release nogil;
        // Destroyed here explicitly, while the lock is released. Left to the member destructors,
        // it would go after nogil has taken the lock back, and joining the workers would block
        // every Python thread. The references in owners are dropped after this body, with the lock
        // held again as they need.
        pool.reset();
    }

    EnvPool &get() { return *pool; }

    // Checked indices: in range, distinct, none in flight.
    std::vector<size_t> indices(const Indices &ids, const char *what) {
        if (ids.ndim() != 1)
            throw py::value_error(std::string(what) + " must be a 1-D list of environment "
                                                      "indices");
        // Built separately and returned only when every entry has passed, so a rejected list
        // changes nothing. An empty list is accepted and gives an empty result.
        std::vector<size_t> out;
        std::vector<uint8_t> seen(pool->size(), 0);
        // Plain indexing is enough: the c_style flag of Indices makes the data contiguous, even if
        // the caller passed a strided slice.
        const int64_t *p = ids.data();
        for (py::ssize_t k = 0; k < ids.shape(0); k++) {
            // Must come first, since the two tests after it use the value as an index.
            if (p[k] < 0 || size_t(p[k]) >= pool->size())
                throw py::value_error(std::string(what) + ": environment " + std::to_string(p[k]) +
                                      " is out of range 0 to " + std::to_string(pool->size() - 1));
            if (seen[size_t(p[k])])
                throw py::value_error(std::string(what) + ": environment " + std::to_string(p[k]) +
                                      " appears twice");
            if (pool->busy(size_t(p[k])))
                throw py::value_error(std::string(what) + ": environment " + std::to_string(p[k]) +
                                      " is still stepping (sent and not received)");
            seen[size_t(p[k])] = 1;
            out.push_back(size_t(p[k]));
        }
        return out;
    }

    // Actions of `ids`, checked before anything is written.
    void set_actions(const std::vector<size_t> &ids, const Indices &actions) {
        // Actions pair with ids by position, not by environment number: ids 5, 2 with actions 1, 0
        // give environment 5 action 1.
        if (actions.ndim() != 1 || size_t(actions.shape(0)) != ids.size())
            throw py::value_error(
                "actions must hold one action per environment: " + std::to_string(ids.size()) +
                ", not shape " + shape_text(actions));
        const int64_t *a = actions.data();
        for (size_t k = 0; k < ids.size(); k++) {
            // Done on the 64-bit value, since the cast to uint32_t would turn 4294967296 into
            // action 0.
            if (a[k] < 0 || a[k] > 0xFFFFFFFF)
                throw py::value_error("action of environment " + std::to_string(ids[k]) +
                                      " must not be negative: " + std::to_string(a[k]));
            try {
                pool->check_action(ids[k], uint32_t(a[k]));
            } catch (const std::invalid_argument &e) {
                throw py::value_error(e.what());
            }
        }
        // A second pass, so that one refused action leaves all the rows as they were. The rows may
        // be written without a lock because no worker holds an environment that is not in flight.
        for (size_t k = 0; k < ids.size(); k++) {
            pool->action[ids[k]] = uint32_t(a[k]);
            pool->work[ids[k]] = EnvPool::Work::step;
        }
    }

    void require_idle(const char *what) {
        if (pool->in_flight() != 0)
            throw py::value_error(std::string(what) + ": " + std::to_string(pool->in_flight()) +
                                  " environments were sent and not received; recv them first");
    }

    // ids is a C++ vector, so nothing here touches a Python object while the lock is released. If
    // the pool rethrows a worker's error, nogil takes the lock back during unwinding, before the
    // error is turned into a Python exception.
    void run(const std::vector<size_t> &ids) {
        py::gil_scoped_release nogil;
        pool->run(ids.data(), ids.size());
    }

    std::vector<py::object> owners; // the EnvCore objects, kept alive
    std::vector<size_t> all;        // 0 .. num_envs - 1: a whole batch

  private:
    // Declared after owners so that it is destroyed before them: the pool holds raw pointers to
    // the cores, which must outlive it.
    std::unique_ptr<EnvPool> pool;

    // Written as Python prints a tuple: (3,) for one dimension, (2, 3) for two and () for none.
    static std::string shape_text(const py::array &a) {
        std::string s = "(";
        for (py::ssize_t d = 0; d < a.ndim(); d++)
            s += std::to_string(a.shape(d)) + (a.ndim() == 1 ? "," : d + 1 < a.ndim() ? ", " : "");
        return s + ")";
    }
};

// A view of one of the pool's per-environment arrays, keeping the pool alive.
template <typename T>
py::array view(py::object self, std::vector<T> &data, std::vector<py::ssize_t> shape,
               py::dtype dtype = py::dtype::of<T>()) {
    // Row-major strides in bytes, filled from the last dimension back. For int64_t data of shape
    // (4, 3), the last stride is 8 and the first is 8 * 3 = 24.
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t stride = py::ssize_t(sizeof(T));
    for (size_t d = shape.size(); d-- > 0;) {
        strides[d] = stride;
        stride *= shape[d];
    }
    // Passing self as the base makes NumPy refer to the data instead of copying it, and holds a
    // reference to the pool object. The vector must therefore never be resized while a view may
    // exist.
    return py::array(dtype, shape, strides, data.data(), self);
}

} // namespace

// The properties build a new array object at each access, but over the same memory, so an array
// fetched once shows the results of later steps too. A host that wants to keep a result must copy
// it.
void bind_pool(py::module_ &m) {
    py::class_<PyPool>(m, "EnvPool", docs::EnvPool::type)
        .def(py::init<const py::list &, int64_t, const std::string &>(), py::arg("cores"),
             py::arg("num_threads"), py::arg("autoreset"), docs::EnvPool::init)
        .def_property_readonly(
            "num_envs", [](PyPool &p) { return p.get().size(); }, docs::EnvPool::num_envs)
        .def_property_readonly(
            "num_threads", [](PyPool &p) { return p.get().threads(); }, docs::EnvPool::num_threads)
        .def_property_readonly(
            "in_flight", [](PyPool &p) { return p.get().in_flight(); }, docs::EnvPool::in_flight)
        // Views: rows indexed by environment. observations is (num_envs,
        // observation bytes); the host reshapes it.
        .def_property_readonly(
            "observations",
            [](py::object self) {
                // The getter takes the Python object, not a PyPool reference, because the view
                // needs that object as its base.
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.observation,
                            {py::ssize_t(p.size()), py::ssize_t(p.observation_size())});
            },
            docs::EnvPool::observations)
        .def_property_readonly(
            "final_observations",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                // With no storage for final observations, the view gets zero rows, so its shape
                // never promises memory that is not there.
                const py::ssize_t n = p.final_observation.empty() ? 0 : py::ssize_t(p.size());
                return view(self, p.final_observation, {n, py::ssize_t(p.observation_size())});
            },
            docs::EnvPool::final_observations)
        .def_property_readonly(
            "rewards",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.reward, {py::ssize_t(p.size())});
            },
            docs::EnvPool::rewards)
        .def_property_readonly(
            "values",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.values,
                            {py::ssize_t(p.size()), py::ssize_t(p.variable_count())});
            },
            docs::EnvPool::values)
        .def_property_readonly(
            "final_values",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.final_values,
                            {py::ssize_t(p.size()), py::ssize_t(p.variable_count())});
            },
            docs::EnvPool::final_values)
        .def_property_readonly(
            "frames",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.frames, {py::ssize_t(p.size())});
            },
            docs::EnvPool::frames)
        .def_property_readonly(
            "final_frames",
            [](py::object self) {
                EnvPool &p = self.cast<PyPool &>().get();
                return view(self, p.final_frames, {py::ssize_t(p.size())});
            },
            docs::EnvPool::final_frames)
        .def_property_readonly(
            "flags",
            [](py::object self) {
                // terminated, truncated, reset_done, final: bool views
                EnvPool &p = self.cast<PyPool &>().get();
                const std::vector<py::ssize_t> n{py::ssize_t(p.size())};
                // The flags are stored as uint8_t; bool has the same one-byte size, so the rows
                // can be relabelled without a copy.
                const py::dtype b("bool");
                return py::make_tuple(view(self, p.terminated, n, b), view(self, p.truncated, n, b),
                                      view(self, p.reset_done, n, b), view(self, p.final, n, b));
            },
            docs::EnvPool::flags)
        .def(
            "step",
            [](PyPool &p, const Indices &actions) {
                // Before set_actions, which would otherwise overwrite inputs that workers may
                // still be reading.
                p.require_idle("step");
                p.set_actions(p.all, actions);
                p.run(p.all);
            },
            py::arg("actions"), docs::EnvPool::step)
        .def(
            "reset",
            [](PyPool &p, const Indices &env_ids, const Unsigned &seeds) {
                p.require_idle("reset");
                std::vector<size_t> ids = p.indices(env_ids, "env_ids");
                // Checked before the loop writes, so a mismatch leaves work and seeds unchanged.
                if (seeds.ndim() != 1 || size_t(seeds.shape(0)) != ids.size())
                    throw py::value_error("reset: one seed per environment");
                for (size_t k = 0; k < ids.size(); k++) {
                    p.get().work[ids[k]] = EnvPool::Work::reset;
                    p.get().seed[ids[k]] = seeds.data()[k];
                }
                p.run(ids);
                // These episodes have just been restarted, so a mark left by an episode that ended
                // earlier must not make the next step reset them again.
                for (size_t i : ids)
                    p.get().pending_reset[i] = 0;
            },
            py::arg("env_ids"), py::arg("seeds"), docs::EnvPool::reset)
        .def(
            "set_seeds",
            [](PyPool &p, const Indices &env_ids, const Unsigned &seeds) {
                // The seeds of the envs' next resets; none may be in flight.
                std::vector<size_t> ids = p.indices(env_ids, "env_ids");
                if (seeds.ndim() != 1 || size_t(seeds.shape(0)) != ids.size())
                    throw py::value_error("set_seeds: one seed per environment");
                // Only stores the seeds; nothing runs now. A worker reads them when later work
                // includes a reset.
                for (size_t k = 0; k < ids.size(); k++)
                    p.get().seed[ids[k]] = seeds.data()[k];
            },
            py::arg("env_ids"), py::arg("seeds"), docs::EnvPool::set_seeds)
        .def(
            "send",
            [](PyPool &p, const Indices &actions, const Indices &env_ids) {
                // Only the listed environments have to be idle, so others may still be stepping.
                // This must precede set_actions, which indexes rows without checking.
                std::vector<size_t> ids = p.indices(env_ids, "env_ids");
                p.set_actions(ids, actions);
                // Released only now, after the last read of the NumPy arguments.
                py::gil_scoped_release nogil;
                p.get().send(ids.data(), ids.size());
            },
            py::arg("actions"), py::arg("env_ids"), docs::EnvPool::send)
        .def(
            "recv",
            [](PyPool &p, int64_t count) {
                const size_t flying = p.get().in_flight();
                // Asking for more than is in flight would wait for results that never come: with 3
                // in flight, a count of 4 raises instead. Testing for less than 1 first keeps a
                // negative count out of the cast.
                if (count < 1 || size_t(count) > flying)
                    throw py::value_error("recv: " + std::to_string(count) +
                                          " environments asked for, " + std::to_string(flying) +
                                          " in flight" +
                                          (flying == 0 ? " (send actions first)" : ""));
                // Allocated before the lock is released, since creating a Python object needs it.
                // The pool fills the plain vector below, which is copied over once the lock is
                // held again.
                py::array_t<int64_t> out(count);
                std::vector<size_t> ids(size_t(count), 0);
                {
                    py::gil_scoped_release nogil;
                    p.get().recv(ids.data(), ids.size());
                }
                for (size_t k = 0; k < ids.size(); k++)
                    out.mutable_data()[k] = int64_t(ids[k]);
                // In order of finishing, so the caller must use these indices to pick rows from
                // the views. Rows of environments still in flight may be changing.
                return out;
            },
            py::arg("count"), docs::EnvPool::recv);
}
