// The one reading of a snapshot or state argument (see wrapper.h).
#include <string>

#include "host/wrapper.h"

namespace py = pybind11;

StateBytes::StateBytes(py::handle object, const std::string &what) {
    const std::string kind = py::str(py::type::handle_of(object).attr("__name__"));
    if (!PyObject_CheckBuffer(object.ptr()) || PyUnicode_Check(object.ptr()))
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not " +
                             kind);
    // With the strides and the item format asked for, a strided or reversed
    // view is refused by its exporter instead of handing over its first
    // item's address and a length that its items do not fill.
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not a " +
                             kind +
                             " that is not C-contiguous (a strided or reversed view); "
                             "pass bytes(...) of it");
    }
    const std::string format = view.format ? view.format : "B";
    if (view.itemsize != 1 || (format != "B" && format != "b" && format != "c")) {
        const std::string items = std::to_string(view.itemsize) + "-byte items ('" + format + "')";
        PyBuffer_Release(&view);
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not a " +
                             kind + " of " + items);
    }
}

StateBytes::~StateBytes() { PyBuffer_Release(&view); }
