// The emulator unit: construction and wiring, the lock-step of the three
// chips, the real-time run thread, the save folder with its save states and
// battery RAM file, and the controller ports.
#include "host/unit.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/glob_const.h"

namespace fs = std::filesystem;

namespace {

// A save folder or save file that cannot be examined, created, read or
// written: "<what> '<path>': <reason>", with the errno value for the host.
NES::FileError file_error(int code, const std::string &what, const std::string &path) {
    return NES::FileError(what + " '" + path + "': " + std::strerror(code), code, path);
}

int stored_clock_speed(int clock) { return clock > 0 ? clock : 2147483647; }

// The unit whose run thread this is (null on every other thread).
thread_local const NESUnit *run_thread_unit = nullptr;

int64_t steady_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Emulated nanoseconds of `cycles` CPU cycles: floor(cycles * 1e9 / speed),
// split so that the product never overflows 64 bits.
int64_t emulated_ns(uint64_t cycles, int32_t clock_speed) {
    uint64_t speed = uint64_t(clock_speed);
    return int64_t(cycles / speed * 1000000000ULL + cycles % speed * 1000000000ULL / speed);
}

// paused_time is written by set_pause and read by the run thread.
int64_t load_shared(const int64_t &value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
void store_shared(int64_t &value, int64_t x) { __atomic_store_n(&value, x, __ATOMIC_RELEASE); }

// The part of `name` after its last '/' or '\', up to the last dot in that
// part, with spaces turned into underscores.
std::string base_name(const char *name) {
    size_t length = std::strlen(name), begin = 0, end = length;
    bool dot_seen = false;
    for (size_t i = length; i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\') {
            begin = i + 1;
            break;
        }
        if (name[i] == '.' && !dot_seen) {
            end = i;
            dot_seen = true;
        }
    }
    std::string base(name + begin, end - begin);
    for (char &c : base)
        if (c == ' ') c = '_';
    // An image named "..." would give "..": the game folder would be the
    // parent of Parvolen. Its dots become underscores, as spaces do.
    if (base == "..") base = "__";
    return base;
}

// Whether the file system has an entry of that name, of any type.
bool entry_exists(const std::string &path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) throw file_error(ec.value(), "cannot examine", path);
    return true;
}

// Creates one folder level; the parent must exist.
void make_folder(const std::string &path) {
    std::error_code ec;
    fs::create_directory(path, ec);
    if (ec) throw file_error(ec.value(), "cannot create the save folder", path);
}

// Collects what `writer` writes to a stream; it must be exactly `size` bytes.
std::vector<uint8_t> capture(long size, const std::function<void(FILE *)> &writer) {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&buffer, &length);
    if (stream == nullptr) throw std::bad_alloc();
    try {
        writer(stream);
    } catch (...) {
        fclose(stream);
        free(buffer);
        throw;
    }
    fclose(stream);
    std::vector<uint8_t> bytes(buffer, buffer + length);
    free(buffer);
    if (long(bytes.size()) != size)
        throw std::logic_error("wrote " + std::to_string(bytes.size()) + " bytes instead of " +
                               std::to_string(size));
    return bytes;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that the old file stays whole until the new one is complete.
void replace_file(const std::string &path, const std::vector<uint8_t> &bytes, const char *what) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw file_error(errno, std::string("cannot write ") + what, path);
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int error = errno;
        close(fd);
        unlink(temp.c_str());
        throw file_error(error, std::string("cannot write ") + what, path);
    }
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() && fflush(file) == 0 ? 0 : (errno ? errno : EIO);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (fclose(file) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        throw file_error(error, std::string("cannot write ") + what, path);
    }
}

