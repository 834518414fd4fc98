// Methods in the interpreter's own fast calling convention (see wrapper.h).
//
// A method of this type is a descriptor that the interpreter calls with the
// object and the arguments in one array, without making a bound method
// first (as it does for the functions of built-in types); unlike those it
// checks nothing about the object itself, so that the function refuses a
// call that fits no form in the words of the binding's other methods.
#include <cstddef>
#include <string>

#include "host/wrapper.h"

namespace py = pybind11;

namespace {

struct FastMethod {
    PyObject_HEAD vectorcallfunc vectorcall;
    PyMethodDef *definition;
};

PyObject *call(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    const FastMethod *method = reinterpret_cast<FastMethod *>(self);
    auto function =
        reinterpret_cast<PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *)>(
            method->definition->ml_meth);
    return function(nullptr, args, PyVectorcall_NARGS(nargsf), kwnames);
}

// Through the class: the method itself; through an object: bound to it.
PyObject *get(PyObject *self, PyObject *object, PyObject *) {
    if (object == nullptr || object == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, object);
}

void dealloc(PyObject *self) { PyObject_Free(self); }

// The docstring starts with "name(self, /, ...)\n--\n\n": the rest is the
// documentation, the first line the signature inspect.signature reads.
std::string text_of(const FastMethod *m) { return m->definition->ml_doc; }

PyObject *doc(PyObject *self, void *) {
    const std::string text = text_of(reinterpret_cast<FastMethod *>(self));
    const size_t end = text.find("\n--\n\n");
    return PyUnicode_FromString(end == std::string::npos ? text.c_str() : text.c_str() + end + 5);
}

PyObject *text_signature(PyObject *self, void *) {
    const std::string text = text_of(reinterpret_cast<FastMethod *>(self));
    const size_t open = text.find("(self"), end = text.find("\n--\n\n");
    if (open == std::string::npos || end == std::string::npos || open > end) Py_RETURN_NONE;
    return PyUnicode_FromString(("($self" + text.substr(open + 5, end - open - 5)).c_str());
}

PyObject *name(PyObject *self, void *) {
    return PyUnicode_FromString(reinterpret_cast<FastMethod *>(self)->definition->ml_name);
}

PyGetSetDef attributes[] = {
    {"__doc__", doc, nullptr, nullptr, nullptr},
    {"__text_signature__", text_signature, nullptr, nullptr, nullptr},
    {"__name__", name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject *method_type() {
    static PyTypeObject *type = [] {
        static PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
        t.tp_name = "vexilor._core.method";
        t.tp_basicsize = sizeof(FastMethod);
        t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_HAVE_VECTORCALL;
        t.tp_vectorcall_offset = offsetof(FastMethod, vectorcall);
        t.tp_call = PyVectorcall_Call;
        t.tp_descr_get = get;
        t.tp_dealloc = dealloc;
        t.tp_getset = attributes;
        if (PyType_Ready(&t) != 0) throw py::error_already_set();
        return &t;
    }();
    return type;
}

} // namespace

void add_fast_method(py::handle cls, PyMethodDef *definition) {
    FastMethod *method = PyObject_New(FastMethod, method_type());
    if (method == nullptr) throw py::error_already_set();
    method->vectorcall = call;
    method->definition = definition;
    py::setattr(cls, definition->ml_name,
                py::reinterpret_steal<py::object>(reinterpret_cast<PyObject *>(method)));
}
