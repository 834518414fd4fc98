// The fast stepping paths against the plain ones: the PPU's spans against
// one `cycle` per dot, the APU's skipped cycles against one `cycle` per
// cycle, and runFrame's deferred catch-up against lock-step single_cycle.
// Each pair starts from the same state (scrambled where the hardware allows
// any value) and must end in the same state, down to the last field.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/ppu_groups.h"
#include "harness.h"
#include "lock_step.h"

namespace {

// A pair of units of one cartridge in the same state.
struct Pair {
    std::unique_ptr<NESUnit> plain, fast;
    // A test cartridge by name, or an image by path.
    explicit Pair(const std::string &cartridge) {
        const std::string path =
            cartridge.find('/') == std::string::npos ? harness::rom_path(cartridge) : cartridge;
        testing::internal::CaptureStdout();
        plain = std::make_unique<NESUnit>(path.c_str(), 1789773);
        fast = std::make_unique<NESUnit>(path.c_str(), 1789773);
        testing::internal::GetCapturedStdout();
    }
    void copy_plain_to_fast() {
        std::vector<uint8_t> s = state_of(*plain);
        fast->restore(s.data(), s.size());
    }
};

// Any PPU state the console can be in: video memory, OAM, registers,
// scroll, position, evaluation and sprite-line state.
void scramble_ppu(NESUnit &unit, std::mt19937 &rng) {
    auto byte = [&] { return uint8_t(rng()); };
    NES::PPU &p = *unit.ppu;
    for (int a = 0x2000; a < 0x3000; a++)
        p.memory[a] = byte();
    for (int a = 0x3F00; a < 0x3F20; a++)
        p.memory[a] = byte();
    for (int i = 0; i < 0x2000; i += 97)
        p.memory[i] = byte(); // sprinkle the patterns
    for (uint8_t &b : p.oam)
        b = byte();
    // Sprites mostly on screen, some in the lower rows and at the edges.
    for (int i = 0; i < 64; i++) {
        if (rng() % 4) p.oam[4 * i] = uint8_t(rng() % 240);
        if (rng() % 3 == 0) p.oam[4 * i + 3] = uint8_t(rng() % 2 ? 248 + rng() % 8 : rng() % 8);
    }
    for (uint8_t &b : p.secondary_oam)
        b = byte();
    unit.cpu->memory[0x2000] = byte();
    const unsigned kind = rng() % 5; // mostly rendering, sometimes anything, sometimes off
    unit.cpu->memory[0x2001] = uint8_t(kind < 3    ? (byte() | 0x18)
                                       : kind == 3 ? byte()
                                                   : (byte() & ~0x18));
    unit.cpu->memory[0x2002] = uint8_t(byte() & 0xE0);
    p.v = uint16_t(rng() & 0x7FFF), p.t = uint16_t(rng() & 0x7FFF), p.x = uint8_t(rng() & 7);
    p.scanline = int32_t(rng() % 262);
    p.dot = int32_t(rng() % 341);
    p.post_render = p.scanline >= 240;
    p.in_vblank = p.scanline >= 241 && !(p.scanline == 241 && p.dot <= 1) &&
                  !(p.scanline == 261 && p.dot > 1);
    p.mirroring = int32_t(rng() % 4);
    p.tile_pixel = uint8_t(rng() & 7);
    p.eval_index = uint8_t(rng() & 0xFC);
    p.eval_byte = uint8_t(rng() & 3);
    p.eval_count = uint8_t(rng() % 9);
    p.eval_done = rng() & 1;
    p.line_sprite_count = int8_t(rng() % 9);
    for (int i = 0; i < 32; i++)
        p.line_sprites[i] = byte();
    for (int i = 0; i < 8; i++) {
        p.line_sprites[4 * i] = uint8_t(p.scanline - int(rng() % 16));
        p.sprite_x[i] = int32_t(rng() % 300) - 20;
        p.next_sprite_x[i] = int32_t(rng() % 256);
        p.sprite_shift[i] = uint8_t(rng() % 8);
    }
    p.sprite_active = byte();
    p.sprite0_line = rng() & 1;
    p.sprite0_next = rng() & 1;
}

// Any state of the sound channels and the DMC, and the registers they read.
void scramble_apu(NESUnit &unit, std::mt19937 &rng) {
    auto byte = [&] { return uint8_t(rng()); };
    NES::APU &a = *unit.apu;
    for (int r = 0x4000; r <= 0x4013; r++)
        unit.cpu->memory[r] = byte();
    unit.cpu->memory[0x4017] = uint8_t(byte() & 0xC0);
    for (bool &e : a.enabled)
        e = rng() % 4 != 0;
    for (int k = 0; k < 2; k++) {
        a.pulse_period[k] = uint16_t(rng() % 0x800);
        a.pulse_timer[k] = uint16_t(rng() % 3 ? rng() % (a.pulse_period[k] + 1) : rng() % 0x10000);
        a.pulse_step[k] = uint8_t(rng() & 7);
        a.sweeps[k].divider = uint8_t(rng() & 7);
        a.sweeps[k].reload = rng() & 1;
        a.sweeps[k].mute = rng() & 1;
    }
    a.triangle_period = uint16_t(rng() % 0x800);
    a.triangle_timer = uint16_t(rng() % 0x10000);
    a.triangle_step = uint8_t(rng() & 31);
    a.linear_counter = uint8_t(rng() & 0x7F);
    a.linear_reload = rng() & 1;
    for (NES::Envelope &e : a.envelopes) {
        e.start = rng() & 1;
        e.divider = uint8_t(rng() & 15);
        e.decay = uint8_t(rng() & 15);
    }
    for (uint8_t &l : a.length)
        l = uint8_t(rng() % 3 ? byte() : 0);
    a.noise_shift = uint16_t(rng() & 0x7FFF) | 1;
    // The timers below the longest half period (2034, 214): often above
    // the current one, as after a write that shortened it.
    a.noise_timer = int32_t(rng() % 2034);
    a.dmc_level = int32_t(rng() % 128);
    a.dmc_control = byte();
    a.dmc_timer = int32_t(rng() % 214);
    a.dmc_silence = rng() & 1;
    a.dmc_shift = byte();
    a.dmc_bits = int32_t(rng() % 8 + 1);
    a.dmc_empty = rng() & 1;
    a.dmc_sample_addr = uint16_t(0xC000 | (rng() & 0x3FC0));
    a.dmc_sample_length = uint16_t((rng() % 40) * 16 + 1);
    a.dmc_direct = rng() % 3 ? -1 : int32_t(rng() & 0x7F);
    a.dmc_addr = uint16_t(0x8000 | rng());
    a.dmc_remaining = int32_t(rng() % 4 ? rng() % 50 : 0);
}

} // namespace

