// In-memory snapshots: every piece of the emulated state (CPU, PPU with its
// position, internals, OAM and picture, APU channels and sample buffers,
// counters, board registers, controller shift registers) as one byte string,
// and its restoration, so that a restored unit continues exactly as the
// original would have.
//
// Layout, little-endian:
//   0   8 bytes  magic "VXLRSNAP"
//   8   u32      format version; bits 16-23 the profile (0 standard, 1 hardware)
//   12  u32      payload size
//   16  u64      hash of the cartridge image (header, trainer, PRG, CHR)
//   24  i32      CPU clock speed
//   28  i32      board (iNES mapper) number
//   32  u64      checksum of the payload
//   40  payload: the fields in the order of `visit` below (the chips' own
//       lists, console/cpu_state.h, ppu_state.h, apu_state.h, then the
//       board's), each as its bytes
//
// A snapshot is refused, before anything changes, when its size, magic,
// version, image, clock speed, board or checksum do not match, or when a
// position or count in it lies outside the range the stepping code indexes
// with.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/snapshot_parts.h"
#include "host/unit.h"

using namespace snapshot_parts;

namespace {

constexpr char MAGIC[8] = {'V', 'X', 'L', 'R', 'S', 'N', 'A', 'P'};
constexpr uint32_t VERSION = 4;
constexpr size_t HEADER_SIZE = 40;

// Two running sums over the 64-bit words at each of the eight positions of a
// 64-byte block (a Fletcher-style checksum): any changed word changes a
// first sum, any reordering a second one. It runs over the whole payload at
// every snapshot and restore, so it has vector forms for processors with
// AVX2 and AVX-512; every form gives the same result.
struct Sums {
    uint64_t a[8], b[8];
};

__attribute__((target("avx2"))) Sums block_sums_avx2(const uint8_t *p, size_t blocks) {
    typedef uint64_t u64x4 __attribute__((vector_size(32)));
    u64x4 a0 = {}, a1 = {}, b0 = {}, b1 = {};
    for (size_t i = 0; i < blocks; i++, p += 64) {
        u64x4 w0, w1;
        std::memcpy(&w0, p, 32);
        std::memcpy(&w1, p + 32, 32);
        a0 += w0, a1 += w1;
        b0 += a0, b1 += a1;
    }
    Sums s;
    std::memcpy(s.a, &a0, 32), std::memcpy(s.a + 4, &a1, 32);
    std::memcpy(s.b, &b0, 32), std::memcpy(s.b + 4, &b1, 32);
    return s;
}

// A whole block in one register.
__attribute__((target("avx512f"))) Sums block_sums_avx512(const uint8_t *p, size_t blocks) {
    typedef uint64_t u64x8 __attribute__((vector_size(64)));
    u64x8 a = {}, b = {};
    for (size_t i = 0; i < blocks; i++, p += 64) {
        u64x8 w;
        std::memcpy(&w, p, 64);
        a += w;
        b += a;
    }
    Sums s;
    std::memcpy(s.a, &a, 64), std::memcpy(s.b, &b, 64);
    return s;
}

Sums block_sums(const uint8_t *p, size_t blocks) {
    typedef uint64_t u64x2 __attribute__((vector_size(16)));
    u64x2 a[4] = {}, b[4] = {};
    for (size_t i = 0; i < blocks; i++, p += 64)
        for (int l = 0; l < 4; l++) {
            u64x2 w;
            std::memcpy(&w, p + 16 * l, 16);
            a[l] += w;
            b[l] += a[l];
        }
    Sums s;
    std::memcpy(s.a, a, 64), std::memcpy(s.b, b, 64);
    return s;
}

} // namespace

