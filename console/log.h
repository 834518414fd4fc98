// Where the diagnostic lines go: the loader's, the folder's, the reset's and
// the debug trace. A unit owns one Log and hands its address to its CPU and
// cartridge; a component that was given none writes to standard output.
#pragma once

#include <functional>
#include <string>

namespace NES {

struct Log {
    // Receives each line without its line break; empty: standard output,
    // the bytes `puts` would write.
    std::function<void(const std::string &line)> sink;
    bool quiet = false; // drop every line
};

// One line through `log` (null: standard output).
void log_line(const Log *log, const std::string &line);
// The same, formatted as printf formats it; `format` holds no line break.
void log_printf(const Log *log, const char *format, ...) __attribute__((format(printf, 2, 3)));

} // namespace NES
