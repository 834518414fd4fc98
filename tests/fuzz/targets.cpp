#include "targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/boards/board.h"
#include "host/env.h"
#include "host/snapshot_parts.h"
#include "host/unit.h"

namespace fuzz {

namespace {

constexpr int CLOCK = 1789773;

// A broken promise: say which and stop, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char *what) {
    fprintf(stderr, "fuzz target: %s\n", what);
    fflush(stderr);
    abort();
}

void require(bool ok, const char *what) {
    if (!ok) broken(what);
}

// The boards the cartridge can select: every board the registry knows, and
// a last choice that stands for every unsupported number (which one is
// taken from the input).
constexpr int UNSUPPORTED[] = {6, 8, 255};

int board_number(uint8_t pick, uint8_t other) {
    const std::vector<NES::BoardType> &boards = NES::known_boards();
    const size_t k = pick % (boards.size() + 1);
    if (k < boards.size()) return boards[k].number;
    return UNSUPPORTED[other % (sizeof UNSUPPORTED / sizeof UNSUPPORTED[0])];
}

// Declared sizes of an image, either in iNES units or, for NES 2.0, as the
// exponent-multiplier form 2^E * (2M + 1) that allows sizes that are not a
// multiple of 8 or 16 KiB.
struct Shape {
    int mapper = 0;
    uint8_t flags6 = 0;    // mirroring, battery, trainer, four-screen
    bool exponent = false; // NES 2.0 exponent form for both sizes
    uint8_t prg_field = 1; // header byte 4
    uint8_t chr_field = 0; // header byte 5; 0 = CHR RAM (iNES form)
    bool chr_ram = false;  // exponent form: no CHR ROM at all

    long prg_bytes() const {
        if (!exponent) return long(prg_field) * 16384;
        return (1L << (prg_field >> 2)) * (2 * (prg_field & 3) + 1);
    }
    long chr_bytes() const {
        if (!exponent) return long(chr_field) * 8192;
        if (chr_ram) return 0;
        return (1L << (chr_field >> 2)) * (2 * (chr_field & 3) + 1);
    }
};

// Builds the image of `shape`; byte i of PRG+CHR (and of the trainer) is
// fill(i).
template <typename Fill> std::vector<uint8_t> build_image(const Shape &shape, Fill fill) {
    long prg = shape.prg_bytes(), chr = shape.chr_bytes();
    bool trainer = shape.flags6 & 0x04;
    std::vector<uint8_t> image(16 + (trainer ? 512 : 0) + size_t(prg + chr));
    image[0] = 'N', image[1] = 'E', image[2] = 'S', image[3] = 0x1A;
    image[6] = uint8_t((shape.flags6 & 0x0F) | (shape.mapper & 0x0F) << 4);
    image[7] = uint8_t(shape.mapper & 0xF0);
    if (shape.exponent) {
        image[7] |= 0x08;
        image[4] = shape.prg_field;
        image[5] = shape.chr_ram ? 0 : shape.chr_field;
        image[9] = shape.chr_ram ? 0x0F : 0xFF;
    } else {
        image[4] = shape.prg_field;
        image[5] = shape.chr_field;
    }
    for (size_t i = 16; i < image.size(); i++)
        image[i] = fill(i - 16);
    return image;
}

// A 32-bit xorshift generator: filler for cartridges the input leaves empty.
struct Xorshift {
    uint32_t s;
    explicit Xorshift(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint8_t next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        return uint8_t(s >> 24);
    }
};

std::unique_ptr<NESUnit> make_unit(const char *name, const std::vector<uint8_t> &image) {
    try {
        return std::make_unique<NESUnit>(name, image.data(), long(image.size()), CLOCK);
    } catch (const std::exception &e) {
        fprintf(stderr, "fuzz target: a valid image was refused: %s\n", e.what());
        broken("valid image refused");
    }
}

// Everything a save state holds, for "nothing changed" checks.
struct Snapshot {
    uint8_t regs[5];
    uint16_t pc;
    std::vector<uint8_t> cpu, ppu;

