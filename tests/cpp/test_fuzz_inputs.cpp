// The fuzz targets over their seed corpora and over every input a fuzzer
// once crashed with (tests/fuzz/regressions/<target>/), in every build of
// the tests: so a fault the fuzzer found stays fixed even where no fuzzer
// runs, and the sanitizer build checks the same inputs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fuzz/targets.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs(const std::string &target) {
    std::vector<fs::path> found;
    for (const char *kind : {"corpus", "regressions"}) {
        fs::path folder = fs::path(FUZZ_DIR) / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each input runs to its end or aborts the test process, naming the file.
void replay(const std::string &target, void (*run)(const uint8_t *, size_t)) {
    std::vector<fs::path> files = inputs(target);
    ASSERT_FALSE(files.empty()) << "no seeds for " << target;
    for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        fprintf(stderr, "%s: %s\n", target.c_str(), file.filename().c_str());
        run(bytes.data(), bytes.size());
    }
}

} // namespace

TEST(FuzzInputs, Images) { replay("image", fuzz::image); }
TEST(FuzzInputs, States) { replay("state", fuzz::state); }
TEST(FuzzInputs, Snapshots) { replay("snapshot", fuzz::snapshot); }
TEST(FuzzInputs, Consoles) { replay("console", fuzz::console); }