// Reads a whole save-state file, refusing one of the wrong size.
std::vector<uint8_t> read_state_file(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) throw file_error(errno, "cannot read save state", path);
    std::vector<uint8_t> bytes(STATE_SIZE + 1);
    size_t length = fread(bytes.data(), 1, bytes.size(), file);
    int error = ferror(file) ? (errno ? errno : EIO) : 0;
    fclose(file);
    if (error != 0) throw file_error(error, "cannot read save state", path);
    if (long(length) != STATE_SIZE) {
        std::string size = long(length) > STATE_SIZE ? "more than " + std::to_string(STATE_SIZE)
                                                     : std::to_string(length);
        throw std::invalid_argument("not a save state: " + path + " is " + size +
                                    " bytes long, a save state is " + std::to_string(STATE_SIZE));
    }
    bytes.resize(STATE_SIZE);
    return bytes;
}

} // namespace

// --- construction ---------------------------------------------------------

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
    cpu->log = &log;
    ppu = new NES::PPU(cpu);
    cpu->clock_speed = stored_clock_speed(clock);
    apu = new NES::APU();
    cpu->apu = apu;
    apu->set_cpu(cpu); // derives the APU's rate from clock_speed
    apu->sample_rate = 44100;
    cpu->set_controller(&controller1, 0);
    cpu->set_controller(&controller2, 1);
}

// Places the cartridge's banks (and the battery RAM of the game folder) and
// resets the CPU.
void NESUnit::load_cartridge() {
    cpu->load_rom(rom, game_dir + sep + "ram");
    ppu->load_rom(rom);
    cpu->reset();
    flush_log();
}

void NESUnit::free_components() {
    delete rom;
    delete cpu;
    delete ppu;
    delete apu;
    rom = nullptr, cpu = nullptr, ppu = nullptr, apu = nullptr;
}

NESUnit::NESUnit(const char *rom_name, int clock, NES::Log log) : log(std::move(log)) {
    init_plain_fields();
    detectOS(rom_name);
    try {
        attach_components(clock);
        rom = new NES::ROM(rom_name, &this->log);
        load_cartridge();
    } catch (...) {
        free_components();
        throw;
    }
}

NESUnit::NESUnit(const char *name, const std::function<std::string()> &read_image, int clock,
                 NES::Log log)
    : log(std::move(log)) {
    init_plain_fields();
    try {
        attach_components(clock);
        detectOS(name);
        std::string image = read_image();
        rom = new NES::ROM(long(image.size()), reinterpret_cast<const uint8_t *>(image.data()), name,
                           &this->log);
        load_cartridge();
    } catch (...) {
        free_components();
        throw;
    }
}

NESUnit::NESUnit(const char *name, const uint8_t *data, long length, int clock, NES::Log log)
    : NESUnit(
          name,
          [data, length] {
              return std::string(reinterpret_cast<const char *>(data), size_t(length));
          },
          clock, std::move(log)) {}

