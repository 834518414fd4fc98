// The hardware profile's PPU in spans (run_until_hardware) against its
// per-dot reference (cycle_hardware): from the same scrambled state, with
// the same register accesses between catch-ups, both must end every catch-up
// in the same state, picture included, down to the last field.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

std::vector<uint8_t> state_of(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

// Index of the first differing byte, or -1.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return long(i);
    return -1;
}

std::unique_ptr<NESUnit> hardware_unit(const std::string &cartridge) {
    testing::internal::CaptureStdout();
    auto unit = harness::load(cartridge);
    testing::internal::GetCapturedStdout();
    unit->set_accuracy(NES::Accuracy::hardware);
    return unit;
}

// A PPU state the console can be in, chosen to reach the hardware's cases:
// sprites crowded on some lines (overflow, and its search's diagonal walk),
// sprite 0 over drawn background, sprites at both edges, 8x16 sprites,
// clipping bits, rendering off, any position in the frame (the pre-render
// line of odd and even frames included) and any point of the evaluation.
void scramble_hardware_ppu(NESUnit &unit, std::mt19937 &rng) {
    auto byte = [&] { return uint8_t(rng()); };
    NES::PPU &p = *unit.ppu;
    for (int a = 0; a < 0x3000; a++)
        p.memory[a] = rng() % 3 ? byte() : 0; // transparent pixels too
    for (int a = 0x3F00; a < 0x3F20; a++)
        p.memory[a] = byte();
    const int crowd = int(rng() % 240); // lines with more than eight sprites
    for (int i = 0; i < 64; i++) {
        uint8_t *s = &p.oam[4 * i];
        for (int k = 0; k < 4; k++)
            s[k] = byte();
        const unsigned where = rng() % 4;
        if (where == 0) s[0] = uint8_t(crowd + rng() % 6);
        if (where == 1) s[0] = uint8_t(rng() % 240);
        if (rng() % 3 == 0) s[3] = uint8_t(rng() % 2 ? 248 + rng() % 8 : rng() % 8);
    }
    unit.cpu->memory[0x2000] = byte();
    const unsigned kind = rng() % 6; // mostly rendering, sometimes anything, sometimes off
    unit.cpu->memory[0x2001] = uint8_t(kind < 4    ? (byte() | 0x18)
                                       : kind == 4 ? byte()
                                                   : (byte() & ~0x18));
    unit.cpu->memory[0x2002] = uint8_t(byte() & 0xE0);
    p.v = uint16_t(rng() & 0x7FFF), p.t = uint16_t(rng() & 0x7FFF), p.x = uint8_t(rng() & 7);
    p.frames += rng() & 1;
    p.cycles = 3 * unit.cpu->cycles; // the CPU stands still here: no gap for restore to refuse
    p.scanline = int32_t(rng() % 262);
    p.dot = int32_t(rng() % 341);
    if (rng() % 4 == 0) p.scanline = 261, p.dot = int32_t(300 + rng() % 41);
    p.post_render = p.scanline >= 240;
    p.in_vblank = p.scanline >= 241 && !(p.scanline == 241 && p.dot <= 1) &&
                  !(p.scanline == 261 && p.dot > 1);
    p.mirroring = int32_t(rng() % 4);
    p.tile_pixel = uint8_t(rng() & 7);
    p.eval_index = uint8_t(rng() & 0xFC);
    p.eval_byte = uint8_t(rng() & 3);
    p.eval_count = uint8_t(rng() % 9);
    p.eval_done = rng() % 4 == 0;
    p.oam_bus = byte();
    p.oam_addr = byte();
    p.skip_last_dot = rng() & 1;
    p.reset_lock = false;
    for (uint8_t &b : p.secondary_oam)
        b = byte();
    p.line_sprite_count = int8_t(rng() % 9);
    for (int i = 0; i < 32; i++)
        p.line_sprites[i] = byte();
    for (int i = 0; i < 8; i++) {
        p.line_sprites[4 * i] = uint8_t(p.scanline - int(rng() % 16));
        p.sprite_x[i] = int32_t(rng() % 300) - 20;
        p.sprite_shift[i] = uint8_t(rng() % 8);
    }
    p.sprite_active = byte();
    p.sprite0_line = rng() % 3 == 0;
    p.sprite0_next = rng() & 1;
}

