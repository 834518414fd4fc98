// vexilor-trace IMAGE [--pc HEX] [--steps N]
//
// Builds the console for a cartridge image exactly as the emulator does,
// switches the CPU's trace on and executes N instructions (100 by default),
// printing one trace line per instruction and the bus's register write lines
// on standard output. With --pc, execution starts at that address instead of
// the reset vector.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>

#include "host/unit.h"

namespace {

const char *const USAGE = "usage: vexilor-trace IMAGE [--pc HEX] [--steps N]\n";

[[noreturn]] void fail(const std::string &message) {
    fprintf(stderr, "vexilor-trace: %s\n%s", message.c_str(), USAGE);
    exit(2);
}

// A 16-bit address in hexadecimal, with an optional "0x" or "$" prefix.
long parse_pc(const char *text) {
    std::string digits(text);
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits = digits.substr(2);
    else if (!digits.empty() && digits[0] == '$')
        digits = digits.substr(1);
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail(std::string("--pc needs a hexadecimal address from 0 to FFFF, not '") + text + "'");
    return strtol(digits.c_str(), nullptr, 16);
}

// A count of instructions: a non-negative decimal number.
long long parse_steps(const char *text) {
    std::string digits(text);
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        fail(std::string("--steps needs a non-negative decimal number, not '") + text + "'");
    return strtoll(digits.c_str(), nullptr, 10);
}

} // namespace

int main(int argc, char **argv) {
    const char *image = nullptr;
    long pc = -1;
    long long steps = 100;
    for (int i = 1; i < argc; i++) {
        std::string arg(argv[i]);
        if (arg == "--pc" || arg == "--steps") {
            if (i + 1 >= argc) fail(arg + " needs a value");
            if (arg == "--pc")
                pc = parse_pc(argv[++i]);
            else
                steps = parse_steps(argv[++i]);
        } else if (arg == "-h" || arg == "--help") {
            printf("%s", USAGE);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option '" + arg + "'");
        } else if (image) {
            fail("more than one image given ('" + std::string(image) + "' and '" + arg + "')");
        } else {
            image = argv[i];
        }
    }
    if (!image) fail("no image given");

    struct stat info;
    if (stat(image, &info) != 0)
        fail(std::string("cannot open image '") + image + "': " + strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail(std::string("cannot open image '") + image + "': not a regular file");

    try {
        NESUnit unit(image, 1789773);
        unit.cpu->debug = true;
        if (pc >= 0) unit.cpu->PC = uint16_t(pc);
        for (long long n = 0; n < steps; n++)
            unit.single_cycle();
    } catch (const std::exception &error) {
        fflush(stdout);
        fprintf(stderr, "vexilor-trace: %s\n", error.what());
        return 2;
    }
    fflush(stdout);
    return 0;
}