// Up to three frames of dots from a scrambled state, run dot by dot on one
// unit and in spans of random length on the other, for boards whose clocks
// are stepped differently (none, the MMC3's scanline counter, the NTDEC's
// dot counter, the MMC2's latches, which watch the pattern fetches).
TEST(FastPaths, PpuSpansEqualDotByDot) {
    const char *cartridges[] = {"ppu_sprites", "board_mmc3_split", "board_mmc5", "board_ntdec",
                                "board_mmc2"};
    std::mt19937 rng(20240611);
    for (const char *cartridge : cartridges) {
        Pair pair(cartridge);
        for (int round = 0; round < 30; round++) {
            scramble_ppu(*pair.plain, rng);
            pair.copy_plain_to_fast();
            NES::PPU &plain = *pair.plain->ppu, &fast = *pair.fast->ppu;
            const uint64_t target = plain.cycles + 1 + rng() % (2 * 89342);
            while (fast.cycles < target) {
                uint64_t step = fast.cycles + 1 + rng() % (rng() % 2 ? 30 : 3000);
                if (step > target) step = target;
                fast.run_until(step);
                while (plain.cycles < fast.cycles)
                    plain.cycle();
                const long at = first_difference(state_of(*pair.plain), state_of(*pair.fast));
                ASSERT_EQ(at, -1) << cartridge << ", round " << round << ", dot " << plain.dot
                                  << " of line " << plain.scanline;
            }
        }
    }
}

