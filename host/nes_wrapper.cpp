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

// CLOCK_SPEED of the constructor without an image, as given. Its caster
// takes numbers, None and text, so that they are refused by name; any other
// object goes on to the file-object form.
struct ClockValue {
    py::object value;
};

namespace pybind11::detail {
template <> struct type_caster<ClockValue> {
    PYBIND11_TYPE_CASTER(ClockValue, const_name("int"));
    bool load(handle source, bool) {
        PyObject *p = source.ptr();
        if (!(PyIndex_Check(p) || source.is_none() || PyFloat_Check(p) || PyUnicode_Check(p) ||
              PyBytes_Check(p)))
            return false;
        value.value = reinterpret_borrow<object>(source);
        return true;
    }
    static handle cast(const ClockValue &clock, return_value_policy, handle) {
        return clock.value.inc_ref();
    }
};
} // namespace pybind11::detail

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

// A file name as Python decodes file names.
py::object file_system_text(const std::string &name) {
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(name.data(), Py_ssize_t(name.size())));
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

// A save slot: the file name in the save folder is its number in decimal.
int slot_number(const py::handle &value, const char *where) {
    return args::int32(value, where, "slot");
}

// CLOCK_SPEED: CPU cycles per second of real time; 0 or less for no limit.
int clock_speed(const py::handle &value) { return args::int32(value, "NES()", "CLOCK_SPEED"); }

// save_folder: whether the unit gets its game folder (see NESUnit::Folder).
NESUnit::Folder folder_choice(const py::object &value) {
    if (!py::isinstance<py::bool_>(value))
        throw py::type_error("NES(): save_folder must be True or False, not " + type_name(value));
    return value.cast<bool>() ? NESUnit::Folder::with_folder : NESUnit::Folder::no_folder;
}

// Builds the unit with the interpreter lock released, since reading the
// image (and the battery RAM file) may take long; the log callable and a
// file object's read() take the lock themselves. The loader's refusal
// becomes CartridgeError naming `path`.
template <class Build>
std::unique_ptr<PyUnit> build_unlocked(const py::object &path, const Build &build) {
    try {
        py::gil_scoped_release nogil;
        return build();
    } catch (const NES::ImageError &refusal) {
        set_cartridge_error(refusal, path);
        throw py::error_already_set();
    }
}

std::unique_ptr<PyUnit> from_path(const py::object &given, const std::string &rom_name,
                                  const py::object &clock_value, const py::object &quiet,
                                  const py::object &log, const py::object &accuracy,
                                  const py::object &save_folder) {
    const int clock = clock_speed(clock_value);
    const NES::Accuracy profile = parse_accuracy(accuracy);
    const NESUnit::Folder folder = folder_choice(save_folder);
    PyLog sink(quiet, log);
    const std::string path = checked_path(rom_name);
    return logged(sink, profile, build_unlocked(given, [&] {
                      return std::make_unique<PyUnit>(path.c_str(), clock, sink, folder);
                  }));
}

std::unique_ptr<PyUnit> blank(const ClockValue &clock_value, py::object quiet, py::object log,
                              py::object accuracy) {
    const int clock = clock_speed(clock_value.value);
    const NES::Accuracy profile = parse_accuracy(accuracy);
    PyLog sink(quiet, log);
    return logged(sink, profile, std::make_unique<PyUnit>(clock, sink));
}

// What a file object's read() returned: bytes or another buffer of bytes;
// str (a file opened in text mode) and anything else refused.
std::string image_bytes(const py::handle &value) {
    if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
    if (!py::isinstance<py::str>(value) && PyObject_CheckBuffer(value.ptr())) {
        Py_buffer view;
        if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0)
            throw py::error_already_set();
        std::string bytes(static_cast<const char *>(view.buf), size_t(view.len));
        PyBuffer_Release(&view);
        return bytes;
    }
    throw py::type_error("NES(): the file object's read() must return bytes, not " +
                         type_name(value) + " (open the file in binary mode, 'rb')");
}

