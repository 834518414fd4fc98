// Class "Controller" of vexilor._core: the eight buttons of a standard
// controller, set by the host and read by the port it is plugged into.
#include "host/py_unit.h"
#include "host/wrapper.h"

void ControllerWrapper::updateInputs(py::list buttons) {
    bool values[8];
    for (size_t i = 0; i < 8; i++) {
        py::object item = buttons[i]; // IndexError past the end
        try {
            values[i] = py::cast<bool>(item);
        } catch (const py::cast_error &) {
            throw py::type_error("updateInputs: item " + std::to_string(i) + " is a " +
                                 type_name(item) + ", not a button state");
        }
    }
    controller.update_inputs(values);
}

void bind_controller(py::module_ &m) {
    py::class_<ControllerWrapper>(m, "Controller")
        .def(py::init<>())
        .def("updateInputs", &ControllerWrapper::updateInputs);
}
