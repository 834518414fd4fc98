// Python binding (filled by the host interface work).
#include <pybind11/pybind11.h>

#include "host/unit.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
    py::class_<NESUnit>(m, "NES")
        .def(py::init<int>(), py::arg("CLOCK_SPEED") = 1789773)
        .def("runFrame", &NESUnit::runFrame)
        .def("frameCount", &NESUnit::frame_count)
        .def("cycleCount", &NESUnit::cycle_count);
}
