// The emulator unit: one console with one cartridge. It owns the CPU, PPU,
// APU and cartridge and hands them to its console (console/console.h), which
// wires them and steps them, either on the caller's thread (runFrame) or on a
// real-time run thread of the unit's own.
//
// Sources by topic:
//   unit.cpp        construction, the per-frame callback, controller ports
//                   and audio
//   profile.cpp     the profile and the reset button
//   run_thread.cpp  the real-time run thread: start, pause, stop, and the
//                   checks that keep two threads from stepping one unit
//   save_files.cpp  the save folder, the numbered save states and the
//                   battery RAM file
//   state_file.cpp  the save-state file's layout (state_file.h)
//   speed.cpp       frames in bulk (runFrame, runFrames) and the claim that
//                   keeps two threads from stepping one unit
//   snapshot.cpp    in-memory snapshots
//   snapshot_compact.cpp  compact snapshots, for search
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/accuracy.h"
#include "console/apu.h"
#include "console/console.h"
#include "console/controller.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

// Size of a save-state file: registers, PC, CPU and PPU memory, mapper block.
constexpr long STATE_SIZE = 5 + 8 + 0x10000 + 0x4000 + NES::MAPPER_BLOCK;
// Size of the cartridge RAM part of the battery RAM file, CPU $6000-$7FFF
// (a board may keep memory of its own after it: CPU::battery_size).
constexpr long BATTERY_RAM_SIZE = 0x2000;

class NESUnit {
  public:
    // --- the console ---
    NES::CPU *cpu = nullptr; // owned, like the three below
    NES::PPU *ppu = nullptr;
    NES::APU *apu = nullptr;
    NES::ROM *rom = nullptr;     // the cartridge
    NES::Controller controller1; // built-in, plugged into port 1 at construction
    NES::Controller controller2; // built-in, plugged into port 2 at construction
    // Where this unit's diagnostic lines go (construction, folder, loader,
    // reset, debug trace); by default standard output.
    NES::Log log;

    // --- stepping ---
    std::function<void()> perframefunc; // the per-frame callback, between two dots

    // --- real-time run thread (run_thread.cpp) ---
    std::thread run_thread;
    std::atomic<bool> running{false}; // cleared to make the thread end
    std::atomic<bool> paused{false};  // the thread waits on pause_wake while set
    int64_t start_time = 0;           // steady-clock ns of CPU cycle 0
    int64_t pause_start = 0;          // steady-clock ns the pause began
    int64_t paused_time = 0;          // ns spent paused since the thread started

    // --- save folder and files (save_files.cpp) ---
    std::string save_dir;   // folder of the numbered save states
    std::string game_dir;   // this unit's own game folder, where its battery RAM file lives
    std::string image_name; // the image's name or path as given at construction

    // Whether a unit built from an image gets its game folder: with_folder
    // (the default) makes $HOME/.config/Parvolen/<base name> and reads the
    // battery RAM file from it; no_folder reads no HOME, creates and writes
    // nothing and reads no battery RAM file (save states need setSaveDir).
    enum class Folder { with_folder, no_folder };

    explicit NESUnit(int clock, NES::Log log = {}); // blank cartridge
    NESUnit(const char *rom_name, int clock, NES::Log log = {},
            Folder folder = Folder::with_folder); // from a file
    NESUnit(const char *name, const uint8_t *data, long length, int clock, NES::Log log = {},
            Folder folder = Folder::with_folder); // from bytes
    // From an image that read_image returns, called once the game folder
    // named after `name` is ready (a host file object: its name, its read()).
    NESUnit(const char *name, const std::function<std::string()> &read_image, int clock,
            NES::Log log = {}, Folder folder = Folder::with_folder);
    // Stops a run thread that is still running, as stop() does.
    ~NESUnit();
    NESUnit(const NESUnit &) = delete;
    NESUnit &operator=(const NESUnit &) = delete;