// A file object opened for binary reading, or an os.PathLike without read.
std::unique_ptr<PyUnit> from_file(py::object rom_file, const py::object &clock_value,
                                  py::object quiet, py::object log, py::object accuracy,
                                  py::object save_folder) {
    if (rom_file.is_none())
        throw py::type_error("NES() takes a path, a file object opened for binary reading, or no "
                             "image; not None");
    if (py::hasattr(rom_file, "__fspath__") && !py::hasattr(rom_file, "read")) {
        std::string path = py::module_::import("os").attr("fsencode")(rom_file).cast<std::string>();
        return from_path(rom_file, path, clock_value, quiet, log, accuracy, save_folder);
    }
    const int clock = clock_speed(clock_value);
    const NES::Accuracy profile = parse_accuracy(accuracy);
    const NESUnit::Folder folder = folder_choice(save_folder);
    PyLog sink(quiet, log);
    py::object name_value = rom_file.attr("name");
    std::string name = byte_string(name_value, "the file object's name");
    std::function<std::string()> read_image = [&rom_file] {
        py::gil_scoped_acquire gil;
        return image_bytes(rom_file.attr("read")());
    };
    return logged(sink, profile, build_unlocked(name_value, [&] {
                      return std::make_unique<PyUnit>(name.c_str(), read_image, clock, sink,
                                                      folder);
                  }));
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
        for (int64_t done = 0; done < count;) {
            u.run_frames(1);            // each frame stands alone: N of these are run_frames(N)
            if (++done == count) break; // the interpreter looks on return
            const auto now = std::chrono::steady_clock::now();
            if (now - checked < SIGNAL_CHECK_INTERVAL) continue;
            checked = now;
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                interrupted = true; // the error stays set on this thread
                break;
            }
        }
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

// "setController": the port is 0 or 1; any other int is refused with
// IndexError, as the unit words it.
void plug(PyUnit &u, ControllerWrapper &pad, const py::object &port_value) {
    py::object port = args::index(port_value, "setController", "port");
    bool known = port.equal(py::int_(0)) || port.equal(py::int_(1));
    if (!known)
        throw py::index_error("controller port must be 0 or 1, not " +
                              py::str(port).cast<std::string>());
    u.plug(pad, port.cast<int>());
}

} // namespace

void bind_nes(py::module_ &m) {
    std::memcpy(color_lookup_table, NES::NTSC_TO_RGB, sizeof color_lookup_table);
    py::class_<PyUnit> nes(m, "NES", docs::NES::type, py::custom_type_setup(collected));

    py::module_::import("atexit").attr("register")(py::cpp_function(stop_started_units));

    // The overloads' docstrings are one text, given to the first.
    nes.def(py::init([](const std::string &rom_name, const py::object &clock, py::object quiet,
                        py::object log, py::object accuracy, py::object save_folder) {
                return from_path(file_system_text(rom_name), rom_name, clock, quiet, log, accuracy,
                                 save_folder);
            }),
            py::arg("rom_name"), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
            py::arg("quiet") = false, py::arg("log") = py::none(), py::arg("accuracy") = "standard",
            py::arg("save_folder") = true, docs::NES::init)
        .def(py::init(&blank), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
             py::arg("quiet") = false, py::arg("log") = py::none(),
             py::arg("accuracy") = "standard")
        .def(py::init(&from_file), py::arg("rom_file"), py::arg("CLOCK_SPEED") = 1789773,
             py::kw_only(), py::arg("quiet") = false, py::arg("log") = py::none(),
             py::arg("accuracy") = "standard", py::arg("save_folder") = true);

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
        .def("setPaused", &PyUnit::set_pause, py::arg("paused"), docs::NES::setPaused)
        .def("setSaveDir", &PyUnit::setSaveDir, py::arg("path"), docs::NES::setSaveDir)
        .def("getSaveDir", &PyUnit::getSaveDir, docs::NES::getSaveDir)
        .def("setController", &plug, py::arg("controller"), py::arg("port"),
             docs::NES::setController)
        .def("frameCount", &PyUnit::frame_count, docs::NES::frameCount)
        .def("cycleCount", &PyUnit::cycle_count, docs::NES::cycleCount)
        .def("runFrame", &PyUnit::runFrame, docs::NES::runFrame)
        .def("runFrames", &run_frames, py::arg("count"), docs::NES::runFrames)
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
