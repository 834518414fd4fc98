// The Python module vexilor._core: class "NES" over the emulator unit and
// class "Controller" over one controller. Arrays are views into the unit's
// own buffers and keep the unit alive; the per-frame callable runs with the
// interpreter lock on whichever thread steps the unit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/unit.h"
#include "host/wrapper.h"

namespace py = pybind11;

using ByteArray = py::array_t<uint8_t, py::array::forcecast>;

namespace {

// The host interface's own copy of the palette, shown by "colorLookup".
uint8_t color_lookup_table[64 * 3];

// Python text or bytes as the bytes the unit takes: str as UTF-8, bytes and
// bytearray as they are.
std::string byte_string(const py::handle &value, const char *what) {
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        return value.cast<std::string>();
    if (PyByteArray_Check(value.ptr()))
        return std::string(PyByteArray_AsString(value.ptr()),
                           size_t(PyByteArray_Size(value.ptr())));
    throw py::type_error(std::string(what) + " must be str or bytes, not " +
                         py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
}

std::string checked_path(std::string path) {
    if (path.find('\0') != std::string::npos)
        throw py::value_error("path contains a null character");
    return path;
}

int release_object(void *object) {
    Py_DECREF(static_cast<PyObject *>(object));
    return 0;
}

// Reports an error that has no caller left to raise it to.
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

// Where a Python unit's diagnostic lines go: standard output, nowhere
// (quiet=True) or a Python callable (log=f) that receives each line as str.
// An error raised by the callable is kept, not thrown through the emulator:
// the constructor raises the first one once the unit is built, and lines
// after it are dropped.
class PyLog {
  public:
    PyLog(const py::object &quiet, const py::object &log) {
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

    NES::Log sink() const {
        NES::Log log;
        log.quiet = state->quiet;
        if (state->callable.is_none()) return log;
        std::shared_ptr<State> shared = state;
        log.sink = [shared](const std::string &line) { shared->call(line); };
        return log;
    }

    // The first error the callable raised during construction, raised now.
    void raise_if_failed() const {
        if (!state->error) return;
        std::shared_ptr<py::error_already_set> error = std::move(state->error);
        error->restore();
        throw py::error_already_set();
    }

    struct State {
        bool quiet = false;
        py::object callable;                         // None: standard output
        std::shared_ptr<py::error_already_set> error; // kept until the constructor raises it
        bool failed = false;

        void call(const std::string &line) {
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
    };
    std::shared_ptr<State> state = std::make_shared<State>();

  private:
    static std::string type_name(const py::handle &value) {
        return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
    }
};

} // namespace

// A "Controller": eight buttons the host sets and a port reads.
struct ControllerWrapper {
    NES::Controller controller;

    // Items 0-7 are A, B, Select, Start, Up, Down, Left, Right; the buttons
    // change only when all eight were read.
    void updateInputs(py::list buttons) {
        bool values[8];
        for (size_t i = 0; i < 8; i++) {
            py::object item = buttons[i]; // IndexError past the end
            try {
                values[i] = py::cast<bool>(item);
            } catch (const py::cast_error &) {
                throw py::type_error(
                    "updateInputs: item " + std::to_string(i) + " is a " +
                    py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>() +
                    ", not a button state");
            }
        }
        controller.update_inputs(values);
    }
};

class PyUnit;

// Units whose run thread was started and not stopped yet; the interpreter
// stops them when it exits, while callables can still run.
static std::vector<PyUnit *> started_units;

// The unit as Python holds it: the per-frame callable and the plugged-in
// controllers are Python objects, touched only with the interpreter lock.
// The garbage collector sees them, so a callable that refers back to its
// unit does not keep both alive forever.
class PyUnit : public NESUnit {
  public:
    PyUnit(int clock, const PyLog &log) : NESUnit(clock, log.sink()), log_state(log.state) {
        hook();
    }
    PyUnit(const char *path, int clock, const PyLog &log)
        : NESUnit(path, clock, log.sink()), log_state(log.state) {
        hook();
    }
    PyUnit(const char *name, const std::function<std::string()> &read_image, int clock,
           const PyLog &log)
        : NESUnit(name, read_image, clock, log.sink()), log_state(log.state) {
        hook();
    }

    // "stop" with the interpreter lock released, since the thread may need it
    // to call the per-frame callable; the error it raises is handed back.
    std::exception_ptr stop_without_lock() {
        py::gil_scoped_release nogil;
        try {
            stop();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // A unit deleted while its thread runs stops it first, as "stop" does;
    // the lock is released while waiting, since the thread may need it.
    ~PyUnit() {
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

    void py_start() {
        if (!thread_active()) retired.clear();
        start();
        if (std::find(started_units.begin(), started_units.end(), this) == started_units.end())
            started_units.push_back(this);
    }

    void py_stop() {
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

    // Garbage collector support: the Python objects this unit holds.
    int traverse(visitproc visit, void *arg) {
        Py_VISIT(callable.ptr());
        Py_VISIT(log_state->callable.ptr());
        for (const py::object &port : ports)
            Py_VISIT(port.ptr());
        for (const py::object &old : retired)
            Py_VISIT(old.ptr());
        return 0;
    }

    void clear_references() {
        has_callable = false;
        py::object old = std::move(callable);
        callable = py::object();
        py::object old_log = std::move(log_state->callable);
        log_state->callable = py::none();
    }

    // None is accepted and leaves the unit without a callable: the next frame
    // boundary then raises, as an empty callback does.
    void set_callable(std::optional<py::typing::Callable<void()>> f) {
        py::object old = std::move(callable);
        callable = f ? py::object(std::move(*f)) : py::none();
        has_callable = true;
    } // the old callable is released here, with the lock held

    void plug(ControllerWrapper &pad, int port) {
        setController(&pad.controller, port); // IndexError for other ports
        py::object holder = py::cast(&pad, py::return_value_policy::reference);
        // A running thread may be reading the old controller mid-strobe.
        if (stepped_elsewhere() && ports[port]) retired.push_back(std::move(ports[port]));
        ports[port] = std::move(holder);
    }

    ByteArray view(uint8_t *data, std::vector<py::ssize_t> shape,
                   std::vector<py::ssize_t> strides) {
        py::object self = py::cast(this, py::return_value_policy::reference);
        return ByteArray(std::move(shape), std::move(strides), data, self);
    }

  private:
    std::shared_ptr<PyLog::State> log_state; // the log callable, seen by the collector
    py::object callable; // None until "perFrame"
    std::atomic<bool> has_callable{false};
    py::object ports[2];             // the "Controller"s plugged in
    std::vector<py::object> retired; // replaced while the thread ran

    void hook() {
        perFrame([this] { frame_hook(); });
    }

    void frame_hook() {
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
    void hand_back(py::object &self) {
        if (!self || self.ref_count() > 1) return;
        running = false;
        PyObject *object = self.release().ptr();
        if (Py_AddPendingCall(release_object, object) != 0) {
            // The queue is full: the unit stays alive rather than be freed here.
        }
    }

    void forget_started() {
        started_units.erase(std::remove(started_units.begin(), started_units.end(), this),
                            started_units.end());
    }

    void warn_ram_error() {
        std::string problem = take_ram_error();
        if (!problem.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, problem.c_str(), 1) < 0)
            throw py::error_already_set();
    }
};

NESUnit &unit_of(py::handle nes) {
    if (!py::isinstance<PyUnit>(nes))
        throw py::type_error("expected an NES object, not " +
                             py::str(py::type::handle_of(nes).attr("__name__")).cast<std::string>());
    return py::cast<PyUnit &>(nes);
}

// Exit: stops every run thread still running, as "stop" does.
static void stop_started_units() {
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

PYBIND11_MODULE(_core, m) {
    std::memcpy(color_lookup_table, NES::NTSC_TO_RGB, sizeof color_lookup_table);
#ifdef VEXILOR_VERSION
    m.attr("__version__") = VEXILOR_VERSION;
#endif

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const NES::FileError &e) {
            // OSError(errno, text) becomes FileNotFoundError, PermissionError...
            py::object error = e.code != 0 ? py::handle(PyExc_OSError)(e.code, e.what())
                                           : py::handle(PyExc_OSError)(e.what());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        } catch (const NES::ImageError &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // Both classes exist before any method, so that signatures name them.
    py::class_<PyUnit> nes(m, "NES", py::custom_type_setup([](PyHeapTypeObject *heap_type) {
                               PyTypeObject *type = &heap_type->ht_type;
                               type->tp_flags |= Py_TPFLAGS_HAVE_GC;
                               type->tp_traverse = [](PyObject *self, visitproc visit, void *arg) {
                                   Py_VISIT(Py_TYPE(self));
                                   if (!py::detail::is_holder_constructed(self)) return 0;
                                   return py::cast<PyUnit &>(py::handle(self)).traverse(visit, arg);
                               };
                               type->tp_clear = [](PyObject *self) {
                                   if (py::detail::is_holder_constructed(self))
                                       py::cast<PyUnit &>(py::handle(self)).clear_references();
                                   return 0;
                               };
                           }));
    py::class_<ControllerWrapper> controller(m, "Controller");

    py::module_::import("atexit").attr("register")(py::cpp_function(stop_started_units));

    // Every constructor also takes the keywords quiet and log (PyLog).
    auto logged = [](const PyLog &log, std::unique_ptr<PyUnit> unit) {
        log.raise_if_failed(); // the unit is dropped
        return unit;
    };
    nes.def(py::init([logged](const std::string &rom_name, int clock, py::object quiet,
                              py::object log) {
                PyLog sink(quiet, log);
                return logged(sink, std::make_unique<PyUnit>(checked_path(rom_name).c_str(),
                                                             clock, sink));
            }),
            py::arg("rom_name"), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
            py::arg("quiet") = false, py::arg("log") = py::none())
        .def(py::init([logged](int clock, py::object quiet, py::object log) {
                 PyLog sink(quiet, log);
                 return logged(sink, std::make_unique<PyUnit>(clock, sink));
             }),
             py::arg("CLOCK_SPEED") = 1789773, py::kw_only(), py::arg("quiet") = false,
             py::arg("log") = py::none())
        .def(py::init([logged](py::object rom_file, int clock, py::object quiet, py::object log) {
                 if (rom_file.is_none())
                     throw py::type_error(
                         "NES() takes a path, a file object opened for binary reading, or no "
                         "image; not None");
                 PyLog sink(quiet, log);
                 if (py::hasattr(rom_file, "__fspath__") && !py::hasattr(rom_file, "read")) {
                     std::string path =
                         py::module_::import("os").attr("fsencode")(rom_file).cast<std::string>();
                     return logged(
                         sink, std::make_unique<PyUnit>(checked_path(path).c_str(), clock, sink));
                 }
                 std::string name = byte_string(rom_file.attr("name"), "the file object's name");
                 std::function<std::string()> read_image = [&rom_file] {
                     return byte_string(rom_file.attr("read")(),
                                        "what the file object's read() returned");
                 };
                 return logged(sink,
                               std::make_unique<PyUnit>(name.c_str(), read_image, clock, sink));
             }),
             py::arg("rom_file"), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
             py::arg("quiet") = false, py::arg("log") = py::none())
        .def("cpuMem", [](PyUnit &u) { return u.view(u.cpu->memory, {0x10000}, {1}); })
        .def("ppuMem", [](PyUnit &u) { return u.view(u.ppu->memory, {0x4000}, {1}); })
        .def("OAM", [](PyUnit &u) { return u.view(u.ppu->oam, {256}, {1}); })
        .def("getImg",
             [](PyUnit &u) { return u.view(&u.ppu->frame[0][0][0], {240, 256, 3}, {768, 3, 1}); })
        .def("colorLookup",
             [](PyUnit &) {
                 py::capsule owner(color_lookup_table, [](void *) {}); // static: nothing to free
                 return ByteArray({64, 3}, {3, 1}, color_lookup_table, owner);
             })
        .def("getAudio",
             [](PyUnit &u) {
                 int16_t block[NES::BUFFER_LEN];
                 if (!u.getAudio(block)) return py::bytes();
                 return py::bytes(reinterpret_cast<const char *>(block), sizeof block);
             })
        .def("start", &PyUnit::py_start)
        .def("stop", &PyUnit::py_stop)
        .def("saveState", &PyUnit::save)
        .def("loadState", &PyUnit::load)
        .def("setPaused", &PyUnit::set_pause)
        .def("setSaveDir", &PyUnit::setSaveDir)
        .def("getSaveDir", &PyUnit::getSaveDir)
        .def("setController", &PyUnit::plug)
        .def("frameCount", &PyUnit::frame_count)
        .def("cycleCount", &PyUnit::cycle_count)
        .def("runFrame", &PyUnit::runFrame)
        .def("perFrame", &PyUnit::set_callable)
        .def("runFrames",
             [](PyUnit &u, int64_t count) {
                 if (count < 0)
                     throw py::value_error("runFrames: the count must be 0 or more, not " +
                                           std::to_string(count));
                 NESUnit::Stepping claim(u, "runFrames");
                 py::gil_scoped_release nogil; // taken again only for the per-frame callable
                 u.run_frames(count);
             })
        .def("snapshot",
             [](PyUnit &u) {
                 py::bytes out(nullptr, u.snapshot_size());
                 u.snapshot(reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(out.ptr())));
                 return out;
             })
        .def("restore", [](PyUnit &u, py::buffer data) {
            Py_buffer view;
            if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0)
                throw py::error_already_set();
            struct Release {
                Py_buffer *view;
                ~Release() { PyBuffer_Release(view); }
            } release{&view};
            u.restore(static_cast<const uint8_t *>(view.buf), size_t(view.len));
        });

    controller.def(py::init<>()).def("updateInputs", &ControllerWrapper::updateInputs);

    m.def("boards", [] {
        py::dict boards;
        for (const NES::BoardType &type : NES::known_boards()) boards[py::int_(type.number)] = type.name;
        return boards;
    });

    bind_env(m);
    bind_pool(m);
    bind_cartridge(m);
}