    explicit Snapshot(const NESUnit &unit)
        : regs{unit.cpu->P, unit.cpu->A, unit.cpu->X, unit.cpu->Y, unit.cpu->SP}, pc(unit.cpu->PC),
          cpu(unit.cpu->memory, unit.cpu->memory + 0x10000),
          ppu(unit.ppu->memory, unit.ppu->memory + 0x4000) {}
    bool operator==(const Snapshot &o) const {
        return std::memcmp(regs, o.regs, sizeof regs) == 0 && pc == o.pc && cpu == o.cpu &&
               ppu == o.ppu;
    }
};

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *file = fopen(path.c_str(), "rb");
    require(file != nullptr, "a saved state cannot be read back");
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = fopen(path.c_str(), "wb");
    require(file != nullptr, "cannot write the state file under test");
    require(size == 0 || fwrite(data, 1, size, file) == size,
            "cannot write the state file under test");
    fclose(file);
}

std::string slot_path(const NESUnit &unit, int slot) {
    return unit.save_dir + "/" + std::to_string(slot);
}

// Saves, loads that file back and saves again, twice. A board restores
// what it serialized, so the files agree, except that restoring a CNROM
// board copies its CHR bank in again: pattern bytes the program wrote over
// its CHR ROM through $2007 come back as the ROM's. Loading the second file
// must give it back exactly.
void check_round_trip(NESUnit &unit) {
    unit.save(1);
    require(unit.load(1), "a saved state was not found");
    unit.save(2);
    std::vector<uint8_t> first = read_file(slot_path(unit, 1)),
                         second = read_file(slot_path(unit, 2));
    require(first.size() == size_t(STATE_SIZE) && second.size() == size_t(STATE_SIZE),
            "state file size");
    const size_t patterns = 13 + 0x10000; // PPU $0000-$1FFF in the file
    for (size_t i = 0; i < first.size(); i++)
        if (first[i] != second[i])
            require(unit.rom->mapper_number() == 3 && unit.rom->chr_size > 0 && i >= patterns &&
                        i < patterns + 0x2000,
                    "a state saved right after loading differs from the loaded file");
    require(unit.load(2), "a saved state was not found");
    unit.save(3);
    require(read_file(slot_path(unit, 3)) == second,
            "a state saved right after loading differs from the loaded file");
}

// Every instruction takes time: a program of instructions that take none
// would never end its frame.
void step_once(NESUnit &unit) {
    const uint64_t before = unit.cpu->cycles;
    unit.single_cycle();
    require(unit.cpu->cycles > before, "an instruction took no time");
}

void step(NESUnit &unit, int count) {
    for (int i = 0; i < count; i++)
        step_once(unit);
}

// A frame is 262 x 341 dots, 29,780 2/3 CPU cycles; it ends after the
// instruction during which the PPU completes it, which takes at most 8 (the
// undefined read-modify-write slots with (zp),Y; interrupt entries take no
// time in this profile).
constexpr uint64_t FRAME_CYCLES_AT_MOST = 29781 + 8;
// Instructions take at least one cycle (two, in fact): a frame holds fewer
// than this many.
constexpr int FRAME_INSTRUCTIONS_BELOW = 30000;

// What the loader must accept, from the header rules alone: the magic, a PRG
// size of at least 1 KiB, no CHR ROM or at least 1 KiB of it, both sizes
// within a signed 32-bit count, and all declared bytes present.
bool acceptable(const uint8_t *data, size_t size) {
    if (size < 16 || std::memcmp(data, "NES\x1A", 4) != 0) return false;
    bool nes2 = (data[7] & 0x0C) == 0x08;
    auto area = [&](uint8_t lsb, uint8_t nibble, double unit) {
        if (!nes2) return lsb * unit;
        if (nibble == 0x0F) return std::ldexp(2 * (lsb & 3) + 1, lsb >> 2);
        return double(nibble << 8 | lsb) * unit;
    };
    double prg = area(data[4], data[9] & 0x0F, 16384), chr = area(data[5], data[9] >> 4, 8192);
    if (prg < 1024 || prg > 2147483647.0 || chr > 2147483647.0 || (chr > 0 && chr < 1024))
        return false;
    return double(size) >= 16 + ((data[6] & 0x04) ? 512 : 0) + prg + chr;
}

} // namespace

