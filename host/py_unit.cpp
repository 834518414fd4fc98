// The unit as Python holds it: its log, its per-frame callable and
// controllers as Python objects, the garbage collector's view of them, and
// the run thread stopped without deadlocking on the interpreter lock.
#include "host/py_unit.h"

#include <algorithm>

#include "host/wrapper.h"

namespace {

int release_object(void *object) {
    Py_DECREF(static_cast<PyObject *>(object));
    return 0;
}

} // namespace

std::string type_name(const py::handle &value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

void report_unraisable(std::exception_ptr error, const char *context) {
    try {
        std::rethrow_exception(error);
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable(context);
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        PyErr_WriteUnraisable(py::str(context).ptr());
    } catch (...) {
    }
}

// --- PyLog -------------------------------------------------------------------

PyLog::PyLog(const py::object &quiet, const py::object &log) {
    if (!py::isinstance<py::bool_>(quiet))
        throw py::type_error("NES(): quiet must be True or False, not " + type_name(quiet));
    if (!log.is_none() && !PyCallable_Check(log.ptr()))
        throw py::type_error(
            "NES(): log must be a callable that takes each line as str, or None; not " +
            type_name(log));
    if (quiet.cast<bool>() && !log.is_none())
        throw py::value_error("NES(): give quiet=True or log=..., not both");
    state->quiet = quiet.cast<bool>();
    state->callable = log;
}

NES::Log PyLog::sink() const {
    NES::Log log;
    log.quiet = state->quiet;
    if (state->callable.is_none()) return log;
    std::shared_ptr<State> shared = state;
    log.sink = [shared](const std::string &line) { shared->call(line); };
    return log;
}

void PyLog::raise_if_failed() const {
    if (!state->error) return;
    std::shared_ptr<py::error_already_set> error = std::move(state->error);
    error->restore();
    throw py::error_already_set();
}

void PyLog::State::call(const std::string &line) {
    py::gil_scoped_acquire gil;
    if (failed || !callable || callable.is_none()) return;
    try {
        // Lines are the bytes the console printed: never refused.
        callable(py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(line.data(), py::ssize_t(line.size()), "replace")));
    } catch (py::error_already_set &e) {
        failed = true;
        error = std::make_shared<py::error_already_set>(std::move(e));
    }
}

// --- PyUnit ------------------------------------------------------------------

// Units whose run thread was started and not stopped yet; the interpreter
// stops them when it exits, while callables can still run.
static std::vector<PyUnit *> started_units;

PyUnit::PyUnit(int clock, const PyLog &log) : NESUnit(clock, log.sink()), log_state(log.state) {
    hook();
}

PyUnit::PyUnit(const char *path, int clock, const PyLog &log, Folder folder)
    : NESUnit(path, clock, log.sink(), folder), log_state(log.state) {
    hook();
}

PyUnit::PyUnit(const char *name, const std::function<std::string()> &read_image, int clock,
               const PyLog &log, Folder folder)
    : NESUnit(name, read_image, clock, log.sink(), folder), log_state(log.state) {
    hook();
}

