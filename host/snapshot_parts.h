// What the two snapshot forms share (snapshot.cpp the full one,
// snapshot_compact.cpp the compact one): the checksum, the field visitors
// and the checks of the positions and counts that the stepping code indexes
// with. The checks read the fields through an accessor `f`: `f.get(field)`
// gives a field's value and `f.bytes_of(&field)` its bytes, either from a
// payload not yet taken (snapshot.cpp's Locator) or from the chips
// themselves (`Live`).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "console/apu_state.h"
#include "console/apu_tables.h"
#include "console/boards/board.h"
#include "console/cpu_state.h"
#include "console/ppu_state.h"

namespace snapshot_parts {

// A checksum of `n` bytes (snapshot.cpp).
uint64_t checksum(const uint8_t *p, size_t n, uint64_t seed = 0);
// The same sums, with the bytes past the last whole 64-byte block taken as
// one more block filled up with zeros (the compact form's: its size varies,
// and a byte at a time the tail would cost as much as the blocks).
uint64_t block_checksum(const uint8_t *p, size_t n);
// Whether `n` bytes are all zero (snapshot.cpp).
bool all_zero(const uint8_t *p, size_t n);

inline void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t get64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The board's registers, as the board names them.
template <class IO> class BoardIO final : public NES::BoardFields {
  public:
    explicit BoardIO(IO &io) : io(io) {}
    void operator()(uint8_t &field, NES::Kept) override { io(field); }
    void operator()(uint16_t &field, NES::Kept) override { io(field); }
    void operator()(int32_t &field, NES::Kept) override { io(field); }
    void operator()(bool &field, NES::Kept) override { io(field); }

  private:
    IO &io;
};

template <class IO> void visit_board(IO &io, NES::Mapper *m) {
    if (m == nullptr) return;
    BoardIO<IO> fields(io);
    m->fields(fields);
}

// Every field of the state, in payload order: each chip's own list (beside
// the chip, console/*_state.h), then the board's registers. `io(field)`
// handles one field of plain data, `io.bytes(pointer, size)` a block.
template <class IO> void visit(IO &io, NES::CPU &c, NES::PPU &p, NES::APU &a, NES::Mapper *board) {
    c.visit_state(io);
    p.visit_state(io);
    a.visit_state(io);
    visit_board(io, board);
}

struct Sizer {
    size_t size = 0;
    template <class T> void operator()(T &) { size += sizeof(T); }
    void bytes(const void *, size_t n) { size += n; }
};

// Writes the fields. The output pointer is restrict-qualified: the bytes
// written never overlap the writer itself, and without saying so each field
// would reload and store the pointer (a quarter of a snapshot's time).
struct Writer {
    uint8_t *__restrict out;
    template <class T> void operator()(T &field) {
        std::memcpy(out, &field, sizeof(T));
        out += sizeof(T);
    }
    void bytes(const void *data, size_t n) {
        std::memcpy(out, data, n);
        out += n;
    }
};

// A field from its bytes. A bool takes any non-zero byte as true: a forged
// snapshot may hold any byte there, and a bool must only ever hold 0 or 1.
template <class T> void read_field(T &field, const uint8_t *in) {
    std::memcpy(&field, in, sizeof(T));
}
inline void read_field(bool &field, const uint8_t *in) { field = *in != 0; }
template <class T, size_t N> void read_field(T (&field)[N], const uint8_t *in) {
    for (size_t i = 0; i < N; i++)
        read_field(field[i], in + i * sizeof(T));
}

struct Reader {
    const uint8_t *in;
    template <class T> void operator()(T &field) {
        read_field(field, in);
        in += sizeof(T);
    }
    void bytes(void *data, size_t n) {
        std::memcpy(data, in, n);
        in += n;
    }
};

// The chips' own fields, for checks after a payload was taken into them.
struct Live {
    template <class T> const T &get(const T &field) const { return field; }
    const uint8_t *bytes_of(const void *field) const { return static_cast<const uint8_t *>(field); }
};

[[noreturn]] inline void refuse(const std::string &why) {
    throw std::invalid_argument("restore: " + why);
}

// The hardware profile's APU (a unit of the other profile never reads
// these fields). Its catch-up point lies where the CPU's steps leave it: at
// most the CPU's count, and within the counters' gap of it. The sequence
// began at most one sequence before that point (all of its steps up to the
// point have run) and its step indexes the sequence's table; a $4017
// write still on its way lands within 4 cycles after the point; the DMC's
// waiting rate indexes the rate table; the sound filters' memories are
// finite and within the levels they can reach. The catch-up runs every event from
// the sequence's start onwards, so these bounds also keep it short.
template <class F> void check_hardware_apu(const F &f, NES::APU &a, uint64_t cpu, uint64_t gap) {
    const int64_t now = f.get(a.hw_now), start = f.get(a.hw_sequence_start),
                  write = f.get(a.hw_frame_write);
    const int64_t write_at = f.get(a.hw_frame_write_at);
    const uint8_t step = f.get(a.hw_step);
    const int32_t rate = f.get(a.hw_dmc_rate);
    if (now < 0 || uint64_t(now) > cpu || cpu - uint64_t(now) > gap || start > now ||
        start < now - 37282 || step >= NES::APU::hardware_steps(f.get(a.hw_five_step)))
        refuse("the hardware frame sequencer's position is out of range");
    if (write < -1 || write > 0xFF || (write >= 0 && (write_at <= now || write_at > now + 4)))
        refuse("the pending $4017 write is out of range");
    if (rate < -1 || rate > 15) refuse("the DMC's waiting rate is out of range");
    // The output stage's filters take levels 0..1: the first high-pass gives
    // -1..1, the second and the low-pass -2..2.
    const float memories[5] = {f.get(a.filters.high90_in), f.get(a.filters.high90_out),
                               f.get(a.filters.high440_in), f.get(a.filters.high440_out),
                               f.get(a.filters.low_out)};
    for (float m : memories)
        if (!(m >= -4.0f && m <= 4.0f)) refuse("the sound filters' memories are out of range");
    // The step buffer: its sum and the mixed level within the levels, its
    // slots finite (a few steps' worth), its last sample not after now.
    const float level = f.get(a.steps.level), fed = f.get(a.steps.fed);
    if (!(level >= -8.0f && level <= 8.0f) || !(fed >= 0.0f && fed <= 1.5f))
        refuse("the sound step buffer is out of range");
    const auto slots = f.get(a.steps.slots);
    for (float slot : slots)
        if (!(slot >= -1000.0f && slot <= 1000.0f)) refuse("the sound step buffer is out of range");
    const int64_t last = f.get(a.steps.last_due);
    if (last < 0 || last > f.get(a.cycles)) refuse("the sound step buffer is out of range");
}

// Positions and counts that the stepping code uses as indices, and the
// cycle counters that its catch-up loops compare. Every range refused here
// lies outside what a unit reaches by stepping itself, whatever it runs and
// for however long (each check says why), so that a unit always takes back
// its own snapshots; what is refused could only come from a forged or
// foreign snapshot.
template <class F> void check_ranges(const F &f, NES::CPU &c, NES::PPU &p, NES::APU &a) {
    // The cycle counters only grow. Below 2^61 CPU cycles the PPU's dot
    // count (3 x cycles), the APU's sample arithmetic (exact in 128 bits)
    // and the sequencer's offsets stay within 64 bits; a unit stepping at
    // 10^4 frames a second would take over two centuries to get there.
    // The next step catches the PPU and the APU up with the CPU (or the CPU
    // runs until it reaches them), so a forged gap between the counters would
    // make it run for ages. Running units stay within a frame of each other
    // (the deferred catch-up of runFrame); the gap allowed is 2^20 CPU cycles
    // (35 frames), so that no restored state makes the next step catch up
    // more than a fraction of a second of emulated time.
    const uint64_t cpu = f.get(c.cycles), dots = f.get(p.cycles);
    const int64_t apu = f.get(a.cycles);
    constexpr uint64_t LIMIT = uint64_t(1) << 61, GAP = uint64_t(1) << 20;
    if (cpu >= LIMIT || dots >= 3 * LIMIT || apu < 0 || uint64_t(apu) >= LIMIT ||
        (3 * cpu > dots ? 3 * cpu - dots : dots - 3 * cpu) > 3 * GAP ||
        (cpu > 2 * uint64_t(apu) ? cpu - 2 * uint64_t(apu) : 2 * uint64_t(apu) - cpu) > GAP)
        refuse("the cycle counters of CPU, PPU and APU are too far apart");
    // The frame has 262 lines of 341 dots; only lines 240-261 are outside
    // the drawn part.
    const int32_t scanline = f.get(p.scanline), dot = f.get(p.dot);
    if (scanline < 0 || scanline > 261 || dot < 0 || dot > 340)
        refuse("the PPU position (scanline " + std::to_string(scanline) + ", dot " +
               std::to_string(dot) + ") is outside the frame");
    if (!f.get(p.post_render) && scanline > 239)
        refuse("the PPU's drawing flag disagrees with its scanline");
    // A line holds at most eight sprites; the pixel within a tile is 0-7.
    if (f.get(p.eval_count) > 8 || f.get(p.line_sprite_count) < 0 || f.get(p.line_sprite_count) > 8)
        refuse("a sprite count is above 8");
    if (f.get(p.tile_pixel) > 7) refuse("the tile column is above 7");
    // Fine X is three bits of $2005; the arrangement selects one of the
    // four nametable folds; sprite evaluation walks OAM four bytes at a
    // time from 0 (the overflow search's byte offset wraps within 0-3, and
    // so does the hardware profile's byte of the entry being copied, which
    // with the sprite count picks a byte of secondary OAM).
    if (f.get(p.x) > 7) refuse("fine X is above 7");
    if (f.get(p.mirroring) < 0 || f.get(p.mirroring) > 3)
        refuse("the nametable arrangement is not 0-3");
    if (f.get(p.eval_index) % 4 != 0 || f.get(p.eval_byte) > 3)
        refuse("the sprite evaluation is not at a sprite's first byte");
    // The addresses of the last background fetch come from v: a nametable
    // byte in $2000-$2FFF, its attribute byte at $23C0-$23FF of the same
    // nametable, a pattern row below $2000 (all 0 before the first fetch);
    // or the attribute is one of the palette bytes a board delivered. The
    // span path reads video memory with them directly.
    const uint16_t nt_addr = f.get(p.nt_addr), attr_addr = f.get(p.attr_addr);
    const bool delivered = (attr_addr & 0xFFFC) == NES::PPU::DELIVERED_PALETTES;
    if ((nt_addr != 0 && (nt_addr & 0xF000) != 0x2000) ||
        (attr_addr != 0 && (attr_addr & 0xF3C0) != 0x23C0 && !delivered) ||
        f.get(p.pattern_addr) >= 0x2000)
        refuse("a background fetch address lies outside its table");
    // The sprite X countdowns take any value: loaded from OAM (0-255) at the
    // end of a drawn line, they count down by one per drawn dot and keep
    // counting while rendering is off, wrapping after 2^32 dots (about 20
    // minutes of a dark screen). They are only compared, never used as an
    // index, so no value needs refusing.
    uint8_t pulse_step[2];
    std::memcpy(pulse_step, f.bytes_of(&a.pulse_step), sizeof pulse_step);
    if (pulse_step[0] > 7 || pulse_step[1] > 7 || f.get(a.triangle_step) > 31)
        refuse("a waveform step is out of range");
    // The sample rate is set when the unit is built (44,100 Hz) and never
    // changes.
    if (f.get(a.sample_rate) < 0) refuse("the sample rate is negative");
    // The sample counter picks the slot of the block being filled, and each
    // cycle compares (count + 1) x clock rate with sample rate x cycles: it is
    // never negative and never ahead of the cycles run.
    const int64_t sample_rate = f.get(a.sample_rate), count = f.get(a.sample_count);
    const int64_t clock_rate = a.clock_rate >= 1 ? a.clock_rate : 1;
    if (sample_rate > 65536) refuse("the sample rate is above 65536");
    if (count < 0 ||
        (unsigned __int128)count * uint64_t(clock_rate) >
            (unsigned __int128)uint64_t(sample_rate) * uint64_t(apu) + uint64_t(clock_rate))
        refuse("the sample count does not match the cycles run");
    // The DMC's output level (0-127: it moves by two within 0-127, or takes
    // a 7-bit $4011 load) and pending direct load (-1: none) feed the mixer.
    // Its bit count runs 8..1 and is set to 8 when it would reach 0; only
    // the standard profile's starts at 0, and stays there unused while the
    // output is silent, until the first byte sets it to 8 (a 0 with bits
    // playing would count down for ever). Its byte count is at most
    // $FF x 16 + 1 (the longest sample). The noise and DMC timers count up
    // by one below half their period, at most 2034 and 214 cycles (a count
    // left above a shorter period wraps into it).
    const int32_t level = f.get(a.dmc_level), direct = f.get(a.dmc_direct),
                  bits = f.get(a.dmc_bits), remaining = f.get(a.dmc_remaining),
                  dmc_timer = f.get(a.dmc_timer), noise_timer = f.get(a.noise_timer);
    const bool unplayed = bits == 0 && f.get(a.dmc_silence) && !a.hardware;
    if (level < 0 || level > 127 || direct < -1 || direct > 127 ||
        ((bits < 1 || bits > 8) && !unplayed) || remaining < 0 || remaining > 0xFF1 ||
        dmc_timer < 0 || dmc_timer >= NES::sound::DMC_RATES[0] / 2 || noise_timer < 0 ||
        noise_timer >= NES::sound::NOISE_PERIODS[15] / 2)
        refuse("a DMC or noise channel counter is out of range");
    // The noise's 15-bit shift register starts at 1 and never holds 0 (its
    // feedback enters bit 14 and is 1 whenever bit 0 alone is set).
    const uint16_t noise_shift = f.get(a.noise_shift);
    if (noise_shift == 0 || noise_shift > 0x7FFF)
        refuse("the noise shift register is out of range");
    // The frame sequencer counts from frame_start (the APU cycle before the
    // last $4017 write, or 0) and carries its position (below the longer
    // sequence's 18640 cycles) and its offset from frame_start (at most the
    // cycles run, or -1 before its first step) from cycle to cycle.
    const int64_t frame_start = f.get(a.frame_start), position = f.get(a.sequence_position),
                  offset = f.get(a.sequence_offset);
    if (frame_start < -int64_t(LIMIT) || frame_start > int64_t(LIMIT) || position < 0 ||
        position >= 18640 || offset < -2 * int64_t(LIMIT) || offset > 2 * int64_t(LIMIT))
        refuse("the frame sequencer's position is out of range");
    if (a.hardware) check_hardware_apu(f, a, cpu, GAP);
}

// The board judges its own registers: they are taken from the end of the

} // namespace snapshot_parts
