// The Python module vexilor._core: classes "NES" (nes_wrapper.cpp),
// "Controller" (controller_wrapper.cpp), "EnvCore" (env_wrapper.cpp) and
// "EnvPool" (pool_wrapper.cpp), the function "boards" and the translation of
// the emulator's errors into Python exceptions.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "host/docstrings.h"
#include "host/unit.h"
#include "host/wrapper.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
    // Every docstring (host/docstrings.h) starts with the call signature in
    // the interpreter's own form, which inspect.signature and help() read;
    // the binding's generated signatures would stand in its way.
    py::options options;
    options.disable_function_signatures();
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
            set_cartridge_error(e, py::none());
        }
    });

    // "Controller" first, so that the signatures of NES's methods name it.
    bind_controller(m);
    bind_nes(m);

    m.def(
        "boards",
        [] {
            py::dict boards;
            for (const NES::BoardType &type : NES::known_boards())
                boards[py::int_(type.number)] = type.name;
            return boards;
        },
        docs::boards);

    bind_env(m);
    bind_pool(m);
    bind_cartridge(m);
}