namespace {

Sums sums_of(const uint8_t *p, size_t blocks) {
    static const int width = __builtin_cpu_supports("avx512f") ? 512
                             : __builtin_cpu_supports("avx2")  ? 256
                                                               : 128;
    return width == 512   ? block_sums_avx512(p, blocks)
           : width == 256 ? block_sums_avx2(p, blocks)
                          : block_sums(p, blocks);
}

uint64_t mix(const Sums &s, size_t n, uint64_t seed) {
    uint64_t h = seed ^ (0x9E3779B97F4A7C15ull * (n + 1));
    for (int k = 0; k < 8; k++) {
        h = (h ^ s.a[k]) * 0x100000001B3ull;
        h = (h ^ s.b[k]) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

// Whether `n` bytes are all zero (all_zero): 64 or 128 bytes a round, with AVX2 or
// AVX-512 where the processor has them; every form gives the same answer.
__attribute__((target("avx2"))) bool all_zero_avx2(const uint8_t *p, size_t n) {
    typedef uint64_t u64x4 __attribute__((vector_size(32)));
    u64x4 any = {};
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        u64x4 w0, w1;
        std::memcpy(&w0, p + i, 32);
        std::memcpy(&w1, p + i + 32, 32);
        any |= w0 | w1;
    }
    uint64_t rest = any[0] | any[1] | any[2] | any[3];
    for (; i < n; i++)
        rest |= p[i];
    return rest == 0;
}

bool all_zero_plain(const uint8_t *p, size_t n) {
    typedef uint64_t u64x2 __attribute__((vector_size(16)));
    u64x2 any = {};
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (int l = 0; l < 4; l++) {
            u64x2 w;
            std::memcpy(&w, p + i + 16 * l, 16);
            any |= w;
        }
    uint64_t rest = any[0] | any[1];
    for (; i < n; i++)
        rest |= p[i];
    return rest == 0;
}

__attribute__((target("avx512f"))) bool all_zero_avx512(const uint8_t *p, size_t n) {
    typedef uint64_t u64x8 __attribute__((vector_size(64)));
    u64x8 any = {};
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        u64x8 w0, w1;
        std::memcpy(&w0, p + i, 64);
        std::memcpy(&w1, p + i + 64, 64);
        any |= w0 | w1;
    }
    uint64_t rest = 0;
    for (int k = 0; k < 8; k++)
        rest |= any[k];
    for (; i < n; i++)
        rest |= p[i];
    return rest == 0;
}

} // namespace

