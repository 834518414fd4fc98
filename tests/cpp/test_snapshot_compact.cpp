// The compact snapshot holds every value of the full one but what it leaves
// out on purpose: restored into a unit somewhere else entirely, it gives a
// full snapshot equal to the original's in every byte but those. The list
// of what a full snapshot holds is the chips' own (console/*_state.h), so a
// field added there and forgotten by the compact form fails here, on every
// board and in both profiles.
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "host/snapshot_parts.h"

namespace {

constexpr size_t HEADER = 40;

std::unique_ptr<NESUnit> unit_of(const std::string &name, bool hardware) {
    testing::internal::CaptureStdout();
    auto unit = std::make_unique<NESUnit>(harness::rom_path(name).c_str(), 1789773);
    testing::internal::GetCapturedStdout();
    if (hardware) unit->set_accuracy(NES::Accuracy::hardware);
    return unit;
}

std::vector<uint8_t> full_of(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

// Where the large blocks lie in the full payload.
struct Blocks {
    size_t offset = 0;
    std::vector<std::pair<const void *, size_t>> at;
    template <class T> void operator()(T &) { offset += sizeof(T); }
    void bytes(const void *data, size_t n) {
        at.push_back({data, offset});
        offset += n;
    }
    size_t of(const void *data) const {
        for (const auto &b : at)
            if (b.first == data) return b.second;
        throw std::logic_error("no such block");
    }
};

// The payload bytes of `unit`'s full snapshot that a compact one leaves out
// (the unit is the one the compact snapshot was taken of): the address
// space's mirrors, the rows of the picture the frame in progress has not
// drawn, the samples of the block being filled past those taken, and the
// finished block once the host took it.
std::vector<bool> left_out(NESUnit &unit) {
    NES::CPU &c = *unit.cpu;
    NES::PPU &p = *unit.ppu;
    NES::APU &a = *unit.apu;
    Blocks blocks;
    snapshot_parts::visit(blocks, c, p, a, unit.rom->mapper);
    std::vector<bool> out(blocks.offset, false);
    auto mark = [&](const void *block, size_t from, size_t to) {
        const size_t at = blocks.of(block);
        for (size_t i = from; i < to; i++)
            out[at + i] = true;
    };
    mark(c.memory, 0x0800, 0x2000);
    mark(c.memory, 0x2008, 0x4000);
    mark(p.memory, 0x3000, 0x3F00);
    mark(p.memory, 0x3F20, 0x4000);
    const size_t rows = !p.post_render && p.scanline < 240 ? size_t(p.scanline) + 1 : 0;
    mark(p.frame_indices, rows * 256, sizeof p.frame_indices);
    mark(p.frame, rows * 256 * 3, sizeof p.frame);
    const size_t pending =
        a.sample_count <= 0 ? NES::BUFFER_LEN : size_t((a.sample_count - 1) % NES::BUFFER_LEN) + 1;
    mark(a.samples, pending * 2, NES::BUFFER_LEN * 2);
    if (!a.ready) mark(a.output, 0, NES::BUFFER_LEN * 2);
    return out;
}

// Payload bytes that differ where nothing is left out.
size_t differences(const std::vector<uint8_t> &x, const std::vector<uint8_t> &y,
                   const std::vector<bool> &skip) {
    size_t n = 0;
    for (size_t i = HEADER; i < x.size(); i++)
        if (x[i] != y[i] && !skip[i - HEADER]) n++;
    return n;
}

// A test cartridge of every board (the board cartridges, and an NROM one).
std::vector<std::string> cartridges() {
    std::vector<std::string> names = {"ppu_sprites"};
    if (DIR *dir = opendir(TEST_ROM_DIR)) {
        while (dirent *entry = readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.rfind("board_", 0) == 0 && file.size() > 4 &&
                file.compare(file.size() - 4, 4, ".nes") == 0)
                names.push_back(file.substr(0, file.size() - 4));
        }
        closedir(dir);
    }
    return names;
}

TEST(CompactSnapshot, TheCartridgesCoverEveryBoard) {
    std::set<int32_t> boards;
    for (const std::string &name : cartridges())
        boards.insert(unit_of(name, false)->rom->mapper_number());
    for (const NES::BoardType &type : NES::known_boards())
        EXPECT_TRUE(boards.count(type.number)) << type.name;
}

// At a frame boundary and inside the drawn part, early (the cartridges
// switch banks in their first frames) and late, into a unit just switched on
// and one that ran elsewhere.
TEST(CompactSnapshot, RestoredItGivesTheFullSnapshotButWhatItLeavesOut) {
    struct Point {
        int frames, scanline, dot; // scanline -1: at the frame boundary
    } points[] = {{1, -1, 0}, {2, 100, 57}, {25, -1, 0}, {25, 239, 300}};
    for (const std::string &name : cartridges())
        for (bool hardware : {false, true})
            for (const Point &at : points)
                for (int elsewhere : {0, 9}) {
                    SCOPED_TRACE(name + (hardware ? " hardware" : " standard") + ", frames " +
                                 std::to_string(at.frames) + " line " +
                                 std::to_string(at.scanline) + ", into a unit after " +
                                 std::to_string(elsewhere) + " frames");
                    auto unit = unit_of(name, hardware), other = unit_of(name, hardware);
                    for (int f = 0; f < at.frames; f++)
                        unit->runFrame();
                    if (at.scanline >= 0) unit->run_to_dot(at.scanline, at.dot);
                    for (int f = 0; f < elsewhere; f++)
                        other->runFrame();
                    const std::vector<uint8_t> compact = unit->snapshot_compact();
                    const std::vector<uint8_t> full = full_of(*unit);
                    const std::vector<bool> skip = left_out(*unit);
                    ASSERT_GT(differences(full, full_of(*other), skip), 0u);
                    other->restore(compact.data(), compact.size());
                    EXPECT_EQ(differences(full, full_of(*other), skip), 0u);
                }
}

// Refusals that pass the checksum (made valid again after the change): a
// position outside the frame among the fields, and pieces cut short. The
// fields are taken into the chips before they are checked, so this is
// also where a refusal must put back what they held.
TEST(CompactSnapshot, AForgedOneIsRefusedAndChangesNothing) {
    for (bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "standard");
        auto unit = unit_of("board_mmc3", hardware), other = unit_of("board_mmc3", hardware);
        for (int f = 0; f < 5; f++)
            unit->runFrame();
        other->runFrame();
        const std::vector<uint8_t> good = unit->snapshot_compact();
        auto seal = [](std::vector<uint8_t> &bytes) {
            const uint32_t payload = uint32_t(bytes.size() - HEADER);
            std::memcpy(bytes.data() + 12, &payload, 4);
            const uint64_t sum = snapshot_parts::block_checksum(bytes.data() + HEADER, payload);
            std::memcpy(bytes.data() + 32, &sum, 8);
        };
        // The scanline: after the CPU's fields, in the PPU's, where the full
        // form has the CPU memory between them.
        Blocks blocks;
        snapshot_parts::visit(blocks, *unit->cpu, *unit->ppu, *unit->apu, unit->rom->mapper);
        const size_t memory_at = blocks.of(unit->cpu->memory);
        const size_t scanline_at = HEADER + memory_at + 8 + 8; // PPU cycles, frames
        int32_t scanline;
        std::memcpy(&scanline, good.data() + scanline_at, 4);
        ASSERT_EQ(scanline, unit->ppu->scanline);
        std::vector<uint8_t> off_frame = good;
        const int32_t bad = 262;
        std::memcpy(off_frame.data() + scanline_at, &bad, 4);
        seal(off_frame);
        std::vector<uint8_t> cut(good.begin(), good.end() - 100);
        seal(cut);
        std::vector<uint8_t> longer = good;
        longer.insert(longer.end(), 4, 0);
        seal(longer);
        struct Case {
            const char *what;
            const std::vector<uint8_t> *bytes;
            const char *refusal;
        } cases[] = {
            {"scanline 262", &off_frame, "outside the frame"},
            {"cut short", &cut, "cut short"},
            {"bytes past the end", &longer, "past its end"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<uint8_t> before = full_of(*other);
            try {
                other->restore(c.bytes->data(), c.bytes->size());
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument &e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            EXPECT_EQ(full_of(*other), before) << "a refused snapshot changed the unit";
        }
        EXPECT_NO_THROW(other->restore(good.data(), good.size()));
    }
}

} // namespace
