// Shared by the binding's source files: each binds one topic of the module
// vexilor._core, which wrapper.cpp puts together.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "host/unit.h"

// The unit of an "NES" object; TypeError for any other object.
NESUnit &unit_of(pybind11::handle nes);

// The bytes of a snapshot or state argument named `what` (NES.restore,
// EnvCore.restore_state, the vector environment's start states): bytes, or
// any C-contiguous buffer of one-byte items, held while this lives.
// TypeError naming `what` for anything else, a strided or reversed view
// included; nothing has been read then.
class StateBytes {
  public:
    StateBytes(pybind11::handle object, const std::string &what);
    ~StateBytes();
    StateBytes(const StateBytes &) = delete;
    StateBytes &operator=(const StateBytes &) = delete;
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    bool has_view = false; // a buffer was taken (anything but exact bytes)
    Py_buffer view{};
};

// Adds to class `cls` a method that the interpreter calls in its fast
// convention (fast_method.cpp): `definition`'s function, METH_FASTCALL |
// METH_KEYWORDS, gets the object as its first argument, whatever it is, and
// checks it itself. For methods called hundreds of thousands of times a
// second; `definition` must outlive the module.
void add_fast_method(pybind11::handle cls, PyMethodDef *definition);

// Class "Controller" (controller_wrapper.cpp).
void bind_controller(pybind11::module_ &m);
// Class "NES" (nes_wrapper.cpp); needs "Controller" bound first.
void bind_nes(pybind11::module_ &m);
class PyUnit;
// Its constructors (nes_init.cpp).
void bind_nes_init(pybind11::class_<PyUnit> &nes);
// Class "EnvCore" (env_wrapper.cpp).
void bind_env(pybind11::module_ &m);
// Class "EnvPool" (pool_wrapper.cpp).
void bind_pool(pybind11::module_ &m);
// Function "cartridge_info" and exception "CartridgeError" (cartridge_wrapper.cpp).
void bind_cartridge(pybind11::module_ &m);
// Sets the loader's refusal as the pending CartridgeError (a ValueError),
// with its `path` (None when unknown) and the refusal's attributes.
void set_cartridge_error(const NES::ImageError &refusal, const pybind11::object &path);