uint64_t snapshot_parts::checksum(const uint8_t *p, size_t n, uint64_t seed) {
    const size_t blocks = n / 64;
    uint64_t h = mix(sums_of(p, blocks), n, seed);
    for (size_t i = blocks * 64; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

uint64_t snapshot_parts::block_checksum(const uint8_t *p, size_t n) {
    const size_t blocks = n / 64;
    Sums s = sums_of(p, blocks);
    uint8_t last[64] = {};
    std::memcpy(last, p + blocks * 64, n - blocks * 64);
    for (int k = 0; k < 8; k++) {
        uint64_t w;
        std::memcpy(&w, last + 8 * k, 8);
        s.a[k] += w;
        s.b[k] += s.a[k];
    }
    const uint64_t h = mix(s, n, 0);
    return h ^ (h >> 32);
}

bool snapshot_parts::all_zero(const uint8_t *p, size_t n) {
    static const int width = __builtin_cpu_supports("avx512f") ? 512
                             : __builtin_cpu_supports("avx2")  ? 256
                                                               : 128;
    return width == 512   ? all_zero_avx512(p, n)
           : width == 256 ? all_zero_avx2(p, n)
                          : all_zero_plain(p, n);
}

namespace {

// Finds where chosen fields sit in a payload, so they can be checked before
// anything is written.
struct Locator {
    explicit Locator(const uint8_t *payload) : base(payload) {}
    const uint8_t *base;
    size_t offset = 0;
    struct Slot {
        const void *field;
        size_t offset;
    } slots[256];
    int count = 0;
    template <class T> void operator()(T &field) {
        if (count < 256) slots[count++] = {&field, offset};
        offset += sizeof(T);
    }
    void bytes(const void *, size_t n) { offset += n; }
    template <class T> T get(const T &field) const {
        T value;
        read_field(value, base + offset_of(&field));
        return value;
    }
    const uint8_t *bytes_of(const void *field) const { return base + offset_of(field); }
    size_t offset_of(const void *field) const {
        for (int i = 0; i < count; i++)
            if (slots[i].field == field) return slots[i].offset;
        throw std::logic_error("snapshot field not found");
    }
};

// The board judges its own registers: they are taken from the end of the
// payload into the board, and put back as they were whatever it says.
void check_board(const uint8_t *payload, size_t payload_size, NES::Mapper *m) {
    if (m == nullptr) return;
    Sizer sizer;
    visit_board(sizer, m);
    std::vector<uint8_t> kept(sizer.size);
    Writer keep{kept.data()};
    visit_board(keep, m);
    Reader take{payload + payload_size - sizer.size};
    visit_board(take, m);
    const char *problem = m->state_problem();
    Reader back{kept.data()};
    visit_board(back, m);
    if (problem != nullptr) refuse(problem);
}

} // namespace

// The image the cartridge was built from: header, trainer, PRG and CHR data.
uint64_t NESUnit::cartridge_hash() {
    if (!image_hashed) {
        uint64_t h = checksum(rom->header, sizeof rom->header, 1);
        if (rom->header[6] & 0x04) h = checksum(rom->trainer, sizeof rom->trainer, h);
        h = checksum(rom->prg_rom, size_t(rom->prg_size), h);
        h = checksum(rom->chr_rom, size_t(rom->chr_size), h);
        image_hash = h;
        image_hashed = true;
    }
    return image_hash;
}

size_t NESUnit::snapshot_size() const {
    Sizer sizer;
    visit(sizer, *cpu, *ppu, *apu, rom->mapper);
    return HEADER_SIZE + sizer.size;
}

void NESUnit::snapshot(uint8_t *out) {
    require_not_stepped("snapshot");
    const size_t payload = snapshot_size() - HEADER_SIZE;
    Writer writer{out + HEADER_SIZE};
    {
        std::lock_guard<std::mutex> lock(apu->output_mutex); // `ready` and `output`
        visit(writer, *cpu, *ppu, *apu, rom->mapper);
    }
    put_snapshot_header(out, MAGIC, VERSION, payload);
    put64(out + 32, checksum(out + HEADER_SIZE, payload));
}

// The header both forms share, up to the payload's checksum: the form's
// magic and format version with the profile, the payload's size, and what
// the unit was built with (image, clock speed, board).
void NESUnit::put_snapshot_header(uint8_t *out, const char *magic, uint32_t version,
                                  size_t payload) {
    std::memcpy(out, magic, 8);
    put32(out + 8, version | uint32_t(accuracy()) << 16);
    put32(out + 12, uint32_t(payload));
    put64(out + 16, cartridge_hash());
    put32(out + 24, uint32_t(cpu->clock_speed));
    put32(out + 28, uint32_t(rom->mapper_number()));
}

// What both forms' headers say of the unit they were taken of: format
// version and profile, image, clock speed, board. Refused when any differs.
void NESUnit::check_snapshot_header(const uint8_t *data, uint32_t version) {
    if ((get32(data + 8) & 0xFF00FFFF) != version)
        refuse("snapshot format version " + std::to_string(get32(data + 8) & 0xFF00FFFF) +
               ", this build reads version " + std::to_string(version));
    if (((get32(data + 8) >> 16) & 0xFF) != uint32_t(accuracy()))
        refuse(std::string("the snapshot was taken in the ") +
               (accuracy() == NES::Accuracy::hardware ? "standard" : "hardware") +
               " profile, this unit runs the " +
               (accuracy() == NES::Accuracy::hardware ? "hardware" : "standard") + " profile");
    if (get64(data + 16) != cartridge_hash())
        refuse("the snapshot was taken of another cartridge image");
    if (int32_t(get32(data + 24)) != cpu->clock_speed)
        refuse("the snapshot was taken at clock speed " +
               std::to_string(int32_t(get32(data + 24))) + ", this unit runs at " +
               std::to_string(cpu->clock_speed));
    if (int32_t(get32(data + 28)) != rom->mapper_number())
        refuse("the snapshot was taken with another board");
}

void NESUnit::restore(const uint8_t *data, size_t size) {
    require_not_stepped("restore");
    if (size >= HEADER_SIZE && is_compact_snapshot(data)) return restore_compact(data, size);
    const size_t expected = snapshot_size();
    if (size < HEADER_SIZE || std::memcmp(data, MAGIC, 8) != 0) refuse("not a snapshot");
    check_snapshot_header(data, VERSION);
    if (size != expected || get32(data + 12) != expected - HEADER_SIZE)
        refuse("the snapshot is " + std::to_string(size) + " bytes long, a whole one is " +
               std::to_string(expected));
    const uint8_t *payload = data + HEADER_SIZE;
    if (checksum(payload, expected - HEADER_SIZE) != get64(data + 32))
        refuse("the snapshot is damaged");

    Locator fields(payload);
    visit(fields, *cpu, *ppu, *apu, rom->mapper);
    check_ranges(fields, *cpu, *ppu, *apu);
    check_board(payload, expected - HEADER_SIZE, rom->mapper);

    Reader reader{payload};
    std::lock_guard<std::mutex> lock(apu->output_mutex);
    visit(reader, *cpu, *ppu, *apu, rom->mapper);
    ppu->forget_line_emphasis(); // the picture came with the state
    windows_unverified = true;   // the bank windows came with the memory arrays
}