NESUnit::NESUnit(int clock, NES::Log log) : log(std::move(log)) {
    init_plain_fields();
    try {
        NES::log_line(&this->log, "No rom specified.");
        rom = new NES::ROM(&this->log);
        NES::log_line(&this->log, "rom created.");
        cpu = new NES::CPU(false);
        cpu->log = &this->log;
        cpu->clock_speed = stored_clock_speed(clock);
        apu = new NES::APU();
        cpu->apu = apu;
        apu->set_cpu(cpu);
        apu->sample_rate = 44100;
        cpu->load_rom(rom, std::string()); // no game folder, no battery
        cpu->set_controller(&controller1, 0);
        cpu->set_controller(&controller2, 1);
        ppu = new NES::PPU(cpu); // loads the cartridge's CHR side itself
        cpu->reset();
    } catch (...) {
        free_components();
        throw;
    }
    flush_log();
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

// One instruction, then the APU and the PPU catch up with the CPU. The
// callback may run host code between two dots, so every bound is re-read.
void NESUnit::single_cycle() {
    cpu->clock();
    while (2 * apu->cycles < int64_t(cpu->cycles))
        apu->cycle();
    // The PPU runs its dots in spans (the same dots, fewer tests); it stops
    // right after the dot that completes a frame.
    while (int64_t(ppu->cycles) < 3 * int64_t(cpu->cycles)) {
        if (ppu->run_until(uint64_t(3 * int64_t(cpu->cycles)))) frame_boundary();
    }
}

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

// --- real-time thread -----------------------------------------------------

bool NESUnit::on_run_thread() const { return run_thread_unit == this; }

void NESUnit::require_not_stepped(const char *what) const {
    if (host_stepped_elsewhere())
        throw std::runtime_error(std::string(what) +
                                 " cannot be called while another thread runs frames of this unit "
                                 "(runFrame or runFrames): call it from the per-frame callable, or "
                                 "after they return");
    if (stepped_elsewhere())
        throw std::runtime_error(
            std::string(what) +
            " cannot be called while the run thread is running: call it from the per-frame "
            "callable, or after stop");
}

// Joins a run thread that has ended on its own (an error, or stop from the
// callback) and raises the error that ended it.
void NESUnit::reap_thread() {
    if (thread_alive) return;
    if (run_thread.joinable()) {
        run_thread.join();
        running = false;
    }
    if (thread_error) {
        std::exception_ptr error = thread_error;
        thread_error = nullptr;
        std::rethrow_exception(error);
    }
}

void NESUnit::start() {
    if (thread_alive || stopping)
        throw std::runtime_error("start: the run thread is already running (call stop first)");
    if (host_stepping)
        throw std::runtime_error("start: this unit is being stepped by runFrame or runFrames");
    reap_thread();
    // Cycle 0 lies as far in the past as the emulated time already run, so
    // the first step does not sleep for it.
    int64_t now = steady_ns();
    start_time = now - emulated_ns(cpu->cycles, cpu->clock_speed);
    pause_start = now; // a thread started paused counts the whole wait
    store_shared(paused_time, 0);
    running = true;
    thread_alive = true;
    try {
        run_thread = std::thread([this] {
            run_thread_unit = this;
            operation_thread();
        });
    } catch (...) {
        thread_alive = false;
        running = false;
        throw;
    }
}

// Steps, then sleeps until the steady clock reaches the emulated time of the
// cycles run so far, shifted by the time spent paused.
void NESUnit::operation_thread() {
    try {
        while (running) {
            if (paused) {
                std::unique_lock<std::mutex> lock(pause_mutex);
                pause_wake.wait(lock, [this] { return !paused || !running; });
                continue;
            }
            single_cycle();
            int64_t target =
                start_time + load_shared(paused_time) + emulated_ns(cpu->cycles, cpu->clock_speed);
            int64_t now = steady_ns();
            if (now >= target) continue;
            int64_t d = target - now;
            timespec request{time_t(d / 1000000000), long(d % 1000000000)};
            while (nanosleep(&request, &request) == -1 && errno == EINTR) {
            }
        }
    } catch (abi::__forced_unwind &) {
        thread_alive = false; // the thread is being cancelled: let it go
        throw;
    } catch (...) {
        thread_error = std::current_exception();
    }
    thread_alive = false;
}

void NESUnit::set_pause(bool p) {
    {
        std::lock_guard<std::mutex> lock(pause_mutex);
        int64_t now = steady_ns();
        if (p && !paused) {
            pause_start = now;
            paused = true;
        } else if (!p && paused) {
            // The schedule moves first, so the resumed thread never sees the
            // pause as time it is behind.
            store_shared(paused_time, load_shared(paused_time) + now - pause_start);
            paused = false;
        }
    }
    pause_wake.notify_all();
}

// Clears `running` and waits for the thread, unless called from the thread
// itself (its per-frame callback), which then ends after the current step.
void NESUnit::end_thread() {
    {
        std::lock_guard<std::mutex> lock(pause_mutex);
        running = false;
    }
    pause_wake.notify_all();
    if (!on_run_thread() && run_thread.joinable()) run_thread.join();
}

void NESUnit::stop() {
    // The host may release its interpreter lock while stop waits, so another
    // host thread could come in here: one stop at a time.
    bool waiter = !on_run_thread();
    if (waiter && stopping.exchange(true))
        throw std::runtime_error("stop: another thread is already stopping this unit");
    struct Done {
        NESUnit *unit;
        bool waiter;
        ~Done() {
            if (waiter) unit->stopping = false;
        }
    } done{this, waiter};
    end_thread();
    // Written once the thread has stopped, so the file holds one moment.
    if (rom->battery) {
        try {
            write_battery_ram();
        } catch (const std::exception &e) {
            ram_error = e.what();
        }
    }
    if (!on_run_thread()) reap_thread();
}

std::string NESUnit::take_ram_error() {
    std::string problem;
    problem.swap(ram_error);
    return problem;
}

// --- save folder, save states, battery RAM ---------------------------------

void NESUnit::detectOS(const char *name) {
    std::string base = base_name(name);
    const char *home = getenv("HOME");
    if (home == nullptr)
        throw NES::FileError("HOME is not set, so there is no save folder $HOME/.config/Parvolen",
                             0, "");
    std::string folder = std::string(home) + "/.config";
    // Already '/' from the start: written only if it is not, since other
    // units' run threads read it while this one is being built.
    if (sep != '/') sep = '/';
    NES::log_printf(&log, "LINUX, %s", folder.c_str());
    folder += sep;
    folder += "Parvolen";
    if (!entry_exists(folder)) make_folder(folder);
    folder += sep;
    folder += base;
    NES::log_line(&log, folder);
    if (entry_exists(folder))
        NES::log_line(&log, "Folder already exists. Checking for save...");
    else
        make_folder(folder);
    flush_log();
    config_dir = folder;
    save_dir = folder;
    game_dir = folder;
}

bool NESUnit::setSaveDir(const std::string &folder) {
    // No file system entry has a name with a null character; the C string
    // of such a name would name another (existing) folder.
    if (folder.find('\0') != std::string::npos) return false;
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found || ec) return false;
    save_dir = folder;
    return true;
}

