// Class "NES" of vexilor._core over the emulator unit (PyUnit). Arrays are
// views into the unit's own buffers and keep the unit alive; the per-frame
// callable runs with the interpreter lock on whichever thread steps the unit.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "host/docstrings.h"
#include "host/py_unit.h"
#include "host/wrapper.h"

namespace {

using ByteArray = py::array_t<uint8_t, py::array::forcecast>;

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
    throw py::type_error(std::string(what) + " must be str or bytes, not " + type_name(value));
}

std::string checked_path(std::string path) {
    if (path.find('\0') != std::string::npos)
        throw py::value_error("path contains a null character");
    return path;
}

// The unit holds Python objects (callable, controllers, log) that may refer
// back to it: the type takes part in garbage collection.
void collected(PyHeapTypeObject *heap_type) {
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
}

// The profile a unit is built as, from the constructor's accuracy keyword;
// checked before anything is built.
NES::Accuracy parse_accuracy(const py::object &value) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(
            "NES(): accuracy must be 'standard' or 'hardware', not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    const std::string name = value.cast<std::string>();
    if (name == "standard") return NES::Accuracy::standard;
    if (name == "hardware") return NES::Accuracy::hardware;
    throw py::value_error("NES(): accuracy must be 'standard' or 'hardware', not '" + name + "'");
}

// Every constructor also takes the keywords quiet and log (PyLog) and
// accuracy; an error the log callable raised while the unit was built is
// raised once it is built, and the unit is dropped.
std::unique_ptr<PyUnit> logged(const PyLog &log, NES::Accuracy accuracy,
                               std::unique_ptr<PyUnit> unit) {
    log.raise_if_failed();
    unit->set_accuracy(accuracy);
    return unit;
}

std::unique_ptr<PyUnit> from_path(const std::string &rom_name, int clock, py::object quiet,
                                  py::object log, py::object accuracy) {
    const NES::Accuracy profile = parse_accuracy(accuracy);
    PyLog sink(quiet, log);
    return logged(sink, profile,
                  std::make_unique<PyUnit>(checked_path(rom_name).c_str(), clock, sink));
}

std::unique_ptr<PyUnit> blank(int clock, py::object quiet, py::object log, py::object accuracy) {
    const NES::Accuracy profile = parse_accuracy(accuracy);
    PyLog sink(quiet, log);
    return logged(sink, profile, std::make_unique<PyUnit>(clock, sink));
}

// A file object opened for binary reading, or an os.PathLike without read.
std::unique_ptr<PyUnit> from_file(py::object rom_file, int clock, py::object quiet, py::object log,
                                  py::object accuracy) {
    if (rom_file.is_none())
        throw py::type_error("NES() takes a path, a file object opened for binary reading, or no "
                             "image; not None");
    const NES::Accuracy profile = parse_accuracy(accuracy);
    PyLog sink(quiet, log);
    if (py::hasattr(rom_file, "__fspath__") && !py::hasattr(rom_file, "read")) {
        std::string path = py::module_::import("os").attr("fsencode")(rom_file).cast<std::string>();
        return logged(sink, profile,
                      std::make_unique<PyUnit>(checked_path(path).c_str(), clock, sink));
    }
    std::string name = byte_string(rom_file.attr("name"), "the file object's name");
    std::function<std::string()> read_image = [&rom_file] {
        return byte_string(rom_file.attr("read")(), "what the file object's read() returned");
    };
    return logged(sink, profile, std::make_unique<PyUnit>(name.c_str(), read_image, clock, sink));
}

// Wall time between two looks at the interpreter's signals in "runFrames".
constexpr std::chrono::milliseconds SIGNAL_CHECK_INTERVAL{20};

// "runFrames": `count` frames with the interpreter lock released, as
// `count` runFrame calls would. Every SIGNAL_CHECK_INTERVAL the lock is
// taken between two frames to run the signal handlers the interpreter has
// pending, so Ctrl-C stops it after the frame in progress with
// KeyboardInterrupt (or whatever a handler raises); the frames run so far
// count. The handlers run on the main thread only: elsewhere the check does
// nothing.
void run_frames(PyUnit &u, int64_t count) {
    if (count < 0)
        throw py::value_error("runFrames: the count must be 0 or more, not " +
                              std::to_string(count));
    NESUnit::Stepping claim(u, "runFrames");
    bool interrupted = false;
    {
        py::gil_scoped_release nogil; // taken again for the per-frame callable
        auto checked = std::chrono::steady_clock::now();
        u.run_frames(count, [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now - checked < SIGNAL_CHECK_INTERVAL) return false;
            checked = now;
            py::gil_scoped_acquire gil;
            interrupted = PyErr_CheckSignals() != 0; // the error stays set on this thread
            return interrupted;
        });
    }
    if (interrupted) throw py::error_already_set();
}

// As "raise" inside an except block does: the exception being handled
// becomes the context of the one raised now, the handled one's chain cut
// where it reaches the raised one (no cycle).
void chain(const py::handle &raised, const py::handle &handled) {
    if (!PyExceptionInstance_Check(raised.ptr()) || !PyExceptionInstance_Check(handled.ptr()) ||
        raised.is(handled))
        return;
    for (PyObject *link = handled.ptr();;) {
        PyObject *context = PyException_GetContext(link); // a new reference, or null
        if (context == nullptr) break;
        Py_DECREF(context); // still held by `link`
        if (context == raised.ptr()) {
            PyException_SetContext(link, nullptr);
            break;
        }
        link = context;
    }
    PyException_SetContext(raised.ptr(), handled.inc_ref().ptr()); // takes the reference
}