// A register access of a program between two catch-ups, made on both
// units alike: PPUCTRL (8x16 sprites, tables), PPUMASK (rendering on or off
// mid-frame, clipping), scroll, address, a palette or nametable byte
// through $2007, $2002 and $2004 reads, OAMADDR, or an OAM byte. PPUMASK
// takes any value: greyscale and emphasis switched mid-line as well.
void access_registers(NESUnit &unit, unsigned what, uint8_t value, uint8_t where) {
    NES::PPU &p = *unit.ppu;
    switch (what % 10) {
    case 0:
        unit.cpu->memory[0x2000] = p.write_ctrl(value);
        break;
    case 1:
        unit.cpu->memory[0x2001] = p.write_mask(value);
        break;
    case 2:
        p.write_scroll(value);
        break;
    case 3:
        p.write_addr(where % 2 ? uint8_t(0x3F) : value);
        break;
    case 4:
        p.write_data(value);
        break;
    case 5:
        p.read_status();
        break;
    case 6:
        p.read_oamdata();
        break;
    case 7:
        p.write_oamaddr(value);
        break;
    case 8:
        p.oam[where] = value;
        break;
    default: // greyscale and emphasis alone, the layers as they were
        unit.cpu->memory[0x2001] =
            p.write_mask(uint8_t((unit.cpu->memory[0x2001] & 0x1E) | (value & 0xE1)));
        break;
    }
}

// For boards whose clocks the span path steps differently (none, the MMC3's
// line counter, the NTDEC's dot counter): rounds of up to two frames from a
// scrambled state, in catch-ups of random length (a few dots, as a $2002
// polling loop makes them, or thousands), with register accesses between
// them.
TEST(HardwarePpuSpans, SpansEqualTheDotByDotReference) {
    const char *cartridges[] = {"ppu_sprites", "board_mmc3_split", "board_mmc5", "board_ntdec"};
    std::mt19937 rng(20250611);
    for (const char *cartridge : cartridges) {
        auto plain = hardware_unit(cartridge), fast = hardware_unit(cartridge);
        for (int round = 0; round < 16; round++) {
            scramble_hardware_ppu(*plain, rng);
            const std::vector<uint8_t> start = state_of(*plain);
            // Both from the restored state: the picture's derived state too.
            plain->restore(start.data(), start.size());
            fast->restore(start.data(), start.size());
            NES::PPU &reference = *plain->ppu, &spans = *fast->ppu;
            const uint64_t target = spans.cycles + 1 + rng() % (2 * 262 * 341);
            while (spans.cycles < target) {
                const uint64_t length = 1 + rng() % (rng() % 4 == 0 ? 12 : 3000);
                const uint64_t step = std::min(target, spans.cycles + length);
                const uint64_t frames = spans.frames;
                const bool ended = spans.run_until_hardware(step);
                // A frame's end stops the span there, and is reported.
                ASSERT_EQ(ended, spans.frames != frames);
                while (reference.cycles < spans.cycles)
                    reference.cycle_hardware();
                const long at = first_difference(state_of(*plain), state_of(*fast));
                ASSERT_EQ(at, -1) << cartridge << ", round " << round << ", dot " << reference.dot
                                  << " of line " << reference.scanline;
                if (rng() % 3 == 0) {
                    const unsigned what = rng();
                    const uint8_t value = uint8_t(rng()), where = uint8_t(rng());
                    access_registers(*plain, what, value, where);
                    access_registers(*fast, what, value, where);
                }
            }
        }
    }
}

} // namespace

