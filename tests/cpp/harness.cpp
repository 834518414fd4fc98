/*
 * Gives tests a unit loaded from TEST_ROM_DIR or an iNES image built in memory, steps a unit by
 * whole frames while polling CPU memory, and starts GoogleTest once HOME is set.
 */
#include "harness.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace harness {

std::string rom_path(const std::string &name) {
    return std::string(TEST_ROM_DIR) + "/" + name + ".nes";
}

std::unique_ptr<NESUnit> load(const std::string &name) {
    return std::make_unique<NESUnit>(rom_path(name).c_str(), 1789773);
}

bool run_until_done(NESUnit &unit, int max_frames) {
    for (int i = 0; i < max_frames; i++) {
        if (unit.cpu->memory[DONE] == DONE_MARK) return true;
        unit.runFrame();
    }
    // The loop checks before each frame, so a mark written during the last allowed frame is seen
    // only here.
    return unit.cpu->memory[DONE] == DONE_MARK;
}

std::vector<uint8_t> make_image(int prg16, int chr8, uint8_t flags6, uint8_t flags7) {
    std::vector<uint8_t> image(16, 0);
    image[0] = 'N', image[1] = 'E', image[2] = 'S', image[3] = 0x1A;
    image[4] = uint8_t(prg16), image[5] = uint8_t(chr8), image[6] = flags6, image[7] = flags7;
    // With prg16 = 2 and chr8 = 1 this is 32768 + 8192 = 40960 bytes after the header.
    long body = long(prg16) * 16384 + long(chr8) * 8192;
    for (long i = 0; i < body; i++)
        image.push_back(fill(i));
    return image;
}

} // namespace harness

// Every test process gets a HOME of its own, so that save folders and
// battery RAM files never touch the developer's.
int main(int argc, char **argv) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char home[] = "/tmp/vexilor-test-XXXXXX";
    if (mkdtemp(home) == nullptr) return 2;
    setenv("HOME", home, 1);
    std::string config = std::string(home) + "/.config";
    mkdir(config.c_str(), 0755);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