// The same for the APU: cycle by cycle against run_until in steps of random
// length, from scrambled channel states.
TEST(FastPaths, ApuSkipsEqualCycleByCycle) {
    std::mt19937 rng(7);
    Pair pair("apu_dmc");
    for (int round = 0; round < 200; round++) {
        scramble_apu(*pair.plain, rng);
        // Only the APU runs here: the CPU's and PPU's counters are moved
        // along with it, as a running unit keeps them, so that the snapshot
        // restores.
        pair.plain->cpu->cycles = uint64_t(2 * pair.plain->apu->cycles);
        pair.plain->ppu->cycles = 3 * pair.plain->cpu->cycles;
        pair.copy_plain_to_fast();
        NES::APU &plain = *pair.plain->apu, &fast = *pair.fast->apu;
        const int64_t cpu_target = 2 * plain.cycles + 1 + int64_t(rng() % 120000);
        while (2 * fast.cycles < cpu_target) {
            int64_t step = 2 * fast.cycles + 1 + int64_t(rng() % (rng() % 2 ? 40 : 20000));
            if (step > cpu_target) step = cpu_target;
            fast.run_until(step);
            while (2 * plain.cycles < step)
                plain.cycle();
            const long at = first_difference(state_of(*pair.plain), state_of(*pair.fast));
            ASSERT_EQ(at, -1) << "round " << round << ", cycle " << plain.cycles;
            ASSERT_EQ(pair.plain->cpu->irq_pending, pair.fast->cpu->irq_pending)
                << "round " << round;
        }
    }
}

// The demo cartridge, which ships with the module.
const std::string DEMO = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) +
                         "/vexilor/data/demo.nes";

// runFrame defers the PPU and APU catch-up and runs idle loops at once;
// single_cycle does neither. The demo and the test cartridges, with the
// buttons changing, must come out the same, frame after frame, and with the
// per-frame callback seeing the same moments. In the hardware profile the
// cycle CPU catches the chips up only at their events and at the accesses
// that reach them; single_cycle brings them to the CPU after every
// instruction.
void run_frame_equals_lock_step(NES::Accuracy accuracy) {
    const std::string cartridges[] = {DEMO,
                                      "apu_dmc",
                                      "apu_frame_irq",
                                      "board_mmc3_a12",
                                      "apu_pulse",
                                      "apu_high_pulse",
                                      "apu_dac_pcm",
                                      "apu_two_pulses",
                                      "apu_dac_cancel",
                                      "board_cnrom",
                                      "board_mmc1",
                                      "board_mmc2",
                                      "board_mmc3_irq",
                                      "board_mmc3_split",
                                      "board_mmc5",
                                      "board_mmc5_screen",
                                      "board_namco163",
                                      "board_jaleco87",
                                      "board_jaleco140",
                                      "board_nina001",
                                      "board_ntdec",
                                      "board_uxrom",
                                      "bench_vrc6",
                                      "bench_5b",
                                      "bench_n163",
                                      "cpu_brk",
                                      "cpu_controller",
                                      "cpu_nmi",
                                      "ppu_overflow",
                                      "ppu_sprite0",
                                      "ppu_tall_sprites",
                                      "host_joy",
                                      "ppu_rendering_off",
                                      "ppu_emphasis",
                                      "bench_scroll_lines",
                                      "bench_mask_lines",
                                      "bench_mmc3_chr",
                                      "bench_cpu_logic"};
    for (const std::string &cartridge : cartridges) {
        Pair pair(cartridge);
        pair.plain->set_accuracy(accuracy);
        pair.fast->set_accuracy(accuracy);
        std::vector<uint64_t> seen_plain, seen_fast;
        pair.plain->perFrame([&] { seen_plain.push_back(pair.plain->cpu->cycles); });
        pair.fast->perFrame([&] { seen_fast.push_back(pair.fast->cpu->cycles); });
        for (int frame = 0; frame < 150; frame++) {
            bool buttons[8];
            for (int i = 0; i < 8; i++)
                buttons[i] = ((frame / 6) * 37 + i * 11) % 5 == 0;
            if (frame >= 20 && frame < 24) buttons[3] = true; // Start: the demo's play screen
            pair.plain->controller1.update_inputs(buttons);
            pair.fast->controller1.update_inputs(buttons);
            const uint64_t frames = pair.plain->ppu->frames;
            do {
                pair.plain->single_cycle();
            } while (pair.plain->ppu->frames == frames);
            pair.fast->runFrame();
            const long at = first_difference(state_of(*pair.plain), state_of(*pair.fast));
            ASSERT_EQ(at, -1) << cartridge << ", frame " << frame;
        }
        EXPECT_EQ(seen_plain, seen_fast) << cartridge;
    }
}

