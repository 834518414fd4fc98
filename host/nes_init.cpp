// The constructors of class "NES": from a path, without an image, from a
// file object. Every argument is checked before anything is built; the unit
// is built with the interpreter lock released, since reading the image may
// take long.
#include <pybind11/pybind11.h>

#include <functional>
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

} // namespace

void bind_nes_init(py::class_<PyUnit> &nes) {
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
}