std::exception_ptr PyUnit::stop_without_lock() {
    py::gil_scoped_release nogil;
    try {
        stop();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The lock is released while waiting, since the thread may need it.
PyUnit::~PyUnit() {
    forget_started();
    if (!run_thread.joinable() || on_run_thread()) return;
    std::exception_ptr error = stop_without_lock();
    try {
        warn_ram_error();
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("deleting an NES unit");
    }
    if (error) report_unraisable(error, "run thread of a deleted NES unit");
}

void PyUnit::py_start() {
    if (!thread_active()) retired.clear();
    start();
    if (std::find(started_units.begin(), started_units.end(), this) == started_units.end())
        started_units.push_back(this);
}

void PyUnit::py_stop() {
    std::exception_ptr error = stop_without_lock();
    if (!thread_active()) {
        retired.clear();
        forget_started();
    }
    try {
        warn_ram_error();
    } catch (py::error_already_set &e) {
        if (!error) throw;
        e.discard_as_unraisable("stop");
    }
    if (error) std::rethrow_exception(error);
}

int PyUnit::traverse(visitproc visit, void *arg) {
    Py_VISIT(callable.ptr());
    Py_VISIT(log_state->callable.ptr());
    for (const py::object &port : ports)
        Py_VISIT(port.ptr());
    for (const py::object &old : retired)
        Py_VISIT(old.ptr());
    return 0;
}

void PyUnit::clear_references() {
    has_callable = false;
    py::object old = std::move(callable);
    callable = py::object();
    py::object old_log = std::move(log_state->callable);
    log_state->callable = py::none();
}

void PyUnit::set_callable(std::optional<py::typing::Callable<void()>> f) {
    py::object old = std::move(callable);
    callable = f ? py::object(std::move(*f)) : py::none();
    has_callable = true;
} // the old callable is released here, with the lock held

void PyUnit::plug(ControllerWrapper &pad, int port) {
    setController(&pad.controller, port); // IndexError for other ports
    py::object holder = py::cast(&pad, py::return_value_policy::reference);
    // A running thread may be reading the old controller mid-strobe.
    if (stepped_elsewhere() && ports[port]) retired.push_back(std::move(ports[port]));
    ports[port] = std::move(holder);
}

py::array_t<uint8_t, py::array::forcecast>
PyUnit::view(uint8_t *data, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides) {
    py::object self = py::cast(this, py::return_value_policy::reference);
    return py::array_t<uint8_t, py::array::forcecast>(std::move(shape), std::move(strides), data,
                                                      self);
}

void PyUnit::hook() {
    perFrame([this] { frame_hook(); });
}

void PyUnit::frame_hook() {
    if (!has_callable) return;
    py::gil_scoped_acquire gil;
    py::object f = callable; // "perFrame" may replace it during the call
    if (!f) return;          // cleared by the collector, the unit is going
    if (f.is_none())
        throw py::type_error("the per-frame callback is empty: perFrame was given None");
    // On the run thread the callable may drop the last reference to
    // this unit, which must then not be freed on its own thread.
    py::object self;
    if (on_run_thread()) {
        py::handle found =
            py::detail::get_object_handle(this, py::detail::get_type_info(typeid(PyUnit)));
        if (found) self = py::reinterpret_borrow<py::object>(found);
    }
    try {
        f();
    } catch (...) {
        hand_back(self);
        throw;
    }
    hand_back(self);
}

// The last reference held only by the run thread: end the thread and let
// the main thread release the unit (which joins it).
void PyUnit::hand_back(py::object &self) {
    if (!self || self.ref_count() > 1) return;
    running = false;
    PyObject *object = self.release().ptr();
    if (Py_AddPendingCall(release_object, object) != 0) {
        // The queue is full: the unit stays alive rather than be freed here.
    }
}

void PyUnit::forget_started() {
    started_units.erase(std::remove(started_units.begin(), started_units.end(), this),
                        started_units.end());
}

void PyUnit::warn_ram_error() {
    std::string problem = take_ram_error();
    if (!problem.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, problem.c_str(), 1) < 0)
        throw py::error_already_set();
}

NESUnit &unit_of(py::handle nes) {
    if (!py::isinstance<PyUnit>(nes))
        throw py::type_error("expected an NES object, not " + type_name(nes));
    return py::cast<PyUnit &>(nes);
}

void stop_started_units() {
    std::vector<PyUnit *> units = started_units;
    for (PyUnit *unit : units) {
        if (std::find(started_units.begin(), started_units.end(), unit) == started_units.end())
            continue;
        try {
            unit->py_stop();
        } catch (py::error_already_set &e) {
            e.discard_as_unraisable("stopping an NES unit at exit");
        } catch (...) {
            report_unraisable(std::current_exception(), "stopping an NES unit at exit");
        }
    }
}