// Running to the dots at which the vertical-blank flag is raised and
// cleared (where movies start their frames) takes the frame loops' fast
// path, any other dot lock-step; either must stop at the instruction
// boundary where lock-step stepping first stands past the dot.
void run_to_dot_equals_lock_step(NES::Accuracy accuracy) {
    const std::vector<std::string> cartridges = {DEMO,      "movie_pads",  "board_mmc3_irq",
                                                 "apu_dmc", "ppu_sprite0", "cpu_nmi"};
    for (const std::string &cartridge : cartridges) {
        for (const int line : {241, 261, 100}) { // 100: no event there, lock-step
            Pair pair(cartridge);
            pair.plain->set_accuracy(accuracy);
            pair.fast->set_accuracy(accuracy);
            const int64_t target = int64_t(line) * 341 + 1;
            for (int frame = 0; frame < 80; frame++) {
                bool buttons[8];
                for (int i = 0; i < 8; i++)
                    buttons[i] = ((frame / 5) * 29 + i * 7) % 4 == 0;
                pair.plain->controller1.update_inputs(buttons);
                pair.fast->controller1.update_inputs(buttons);
                NESUnit &plain = *pair.plain;
                auto here = [&] { return int64_t(plain.ppu->scanline) * 341 + plain.ppu->dot; };
                const uint64_t goal = plain.ppu->frames + (here() <= target ? 0 : 1);
                do {
                    plain.single_cycle();
                } while (plain.ppu->frames < goal ||
                         (plain.ppu->frames == goal && here() <= target));
                pair.fast->run_to_dot(line, 1);
                ASSERT_GE(pair.fast->ppu->scanline, line) << cartridge;
                const long at = first_difference(state_of(plain), state_of(*pair.fast));
                ASSERT_EQ(at, -1) << cartridge << ", line " << line << ", frame " << frame;
            }
        }
    }
}

TEST(FastPaths, RunToVerticalBlankEqualsLockStep) {
    run_to_dot_equals_lock_step(NES::Accuracy::standard);
}

TEST(FastPaths, HardwareRunToVerticalBlankEqualsLockStep) {
    run_to_dot_equals_lock_step(NES::Accuracy::hardware);
}

TEST(FastPaths, RunFrameEqualsLockStep) { run_frame_equals_lock_step(NES::Accuracy::standard); }

TEST(FastPaths, HardwareRunFrameEqualsLockStep) {
    run_frame_equals_lock_step(NES::Accuracy::hardware);
}

// The idle loops runFrame runs at once: a nested DEX / DEY delay, a wait on
// a zero-page byte that the NMI handler sets, and a JMP to itself; they must
// leave the same states as running them instruction by instruction. (In
// the hardware profile, too: there the waits' rounds are counted up to the
// next event.)
void idle_loops_equal_lock_step(NES::Accuracy accuracy) {
    const std::vector<uint8_t> program = {
        0xA9, 0x80, 0x8D, 0x00, 0x20, // $8000 LDA #$80, STA $2000 (NMI on)
        0xA0, 0x20,                   // $8005 LDY #$20
        0xA2, 0x00,                   // $8007 LDX #0
        0xCA, 0xD0, 0xFD,             // $8009 DEX, BNE $8009
        0x88, 0xD0, 0xF8,             // $800C DEY, BNE $8007
        0xA5, 0x10, 0xF0, 0xFC,       // $800F LDA $10, BEQ $800F
        0xA9, 0x00, 0x85, 0x10,       // $8013 LDA #0, STA $10
        0x4C, 0x05, 0x80,             // $8017 JMP $8005: the delay again
        0xE6, 0x10, 0x40,             // $801A NMI: INC $10, RTI
        0x4C, 0x1D, 0x80,             // $801D JMP $801D
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x801A, 0x801D, "idle", ram, accuracy);
    EXPECT_GT(ram[0], 0) << "the NMI handler ran";
}

TEST(FastPaths, IdleLoopsEqualLockStep) { idle_loops_equal_lock_step(NES::Accuracy::standard); }
TEST(FastPaths, HardwareIdleLoopsEqualLockStep) {
    idle_loops_equal_lock_step(NES::Accuracy::hardware);
}

// Wait loops on a byte that the NMI handler changes, polled with CMP (zero
// page; then absolute, on the carry) and BIT (absolute, on bit 7): runFrame
// runs their rounds at once, and must leave the same states as lock-step.
void compare_and_bit_waits_equal_lock_step(NES::Accuracy accuracy) {
    const std::vector<uint8_t> program = {
        0xA9, 0x80, 0x8D, 0x00, 0x20, // $8000 LDA #$80, STA $2000 (NMI on)
        0xA5, 0x10,                   // $8005 LDA $10
        0xC5, 0x10, 0xF0, 0xFC,       // $8007 CMP $10, BEQ $8007: the next NMI
        0x2C, 0x11, 0x00, 0x10, 0xFB, // $800B BIT $0011, BPL $800B: bit 7 set
        0xA9, 0x00, 0x85, 0x11,       // $8010 LDA #0, STA $11
        0xA9, 0x03,                   // $8014 LDA #3
        0xCD, 0x10, 0x00, 0xB0, 0xFB, // $8016 CMP $0010, BCS $8016: until $10 > 3
        0x4C, 0x05, 0x80,             // $801B JMP $8005
        0xE6, 0x10, 0xC6, 0x11, 0x40, // $801E NMI: INC $10, DEC $11, RTI
        0x4C, 0x23, 0x80,             // $8023 JMP $8023
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x801E, 0x8023, "waits", ram, accuracy);
    EXPECT_GT(ram[0], 3) << "the NMI handler ran past the carry wait";
}