void quiet_private_home() {
    // In memory where possible: every saved state is flushed to its disk.
    struct stat shm;
    bool in_memory =
        stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
    std::string home = in_memory ? "/dev/shm/vexilor-fuzz-XXXXXX" : "/tmp/vexilor-fuzz-XXXXXX";
    if (mkdtemp(&home[0]) == nullptr) broken("cannot make a private HOME");
    setenv("HOME", home.c_str(), 1);
    mkdir((home + "/.config").c_str(), 0755);
    if (freopen("/dev/null", "w", stdout) == nullptr) broken("cannot silence standard output");
}

// ------------------------------------------------------------------ image ---

void image(const uint8_t *data, size_t size) {
    bool expected = acceptable(data, size);
    std::unique_ptr<NESUnit> unit;
    try {
        unit = std::make_unique<NESUnit>("fuzz-image.nes", data, long(size), CLOCK);
    } catch (const NES::ImageError &e) {
        require(!expected, "an image that follows every header rule was refused");
        require(std::strstr(e.what(), "fuzz-image.nes") != nullptr,
                "the refusal does not name the image");
        return;
    }
    require(expected, "an image that breaks a header rule was accepted");
    const NES::ROM &rom = *unit->rom;
    require(rom.mapper != nullptr, "no board");
    const bool nes2 = (data[7] & 0x0C) == 0x08; // byte 8: mapper bits 8-11, submapper
    require(rom.mapper_number() ==
                ((data[6] >> 4) | (data[7] & 0xF0) | (nes2 ? (data[8] & 0x0F) << 8 : 0)),
            "wrong mapper number");
    require(rom.submapper == (nes2 ? data[8] >> 4 : 0), "wrong submapper");
    require(rom.prg_size >= 1024 && (rom.chr_size == 0 || rom.chr_size >= 1024), "bank sizes");
    long trainer = (data[6] & 0x04) ? 512 : 0;
    require(std::memcmp(rom.prg_rom, data + 16 + trainer, size_t(rom.prg_size)) == 0, "PRG bytes");
    require(std::memcmp(rom.chr_rom, data + 16 + trainer + rom.prg_size, size_t(rom.chr_size)) == 0,
            "CHR bytes");
    step(*unit, 400);
}

// ------------------------------------------------------------------ state ---

void state(const uint8_t *data, size_t size) {
    if (size < 2) return;
    uint8_t pick = data[0], mode = data[1];
    data += 2, size -= 2;

    // One image per board: the usual sizes, or odd NES 2.0 sizes (3 KiB of
    // PRG, 5 KiB of CHR) whose bank counts are not powers of two.
    Shape shape;
    shape.mapper = board_number(pick, uint8_t(pick >> 3));
    shape.flags6 = uint8_t(pick >> 3 & 0x0B); // mirroring, battery, four-screen
    if (mode & 0x08) {
        shape.exponent = true;
        shape.prg_field = 10 << 2 | 1; // 3 KiB
        shape.chr_field = 10 << 2 | 2; // 5 KiB
        shape.chr_ram = mode & 0x04;
    } else {
        shape.prg_field = (shape.mapper == 0 || shape.mapper == 3) ? 2 : 8;
        shape.chr_field = (mode & 0x04) ? 0 : 4;
    }
    std::vector<uint8_t> image =
        build_image(shape, [](size_t i) { return uint8_t((i >> 10) ^ (i & 0xFF)); });
    std::unique_ptr<NESUnit> unit = make_unit("fuzz-state.nes", image);
    step(*unit, 50);

    std::vector<uint8_t> file;
    if (!(mode & 0x01)) {
        file.assign(data, data + size); // the bytes as they are
    } else {
        // A valid state of this board with the input laid over it: P A X Y
        // SP, then PC (two bytes, or all eight with mode bit 1), then the
        // mapper block, then (offset, value) patches over both memories.
        unit->save(0);
        file = read_file(slot_path(*unit, 0));
        size_t at = 0;
        size_t head = (mode & 0x02) ? 13 : 7;
        for (size_t i = 0; i < head && at < size; i++)
            file[i] = data[at++];
        for (size_t i = 0; i < size_t(NES::MAPPER_BLOCK) && at < size; i++)
            file[STATE_SIZE - NES::MAPPER_BLOCK + i] = data[at++];
        for (; at + 4 <= size; at += 4) {
            size_t offset = (size_t(data[at]) << 16 | size_t(data[at + 1]) << 8 | data[at + 2]) %
                            (0x10000 + 0x4000);
            file[13 + offset] = data[at + 3];
        }
    }
    write_file(slot_path(*unit, 5), file.data(), file.size());

    bool expected = long(file.size()) == STATE_SIZE;
    if (expected) {
        int64_t pc = 0;
        for (int i = 7; i >= 0; i--)
            pc = int64_t(uint64_t(pc) << 8 | file[5 + i]);
        expected = pc >= 0 && pc <= 0xFFFF;
    }
    Snapshot before(*unit);
    bool loaded;
    try {
        loaded = unit->load(5);
    } catch (const std::invalid_argument &) {
        require(!expected, "a well-formed state was refused");
        require(Snapshot(*unit) == before, "a refused state changed the unit");
        return;
    }
    require(loaded, "an existing state file was not loaded");
    require(expected, "a malformed state was accepted");
    // The restored program runs with whatever the file put in the registers,
    // the memories and the board.
    step(*unit, 3000);
    check_round_trip(*unit);
}

