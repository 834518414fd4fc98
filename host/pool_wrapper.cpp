// Class "EnvPool" of vexilor._core: the pool of host/pool.h over a list of
// "EnvCore" objects, for vexilor.gym.NesVectorEnv. Its outputs are NumPy
// views of the pool's result rows (valid until the next call that writes
// them), which keep those rows alive and nothing else: close() joins the
// threads and lets the EnvCore objects go even while views remain. The work
// runs with the interpreter lock released; a call that waits looks at the
// interpreter's signals every EnvPool::POLL_INTERVAL, so Ctrl-C ends it.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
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

EnvPool::Autoreset autoreset_of(const std::string &mode) {
    if (mode == "next_step") return EnvPool::Autoreset::next_step;
    if (mode == "same_step") return EnvPool::Autoreset::same_step;
    if (mode == "disabled") return EnvPool::Autoreset::disabled;
    throw py::value_error("autoreset must be 'next_step', 'same_step' or 'disabled', not '" + mode +
                          "'");
}

std::string shape_text(const py::array &a) {
    std::string s = "(";
    for (py::ssize_t d = 0; d < a.ndim(); d++)
        s += std::to_string(a.shape(d)) + (a.ndim() == 1 ? "," : d + 1 < a.ndim() ? ", " : "");
    return s + ")";
}

// A one-dimensional array of `count` items (or of any length if `count` is
// negative), named `what` in the refusal.
template <typename Array> void require_shape(const Array &a, py::ssize_t count, const char *what) {
    if (a.ndim() != 1 || (count >= 0 && a.shape(0) != count))
        throw py::value_error(std::string(what) + " must be a list of " +
                              (count >= 0 ? std::to_string(count) + " " : std::string()) +
                              "numbers, not shape " + shape_text(a));
}

std::vector<size_t> indices_of(const Indices &ids) {
    require_shape(ids, -1, "env_ids");
    std::vector<size_t> out(size_t(ids.shape(0)));
    for (size_t k = 0; k < out.size(); k++) {
        if (ids.data()[k] < 0)
            throw py::value_error("env_ids: environment " + std::to_string(ids.data()[k]) +
                                  " is out of range");
        out[k] = size_t(ids.data()[k]);
    }
    return out;
}

std::vector<uint32_t> actions_of(const Indices &actions, size_t count) {
    require_shape(actions, py::ssize_t(count), "actions");
    std::vector<uint32_t> out(count);
    for (size_t k = 0; k < count; k++) {
        const int64_t a = actions.data()[k];
        if (a < 0 || a > 0xFFFFFFFF)
            throw py::value_error("actions[" + std::to_string(k) +
                                  "] is out of range: " + std::to_string(a));
        out[k] = uint32_t(a);
    }
    return out;
}

// Ctrl-C (or any signal handler that raises) while a call waits: the
// handler runs on the calling thread, if it is the main one, and its error
// stays set there for the call to raise.
bool signalled() {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
}

class PyPool {
  public:
    PyPool(const py::list &cores, int64_t threads, const std::string &mode) {
        std::vector<EnvCore *> envs;
        for (const py::handle &core : cores) {
            if (!py::isinstance<EnvCore>(core))
                throw py::type_error("EnvPool takes a list of EnvCore objects");
            envs.push_back(core.cast<EnvCore *>());
            owners.push_back(py::reinterpret_borrow<py::object>(core));
        }
        const EnvPool::Autoreset autoreset = autoreset_of(mode);
        // The cores must not be stepped by anyone else while the pool holds them.
        std::vector<EnvCore *> sorted = envs;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            throw py::value_error("an EnvCore appears twice in the pool");
        // The range is the caller's to check (the pool refuses it as well);
        // here only the narrowing is kept from wrapping round.
        const int count = int(std::clamp<int64_t>(threads, 0, EnvPool::MAX_THREADS + 1));
        pool = std::make_shared<EnvPool>(std::move(envs), count, autoreset);
        results = pool->shared_results();
    }

    ~PyPool() { close(); }

    // The pool for one call, kept alive by the caller for its length
    // (another thread may close it meanwhile).
    std::shared_ptr<EnvPool> get(const char *what) const {
        if (!pool) throw std::runtime_error(std::string(what) + ": the pool is closed");
        return pool;
    }