TEST(FastPaths, CompareAndBitWaitLoopsEqualLockStep) {
    compare_and_bit_waits_equal_lock_step(NES::Accuracy::standard);
}
TEST(FastPaths, HardwareCompareAndBitWaitLoopsEqualLockStep) {
    compare_and_bit_waits_equal_lock_step(NES::Accuracy::hardware);
}

// Wait loops that test the polled byte with an immediate, LDA then CMP #n or
// AND #n, then BNE or BEQ back, on bytes the NMI handler changes: counted up
// to a value, a bit set, a byte left zero, a bit cleared; and one with a way
// out (AND #1, BNE out, DEY, BNE back). runFrame runs their rounds at once;
// the states must stay those of lock-step.
void tested_waits_equal_lock_step(NES::Accuracy accuracy) {
    const std::vector<uint8_t> program = {
        0xA9, 0x80, 0x8D, 0x00, 0x20,             // $8000 LDA #$80, STA $2000 (NMI on)
        0xA9, 0x00, 0x85, 0x10,                   // $8005 LDA #0, STA $10
        0xA5, 0x10, 0xC9, 0x03, 0xD0, 0xFA,       // $8009 LDA $10, CMP #3, BNE $8009
        0xAD, 0x11, 0x00, 0x29, 0x01, 0xF0, 0xF9, // $800F LDA $0011, AND #1, BEQ $800F
        0xA5, 0x12, 0xC9, 0x00, 0xF0, 0xFA,       // $8016 LDA $12, CMP #0, BEQ $8016
        0xA9, 0x80, 0x85, 0x13,                   // $801C LDA #$80, STA $13
        0xAD, 0x13, 0x00, 0x29, 0x80, 0xD0, 0xF9, // $8020 LDA $0013, AND #$80, BNE $8020
        0xA9, 0x00, 0x85, 0x12,                   // $8027 LDA #0, STA $12
        0xA0, 0x00,                               // $802B LDY #0
        0xAD, 0x15, 0x00, 0x29, 0x01, 0xD0, 0x03, // $802D LDA $0015, AND #1, BNE $8037
        0x88, 0xD0, 0xF6,                         // $8034 DEY, BNE $802D: gives up
        0xE6, 0x14, 0x4C, 0x05, 0x80,             // $8037 INC $14, JMP $8005
        0xE6, 0x10, 0xE6, 0x11, 0xE6, 0x12,       // $803C NMI: INC $10, INC $11, INC $12
        0xE6, 0x15, 0x46, 0x13, 0x40,             // $8042 INC $15, LSR $13, RTI
        0x4C, 0x47, 0x80,                         // $8047 IRQ: JMP $8047
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x803C, 0x8047, "tested", ram, accuracy);
    // Each pass waits 3 NMIs, then up to 2, then 1 and 1: 40 frames make
    // at least 5 passes.
    EXPECT_GE(ram[4], 5) << "passes through the four waits";
}

TEST(FastPaths, TestedWaitLoopsEqualLockStep) {
    tested_waits_equal_lock_step(NES::Accuracy::standard);
}
TEST(FastPaths, HardwareTestedWaitLoopsEqualLockStep) {
    tested_waits_equal_lock_step(NES::Accuracy::hardware);
}

