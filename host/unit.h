// The emulator unit: one console with one cartridge. It owns the CPU, PPU,
// APU and cartridge, wires them together and steps them in lock-step.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "console/apu.h"
#include "console/controller.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

// Size of a save-state file: registers, PC, CPU and PPU memory, mapper block.
constexpr long STATE_SIZE = 5 + 8 + 0x10000 + 0x4000 + NES::MAPPER_BLOCK;

class NESUnit {
  public:
    int64_t start_time = 0;                // steady-clock ns of CPU cycle 0
    std::function<void()> perframefunc;    // per-frame callback
    int64_t pause_start = 0;               // steady-clock ns the pause began
    std::string save_dir;                  // folder of the numbered states
    NES::Controller controller1;           // built-in, port 1
    NES::Controller controller2;           // built-in, port 2
    NES::CPU *cpu = nullptr;
    NES::PPU *ppu = nullptr;
    NES::APU *apu = nullptr;
    NES::ROM *rom = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    int64_t paused_time = 0;               // ns spent paused since the thread started
    std::thread run_thread;

    // This unit's own game folder, where its battery RAM file lives.
    std::string game_dir;

    explicit NESUnit(int clock);                              // blank cartridge
    NESUnit(const char *rom_name, int clock);                 // from a file
    NESUnit(const char *name, const uint8_t *data, long length, int clock); // from bytes
    ~NESUnit();
    NESUnit(const NESUnit &) = delete;
    NESUnit &operator=(const NESUnit &) = delete;

    // --- stepping ---
    void single_cycle();
    void runFrame();
    int64_t frame_count() const { return int64_t(ppu->frames); }
    int64_t cycle_count() const { return int64_t(cpu->cycles); }
    void perFrame(const std::function<void()> &f);

    // --- real-time thread ---
    void start();
    void set_pause(bool p);
    void stop();

    // --- save folder, save states, battery RAM ---
    void detectOS(const char *name);
    bool setSaveDir(const std::string &folder);
    std::string getSaveDir() const { return save_dir; }
    void save(int slot);
    bool load(int slot);
    void write_battery_ram();

    // --- controllers and audio ---
    void setController(NES::Controller *controller, int port);
    // Copies the newest completed audio block into dest (BUFFER_LEN samples);
    // false when no new block was completed since the last call.
    bool getAudio(int16_t *dest);

  private:
    void init_plain_fields();
    void attach_components(int clock);
    void operation_thread();
    std::string state_path(int slot) const;
};
