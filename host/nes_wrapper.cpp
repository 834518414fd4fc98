// Class "NES" of vexilor._core over the emulator unit (PyUnit). Arrays are
// views into the unit's own buffers and keep the unit alive; the per-frame
// callable runs with the interpreter lock on whichever thread steps the unit.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <string>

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

// Every constructor also takes the keywords quiet and log (PyLog); an error
// the log callable raised while the unit was built is raised once it is
// built, and the unit is dropped.
std::unique_ptr<PyUnit> logged(const PyLog &log, std::unique_ptr<PyUnit> unit) {
    log.raise_if_failed();
    return unit;
}

std::unique_ptr<PyUnit> from_path(const std::string &rom_name, int clock, py::object quiet,
                                  py::object log) {
    PyLog sink(quiet, log);
    return logged(sink, std::make_unique<PyUnit>(checked_path(rom_name).c_str(), clock, sink));
}

std::unique_ptr<PyUnit> blank(int clock, py::object quiet, py::object log) {
    PyLog sink(quiet, log);
    return logged(sink, std::make_unique<PyUnit>(clock, sink));
}

// A file object opened for binary reading, or an os.PathLike without read.
std::unique_ptr<PyUnit> from_file(py::object rom_file, int clock, py::object quiet,
                                  py::object log) {
    if (rom_file.is_none())
        throw py::type_error("NES() takes a path, a file object opened for binary reading, or no "
                             "image; not None");
    PyLog sink(quiet, log);
    if (py::hasattr(rom_file, "__fspath__") && !py::hasattr(rom_file, "read")) {
        std::string path = py::module_::import("os").attr("fsencode")(rom_file).cast<std::string>();
        return logged(sink, std::make_unique<PyUnit>(checked_path(path).c_str(), clock, sink));
    }
    std::string name = byte_string(rom_file.attr("name"), "the file object's name");
    std::function<std::string()> read_image = [&rom_file] {
        return byte_string(rom_file.attr("read")(), "what the file object's read() returned");
    };
    return logged(sink, std::make_unique<PyUnit>(name.c_str(), read_image, clock, sink));
}

} // namespace

void bind_nes(py::module_ &m) {
    std::memcpy(color_lookup_table, NES::NTSC_TO_RGB, sizeof color_lookup_table);
    py::class_<PyUnit> nes(m, "NES", py::custom_type_setup(collected));

    py::module_::import("atexit").attr("register")(py::cpp_function(stop_started_units));

    nes.def(py::init(&from_path), py::arg("rom_name"), py::arg("CLOCK_SPEED") = 1789773,
            py::kw_only(), py::arg("quiet") = false, py::arg("log") = py::none())
        .def(py::init(&blank), py::arg("CLOCK_SPEED") = 1789773, py::kw_only(),
             py::arg("quiet") = false, py::arg("log") = py::none())
        .def(py::init(&from_file), py::arg("rom_file"), py::arg("CLOCK_SPEED") = 1789773,
             py::kw_only(), py::arg("quiet") = false, py::arg("log") = py::none())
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
}