// Waits with a way out: a status-bar wait that polls PPUSTATUS for the
// sprite 0 hit and gives up after 6 x 256 rounds (BIT, BVS out, DEX, BNE
// back; then DEY), and a countdown that polls a RAM byte with LDA. runFrame
// runs their rounds at once while the hit flag cannot change; sprite 0 is
// hidden on odd frames, so that half the waits give up.
void counted_waits_equal_lock_step(NES::Accuracy accuracy) {
    const std::vector<uint8_t> program = {
        0xA2, 0x00,                                     // $8000 LDX #0
        0xA9, 0xFF, 0x8D, 0x04, 0x20, 0xCA, 0xD0, 0xF8, // $8002 LDA #$FF, STA $2004, DEX, BNE
        0x8E, 0x03, 0x20, 0xA9, 0x64, 0x8D, 0x04, 0x20, // $800A STX $2003, LDA #100, STA $2004
        0x8E, 0x04, 0x20, 0x8E, 0x04, 0x20,             // $8012 STX $2004 x 2: tile 0, attr 0
        0xA9, 0x32, 0x8D, 0x04, 0x20,                   // $8018 LDA #50, STA $2004: X 50
        0xA9, 0x1E, 0x8D, 0x01, 0x20,                   // $801D LDA #$1E, STA $2001: both layers
        0xA9, 0x80, 0x8D, 0x00, 0x20,                   // $8022 LDA #$80, STA $2000: NMI on
        0xA5, 0x10,                                     // $8027 LDA $10
        0xC5, 0x10, 0xF0, 0xFC,                         // $8029 CMP $10, BEQ $8029: the NMI
        0x2C, 0x02, 0x20, 0x70, 0xFB,                   // $802D BIT $2002, BVS $802D: hit clear
        0xA2, 0x00, 0xA0, 0x06,                         // $8032 LDX #0, LDY #6
        0x2C, 0x02, 0x20, 0x70, 0x08,                   // $8036 BIT $2002, BVS $8043: the hit
        0xCA, 0xD0, 0xF8, 0x88, 0xD0, 0xF5,             // $803B DEX, BNE $8036, DEY, BNE $8036
        0xE6, 0x12,                                     // $8041 INC $12: gave up
        0xE6, 0x11, 0xA0, 0x40,                         // $8043 INC $11, LDY #$40
        0xA5, 0x13, 0xD0, 0xDC, 0x88, 0xD0, 0xF9,       // $8047 LDA $13, BNE $8027, DEY, BNE $8047
        0x4C, 0x27, 0x80,                               // $804E JMP $8027
        0xE6, 0x10, 0xA9, 0x00, 0x8D, 0x03, 0x20,       // $8051 NMI: INC $10, LDA #0, STA $2003
        0xA5, 0x10, 0x4A, 0xA9, 0x64, 0x90, 0x02,       // $8058 LDA $10, LSR, LDA #100, BCC +2
        0xA9, 0xF0, 0x8D, 0x04, 0x20, 0x40,             // $805F LDA #$F0, STA $2004 (Y), RTI
        0x4C, 0x65, 0x80,                               // $8065 IRQ: JMP $8065
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x8051, 0x8065, "counted", ram, accuracy);
    const int waits = ram[1], gave_up = ram[2];
    EXPECT_GT(waits - gave_up, 10) << "hits seen";
    EXPECT_GT(gave_up, 10) << "waits that gave up";
}

TEST(FastPaths, CountedWaitLoopsEqualLockStep) {
    counted_waits_equal_lock_step(NES::Accuracy::standard);
}
TEST(FastPaths, HardwareCountedWaitLoopsEqualLockStep) {
    counted_waits_equal_lock_step(NES::Accuracy::hardware);
}

// The quiet step (a board without read hooks: the byte after the opcode taken
// as fetched, plain reads and RAM writes without the board) against the
// watched step, which reads every byte through the full path: the debug
// lines send every instruction there. Random code in RAM and over the
// program window (opcodes, operands, registers and flags all random, so
// every opcode and mode meets page carries, register accesses, stack wraps
// and branches), on a cartridge whose 16 KiB fold onto $C000 and on one
// with bank switching.
TEST(FastPaths, QuietStepEqualsWatchedStep) {
    for (const char *cartridge : {"apu_frame_irq", "board_mmc1"}) {
        SCOPED_TRACE(cartridge);
        Pair pair(cartridge);
        std::mt19937 rng(28);
        for (int round = 0; round < 64; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            NES::CPU &cpu = *pair.plain->cpu;
            for (int a = 0; a < 0x0800; a++)
                cpu.memory[a] = uint8_t(rng());
            for (int a = 0x8000; a < 0x10000; a++)
                cpu.memory[a] = uint8_t(rng());
            cpu.A = uint8_t(rng()), cpu.X = uint8_t(rng()), cpu.Y = uint8_t(rng());
            cpu.SP = uint8_t(rng()), cpu.P = uint8_t(rng());
            // In RAM, at the end of its mirrors (the third byte a PPU
            // register), in the program window and at its top.
            const uint16_t starts[4] = {uint16_t(rng() & 0x07FF), 0x1FFE, uint16_t(0x8000 | rng()),
                                        0xFFFE};
            cpu.PC = starts[round % 4];
            pair.copy_plain_to_fast();
            pair.plain->cpu->debug = true;
            testing::internal::CaptureStdout();
            for (int i = 0; i < 200; i++)
                pair.plain->single_cycle();
            testing::internal::GetCapturedStdout();
            pair.plain->cpu->debug = false;
            for (int i = 0; i < 200; i++)
                pair.fast->single_cycle();
            ASSERT_EQ(first_difference(state_of(*pair.plain), state_of(*pair.fast)), -1);
        }
    }
}