    void close() {
        if (!pool) return;
        std::shared_ptr<EnvPool> p = std::move(pool);
        {
            py::gil_scoped_release nogil; // the work in flight finishes
            p->close();
        }
        p.reset();
        owners.clear();
    }

    bool is_closed() const { return !pool; }

    const std::shared_ptr<const EnvPool::Results> &rows() const { return results; }

    // A call that may wait, with the interpreter lock released.
    template <typename Call> static void waiting(Call &&call) {
        bool interrupted = false;
        {
            py::gil_scoped_release nogil;
            try {
                call(EnvPool::Poll(signalled));
            } catch (const EnvPool::Interrupted &) {
                interrupted = true;
            }
        }
        if (interrupted) throw py::error_already_set();
    }

    std::vector<py::object> owners; // the EnvCore objects, kept alive until close

  private:
    std::shared_ptr<EnvPool> pool;
    std::shared_ptr<const EnvPool::Results> results;
};

// A view of one of the result arrays, keeping the results (only) alive.
template <typename T>
py::array view(const std::shared_ptr<const EnvPool::Results> &rows, const std::vector<T> &data,
               std::vector<py::ssize_t> shape, py::dtype dtype = py::dtype::of<T>()) {
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t stride = py::ssize_t(sizeof(T));
    for (size_t d = shape.size(); d-- > 0;) {
        strides[d] = stride;
        stride *= shape[d];
    }
    auto *owner = new std::shared_ptr<const EnvPool::Results>(rows);
    py::capsule base(
        owner, [](void *p) { delete static_cast<std::shared_ptr<const EnvPool::Results> *>(p); });
    return py::array(dtype, shape, strides, const_cast<T *>(data.data()), base);
}

} // namespace

