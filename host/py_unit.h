// The emulator unit as Python holds it (PyUnit), where its diagnostic lines
// go (PyLog) and the controller object (ControllerWrapper): shared by the
// binding's source files. Everything here is touched with the interpreter
// lock held, except where a comment says otherwise.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/unit.h"

namespace py = pybind11;

// The name of a Python object's type, for messages.
std::string type_name(const py::handle &value);

// Reports an error that has no caller left to raise it to.
void report_unraisable(std::exception_ptr error, const char *context);

// A "Controller": eight buttons the host sets and a port reads
// (controller_wrapper.cpp).
struct ControllerWrapper {
    NES::Controller controller;

    // Items 0-7 of a list are A, B, Select, Start, Up, Down, Left, Right;
    // items after them are ignored. The buttons change only when all eight
    // were read.
    void updateInputs(py::list buttons);
    // The same from any sequence of exactly eight items.
    void setButtons(py::handle buttons);
};

// Where a Python unit's diagnostic lines go: standard output, nowhere
// (quiet=True) or a Python callable (log=f) that receives each line as str.
// An error raised by the callable is kept, not thrown through the emulator:
// the constructor raises the first one once the unit is built, and lines
// after it are dropped.
class PyLog {
  public:
    PyLog(const py::object &quiet, const py::object &log);

    NES::Log sink() const;

    // The first error the callable raised during construction, raised now.
    void raise_if_failed() const;

    struct State {
        bool quiet = false;
        py::object callable;                          // None: standard output
        std::shared_ptr<py::error_already_set> error; // kept until the constructor raises it
        bool failed = false;

        // Takes the lock itself: called on whichever thread logs.
        void call(const std::string &line);
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// The unit as Python holds it: the per-frame callable and the plugged-in
// controllers are Python objects, touched only with the interpreter lock.
// The garbage collector sees them, so a callable that refers back to its
// unit does not keep both alive forever.
class PyUnit : public NESUnit {
  public:
    PyUnit(int clock, const PyLog &log);
    PyUnit(const char *path, int clock, const PyLog &log, Folder folder = Folder::with_folder);
    PyUnit(const char *name, const std::function<std::string()> &read_image, int clock,
           const PyLog &log, Folder folder = Folder::with_folder);
    // A unit deleted while its thread runs stops it first, as "stop" does.
    ~PyUnit();

    void py_start();
    // "stop": ends the run thread and writes the battery RAM file, then
    // raises what ended the thread, or warns of a failed RAM write.
    void py_stop();

    // Garbage collector support: the Python objects this unit holds.
    int traverse(visitproc visit, void *arg);
    void clear_references();

    // None is accepted and leaves the unit without a callable: the next frame
    // boundary then raises, as an empty callback does.
    void set_callable(std::optional<py::typing::Callable<void()>> f);

    void plug(ControllerWrapper &pad, int port);

    // A NumPy view of the unit's own memory that keeps the unit alive.
    py::array_t<uint8_t, py::array::forcecast> view(uint8_t *data, std::vector<py::ssize_t> shape,
                                                    std::vector<py::ssize_t> strides);

  private:
    std::shared_ptr<PyLog::State> log_state; // the log callable, seen by the collector
    py::object callable;                     // None until "perFrame"
    std::atomic<bool> has_callable{false};
    py::object ports[2];             // the "Controller"s plugged in
    std::vector<py::object> retired; // replaced while the thread ran

    // "stop" with the interpreter lock released, since the thread may need it
    // to call the per-frame callable; the error it raises is handed back.
    std::exception_ptr stop_without_lock();
    void hook();
    void frame_hook();
    void hand_back(py::object &self);
    void forget_started();
    void warn_ram_error();
};

// Exit: stops every run thread still running, as "stop" does.
void stop_started_units();
