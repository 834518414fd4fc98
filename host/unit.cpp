#include "host/unit.h"

#include <cstdio>

#include "host/glob_const.h"

namespace {
int stored_clock_speed(int clock) { return clock > 0 ? clock : 2147483647; }
} // namespace

void NESUnit::init_plain_fields() {
    running = false;
    paused = false;
    perframefunc = [] {};
    save_dir.clear();
    paused_time = 0;
}

// Steps 2 to 6 of construction: CPU, PPU, clock speed, APU, controllers.
void NESUnit::attach_components(int clock) {
    cpu = new NES::CPU(false);
    ppu = new NES::PPU(cpu);
    cpu->clock_speed = stored_clock_speed(clock);
    apu = new NES::APU();
    cpu->apu = apu;
    apu->setCPU(cpu); // derives the APU's rate from clock_speed
    apu->sample_rate = 44100;
    cpu->set_controller(&controller1, 0);
    cpu->set_controller(&controller2, 1);
}

NESUnit::NESUnit(const char *rom_name, int clock) {
    init_plain_fields();
    detectOS(rom_name);
    attach_components(clock);
    try {
        rom = new NES::ROM(rom_name);
        cpu->loadRom(rom, true);
        ppu->loadRom(rom);
    } catch (...) {
        delete rom;
        delete cpu;
        delete ppu;
        delete apu;
        throw;
    }
    cpu->reset();
}

NESUnit::NESUnit(const char *name, const uint8_t *data, long length, int clock) {
    init_plain_fields();
    attach_components(clock);
    try {
        detectOS(name);
        rom = new NES::ROM(length, data, name);
        cpu->loadRom(rom, true);
        ppu->loadRom(rom);
    } catch (...) {
        delete rom;
        delete cpu;
        delete ppu;
        delete apu;
        throw;
    }
    cpu->reset();
}

NESUnit::NESUnit(int clock) {
    init_plain_fields();
    puts("No rom specified.");
    rom = new NES::ROM();
    puts("rom created.");
    cpu = new NES::CPU(false);
    cpu->clock_speed = stored_clock_speed(clock);
    apu = new NES::APU();
    cpu->apu = apu;
    apu->setCPU(cpu);
    apu->sample_rate = 44100;
    cpu->loadRom(rom, true);
    cpu->set_controller(&controller1, 0);
    cpu->set_controller(&controller2, 1);
    ppu = new NES::PPU(cpu); // loads the cartridge's CHR side itself
    cpu->reset();
}

NESUnit::~NESUnit() {
    delete rom;
    delete cpu;
    delete ppu;
    delete apu;
}

// One instruction, then the APU and the PPU catch up with the CPU. The
// callback may run host code between two dots, so every bound is re-read.
void NESUnit::single_cycle() {
    cpu->clock();
    while (2 * apu->cycles < int64_t(cpu->cycles)) apu->cycle();
    while (int64_t(ppu->cycles) < 3 * int64_t(cpu->cycles)) {
        uint64_t frames = ppu->frames;
        ppu->cycle();
        if (ppu->frames != frames) perframefunc();
    }
}

void NESUnit::runFrame() {
    uint64_t frames = ppu->frames;
    do {
        single_cycle();
    } while (ppu->frames == frames);
}

void NESUnit::perFrame(const std::function<void()> &f) {
    std::function<void()> replacement(f);
    replacement.swap(perframefunc);
}

// --- filled by the host interface work ---
void NESUnit::start() {}
void NESUnit::set_pause(bool) {}
void NESUnit::stop() {}
void NESUnit::operation_thread() {}
void NESUnit::detectOS(const char *) {}
bool NESUnit::setSaveDir(const std::string &) { return false; }
void NESUnit::save(int) {}
bool NESUnit::load(int) { return false; }
void NESUnit::write_battery_ram() {}
void NESUnit::setController(NES::Controller *controller, int port) {
    cpu->set_controller(controller, uint8_t(port));
}
bool NESUnit::getAudio(int16_t *dest) { return apu->take_output(dest); }
std::string NESUnit::state_path(int slot) const { return save_dir + sep + std::to_string(slot); }
