/*
 * Sends diagnostic lines to a log's sink or standard output; formatted text is built first, then
 * takes the same route as a plain line.
 */
#include "console/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace NES {

void log_line(const Log *log, const std::string &line) {
    if (log != nullptr && log->quiet) return;
    if (log != nullptr && log->sink) {
        log->sink(line);
        return;
    }
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
}

void log_printf(const Log *log, const char *format, ...) {
    if (log != nullptr && log->quiet) return;
    char small[256];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return;
    // The length excludes the terminating null: 255 characters fit, 256 take the second pass.
    if (size_t(length) < sizeof small) {
        log_line(log, std::string(small, size_t(length)));
        return;
    }
    std::vector<char> large(size_t(length) + 1);
    // The first pass consumed `args`, so it must be started again before reuse.
    va_start(args, format);
    vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    log_line(log, std::string(large.data(), size_t(length)));
}

} // namespace NES
