// Integer arguments from Python, checked where the caller passes them.
//
// A binding that declares a C++ integer parameter lets pybind11 refuse a
// value that does not fit with its "incompatible function arguments" text,
// which names neither the argument nor the range. Instead the binding takes
// the value as a py::object and asks one of these for it:
//
//     int slot = int(args::integer(value, "saveState", "slot", 0, INT32_MAX));
//
// Accepted: int and anything with __index__ (NumPy integers). Refused:
//   - bool, float, str, None and every other type: TypeError
//     "saveState: slot must be an int, not bool"
//   - an int outside [low, high]: ValueError
//     "saveState: slot must be from 0 to 2147483647, not 1099511627776"
//     (or "... must be 0 or more, not -1" when only the low bound can be
//     broken, that is when high is the largest value of the type).
// `where` is the function or method the user called (may be empty), `name`
// the argument as the user knows it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>

namespace args {

namespace detail {

inline std::string prefix(const char *where, const char *name) {
    std::string text = where != nullptr && *where != '\0' ? std::string(where) + ": " : "";
    return text + name;
}

[[noreturn]] inline void wrong_type(const pybind11::handle &value, const char *where,
                                    const char *name) {
    throw pybind11::type_error(
        prefix(where, name) + " must be an int, not " +
        pybind11::str(pybind11::type::handle_of(value).attr("__name__")).cast<std::string>());
}

template <class T>
[[noreturn]] void out_of_range(const pybind11::handle &number, const char *where, const char *name,
                               T low, T high, bool below) {
    std::string value = pybind11::str(number).cast<std::string>();
    std::string text = prefix(where, name) + " must be ";
    if (below && high == std::numeric_limits<T>::max())
        text += std::to_string(low) + " or more";
    else
        text += "from " + std::to_string(low) + " to " + std::to_string(high);
    throw pybind11::value_error(text + ", not " + value);
}

// The value as a Python int (operator.index), refusing bool and non-integers.
inline pybind11::object as_index(const pybind11::handle &value, const char *where,
                                 const char *name) {
    if (value.ptr() == nullptr || PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        wrong_type(value, where, name);
    PyObject *number = PyNumber_Index(value.ptr());
    if (number == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::object>(number);
}

} // namespace detail

// The value as a Python int, for checks of their own (TypeError as above).
inline pybind11::object index(const pybind11::handle &value, const char *where, const char *name) {
    return detail::as_index(value, where, name);
}

// A signed integer in [low, high].
inline int64_t integer(const pybind11::handle &value, const char *where, const char *name,
                       int64_t low, int64_t high) {
    pybind11::object number = detail::as_index(value, where, name);
    int overflow = 0;
    long long got = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (got == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    if (overflow != 0 || got < low || got > high)
        detail::out_of_range<int64_t>(number, where, name, low, high,
                                      overflow < 0 || (overflow == 0 && got < low));
    return int64_t(got);
}

// An unsigned integer in [low, high] (for values that need all 64 bits).
inline uint64_t unsigned_integer(const pybind11::handle &value, const char *where, const char *name,
                                 uint64_t low = 0,
                                 uint64_t high = std::numeric_limits<uint64_t>::max()) {
    pybind11::object number = detail::as_index(value, where, name);
    int sign = PyObject_RichCompareBool(number.ptr(), pybind11::int_(0).ptr(), Py_LT);
    if (sign < 0) throw pybind11::error_already_set();
    if (sign == 1) detail::out_of_range<uint64_t>(number, where, name, low, high, true);
    unsigned long long got = PyLong_AsUnsignedLongLong(number.ptr());
    if (got == (unsigned long long)-1 && PyErr_Occurred()) {
        PyErr_Clear(); // OverflowError: beyond 64 bits
        detail::out_of_range<uint64_t>(number, where, name, low, high, false);
    }
    if (got < low || got > high)
        detail::out_of_range<uint64_t>(number, where, name, low, high, got < low);
    return uint64_t(got);
}

// The same for a C++ int parameter: [low, high] within int's range.
inline int int32(const pybind11::handle &value, const char *where, const char *name,
                 int low = std::numeric_limits<int>::min(),
                 int high = std::numeric_limits<int>::max()) {
    return int(integer(value, where, name, low, high));
}

} // namespace args
