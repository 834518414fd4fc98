// Class "EnvCore" of vexilor._core: the environment step of host/env.h over
// an "NES" object, for vexilor.gym. Arguments arrive already parsed into
// numbers; reset and step run with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "host/docstrings.h"
#include "host/env.h"
#include "host/wrapper.h"

namespace py = pybind11;

namespace {

// address, size, big endian, encoding
using Variable = std::tuple<int64_t, int64_t, bool, std::string>;
// variable index, test, value
using Condition = std::tuple<int64_t, std::string, int64_t>;

// Searches the table in order for an exact, case-sensitive match. N is deduced from the array, so
// an entry added to a table is accepted and listed in the error without a change here.
template <typename Enum, size_t N>
Enum named(const std::string &name, const std::pair<const char *, Enum> (&names)[N],
           const char *what) {
    // Grows by one quoted name per failed comparison, so it holds the full list by the time the
    // throw is reached.
    std::string known;
    for (const auto &entry : names) {
        if (name == entry.first) return entry.second;
        known += std::string(known.empty() ? "" : ", ") + "'" + entry.first + "'";
    }
    // `what` opens the sentence: "RGB" for the observation gives "obs_type must be one of 'rgb',
    // 'grayscale', 'ram', not 'RGB'".
    throw py::value_error(std::string(what) + " must be one of " + known + ", not '" + name + "'");
}

const std::pair<const char *, EnvConfig::Observation> OBSERVATIONS[] = {
    {"rgb", EnvConfig::Observation::rgb},
    {"grayscale", EnvConfig::Observation::grayscale},
    {"ram", EnvConfig::Observation::ram}};
const std::pair<const char *, RamVariable::Encoding> ENCODINGS[] = {
    {"unsigned", RamVariable::Encoding::unsigned_int},
    {"signed", RamVariable::Encoding::signed_int},
    {"bcd", RamVariable::Encoding::bcd},
    {"digits", RamVariable::Encoding::digits}};
// "unchanged" is the one entry that is no comparison: its value counts steps, so (0, "unchanged",
// 600) means 600 steps in which variable 0 kept its value.
const std::pair<const char *, DoneCondition::Test> TESTS[] = {
    {"==", DoneCondition::Test::equal},
    {"!=", DoneCondition::Test::not_equal},
    {"<", DoneCondition::Test::less},
    {">", DoneCondition::Test::greater},
    {"<=", DoneCondition::Test::less_equal},
    {">=", DoneCondition::Test::greater_equal},
    {"unchanged", DoneCondition::Test::unchanged}};

// Takes the numbers as 64-bit integers and checks them before narrowing; otherwise address 0x10000
// would wrap to 0 and size 257 to 1, and a different variable would be read without an error.
RamVariable ram_variable(const Variable &v) {
    const auto &[address, size, big_endian, encoding] = v;
    if (address < 0 || address > 0xFFFF)
        throw py::value_error("a variable's address must be $0000-$FFFF, not " +
                              std::to_string(address));
    if (size < 1 || size > 4)
        throw py::value_error("a variable's size must be 1 to 4 bytes, not " +
                              std::to_string(size));
    RamVariable out;
    out.address = uint16_t(address);
    out.size = uint8_t(size);
    out.big_endian = big_endian;
    out.encoding = named(encoding, ENCODINGS, "a variable's type");
    return out;
}

DoneCondition done_condition(const Condition &c) {
    const auto &[variable, test, value] = c;
    // Checks only that the index fits 32 bits, so that 2^32 cannot wrap to variable 0. One
    // condition is seen here without the variable list, so its length plays no part.
    if (variable < 0 || variable > 0xFFFFFFFF)
        throw py::value_error("done: no variable " + std::to_string(variable));
    DoneCondition out;
    out.variable = uint32_t(variable);
    out.test = named(test, TESTS, "done: the test");
    out.value = value;
    return out;
}

// Narrows a Python integer to int, raising ValueError with the argument's name instead of
// wrapping.
int checked_int(int64_t value, const char *what) {
    if (value < INT32_MIN || value > INT32_MAX)
        throw py::value_error(std::string(what) + " is out of range: " + std::to_string(value));
    return int(value);
}

// The dimensions must multiply to observation_size(), because reset and step allocate an array of
// this shape and EnvCore fills it through a bare pointer. The stack axis comes first and is left
// out for a single frame: four 84 x 84 rgb frames give (4, 84, 84, 3), one grayscale frame gives
// (84, 84).
std::vector<py::ssize_t> observation_shape(const EnvCore &env) {
    const EnvConfig &c = env.config();
    std::vector<py::ssize_t> shape;
    if (c.frame_stack > 1) shape.push_back(c.frame_stack);
    if (c.observation == EnvConfig::Observation::ram) {
        shape.push_back(py::ssize_t(env.frame_size()));
    } else {
        shape.push_back(c.height);
        shape.push_back(c.width);
        if (c.observation == EnvConfig::Observation::rgb) shape.push_back(3);
    }
    return shape;
}

// Copies the data, so the bytes object stays as it is when the environment later takes a new start
// state.
py::bytes bytes_of(const std::vector<uint8_t> &data) {
    return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
}

} // namespace

