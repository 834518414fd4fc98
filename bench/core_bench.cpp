// vexilor-bench IMAGE FRAMES [--warmup N] [--no-start] [--env] [--hardware] [--count]
//
// Runs a cartridge in C++, without Python: N warm-up frames (60 by default),
// with Start held on controller 1 during frames 20-23 (unless --no-start) so
// that the demo leaves its title screen, then FRAMES frames, and prints their
// rate. With --env the frames are environment steps of 4 frames each
// (grayscale, 84 x 84, 4 stacked, max-pooled; no buttons), as the learning
// environment runs them. Under valgrind's callgrind only those FRAMES frames
// are counted when it runs with --collect-atstart=no
// --toggle-collect=measured_frames. --hardware runs the hardware profile.
// --count runs the FRAMES frames instruction by instruction instead (the
// unit's lock-step single_cycle, every round of a wait loop run) and prints
// the 6502 instructions per frame they took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "host/env.h"
#include "host/unit.h"

// The measured frames, apart for callgrind's toggle.
extern "C" __attribute__((noinline)) void measured_frames(NESUnit *unit, EnvCore *env,
                                                          uint8_t *observation, long frames) {
    if (env == nullptr) {
        for (long f = 0; f < frames; f++)
            unit->runFrame();
    } else {
        for (long f = 0; f < frames; f += env->config().frameskip)
            env->step(0, observation);
    }
}

// The frames one instruction at a time; the instructions (steps) they took.
extern "C" __attribute__((noinline)) long counted_frames(NESUnit *unit, long frames) {
    long steps = 0;
    for (long f = 0; f < frames; f++) {
        const uint64_t frame = unit->ppu->frames;
        do {
            unit->single_cycle();
            steps++;
        } while (unit->ppu->frames == frame);
    }
    return steps;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vexilor-bench IMAGE FRAMES [--warmup N] [--no-start]\n");
        return 2;
    }
    const long frames = atol(argv[2]);
    long warmup = 60;
    bool press_start = true, as_env = false, hardware = false, count = false;
    for (int i = 3; i < argc; i++) {
        if (!strcmp(argv[i], "--warmup") && i + 1 < argc) warmup = atol(argv[i + 1]);
        if (!strcmp(argv[i], "--no-start")) press_start = false;
        if (!strcmp(argv[i], "--env")) as_env = true;
        if (!strcmp(argv[i], "--hardware")) hardware = true;
        if (!strcmp(argv[i], "--count")) count = true;
    }
    NESUnit unit(argv[1], 1789773);
    if (hardware) unit.set_accuracy(NES::Accuracy::hardware);
    fflush(stdout);
    const bool start[8] = {false, false, false, true, false, false, false, false};
    const bool none[8] = {};
    for (long f = 0; f < warmup; f++) {
        unit.controller1.update_inputs(press_start && f >= 20 && f < 24 ? start : none);
        unit.runFrame();
    }
    if (count) {
        const long steps = counted_frames(&unit, frames);
        printf("instructions6502 %ld per frame %.1f\n", steps, double(steps) / frames);
        return 0;
    }
    std::unique_ptr<EnvCore> env;
    std::vector<uint8_t> observation;
    if (as_env) {
        EnvConfig config;
        config.observation = EnvConfig::Observation::grayscale;
        config.height = config.width = 84;
        config.frame_stack = 4;
        env = std::make_unique<EnvCore>(unit, config);
        observation.resize(env->observation_size());
        env->reset(1, observation.data());
    }
    auto begin = std::chrono::steady_clock::now();
    measured_frames(&unit, env.get(), observation.data(), frames);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    fprintf(stderr, "frames %ld seconds %.3f fps %.1f\n", frames, seconds, frames / seconds);
    return 0;
}
