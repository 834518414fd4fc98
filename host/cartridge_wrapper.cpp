// Function "cartridge_info" and exception "CartridgeError" of vexilor._core:
// what the cartridge loader reads from an image, without building a console.
// The loader's diagnostic lines are dropped; its refusals become
// CartridgeError, which says which rule the image breaks.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/boards/board.h"
#include "console/file.h"
#include "console/log.h"
#include "console/rom.h"
#include "host/docstrings.h"
#include "host/wrapper.h"

namespace py = pybind11;

namespace {

// The exception class; created once with the module and never released.
PyObject *cartridge_error = nullptr;

// Pattern memory the console gives a board without CHR ROM.
constexpr long CHR_RAM_BYTES = 8192;

const char *reason_name(NES::ImageError::Reason reason) {
    using Reason = NES::ImageError::Reason;
    switch (reason) {
    case Reason::no_header:
        return "no_header";
    case Reason::not_ines:
        return "not_ines";
    case Reason::too_large:
        return "too_large";
    case Reason::no_prg_rom:
        return "no_prg_rom";
    case Reason::small_rom:
        return "small_rom";
    case Reason::truncated:
        return "truncated";
    }
    return "unknown";
}

const char *mirroring_name(int32_t mirroring) {
    switch (mirroring) {
    case 0:
        return "horizontal";
    case 1:
        return "vertical";
    default:
        return "four-screen";
    }
}

// Text from the loader, which quotes the file name as the file system spells
// it: decoded as Python decodes file names.
py::str file_system_text(const std::string &text) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(text.data(), Py_ssize_t(text.size())));
}

[[noreturn]] void raise_refusal(const NES::ImageError &refusal, const py::object &path) {
    set_cartridge_error(refusal, path);
    throw py::error_already_set();
}

// OSError(errno, text), which Python turns into FileNotFoundError,
// IsADirectoryError and so on; a plain OSError(text) for a file that is no
// regular file (no errno says "is a FIFO").
[[noreturn]] void raise_file_error(const NES::FileError &error) {
    py::object raised = error.code != 0
                            ? py::handle(PyExc_OSError)(error.code, file_system_text(error.what()))
                            : py::handle(PyExc_OSError)(file_system_text(error.what()));
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
}

py::dict cartridge_info(const py::object &path) {
    py::module_ os = py::module_::import("os");
    py::object given = os.attr("fspath")(path); // TypeError for anything but a path
    std::string name = os.attr("fsencode")(given).cast<std::string>();
    if (name.find('\0') != std::string::npos)
        throw py::value_error("path contains a null character");

    NES::Log quiet;
    quiet.quiet = true;
    std::unique_ptr<NES::ROM> rom;
    long length = 0;
    try {
        // The file may be slow to read: other Python threads run meanwhile.
        py::gil_scoped_release nogil;
        std::vector<uint8_t> image = NES::read_regular_file(name, "image");
        length = long(image.size());
        rom = std::make_unique<NES::ROM>(length, image.data(), name.c_str(), &quiet);
    } catch (const NES::ImageError &refusal) {
        raise_refusal(refusal, given);
    } catch (const NES::FileError &error) {
        raise_file_error(error);
    }

    const NES::BoardType *board = NES::find_board(rom->mapper_number());
    py::dict info;
    info["format"] = rom->nes2 ? "NES 2.0" : "iNES";
    info["mapper"] = rom->mapper_number();
    if (rom->nes2) info["submapper"] = rom->submapper;
    info["board"] = board != nullptr ? py::object(py::str(board->name)) : py::none();
    info["supported"] = board != nullptr;
    info["prg_rom_bytes"] = rom->prg_size;
    info["chr_rom_bytes"] = rom->chr_size;
    info["chr_ram_bytes"] = rom->chr_size == 0 ? CHR_RAM_BYTES : 0;
    info["battery"] = rom->battery;
    info["mirroring"] = mirroring_name(rom->mirroring);
    info["trainer"] = (rom->header[6] & 0x04) != 0;
    info["file_bytes"] = length;
    return info;
}

} // namespace

void set_cartridge_error(const NES::ImageError &refusal, const py::object &path) {
    py::object error = py::handle(cartridge_error)(file_system_text(refusal.what()));
    error.attr("path") = path;
    error.attr("reason") = reason_name(refusal.reason);
    error.attr("file_bytes") = py::int_(refusal.image_bytes);
    error.attr("declared_bytes") =
        refusal.declared_bytes >= 0 ? py::object(py::int_(refusal.declared_bytes)) : py::none();
    PyErr_SetObject(cartridge_error, error.ptr());
}

void bind_cartridge(py::module_ &m) {
    cartridge_error = PyErr_NewExceptionWithDoc(
        "vexilor._core.CartridgeError", docs::CartridgeError::type, PyExc_ValueError, nullptr);
    if (cartridge_error == nullptr) throw py::error_already_set();
    m.add_object("CartridgeError", py::handle(cartridge_error));

    m.def("cartridge_info", &cartridge_info, py::arg("path"), docs::cartridge_info);
}