namespace {

// The sprite evaluation of a line's dots 1-256 cut into two catch-ups at
// every dot: the clearing, the reads and their actions falling on either
// side of the cut, the runs of entries out of range, the overflow search
// and the walk after the search's end must all come out as dot by dot.
TEST(HardwarePpuSpans, EvaluationCutAtAnyDotEqualsDotByDot) {
    std::mt19937 rng(404);
    auto plain = hardware_unit("ppu_sprites"), fast = hardware_unit("ppu_sprites");
    for (int round = 0; round < 24; round++) {
        scramble_hardware_ppu(*plain, rng);
        NES::PPU &reference = *plain->ppu, &spans = *fast->ppu;
        reference.scanline = int32_t(rng() % 240);
        reference.post_render = reference.in_vblank = false;
        reference.dot = int32_t(round % 2 ? 65 + rng() % 136 : 1 + rng() % 200);
        plain->cpu->memory[0x2001] |= 0x18;
        if (round % 2) reference.eval_done = true; // the walk after the search, from any byte
        const std::vector<uint8_t> start = state_of(*plain);
        plain->restore(start.data(), start.size());
        const uint64_t begin = reference.cycles, dots = uint64_t(257 - reference.dot);
        std::vector<std::vector<uint8_t>> at_cut; // the reference after each dot
        while (reference.cycles < begin + dots) {
            reference.cycle_hardware();
            at_cut.push_back(state_of(*plain));
        }
        for (uint64_t cut = 1; cut < dots; cut++) {
            fast->restore(start.data(), start.size());
            spans.run_until_hardware(begin + cut);
            ASSERT_EQ(first_difference(at_cut[cut - 1], state_of(*fast)), -1)
                << "round " << round << ", line " << spans.scanline << ", " << cut << " dots";
            spans.run_until_hardware(begin + dots);
            ASSERT_EQ(first_difference(at_cut.back(), state_of(*fast)), -1)
                << "round " << round << ", line " << spans.scanline << ", cut after " << cut
                << " dots";
        }
    }
}

} // namespace

namespace {

// The sprite 0 hit at the right edge: an opaque pixel of sprite 0 over an
// opaque background pixel hits everywhere on the line but at column 255,
// in spans as dot by dot. Sprite 0 on line 100 with every sprite and
// background pixel opaque and both shown in full; X = 255 leaves it only
// column 255.
TEST(HardwarePpuSpans, SpriteZeroNeverHitsAtColumn255) {
    const struct {
        int x;
        bool hit;
    } cases[] = {{255, false}, {254, true}, {248, true}, {0, true}};
    for (const auto &c : cases) {
        auto plain = hardware_unit("ppu_sprites"), fast = hardware_unit("ppu_sprites");
        NES::PPU &p = *plain->ppu;
        std::fill(p.memory, p.memory + 0x3000, uint8_t(0)); // tile 0 everywhere
        std::fill(p.memory, p.memory + 8, uint8_t(0xFF));   // tile 0: pixel value 1
        std::fill(p.oam, p.oam + 256, uint8_t(0xFF));       // no sprite on screen ...
        p.oam[0] = 99, p.oam[1] = 0, p.oam[2] = 0, p.oam[3] = uint8_t(c.x); // ... but sprite 0
        plain->cpu->memory[0x2000] = 0x00; // 8x8 sprites, both from table 0
        plain->cpu->memory[0x2001] = 0x1E; // both layers, left columns included
        plain->cpu->memory[0x2002] = 0x00;
        p.scanline = 0, p.dot = 0, p.post_render = p.in_vblank = false;
        p.v = p.t = 0, p.x = 0;
        const std::vector<uint8_t> start = state_of(*plain);
        plain->restore(start.data(), start.size());
        fast->restore(start.data(), start.size());
        const uint64_t end = p.cycles + 101 * 341; // through line 100
        fast->ppu->run_until_hardware(end);
        while (p.cycles < end)
            p.cycle_hardware();
        EXPECT_EQ((plain->cpu->memory[0x2002] & 0x40) != 0, c.hit) << "dot by dot, X " << c.x;
        EXPECT_EQ((fast->cpu->memory[0x2002] & 0x40) != 0, c.hit) << "in spans, X " << c.x;
    }
}

} // namespace