// OAM rewritten by a DMA while the sprite search of a line is under way
// (ppu_oam_rewritten_mid_line): what the search found before stays found,
// so a sprite 0 moved away still hits on the next line, and entries found
// before count towards the eight that start the overflow search. While
// the program polls PPUSTATUS for those flags, runFrame must not take the
// status for steady from the new OAM alone. The DMA moves through a window
// around the search frame by frame: some polls see the flag, some do not.
void oam_rewritten_mid_line_equals_lock_step(NES::Accuracy accuracy) {
    Pair pair("ppu_oam_rewritten_mid_line");
    pair.plain->set_accuracy(accuracy);
    pair.fast->set_accuracy(accuracy);
    for (int frame = 0; frame < 72; frame++) {
        const uint64_t frames = pair.plain->ppu->frames;
        do {
            pair.plain->single_cycle();
        } while (pair.plain->ppu->frames == frames);
        pair.fast->runFrame();
        ASSERT_EQ(first_difference(state_of(*pair.plain), state_of(*pair.fast)), -1)
            << "frame " << frame;
    }
    // (What the program sees is the standard profile's: on the console the
    // DMA stores nothing while the PPU renders.)
    if (accuracy != NES::Accuracy::standard) return;
    const uint8_t *zp = pair.plain->cpu->memory;
    EXPECT_GT(zp[0x11], 0) << "sprite 0 hits after the DMA";
    EXPECT_GT(zp[0x12], 0) << "sprite 0 moved before the search found it";
    EXPECT_GT(zp[0x13], 0) << "overflows after the DMA";
    EXPECT_GT(zp[0x14], 0) << "no overflow";
}

TEST(FastPaths, OamRewrittenMidLineEqualsLockStep) {
    oam_rewritten_mid_line_equals_lock_step(NES::Accuracy::standard);
}
// In the hardware profile the DMA's writes during rendering store nothing
// and step OAMADDR, and only a copy outside rendering may skip its
// catch-ups.
TEST(FastPaths, HardwareOamRewrittenMidLineEqualsLockStep) {
    oam_rewritten_mid_line_equals_lock_step(NES::Accuracy::hardware);
}

// The colour lookup of eight pixels at once: the byte shuffle, and the
// fallback for processors without SSSE3 (which the picture tests never
// reach on a machine that has it), both give table[index] per byte.
TEST(FastPaths, ColourLookupsGiveTheTablesBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; round++) {
        uint8_t table[16];
        for (uint8_t &b : table)
            b = uint8_t(rng() & 0x3F);
        uint64_t indices = 0, expected = 0;
        for (int j = 0; j < 8; j++) {
            const unsigned k = rng() & 15;
            indices |= uint64_t(k) << (8 * j);
            expected |= uint64_t(table[k]) << (8 * j);
        }
        EXPECT_EQ(NES::lookup_colours<false>(table, indices), expected);
        if (NES::HAVE_SSSE3) {
            EXPECT_EQ(NES::lookup_colours<true>(table, indices), expected);
        }
    }
}

