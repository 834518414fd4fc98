// Shared by the binding's source files.
#pragma once

#include <pybind11/pybind11.h>

#include "host/unit.h"

// The unit of an "NES" object; TypeError for any other object.
NESUnit &unit_of(pybind11::handle nes);

// Class "EnvCore" (env_wrapper.cpp).
void bind_env(pybind11::module_ &m);
// Class "EnvPool" (pool_wrapper.cpp).
void bind_pool(pybind11::module_ &m);
// Function "cartridge_info" and exception "CartridgeError" (cartridge_wrapper.cpp).
void bind_cartridge(pybind11::module_ &m);
