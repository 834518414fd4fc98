// The one reading of a snapshot or state argument (see wrapper.h).
#include <string>

#include "host/wrapper.h"

namespace py = pybind11;

StateBytes::StateBytes(py::handle object, const std::string &what) {
    if (PyBytes_CheckExact(object.ptr())) { // the common case, without a buffer
        data_ = reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(object.ptr()));
        size_ = size_t(PyBytes_GET_SIZE(object.ptr()));
        return;
    }
    // The type's name only for a message: a search restores thousands of
    // times a second.
    auto type_name = [&] {
        return std::string(py::str(py::type::handle_of(object).attr("__name__")));
    };
    if (!PyObject_CheckBuffer(object.ptr()) || PyUnicode_Check(object.ptr()))
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not " +
                             type_name());
    // With the strides and the item format asked for, a strided or reversed
    // view is refused by its exporter instead of handing over its first
    // item's address and a length that its items do not fill.
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not a " +
                             type_name() +
                             " that is not C-contiguous (a strided or reversed view); "
                             "pass bytes(...) of it");
    }
    const char *format = view.format ? view.format : "B";
    const bool one_byte = format[0] != '\0' && format[1] == '\0' &&
                          (format[0] == 'B' || format[0] == 'b' || format[0] == 'c');
    if (view.itemsize != 1 || !one_byte) {
        const std::string items = std::to_string(view.itemsize) + "-byte items ('" + format + "')";
        PyBuffer_Release(&view);
        throw py::type_error(what + " must be bytes or a C-contiguous buffer of bytes, not a " +
                             type_name() + " of " + items);
    }
    data_ = static_cast<const uint8_t *>(view.buf);
    size_ = size_t(view.len);
    has_view = true;
}

StateBytes::~StateBytes() {
    if (has_view) PyBuffer_Release(&view);
}
