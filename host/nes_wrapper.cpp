// Class "NES" of vexilor._core over the emulator unit (PyUnit). Arrays are
// views into the unit's own buffers and keep the unit alive; the per-frame
// callable runs with the interpreter lock on whichever thread steps the unit.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "host/args.h"
#include "host/docstrings.h"
#include "host/py_unit.h"
#include "host/wrapper.h"

namespace {

using ByteArray = py::array_t<uint8_t, py::array::forcecast>;

// The host interface's own copy of the palette, shown by "colorLookup".
uint8_t color_lookup_table[64 * 3];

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

// A save slot: the file name in the save folder is its number in decimal.
int slot_number(const py::handle &value, const char *where) {
    return args::int32(value, where, "slot");
}

// "loadState": the slot's files are read with the interpreter lock
// released; a slot saved from another image is not loaded (False) and a
// RuntimeWarning names both images.
bool load_state(PyUnit &u, const py::object &slot_value) {
    const int slot = slot_number(slot_value, "loadState");
    u.require_slot_access("loadState");
    const std::string path = u.state_path(slot);
    NESUnit::SlotFiles files;
    {
        py::gil_scoped_release nogil;
        files = NESUnit::read_slot(path);
    }
    const bool loaded = u.load_slot(files, slot);
    const std::string warning = u.take_slot_warning();
    if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) < 0)
        throw py::error_already_set();
    return loaded;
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
void run_frames(PyUnit &u, const py::object &count_value) {
    const int64_t count = args::integer(count_value, "runFrames", "the count", 0, INT64_MAX);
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

// "snapshot(compact=True)": written straight into the bytes object, whose
// size the snapshot decides once it has looked at the state.
py::bytes compact_snapshot(PyUnit &u) {
    PyObject *out = nullptr;
    u.snapshot_compact(
        [](void *into, size_t size) {
            PyObject *&bytes = *static_cast<PyObject **>(into);
            bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
            if (bytes == nullptr) throw std::bad_alloc();
            return reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(bytes));
        },
        &out);
    return py::reinterpret_steal<py::bytes>(out);
}

// "restore": bytes or a C-contiguous buffer of bytes.
// "snapshot" and "restore" in the interpreter's own fast calling convention
// (add_fast_method): a search calls them hundreds of thousands of times a
// second, and the binding's general argument handling would take a third of
// a compact snapshot's time. A call that fits neither is refused as the
// binding refuses one.

// The unit and the one argument (`name`, null when not given and not
// `required`) of a call `args[0](args[1] or name=...)`; TypeError as the
// binding words it otherwise. `form` is the binding's listing of the
// arguments.
PyUnit &unit_and_argument(const char *function, const char *form, const char *name, bool required,
                          PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                          PyObject *&argument) {
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    argument = nargs >= 2 ? args[1] : nullptr;
    bool fits = nargs >= 1 && nargs <= 2;
    for (Py_ssize_t k = 0; k < keywords && fits; k++) {
        fits = PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, k), name) == 0 &&
               argument == nullptr;
        argument = args[nargs + k];
    }
    if (fits && (argument != nullptr || !required)) {
        py::detail::make_caster<PyUnit> self;
        if (self.load(args[0], false)) return py::detail::cast_op<PyUnit &>(self);
    }
    std::string invoked;
    for (Py_ssize_t k = 0; k < nargs; k++)
        invoked += (k > 0 ? ", " : "") + std::string(py::repr(args[k]));
    for (Py_ssize_t k = 0; k < keywords; k++)
        invoked += (k == 0 ? "; kwargs: " : ", ") +
                   std::string(py::str(PyTuple_GET_ITEM(kwnames, k))) + "=" +
                   std::string(py::repr(args[nargs + k]));
    throw py::type_error(std::string(function) +
                         "(): incompatible function arguments. The following argument types "
                         "are supported:\n    1. " +
                         form + "\n\nInvoked with: " + invoked);
}

// "snapshot(compact=False)".
PyObject *snapshot_method(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    try {
        PyObject *compact = nullptr;
        PyUnit &u = unit_and_argument("snapshot",
                                      "(self: vexilor._core.NES, compact: bool = False) -> bytes",
                                      "compact", false, args, nargs, kwnames, compact);
        if (compact != nullptr && !PyBool_Check(compact))
            throw py::type_error(
                "compact must be True or False, not " +
                std::string(py::str(py::type::handle_of(compact).attr("__name__"))));
        if (compact == Py_True) return compact_snapshot(u).release().ptr();
        py::bytes out(nullptr, u.snapshot_size());
        u.snapshot(reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(out.ptr())));
        return out.release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

// "restore(snapshot)": bytes or a C-contiguous buffer of bytes.
PyObject *restore_method(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    try {
        PyObject *data = nullptr;
        PyUnit &u =
            unit_and_argument("restore", "(self: vexilor._core.NES, snapshot: object) -> None",
                              "snapshot", true, args, nargs, kwnames, data);
        const StateBytes state(data, "snapshot");
        u.restore(state.data(), state.size());
        Py_RETURN_NONE;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

PyMethodDef fast_methods[] = {
    {"snapshot", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&snapshot_method)),
     METH_FASTCALL | METH_KEYWORDS, docs::NES::snapshot},
    {"restore", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&restore_method)),
     METH_FASTCALL | METH_KEYWORDS, docs::NES::restore},
};

