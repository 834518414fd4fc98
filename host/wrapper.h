// Shared by the binding's source files: each binds one topic of the module
// vexilor._core, which wrapper.cpp puts together.
#pragma once

#include <pybind11/pybind11.h>

#include "host/unit.h"

// The unit of an "NES" object; TypeError for any other object.
NESUnit &unit_of(pybind11::handle nes);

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