    // --- profile and reset button (profile.cpp) ---
    // Which console this unit behaves as; chosen once, before the first
    // step (set_accuracy refuses later changes with std::logic_error).
    NES::Accuracy accuracy() const { return console.profile(); }
    void set_accuracy(NES::Accuracy accuracy);
    // The console's reset button: the CPU takes the reset vector; in the
    // hardware profile also what the real console's reset line does.
    void press_reset();
    // The PPU starts `dots` (0-2) dots later into its first line than the
    // default, which lines the CPU's cycles up with other dots; only before
    // the first step (std::logic_error later, std::invalid_argument for
    // other values).
    void set_power_on_phase(int dots);

    // --- stepping (unit.cpp, speed.cpp): the console's schedule ---
    void single_cycle() { console.single_cycle(); }
    void runFrame();
    int64_t frame_count() const { return int64_t(ppu->frames); }
    int64_t cycle_count() const { return int64_t(cpu->cycles); }
    void perFrame(const std::function<void()> &f);

    // --- controllers and audio (unit.cpp) ---
    void setController(NES::Controller *controller, int port);
    // Copies the newest completed audio block into dest (BUFFER_LEN samples);
    // false when no new block was completed since the last call.
    bool getAudio(int16_t *dest);

    // --- real-time run thread (run_thread.cpp) ---
    void start();
    void set_pause(bool p);
    void stop();
    // True while a run thread is stepping this unit.
    bool thread_active() const { return thread_alive.load(); }
    // True on the run thread of this unit (inside its per-frame callback).
    bool on_run_thread() const;
    // True while a run thread steps this unit, or a stop waits for one, and
    // the caller is not that thread.
    bool stepped_elsewhere() const {
        return ((thread_active() || stopping) && !on_run_thread()) || host_stepped_elsewhere();
    }
    // The message of the last battery RAM write that failed (empty if none);
    // clears it.
    std::string take_ram_error();

    // --- save folder, save states, battery RAM (save_files.cpp) ---
    void detectOS(const char *name);
    // A construction that fails removes the folders detectOS made for it, if
    // they are still empty.
    void remove_created_folders() noexcept;
    bool setSaveDir(const std::string &folder);
    std::string getSaveDir() const { return save_dir; }
    void save(int slot);
    bool load(int slot);
    // load() in two steps, so that a host can read the files without its
    // own locks: read_slot reads the slot file at `path` (state_path) and
    // its companion and touches nothing of the unit; load_slot checks the
    // companion and puts the state in place.
    struct SlotFiles {
        std::string path;
        bool exists = false;
        std::vector<uint8_t> state;
        bool has_origin = false; // an older slot has no companion file
        std::string origin;      // the companion: hash line and image name
    };
    static SlotFiles read_slot(const std::string &path);
    bool load_slot(const SlotFiles &files, int slot);
    std::string state_path(int slot) const;
    void require_slot_access(const char *what) const;
    // Why the last load_slot refused a slot saved from another image (empty
    // if it did not); clears it. The host warns with it.
    std::string take_slot_warning();
    void write_battery_ram();

    // --- many frames at once, in-memory snapshots (speed.cpp, snapshot.cpp) ---
    // Steps `count` frames on the calling thread, as `count` runFrame calls
    // would; refused (runtime_error) while another thread steps the unit.
    // `between`, when given, is called between two frames (not after the
    // last); when it returns true no more frames are stepped.
    void runFrames(int64_t count, const std::function<bool()> &between = {});
    // Steps until the PPU has next run dot `dot` of scanline `scanline`
    // (the first instruction boundary after it), on the calling thread with
    // the checks of runFrames; std::invalid_argument for a dot outside the
    // frame (scanline 0-261, dot 0-340).
    void run_to_dot(int scanline, int dot);
    // Claims the unit for stepping on the calling thread for its lifetime:
    // the checks of runFrame, then refusal (runtime_error) if another thread
    // holds the claim. run_frames needs one.
    class Stepping {
      public:
        Stepping(NESUnit &unit, const char *what);
        ~Stepping();
        Stepping(const Stepping &) = delete;
        Stepping &operator=(const Stepping &) = delete;