// "setController": the port is 0 or 1; any other int is refused with
// IndexError, as the unit words it.
void plug(PyUnit &u, const py::object &pad_value, const py::object &port_value) {
    if (!py::isinstance<ControllerWrapper>(pad_value))
        throw py::type_error("setController: controller must be a Controller, not " +
                             type_name(pad_value));
    ControllerWrapper &pad = pad_value.cast<ControllerWrapper &>();
    py::object port = args::index(port_value, "setController", "port");
    bool known = port.equal(py::int_(0)) || port.equal(py::int_(1));
    if (!known)
        throw py::index_error("controller port must be 0 or 1, not " +
                              py::str(port).cast<std::string>());
    u.plug(pad, port.cast<int>());
}

// "setSaveDir": a str (as UTF-8) or bytes naming the folder.
bool set_save_dir(PyUnit &u, const py::object &path) {
    if (py::isinstance<py::str>(path)) return u.setSaveDir(path.cast<std::string>());
    if (py::isinstance<py::bytes>(path) || py::isinstance<py::bytearray>(path))
        return u.setSaveDir(std::string(py::bytes(path)));
    throw py::type_error("setSaveDir: path must be a str or bytes, not " + type_name(path));
}

// "setPaused": a bool, or what the binding's second pass takes for one:
// None (false) and any object with __bool__, by its truth value.
void set_paused(PyUnit &u, const py::object &paused) {
    if (!paused.is_none() && !py::isinstance<py::bool_>(paused) && !py::hasattr(paused, "__bool__"))
        throw py::type_error("setPaused: paused must be a bool, not " + type_name(paused));
    u.set_pause(!paused.is_none() && PyObject_IsTrue(paused.ptr()) == 1);
}

// "perFrame": a callable, or None for no callback.
void set_per_frame(PyUnit &u, const py::object &callback) {
    if (callback.is_none()) return u.set_callable(std::nullopt);
    if (!PyCallable_Check(callback.ptr()))
        throw py::type_error("perFrame: callback must be callable (or None), not " +
                             type_name(callback));
    u.set_callable(callback.cast<py::typing::Callable<void()>>());
}

} // namespace

void bind_nes(py::module_ &m) {
    std::memcpy(color_lookup_table, NES::NTSC_TO_RGB, sizeof color_lookup_table);
    py::class_<PyUnit> nes(m, "NES", docs::NES::type, py::custom_type_setup(collected));

    py::module_::import("atexit").attr("register")(py::cpp_function(stop_started_units));

    bind_nes_init(nes);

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
        .def(
            "saveState",
            [](PyUnit &u, const py::object &slot) { u.save(slot_number(slot, "saveState")); },
            py::arg("slot"), docs::NES::saveState)
        .def("loadState", &load_state, py::arg("slot"), docs::NES::loadState)
        .def("setPaused", &set_paused, py::arg("paused"), docs::NES::setPaused)
        .def("setSaveDir", &set_save_dir, py::arg("path"), docs::NES::setSaveDir)
        .def("getSaveDir", &PyUnit::getSaveDir, docs::NES::getSaveDir)
        .def("setController", &plug, py::arg("controller"), py::arg("port"),
             docs::NES::setController)
        .def("frameCount", &PyUnit::frame_count, docs::NES::frameCount)
        .def("cycleCount", &PyUnit::cycle_count, docs::NES::cycleCount)
        .def("runFrame", &PyUnit::runFrame, docs::NES::runFrame)
        .def("runFrames", &run_frames, py::arg("count"), docs::NES::runFrames)
        .def("setPowerOnPhase", &PyUnit::set_power_on_phase, py::arg("dots"),
             docs::NES::setPowerOnPhase)
        .def("runUntil", &PyUnit::run_to_dot, py::arg("scanline") = 241, py::arg("dot") = 1,
             docs::NES::runUntil)
        .def("perFrame", &set_per_frame, py::arg("callback"), docs::NES::perFrame)
        .def_property_readonly(
            "accuracy",
            [](const PyUnit &u) {
                return u.accuracy() == NES::Accuracy::hardware ? "hardware" : "standard";
            },
            docs::NES::accuracy)
        .def("reset", &PyUnit::press_reset, docs::NES::reset);
    for (PyMethodDef &definition : fast_methods)
        add_fast_method(nes, &definition);
}
