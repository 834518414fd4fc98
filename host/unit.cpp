// The emulator unit: construction of the chips (the console wires and steps
// them), the per-frame callback, and the controller ports and audio. The run
// thread is in run_thread.cpp, the save folder and its files in
// save_files.cpp.
#include "host/unit.h"

#include <cstdio>
#include <string>
#include <utility>

#include "host/glob_const.h"

namespace {

// The clock speed a unit keeps: 0 or less asks for no limit, the largest rate.
int stored_clock_speed(int clock) { return clock > 0 ? clock : 2147483647; }

} // namespace

// --- construction ---------------------------------------------------------

void NESUnit::init_plain_fields() {
    running = false;
    paused = false;
    perframefunc = [] {};
    save_dir.clear();
    paused_time = 0;
}

// Steps 2 to 6 of construction: CPU, PPU, clock speed, APU; the console
// wires them (and the controllers) once the cartridge is there.
void NESUnit::attach_components(int clock) {
    cpu = new NES::CPU(false);
    cpu->log = &log;
    ppu = new NES::PPU(cpu);
    cpu->clock_speed = stored_clock_speed(clock);
    apu = new NES::APU();
    apu->sample_rate = 44100;
}

// The chips to the console: wired to each other and to the controllers.
void NESUnit::wire_console() {
    console.wire(cpu, ppu, apu, rom, &controller1, &controller2);
    console.on_frame_end(&NESUnit::frame_end, this);
}

// Places the cartridge's banks (and the battery RAM of the game folder) and
// resets the CPU.
void NESUnit::load_cartridge() {
    wire_console();
    console.load_cartridge(game_dir.empty() ? std::string() : game_dir + sep + "ram");
    flush_log();
}

void NESUnit::free_components() {
    delete rom;
    delete cpu;
    delete ppu;
    delete apu;
    rom = nullptr, cpu = nullptr, ppu = nullptr, apu = nullptr;
}

NESUnit::NESUnit(const char *rom_name, int clock, NES::Log log, Folder folder)
    : log(std::move(log)) {
    init_plain_fields();
    image_name = rom_name;
    try {
        if (folder == Folder::with_folder) detectOS(rom_name);
        attach_components(clock);
        rom = new NES::ROM(rom_name, &this->log);
        load_cartridge();
    } catch (...) {
        free_components();
        remove_created_folders();
        throw;
    }
}

NESUnit::NESUnit(const char *name, const std::function<std::string()> &read_image, int clock,
                 NES::Log log, Folder folder)
    : log(std::move(log)) {
    init_plain_fields();
    image_name = name;
    try {
        attach_components(clock);
        if (folder == Folder::with_folder) detectOS(name);
        std::string image = read_image();
        rom = new NES::ROM(long(image.size()), reinterpret_cast<const uint8_t *>(image.data()),
                           name, &this->log);
        load_cartridge();
    } catch (...) {
        free_components();
        remove_created_folders();
        throw;
    }
}

NESUnit::NESUnit(const char *name, const uint8_t *data, long length, int clock, NES::Log log,
                 Folder folder)
    : NESUnit(
          name,
          [data, length] {
              return std::string(reinterpret_cast<const char *>(data), size_t(length));
          },
          clock, std::move(log), folder) {}

NESUnit::NESUnit(int clock, NES::Log log) : log(std::move(log)) {
    init_plain_fields();
    try {
        image_name = "blank cartridge";
        NES::log_line(&this->log, "No rom specified.");
        rom = new NES::ROM(&this->log);
        NES::log_line(&this->log, "rom created.");
        attach_components(clock);
        load_cartridge(); // no game folder, no battery
    } catch (...) {
        free_components();
        throw;
    }
}

// Lines written to standard output leave before control returns to the
// host, whose own output may take another path to the same file.
void NESUnit::flush_log() const {
    if (!log.quiet && !log.sink) fflush(stdout);
}

// A unit deleted while its thread runs is stopped first, as stop() does, so
// that the thread never steps freed components.
NESUnit::~NESUnit() {
    if (run_thread.joinable() && !on_run_thread()) {
        try {
            stop();
        } catch (const std::exception &e) {
            NES::log_printf(&log, "run thread ended with an error: %s", e.what());
        } catch (...) {
            NES::log_line(&log, "run thread ended with an error");
        }
        std::string problem = take_ram_error();
        if (!problem.empty()) NES::log_line(&log, problem);
    }
    free_components();
}

// --- stepping -------------------------------------------------------------

// The per-frame callback, between two dots. A callback installed from inside
// the callback replaces it only once it has returned (or raised).
void NESUnit::frame_boundary() {
    struct Leave {
        NESUnit *unit;
        ~Leave() {
            unit->in_callback = false;
            if (unit->has_pending_callback) {
                unit->has_pending_callback = false;
                unit->perframefunc.swap(unit->pending_callback);
                std::function<void()>().swap(unit->pending_callback);
            }
        }
    } leave{this};
    in_callback = true;
    perframefunc(); // an empty callback throws std::bad_function_call
}

void NESUnit::frame_end(void *unit) { static_cast<NESUnit *>(unit)->frame_boundary(); }

void NESUnit::runFrame() {
    Stepping claim(*this, "runFrame");
    run_frames(1);
}

void NESUnit::perFrame(const std::function<void()> &f) {
    require_not_stepped("perFrame");
    std::function<void()> replacement(f);
    if (in_callback) {
        pending_callback.swap(replacement);
        has_pending_callback = true;
    } else {
        replacement.swap(perframefunc);
    }
}

// --- controllers and audio ------------------------------------------------

void NESUnit::setController(NES::Controller *controller, int port) {
    if (port != 0 && port != 1)
        throw std::out_of_range("controller port must be 0 or 1, not " + std::to_string(port));
    // The run thread may be reading the port during a strobe.
    __atomic_store_n(&cpu->controllers[port], controller, __ATOMIC_RELEASE);
}

bool NESUnit::getAudio(int16_t *dest) { return apu->take_output(dest); }