      private:
        NESUnit &unit;
    };
    // runFrames for a caller that already holds the claim (runFrame, the
    // binding's runFrames, the environments).
    void run_frames(int64_t count) { console.run_frames(count); }
    void run_frames(int64_t count, const std::function<bool()> &between);
    // True while another host thread is inside runFrame or runFrames.
    bool host_stepped_elsewhere() const;
    // The whole emulator state as bytes (magic, version, image hash, payload,
    // checksum); snapshot_size() bytes are written to `out`.
    size_t snapshot_size() const;
    void snapshot(uint8_t *out);
    // Puts a snapshot (of either form) back; std::invalid_argument, with
    // nothing changed, for one of another image, clock speed or version, or
    // a damaged one.
    void restore(const uint8_t *data, size_t size);
    // The compact form (snapshot_compact.cpp): the state without the picture,
    // the sound already handed over and the cartridge's bank copies, which
    // it names instead. `buffer(context, size)` gives the room to write it.
    void snapshot_compact(uint8_t *(*buffer)(void *context, size_t size), void *context);
    std::vector<uint8_t> snapshot_compact();

  private:
    // --- the console: wiring and the stepping schedule of the chips ---
    NES::Console console;
    static void frame_end(void *unit); // the console's frame-end callback

    // --- the per-frame callback ---
    bool in_callback = false;               // the stepping thread is inside perframefunc
    bool has_pending_callback = false;      // perFrame from inside the callback
    std::function<void()> pending_callback; //   takes effect when it returns

    // --- who steps the unit ---
    std::atomic<bool> host_stepping{false};      // a host thread is in runFrame/runFrames
    std::atomic<std::thread::id> host_stepper{}; // that thread
    std::atomic<bool> thread_alive{false};       // the run thread has not returned yet
    std::atomic<bool> stopping{false};           // a stop is waiting for the thread
    std::exception_ptr thread_error;             // what ended the run thread, until reported
    std::mutex pause_mutex;                      // pairs with pause_wake
    std::condition_variable pause_wake;          // the paused thread waits on it

    // --- save files and snapshots ---
    std::string ram_error;                    // last failed battery RAM write
    std::string slot_warning;                 // last slot refused as another image's
    std::vector<std::string> created_folders; // by this construction, outermost first
    uint64_t image_hash = 0;                  // of the cartridge image, for snapshots
    bool image_hashed = false;
    // The bank notes of the PRG and pattern windows (CPU::prg_windows,
    // PPU::chr_windows) may not match the windows: their bytes came with a
    // full snapshot or a state file. The next compact snapshot or restore
    // identifies them first.
    bool windows_unverified = true;
    std::vector<uint8_t> compact_kept; // a compact restore's fields before it, while it checks

    // construction (unit.cpp)
    void init_plain_fields();
    void flush_log() const;
    void attach_components(int clock);
    void wire_console();
    void load_cartridge();
    void free_components();
    // stepping (unit.cpp)
    void frame_boundary();
    // run thread (run_thread.cpp)
    void operation_thread();
    void end_thread();
    void reap_thread();
    void require_not_stepped(const char *what) const;
    // save files (save_files.cpp)
    void require_save_dir(const char *what) const;
    std::string origin_text();
    // snapshots (snapshot.cpp, snapshot_compact.cpp)
    uint64_t cartridge_hash();
    void put_snapshot_header(uint8_t *out, const char *magic, uint32_t version, size_t payload);
    void check_snapshot_header(const uint8_t *data, uint32_t version);
    static bool is_compact_snapshot(const uint8_t *data);
    void restore_compact(const uint8_t *data, size_t size);
    void identify_windows();
};
