// Class "Controller" of vexilor._core: the eight buttons of a standard
// controller, set by the host and read by the port it is plugged into.
#include <string>

#include "host/docstrings.h"
#include "host/py_unit.h"
#include "host/wrapper.h"

namespace {

// What a controller takes, for messages.
const std::string EIGHT_BUTTONS = "8 buttons (A, B, Select, Start, Up, Down, Left, Right)";

// Item `i` as a button state: any object with a truth value.
bool button_state(const py::handle &item, size_t i, const char *method) {
    try {
        return py::cast<bool>(item);
    } catch (const py::cast_error &) {
        throw py::type_error(std::string(method) + ": item " + std::to_string(i) + " is a " +
                             type_name(item) + ", not a button state");
    }
}

} // namespace

void ControllerWrapper::updateInputs(py::list buttons) {
    bool values[8];
    for (size_t i = 0; i < 8; i++) {
        // Checked item by item, as the items are read: converting one may
        // run code that shortens the list.
        const size_t length = size_t(PyList_GET_SIZE(buttons.ptr()));
        if (i >= length)
            throw py::index_error("updateInputs: list index out of range: the list must hold " +
                                  EIGHT_BUTTONS + ", it holds " + std::to_string(length));
        values[i] = button_state(buttons[i], i, "updateInputs");
    }
    controller.update_inputs(values);
}

void ControllerWrapper::setButtons(py::handle buttons) {
    // A str is a sequence too, of characters that are all true but "".
    if (py::isinstance<py::str>(buttons) || !PySequence_Check(buttons.ptr()))
        throw py::type_error("setButtons: buttons must be a sequence of " + EIGHT_BUTTONS +
                             ", not a " + type_name(buttons));
    const py::ssize_t length = PySequence_Size(buttons.ptr());
    if (length < 0) {
        PyErr_Clear();
        throw py::type_error("setButtons: buttons must be a sequence of " + EIGHT_BUTTONS +
                             "; this " + type_name(buttons) + " has no length");
    }
    if (length != 8)
        throw py::value_error("setButtons: buttons must hold " + EIGHT_BUTTONS + ", not " +
                              std::to_string(length) + " items");
    bool values[8];
    for (size_t i = 0; i < 8; i++) {
        py::object item =
            py::reinterpret_steal<py::object>(PySequence_GetItem(buttons.ptr(), py::ssize_t(i)));
        if (!item) throw py::error_already_set();
        values[i] = button_state(item, i, "setButtons");
    }
    controller.update_inputs(values);
}

void bind_controller(py::module_ &m) {
    py::class_<ControllerWrapper>(m, "Controller", docs::Controller::type)
        .def(py::init<>(), docs::Controller::init)
        .def(
            "updateInputs",
            [](ControllerWrapper &pad, const py::object &buttons) {
                if (!py::isinstance<py::list>(buttons))
                    throw py::type_error("updateInputs: buttons must be a list of " +
                                         EIGHT_BUTTONS + ", not " + type_name(buttons));
                pad.updateInputs(buttons.cast<py::list>());
            },
            py::arg("buttons"), docs::Controller::updateInputs)
        .def("setButtons", &ControllerWrapper::setButtons, py::arg("buttons"),
             docs::Controller::setButtons);
}