// Leaving a with block stops the unit, as "stop" does. An error from
// stopping is raised with the block's own exception as its context; the
// binding's translation of a C++ exception chains it by itself, an error
// handed back from the run thread is chained here.
bool leave(PyUnit &u, py::handle, py::handle exc_value, py::handle) {
    try {
        u.py_stop();
    } catch (py::error_already_set &e) {
        chain(e.value(), exc_value);
        throw;
    }
    return false;
}

// "restore": any object with the buffer interface, read as bytes.
void restore(PyUnit &u, py::buffer data) {
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    struct Release {
        Py_buffer *view;
        ~Release() { PyBuffer_Release(view); }
    } release{&view};
    u.restore(static_cast<const uint8_t *>(view.buf), size_t(view.len));
}

} // namespace

void bind_nes(py::module_ &m) {
    std::memcpy(color_lookup_table, NES::NTSC_TO_RGB, sizeof color_lookup_table);
    py::class_<PyUnit> nes(m, "NES", docs::NES::type, py::custom_type_setup(collected));

    py::module_::import("atexit").attr("register")(py::cpp_function(stop_started_units));

    // The overloads' docstrings are one text, given to the first.
    nes.def(py::init(&from_path), py::arg("rom_name"), py::arg("CLOCK_SPEED") = 1789773,
            py::kw_only(), py::arg("quiet") = false, py::arg("log") = py::none(),
            py::arg("accuracy") = "standard", docs::NES::init)
        .def(py::init(&blank), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
             py::arg("quiet") = false, py::arg("log") = py::none(),
             py::arg("accuracy") = "standard")
        .def(py::init(&from_file), py::arg("rom_file"), py::arg("CLOCK_SPEED") = 1789773,
             py::kw_only(), py::arg("quiet") = false, py::arg("log") = py::none(),
             py::arg("accuracy") = "standard");

    nes.def(
           "__enter__", [](py::object self) { return self; }, docs::NES::enter)
        .def("__exit__", &leave, py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"),
             docs::NES::exit);

    nes.def(
           "cpuMem", [](PyUnit &u) { return u.view(u.cpu->memory, {0x10000}, {1}); },
           docs::NES::cpuMem)
        .def(
            "ppuMem", [](PyUnit &u) { return u.view(u.ppu->memory, {0x4000}, {1}); },
            docs::NES::ppuMem)
        .def(
            "OAM", [](PyUnit &u) { return u.view(u.ppu->oam, {256}, {1}); }, docs::NES::OAM)
        .def(
            "getImg",
            [](PyUnit &u) {
                return u.view(&u.ppu->frame[0][0][0], {240, 256, 3}, {768, 3, 1});
            },
            docs::NES::getImg)
        .def(
            "colorLookup",
            [](PyUnit &) {
                py::capsule owner(color_lookup_table, [](void *) {}); // static: nothing to free
                return ByteArray({64, 3}, {3, 1}, color_lookup_table, owner);
            },
            docs::NES::colorLookup)
        .def(
            "getAudio",
            [](PyUnit &u) {
                int16_t block[NES::BUFFER_LEN];
                if (!u.getAudio(block)) return py::bytes();
                return py::bytes(reinterpret_cast<const char *>(block), sizeof block);
            },
            docs::NES::getAudio)
        .def("start", &PyUnit::py_start, docs::NES::start)
        .def("stop", &PyUnit::py_stop, docs::NES::stop)
        .def("saveState", &PyUnit::save, py::arg("slot"), docs::NES::saveState)
        .def("loadState", &PyUnit::load, py::arg("slot"), docs::NES::loadState)
        .def("setPaused", &PyUnit::set_pause, py::arg("paused"), docs::NES::setPaused)
        .def("setSaveDir", &PyUnit::setSaveDir, py::arg("path"), docs::NES::setSaveDir)
        .def("getSaveDir", &PyUnit::getSaveDir, docs::NES::getSaveDir)
        .def("setController", &PyUnit::plug, py::arg("controller"), py::arg("port"),
             docs::NES::setController)
        .def("frameCount", &PyUnit::frame_count, docs::NES::frameCount)
        .def("cycleCount", &PyUnit::cycle_count, docs::NES::cycleCount)
        .def("runFrame", &PyUnit::runFrame, docs::NES::runFrame)
        .def("runFrames", &run_frames, py::arg("count"), docs::NES::runFrames)
        .def("setPowerOnPhase", &PyUnit::set_power_on_phase, py::arg("dots"),
             docs::NES::setPowerOnPhase)
        .def("runUntil", &PyUnit::run_to_dot, py::arg("scanline") = 241, py::arg("dot") = 1,
             docs::NES::runUntil)
        .def("perFrame", &PyUnit::set_callable, py::arg("callback"), docs::NES::perFrame)
        .def(
            "snapshot",
            [](PyUnit &u) {
                py::bytes out(nullptr, u.snapshot_size());
                u.snapshot(reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(out.ptr())));
                return out;
            },
            docs::NES::snapshot)
        .def("restore", &restore, py::arg("snapshot"), docs::NES::restore)
        .def_property_readonly(
            "accuracy",
            [](const PyUnit &u) {
                return u.accuracy() == NES::Accuracy::hardware ? "hardware" : "standard";
            },
            docs::NES::accuracy)
        .def("reset", &PyUnit::press_reset, docs::NES::reset);
}