// --------------------------------------------------------------- snapshot ---

namespace {

constexpr size_t SNAPSHOT_HEADER = 40; // magic, version, size, image, clock, board, checksum

// The snapshot checksum, written out plainly: per 64-byte block, running
// sums of the eight 64-bit words and sums of those sums, then folded with
// the bytes past the last whole block. A snapshot whose checksum this does
// not reproduce stops the target (the format changed: update this copy).
uint64_t snapshot_checksum(const uint8_t *p, size_t n) {
    uint64_t a[8] = {}, b[8] = {};
    const size_t blocks = n / 64;
    for (size_t i = 0; i < blocks; i++)
        for (int k = 0; k < 8; k++) {
            uint64_t w;
            std::memcpy(&w, p + 64 * i + 8 * k, 8);
            a[k] += w;
            b[k] += a[k];
        }
    uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
    for (int k = 0; k < 8; k++) {
        h = (h ^ a[k]) * 0x100000001B3ull;
        h = (h ^ b[k]) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (size_t i = blocks * 64; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

// Where `array` sits in `payload`, searching from `from`.
size_t find_array(const std::vector<uint8_t> &payload, size_t from, const void *array,
                  size_t size) {
    for (size_t at = from; at + size <= payload.size(); at++)
        if (std::memcmp(payload.data() + at, array, size) == 0) return at;
    broken("a memory array is missing from the snapshot");
}

std::vector<uint8_t> take_snapshot(NESUnit &unit) {
    std::vector<uint8_t> bytes(unit.snapshot_size());
    unit.snapshot(bytes.data());
    return bytes;
}

// Restores a snapshot that a unit of the same image took of itself: a unit
// must always take back its own snapshots.
void restore_own(NESUnit &unit, const std::vector<uint8_t> &bytes) {
    try {
        unit.restore(bytes.data(), bytes.size());
    } catch (const std::invalid_argument &e) {
        fprintf(stderr, "fuzz target: %s\n", e.what());
        broken("a unit refused a snapshot of its own");
    }
}

// The same patches over a compact snapshot: anywhere in its payload (fields,
// piece flags, bank names, pieces), the checksum made valid again. A unit
// of the same image takes it or refuses it with nothing changed; one that
// takes it steps on and takes back its own compact snapshot exactly.
void compact_snapshot(const std::vector<uint8_t> &image, int steps, const uint8_t *data,
                      size_t size) {
    std::unique_ptr<NESUnit> unit = make_unit("fuzz-snapshot.nes", image);
    step(*unit, steps);
    std::vector<uint8_t> snap = unit->snapshot_compact();
    const size_t payload = snap.size() - SNAPSHOT_HEADER;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const size_t offset =
            (size_t(data[at]) << 16 | size_t(data[at + 1]) << 8 | data[at + 2]) % payload;
        snap[SNAPSHOT_HEADER + offset] = data[at + 3];
    }
    const uint64_t sum = snapshot_parts::block_checksum(snap.data() + SNAPSHOT_HEADER, payload);
    std::memcpy(snap.data() + 32, &sum, 8);

    std::unique_ptr<NESUnit> twin = make_unit("fuzz-snapshot.nes", image);
    step(*twin, 37);
    const std::vector<uint8_t> before = take_snapshot(*twin);
    try {
        twin->restore(snap.data(), snap.size());
    } catch (const std::invalid_argument &) {
        require(take_snapshot(*twin) == before, "a refused compact snapshot changed the unit");
        return;
    }
    step(*twin, 2000);
    twin->runFrame();
    const std::vector<uint8_t> again = twin->snapshot_compact(), whole = take_snapshot(*twin);
    try {
        twin->restore(again.data(), again.size());
    } catch (const std::invalid_argument &e) {
        fprintf(stderr, "fuzz target: %s\n", e.what());
        broken("a unit refused a compact snapshot of its own");
    }
    require(take_snapshot(*twin) == whole,
            "a compact snapshot restored at once does not give the unit back");
}

} // namespace

void snapshot(const uint8_t *data, size_t size) {
    if (size < 2) return;
    uint8_t pick = data[0], mode = data[1];
    data += 2, size -= 2;
    Shape shape;
    shape.mapper = board_number(pick, uint8_t(pick >> 3));
    shape.flags6 = uint8_t(pick >> 3 & 0x09); // mirroring, four-screen
    shape.prg_field = (shape.mapper == 0 || shape.mapper == 3) ? 2 : 8;
    shape.chr_field = (mode & 0x04) ? 0 : 4;
    std::vector<uint8_t> image =
        build_image(shape, [](size_t i) { return uint8_t((i >> 10) ^ (i & 0xFF)); });
    compact_snapshot(image, 100 + 37 * (mode >> 3), data, size);
    std::unique_ptr<NESUnit> unit = make_unit("fuzz-snapshot.nes", image);
    step(*unit, 100 + 37 * (mode >> 3)); // somewhere inside a frame

    std::vector<uint8_t> snap = take_snapshot(*unit);
    std::vector<uint8_t> payload(snap.begin() + SNAPSHOT_HEADER, snap.end());
    uint64_t stored;
    std::memcpy(&stored, snap.data() + 32, 8);
    require(snapshot_checksum(payload.data(), payload.size()) == stored,
            "the snapshot checksum changed: update snapshot_checksum in targets.cpp");

    // The fields lie between the large arrays: before the CPU memory (CPU
    // registers), between it and the PPU memory (PPU internals), and after
    // the picture (APU, sample blocks, board registers).
    const NES::PPU &ppu = *unit->ppu;
    size_t cpu_at = find_array(payload, 0, unit->cpu->memory, sizeof unit->cpu->memory);
    size_t ppu_at =
        find_array(payload, cpu_at + sizeof unit->cpu->memory, ppu.memory, sizeof ppu.memory);
    size_t frame_at = find_array(payload, ppu_at + sizeof ppu.memory, ppu.frame, sizeof ppu.frame);
    // The PPU and sound registers in the CPU memory come along, so that
    // rendering, sprites and channels can be switched on.
    struct Area {
        size_t begin, end;
    } areas[5] = {{0, cpu_at},
                  {cpu_at + sizeof unit->cpu->memory, ppu_at},
                  {frame_at + sizeof ppu.frame, payload.size()},
                  {cpu_at + 0x2000, cpu_at + 0x2008},
                  {cpu_at + 0x4000, cpu_at + 0x4018}};
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const Area &area = areas[data[at] % 5];
        if (area.end <= area.begin) continue;
        size_t offset =
            area.begin + (size_t(data[at + 1]) << 8 | data[at + 2]) % (area.end - area.begin);
        payload[offset] = data[at + 3];
    }
    std::copy(payload.begin(), payload.end(), snap.begin() + SNAPSHOT_HEADER);
    uint64_t sum = snapshot_checksum(payload.data(), payload.size());
    std::memcpy(snap.data() + 32, &sum, 8);

    // The learning environment's restore path, over a twin at the same
    // point: it takes or refuses the bytes as the unit does, a refusal
    // changes nothing, and a taken state steps, rewards and resets.
    std::unique_ptr<NESUnit> twin = make_unit("fuzz-snapshot.nes", image);
    step(*twin, 100 + 37 * (mode >> 3));
    EnvConfig config;
    config.observation = EnvConfig::Observation::ram;
    config.frameskip = 1;
    config.max_episode_steps = 2;
    RamVariable watched;
    watched.address = uint16_t(pick << 4); // somewhere in RAM, by the board byte
    watched.size = 2;
    config.variables = {watched};
    config.reward = {1.0};
    config.done = {{0, DoneCondition::Test::unchanged, 1}};
    EnvCore env(*twin, config);
    std::vector<uint8_t> observation(env.observation_size());
    const std::vector<uint8_t> twin_before = take_snapshot(*twin);
    const std::vector<int64_t> values_before = env.values();
    bool env_took = true;
    try {
        env.restore_state(snap.data(), snap.size());
    } catch (const std::invalid_argument &) {
        env_took = false;
        require(take_snapshot(*twin) == twin_before && env.values() == values_before,
                "a refused state changed the environment");
    }
    if (env_took) {
        for (uint32_t buttons : {0x01u, 0x88u})
            env.step(buttons, observation.data());
        env.reset(mode, observation.data()); // back to the start state
        require(take_snapshot(*twin).size() == twin_before.size(),
                "the environment's reset changed the snapshot size");
    }

    std::vector<uint8_t> before = take_snapshot(*unit);
    try {
        unit->restore(snap.data(), snap.size());
    } catch (const std::invalid_argument &) {
        require(take_snapshot(*unit) == before, "a refused snapshot changed the unit");
        require(!env_took, "the environment took a snapshot that the unit refused");
        return;
    }
    require(env_took, "the environment refused a snapshot that the unit took");
    // The restored unit steps on: both ways of stepping, then a round trip.
    step(*unit, 2000);
    unit->runFrame();
    std::vector<uint8_t> again = take_snapshot(*unit);
    restore_own(*unit, again);
    require(take_snapshot(*unit) == again, "a snapshot restored at once does not give itself back");
}

// ---------------------------------------------------------------- console ---

void console(const uint8_t *data, size_t size) {
    if (size < 5) return;
    Shape shape;
    shape.mapper = board_number(data[0], data[1] >> 4);
    shape.flags6 = data[1] & 0x0F; // mirroring, battery, trainer, four-screen
    shape.exponent = data[1] & 0x10;
    if (shape.exponent) {
        // 1 KiB to 224 KiB of PRG, no CHR or 1 KiB to 28 KiB of CHR.
        shape.prg_field = uint8_t((10 + data[2] % 6) << 2 | (data[2] >> 4 & 3));
        shape.chr_ram = (data[3] & 0x40) != 0;
        shape.chr_field = uint8_t((10 + data[3] % 3) << 2 | (data[3] >> 4 & 3));
    } else {
        static const uint8_t prg16[] = {1, 2, 4, 8, 16}, chr8[] = {0, 1, 2, 4, 16};
        shape.prg_field = prg16[data[2] % 5];
        shape.chr_field = chr8[data[3] % 5];
    }
    int frames = 1 + data[4] % 3;
    bool round_trip = data[1] & 0x20;
    bool lock_step = data[1] & 0x40; // also step a twin one instruction at a time
    // A snapshot at some instruction inside some frame, restored into a fresh
    // unit of the same image that then runs alongside.
    bool snapshot_point = data[1] & 0x80;
    int snapshot_frame = (data[4] >> 2) % frames, snapshot_steps = (data[4] >> 2) * 32;
    data += 5, size -= 5;

    // Two controller bytes per frame, then the program: the remaining bytes
    // repeated over PRG and CHR, or pseudo-random bytes if there are none.
    size_t pads = size < size_t(2 * frames) ? size : size_t(2 * frames);
    const uint8_t *pad_bytes = data;
    const uint8_t *body = data + pads;
    size_t body_size = size - pads;
    std::vector<uint8_t> image;
    if (body_size > 0) {
        image = build_image(shape, [&](size_t i) { return body[i % body_size]; });
    } else {
        Xorshift random(uint32_t(shape.mapper) << 16 | uint32_t(shape.prg_field) << 8 |
                        shape.chr_field);
        image = build_image(shape, [&](size_t) { return random.next(); });
    }
    std::unique_ptr<NESUnit> unit = make_unit("fuzz-console.nes", image);
    std::unique_ptr<NESUnit> twin = lock_step ? make_unit("fuzz-console.nes", image) : nullptr;
    std::unique_ptr<NESUnit> restored; // from the snapshot point on
    std::unique_ptr<NESUnit> compact;  // the same from a compact snapshot, into a unit ahead

    int16_t audio[NES::BUFFER_LEN];
    for (int f = 0; f < frames; f++) {
        bool buttons[2][8];
        for (int port = 0; port < 2; port++) {
            size_t k = size_t(2 * f + port);
            uint8_t b = k < pads ? pad_bytes[k] : 0;
            for (int i = 0; i < 8; i++)
                buttons[port][i] = b >> i & 1;
            (port == 0 ? unit->controller1 : unit->controller2).update_inputs(buttons[port]);
            if (twin)
                (port == 0 ? twin->controller1 : twin->controller2).update_inputs(buttons[port]);
        }
        uint64_t cycles = unit->cpu->cycles;
        if (snapshot_point && f == snapshot_frame) {
            step(*unit, snapshot_steps);
            if (twin) step(*twin, snapshot_steps);
            restored = make_unit("fuzz-console.nes", image);
            restore_own(*restored, take_snapshot(*unit));
            compact = make_unit("fuzz-console.nes", image);
            compact->runFrame();
            compact->runFrame();
            restore_own(*compact, unit->snapshot_compact());
        }
        if (restored) {
            restored->controller1.update_inputs(buttons[0]);
            restored->controller2.update_inputs(buttons[1]);
            compact->controller1.update_inputs(buttons[0]);
            compact->controller2.update_inputs(buttons[1]);
        }
        unit->runFrame();
        require(unit->frame_count() == f + 1, "runFrame did not advance exactly one frame");
        require(unit->cpu->cycles > cycles, "runFrame ran no cycle");
        require(unit->cpu->cycles - cycles <= FRAME_CYCLES_AT_MOST,
                "runFrame ran more cycles than a frame holds");
        if (twin) {
            // runFrame's shortcuts (deferred catch-up, idle loops run at
            // once) must end where plain lock-step stepping ends.
            uint64_t before = twin->ppu->frames;
            int instructions = 0;
            do {
                step_once(*twin);
                require(++instructions < FRAME_INSTRUCTIONS_BELOW,
                        "a frame did not end within the instructions a frame holds");
            } while (twin->ppu->frames == before);
            std::vector<uint8_t> fast = take_snapshot(*unit), plain = take_snapshot(*twin);
            if (fast != plain) {
                size_t at = SNAPSHOT_HEADER;
                while (at < fast.size() && fast[at] == plain[at])
                    at++;
                fprintf(
                    stderr,
                    "fuzz target: frame %d, snapshot byte %zu of %zu (payload %zu): %02x after "
                    "runFrame, "
                    "%02x after lock-step; CPU cycles %llu / %llu, PPU dots %llu / %llu\n",
                    f + 1, at, fast.size(), at - SNAPSHOT_HEADER, fast[at], plain[at],
                    (unsigned long long)unit->cpu->cycles, (unsigned long long)twin->cpu->cycles,
                    (unsigned long long)unit->ppu->cycles, (unsigned long long)twin->ppu->cycles);
                broken("runFrame and lock-step stepping differ");
            }
        }
        unit->getAudio(audio);
        if (restored) {
            restored->runFrame();
            restored->getAudio(audio);
            require(take_snapshot(*restored) == take_snapshot(*unit),
                    "a unit restored from a snapshot continues differently from the original");
            compact->runFrame();
            compact->getAudio(audio);
            require(compact->snapshot_compact() == unit->snapshot_compact(),
                    "a unit restored from a compact snapshot continues differently from the "
                    "original");
        }
        if (round_trip && f == 0) {
            check_round_trip(*unit);
            if (twin) check_round_trip(*twin);
            if (restored) check_round_trip(*restored);
        }
    }
}

} // namespace fuzz