void NESUnit::require_save_dir(const char *what) const {
    if (save_dir.empty())
        throw std::runtime_error(
            std::string(what) +
            ": this unit has no save folder (it was built without a cartridge file); "
            "choose one with setSaveDir");
}

std::string NESUnit::state_path(int slot) const { return save_dir + sep + std::to_string(slot); }

void NESUnit::save(int slot) {
    require_not_stepped("saveState");
    require_save_dir("saveState");
    std::vector<uint8_t> state = capture(STATE_SIZE, [this](FILE *f) { cpu->save_state(f); });
    replace_file(state_path(slot), state, "save state");
}

// The whole file is read and checked before anything changes; the boards'
// deserialize keeps bank numbers inside the cartridge's data.
bool NESUnit::load(int slot) {
    require_not_stepped("loadState");
    require_save_dir("loadState");
    std::string path = state_path(slot);
    if (!entry_exists(path)) return false;
    std::vector<uint8_t> state = read_state_file(path);
    int64_t pc = 0;
    for (int i = 7; i >= 0; i--)
        pc = int64_t(uint64_t(pc) << 8 | state[5 + i]);
    if (pc < 0 || pc > 0xFFFF)
        throw std::invalid_argument("not a save state: " + path + " holds PC " +
                                    std::to_string(pc) + ", outside 0-65535");
    FILE *stream = fmemopen(state.data(), state.size(), "rb");
    if (stream == nullptr) throw std::bad_alloc();
    bool loaded = cpu->load_state(stream);
    fclose(stream);
    if (!loaded) throw std::invalid_argument("not a save state: " + path);
    return true;
}

// The battery RAM file of this unit's own game folder.
void NESUnit::write_battery_ram() {
    if (game_dir.empty()) return; // the blank cartridge has no battery
    std::vector<uint8_t> ram = capture(BATTERY_RAM_SIZE, [this](FILE *f) { cpu->save_ram(f); });
    replace_file(game_dir + sep + "ram", ram, "battery RAM file");
}

// --- controllers and audio ------------------------------------------------

void NESUnit::setController(NES::Controller *controller, int port) {
    if (port != 0 && port != 1)
        throw std::out_of_range("controller port must be 0 or 1, not " + std::to_string(port));
    // The run thread may be reading the port during a strobe.
    __atomic_store_n(&cpu->controllers[port], controller, __ATOMIC_RELEASE);
}

bool NESUnit::getAudio(int16_t *dest) { return apu->take_output(dest); }