// The helpers of the eight-pixel groups in both compilations (the picture
// tests reach only the SSSE3 one on a machine that has it), against the
// rules they stand for: a sprite slot's pixels by pattern bit position
// (positions above 7 draw nothing), and the palettes of two nametable
// rows' tile pairs from their attribute bytes (attribute_palette's
// quadrant: bit 1 of coarse X, and of coarse Y as `y_shift`).
TEST(FastPaths, GroupHelpersFollowTheirRules) {
    std::mt19937 rng(13);
    for (int round = 0; round < 300; round++) {
        const uint64_t row = uint64_t(rng()) << 32 | rng();
        uint64_t at = 0, expected = 0;
        for (int j = 0; j < 8; j++) {
            // Mostly drawn positions, then "not drawn" (8) and runs past bit 0.
            const unsigned kind = rng() % 4;
            const unsigned p = kind < 2 ? rng() % 8 : kind == 2 ? 8 : 9 + rng() % 247;
            at |= uint64_t(p) << (8 * j);
            if (p < 8) expected |= ((row >> (8 * p)) & 0xFF) << (8 * j);
        }
        EXPECT_EQ(NES::lookup_positions<false>(row, at), expected) << std::hex << at;
        if (NES::HAVE_SSSE3) {
            EXPECT_EQ(NES::lookup_positions<true>(row, at), expected) << std::hex << at;
        }

        uint8_t attributes[2][8];
        for (auto &r : attributes)
            for (uint8_t &b : r)
                b = uint8_t(rng());
        for (const int y_shift : {0, 4}) {
            uint64_t palettes = 0;
            for (int tile = 0; tile < 64; tile++) {
                const int cx = tile & 31;
                const uint8_t a = attributes[tile >> 5][cx >> 2];
                palettes |= uint64_t((a >> ((cx & 0x02) | y_shift)) & 3) << (2 * (tile >> 1));
            }
            EXPECT_EQ(NES::two_row_palettes<false>(attributes[0], attributes[1], y_shift),
                      palettes);
            if (NES::HAVE_SSSE3) {
                EXPECT_EQ(NES::two_row_palettes<true>(attributes[0], attributes[1], y_shift),
                          palettes);
            }
        }
    }
}

// Painting whole groups of a line: every pixel ends with its new index and
// that index's RGB, and the pixel after the last group is left alone, from
// no group changed to all, with runs of changed groups of every length.
TEST(FastPaths, PaintGroupsRepaintsChangedGroups) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; round++) {
        const int count = 1 + int(rng() % 32);
        uint8_t seen[257], rgb[257][3], colours[256];
        for (int j = 0; j < 257; j++) {
            seen[j] = uint8_t(rng() & 0x3F);
            std::memcpy(rgb[j], &NES::NTSC_TO_RGB[seen[j] * 3], 3);
        }
        const int last = 8 * count;
        const uint8_t after_last[3] = {rgb[last][0], rgb[last][1], rgb[last][2]};
        const unsigned changed_one_in = 1 + round % 4; // groups changed: all, half, ...
        std::memcpy(colours, seen, sizeof colours);
        for (int g = 0; g < count; g++)
            if (rng() % changed_one_in == 0) colours[8 * g + rng() % 8] = uint8_t(rng() & 0x3F);
        NES::paint_groups(seen, rgb, colours, count, NES::RGB_WORDS.words);
        for (int j = 0; j < last; j++) {
            EXPECT_EQ(seen[j], colours[j]) << "pixel " << j;
            EXPECT_EQ(std::memcmp(rgb[j], &NES::NTSC_TO_RGB[colours[j] * 3], 3), 0)
                << "pixel " << j;
        }
        EXPECT_EQ(std::memcmp(rgb[last], after_last, 3), 0);
    }
}

// Painting eight pixels of a line: every changed pixel gets its colour's
// RGB, unchanged ones keep theirs, and the pixel after the eight is left
// alone (whole groups are written with four-byte stores).
TEST(FastPaths, PaintEightRepaintsChangedPixelsOnly) {
    std::mt19937 rng(11);
    for (int round = 0; round < 500; round++) {
        uint8_t seen[9], rgb[9][3];
        for (int j = 0; j < 9; j++) {
            seen[j] = uint8_t(rng() & 0x3F);
            std::memcpy(rgb[j], &NES::NTSC_TO_RGB[seen[j] * 3], 3);
        }
        const uint8_t after_last[3] = {rgb[8][0], rgb[8][1], rgb[8][2]};
        // From no pixel changed to all eight.
        const int changes = round % 9;
        uint64_t row;
        std::memcpy(&row, seen, 8);
        for (int c = 0; c < changes; c++) {
            const int j = int(rng() % 8);
            row = (row & ~(uint64_t(0xFF) << (8 * j))) | uint64_t(rng() & 0x3F) << (8 * j);
        }
        NES::paint_eight(seen, rgb, row);
        for (int j = 0; j < 8; j++) {
            const uint8_t k = uint8_t(row >> (8 * j));
            EXPECT_EQ(seen[j], k);
            EXPECT_EQ(std::memcmp(rgb[j], &NES::NTSC_TO_RGB[k * 3], 3), 0) << "pixel " << j;
        }
        EXPECT_EQ(std::memcmp(rgb[8], after_last, 3), 0);
    }
}