void bind_pool(py::module_ &m) {
    py::class_<PyPool> cls(m, "EnvPool", docs::EnvPool::type);
    cls.attr("MAX_ENVS") = EnvPool::MAX_ENVS;
    cls.attr("MAX_THREADS") = EnvPool::MAX_THREADS;
    cls.def(py::init<const py::list &, int64_t, const std::string &>(), py::arg("cores"),
            py::arg("num_threads"), py::arg("autoreset"), docs::EnvPool::init)
        .def_property_readonly(
            "num_envs", [](const PyPool &p) { return p.get("num_envs")->size(); },
            docs::EnvPool::num_envs)
        .def_property_readonly(
            "num_threads", [](const PyPool &p) { return p.get("num_threads")->threads(); },
            docs::EnvPool::num_threads)
        .def_property_readonly(
            "in_flight", [](const PyPool &p) { return p.get("in_flight")->in_flight(); },
            docs::EnvPool::in_flight)
        .def_property_readonly("closed", &PyPool::is_closed, docs::EnvPool::closed)
        // Views: rows indexed by environment. observations is (num_envs,
        // observation bytes); the host reshapes it.
        .def_property_readonly(
            "observations",
            [](const PyPool &p) {
                const EnvPool::Results &r = *p.rows();
                const py::ssize_t n = py::ssize_t(r.reward.size());
                return view(p.rows(), r.observation,
                            {n, n == 0 ? 0 : py::ssize_t(r.observation.size()) / n});
            },
            docs::EnvPool::observations)
        .def_property_readonly(
            "final_observations",
            [](const PyPool &p) {
                const EnvPool::Results &r = *p.rows();
                const py::ssize_t n = py::ssize_t(r.reward.size());
                const py::ssize_t size = n == 0 ? 0 : py::ssize_t(r.observation.size()) / n;
                return view(p.rows(), r.final_observation,
                            {r.final_observation.empty() ? 0 : n, size});
            },
            docs::EnvPool::final_observations)
        .def_property_readonly(
            "rewards",
            [](const PyPool &p) {
                return view(p.rows(), p.rows()->reward, {py::ssize_t(p.rows()->reward.size())});
            },
            docs::EnvPool::rewards)
        .def_property_readonly(
            "values",
            [](const PyPool &p) {
                const EnvPool::Results &r = *p.rows();
                const py::ssize_t n = py::ssize_t(r.reward.size());
                return view(p.rows(), r.values, {n, n == 0 ? 0 : py::ssize_t(r.values.size()) / n});
            },
            docs::EnvPool::values)
        .def_property_readonly(
            "final_values",
            [](const PyPool &p) {
                const EnvPool::Results &r = *p.rows();
                const py::ssize_t n = py::ssize_t(r.reward.size());
                return view(p.rows(), r.final_values,
                            {n, n == 0 ? 0 : py::ssize_t(r.final_values.size()) / n});
            },
            docs::EnvPool::final_values)
        .def_property_readonly(
            "frames",
            [](const PyPool &p) {
                return view(p.rows(), p.rows()->frames, {py::ssize_t(p.rows()->frames.size())});
            },
            docs::EnvPool::frames)
        .def_property_readonly(
            "final_frames",
            [](const PyPool &p) {
                return view(p.rows(), p.rows()->final_frames,
                            {py::ssize_t(p.rows()->final_frames.size())});
            },
            docs::EnvPool::final_frames)
        .def_property_readonly(
            "flags",
            [](const PyPool &p) {
                // terminated, truncated, reset_done, final: bool views
                const EnvPool::Results &r = *p.rows();
                const std::vector<py::ssize_t> n{py::ssize_t(r.reward.size())};
                const py::dtype b("bool");
                return py::make_tuple(
                    view(p.rows(), r.terminated, n, b), view(p.rows(), r.truncated, n, b),
                    view(p.rows(), r.reset_done, n, b), view(p.rows(), r.final, n, b));
            },
            docs::EnvPool::flags)
        .def(
            "step",
            [](PyPool &p, const Indices &actions) {
                std::shared_ptr<EnvPool> pool = p.get("step");
                const std::vector<uint32_t> a = actions_of(actions, pool->size());
                PyPool::waiting([&](const EnvPool::Poll &poll) { pool->step(a.data(), poll); });
            },
            py::arg("actions"), docs::EnvPool::step)
        .def(
            "reset",
            [](PyPool &p, const Indices &env_ids, const Unsigned &seeds) {
                std::shared_ptr<EnvPool> pool = p.get("reset");
                const std::vector<size_t> ids = indices_of(env_ids);
                require_shape(seeds, py::ssize_t(ids.size()), "seeds");
                PyPool::waiting([&](const EnvPool::Poll &poll) {
                    pool->reset(ids.data(), seeds.data(), ids.size(), poll);
                });
            },
            py::arg("env_ids"), py::arg("seeds"), docs::EnvPool::reset)
        .def(
            "set_seeds",
            [](PyPool &p, const Indices &env_ids, const Unsigned &seeds) {
                std::shared_ptr<EnvPool> pool = p.get("set_seeds");
                const std::vector<size_t> ids = indices_of(env_ids);
                require_shape(seeds, py::ssize_t(ids.size()), "seeds");
                pool->set_seeds(ids.data(), seeds.data(), ids.size());
            },
            py::arg("env_ids"), py::arg("seeds"), docs::EnvPool::set_seeds)
        .def(
            "send",
            [](PyPool &p, const Indices &actions, const Indices &env_ids) {
                std::shared_ptr<EnvPool> pool = p.get("send");
                const std::vector<size_t> ids = indices_of(env_ids);
                const std::vector<uint32_t> a = actions_of(actions, ids.size());
                py::gil_scoped_release nogil;
                pool->send(ids.data(), a.data(), ids.size());
            },
            py::arg("actions"), py::arg("env_ids"), docs::EnvPool::send)
        .def(
            "recv",
            [](PyPool &p, int64_t count) {
                std::shared_ptr<EnvPool> pool = p.get("recv");
                if (count < 1)
                    throw py::value_error("recv: count must be 1 or more, not " +
                                          std::to_string(count));
                std::vector<size_t> ids(size_t(count), 0);
                PyPool::waiting(
                    [&](const EnvPool::Poll &poll) { pool->recv(ids.data(), ids.size(), poll); });
                py::array_t<int64_t> out(count);
                for (size_t k = 0; k < ids.size(); k++)
                    out.mutable_data()[k] = int64_t(ids[k]);
                return out;
            },
            py::arg("count"), docs::EnvPool::recv)
        .def("close", &PyPool::close, docs::EnvPool::close);
}