void bind_env(py::module_ &m) {
    py::dict limits;
    limits["frame_stack"] = EnvConfig::max_frame_stack;
    limits["frameskip"] = EnvConfig::max_frameskip;
    limits["noop_max"] = EnvConfig::max_noop_max;
    m.attr("ENV_LIMITS") = limits;

    py::class_<EnvCore>(m, "EnvCore", docs::EnvCore::type)
        .def(py::init([](py::object nes, const std::string &observation, int64_t height,
                         int64_t width, int64_t frame_stack, int64_t frameskip, bool max_pool,
                         double repeat_action_probability, int64_t noop_max,
                         int64_t max_episode_steps, const std::vector<int64_t> &actions,
                         const std::vector<Variable> &variables, const std::vector<double> &reward,
                         const std::vector<Condition> &done) {
                 // Filled completely before EnvCore is built, so a refused argument leaves no
                 // half-made environment and the unit untouched. With several bad arguments, the
                 // first one converted below is the one reported.
                 EnvConfig c;
                 c.observation = named(observation, OBSERVATIONS, "obs_type");
                 c.height = checked_int(height, "height");
                 c.width = checked_int(width, "width");
                 c.frame_stack = checked_int(frame_stack, "frame_stack");
                 c.frameskip = checked_int(frameskip, "frameskip");
                 c.max_pool = max_pool;
                 c.repeat_action_probability = repeat_action_probability;
                 c.noop_max = checked_int(noop_max, "noop_max");
                 c.max_episode_steps = max_episode_steps;
                 for (int64_t buttons : actions) {
                     // Checked before the cast, since 256 would otherwise become 0, an action with
                     // no buttons. A set's position in the list is the number that step takes for
                     // it.
                     if (buttons < 0 || buttons > 0xFF)
                         throw py::value_error("actions: buttons are 8 bits, not " +
                                               std::to_string(buttons));
                     c.actions.push_back(uint8_t(buttons));
                 }
                 // The caller's order is kept, because the reward coefficients and the done
                 // conditions refer to variables by position.
                 for (const Variable &v : variables)
                     c.variables.push_back(ram_variable(v));
                 c.reward = reward;
                 for (const Condition &d : done)
                     c.done.push_back(done_condition(d));
                 // EnvCore holds the unit by reference only. keep_alive<1, 2> therefore ties the
                 // NES object (argument 2) to the new environment (argument 1), so that Python
                 // cannot free it first.
                 return std::make_unique<EnvCore>(unit_of(nes), std::move(c));
             }),
             py::keep_alive<1, 2>(), py::arg("nes"), py::arg("obs_type"), py::arg("height"),
             py::arg("width"), py::arg("frame_stack"), py::arg("frameskip"), py::arg("max_pool"),
             py::arg("repeat_action_probability"), py::arg("noop_max"),
             py::arg("max_episode_steps"), py::arg("actions"), py::arg("variables"),
             py::arg("reward"), py::arg("done"), docs::EnvCore::init)
        .def_property_readonly(
            "observation_shape",
            [](const EnvCore &env) {
                std::vector<py::ssize_t> shape = observation_shape(env);
                // The vector casts to a list; the tuple matches the form of a numpy shape.
                return py::tuple(py::cast(shape));
            },
            docs::EnvCore::observation_shape)
        .def(
            "reset",
            [](EnvCore &env, uint64_t seed) {
                // A fresh array for every call, so observations the caller has kept are not
                // overwritten by later ones.
                py::array_t<uint8_t> observation(observation_shape(env));
                uint8_t *out = observation.mutable_data();
                {
                    // The array and its pointer are obtained before this, as both need the lock.
                    // Leaving the block takes the lock again, also when reset throws, before any
                    // Python object is touched.
                    py::gil_scoped_release nogil;
                    env.reset(seed, out);
                }
                return observation;
            },
            py::arg("seed"), docs::EnvCore::reset)
        .def(
            "step",
            [](EnvCore &env, uint32_t action) {
                py::array_t<uint8_t> observation(observation_shape(env));
                uint8_t *out = observation.mutable_data();
                StepResult r;
                // A plain C++ vector, so it can be filled without the lock; it becomes a Python
                // list only in make_tuple.
                std::vector<int64_t> values;
                {
                    py::gil_scoped_release nogil;
                    r = env.step(action, out);
                    // Copied, because values() refers to the environment's own vector, which holds
                    // the readings of the latest reset or step.
                    values = env.values();
                }
                // Callers unpack this by position, so the order is part of the interface.
                return py::make_tuple(observation, r.reward, r.terminated, r.truncated, values);
            },
            py::arg("action"), docs::EnvCore::step)
        .def("values", &EnvCore::values, docs::EnvCore::values)
        .def_property_readonly("episode_frames", &EnvCore::episode_frames,
                               docs::EnvCore::episode_frames)
        .def_property_readonly("episode_steps", &EnvCore::episode_steps,
                               docs::EnvCore::episode_steps)
        .def(
            "start_state", [](const EnvCore &env) { return bytes_of(env.start_state()); },
            docs::EnvCore::start_state)
        .def("set_start_from_unit", &EnvCore::set_start_from_unit,
             docs::EnvCore::set_start_from_unit)
        .def(
            "restore_state",
            [](EnvCore &env, const py::object &data) {
                // Named, not a temporary, so that it lives until restore_state has returned and
                // its pointer stays valid. The interpreter lock stays held here, unlike in reset
                // and step.
                const StateBytes state(data, "state");
                env.restore_state(state.data(), state.size());
            },
            py::arg("state"), docs::EnvCore::restore_state);
    m.def(
        "check_state",
        [](const py::object &state, const std::string &name) {
            // Constructing the object is the whole check: it throws or the function returns None.
            // This applies the conversion restore_state uses without needing an environment.
            const StateBytes checked(state, name);
        },
        py::arg("state"), py::arg("name"), docs::check_state);
}
