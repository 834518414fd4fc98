// vexilor-bench IMAGE FRAMES [--warmup N] [--no-start]
//
// Runs a cartridge in C++, without Python: N warm-up frames (60 by default),
// with Start held on controller 1 during frames 20-23 (unless --no-start) so
// that the demo leaves its title screen, then FRAMES frames, and prints their
// rate. Under
// valgrind's callgrind only those FRAMES frames are counted when it runs with
// --collect-atstart=no --toggle-collect=measured_frames.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/unit.h"

// The measured frames, apart for callgrind's toggle.
extern "C" __attribute__((noinline)) void measured_frames(NESUnit *unit, long frames) {
    for (long f = 0; f < frames; f++) unit->runFrame();
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vexilor-bench IMAGE FRAMES [--warmup N] [--no-start]\n");
        return 2;
    }
    const long frames = atol(argv[2]);
    long warmup = 60;
    bool press_start = true;
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--warmup") && i + 1 < argc) warmup = atol(argv[i + 1]);
        if (!strcmp(argv[i], "--no-start")) press_start = false;
    }
    NESUnit unit(argv[1], 1789773);
    fflush(stdout);
    const bool start[8] = {false, false, false, true, false, false, false, false};
    const bool none[8] = {};
    for (long f = 0; f < warmup; f++) {
        unit.controller1.update_inputs(press_start && f >= 20 && f < 24 ? start : none);
        unit.runFrame();
    }
    auto begin = std::chrono::steady_clock::now();
    measured_frames(&unit, frames);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    fprintf(stderr, "frames %ld seconds %.3f fps %.1f\n", frames, seconds, frames / seconds);
    return 0;
}
