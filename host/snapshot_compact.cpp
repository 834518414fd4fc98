// Compact snapshots, for search: the state a unit continues from, without
// what it recomputes or what the cartridge already holds. Left out are the
// picture, but for the rows the frame in progress has drawn (the next frame
// draws the others again), the sound block the host already
// took, the address-space mirrors and the bytes of the cartridge's PRG and
// CHR ROM banks in their windows: each 1 KiB window is named by the bank it
// copies, as the boards' copies note it (board.h), and a restore copies in
// only the windows whose bank differs from what the unit holds.
//
// Layout, little-endian:
//   0   8 bytes  magic "VXLRCMPT"
//   8   u32      format version; bits 16-23 the profile (0 standard, 1 hardware)
//   12  u32      payload size
//   16  u64      hash of the cartridge image
//   24  i32      CPU clock speed
//   28  i32      board (iNES mapper) number
//   32  u64      checksum of the payload (block_checksum: the full form's,
//                its tail as one more zero-filled block)
//   40  payload:
//       the fields of the full snapshot in its order (the chips' lists and
//       the board's registers), less its large blocks, which follow:
//       CPU RAM $0000-$07FF, the registers $2000-$2007 and $4000-$401F;
//       $4020-$7FFF in 16 pieces ($4020-$43FF, then 1 KiB each), each a
//         byte (0 all zero, 1 its bytes follow) and its bytes;
//       32 PRG windows $8000-$FFFF, each a u32: a 1 KiB bank of the PRG
//         data, WINDOW_ZERO, or WINDOW_UNKNOWN followed by its 1 KiB;
//       the pattern tables: with CHR ROM 8 windows as the PRG ones, with
//         CHR RAM its 8 KiB;
//       the nametables $2000-$2FFF and the palette $3F00-$3F1F;
//       while the PPU draws lines 0-239, the rows of the picture from the
//         first to the one being drawn: their colour indices, then their
//         RGB (1 KiB a row);
//       the samples of the block being filled, as many as it holds (all
//         1024 before the first), and the finished block when the host has
//         not taken it yet.
//
// A compact snapshot is refused, before anything changes, for what refuses
// a full one (image, clock speed, board, profile, version, size, checksum,
// ranges), and when its pieces do not fill its payload exactly or name a
// bank outside the cartridge.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/snapshot_parts.h"
#include "host/unit.h"

using namespace snapshot_parts;

namespace {

constexpr char MAGIC[8] = {'V', 'X', 'L', 'R', 'C', 'M', 'P', 'T'};
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_SIZE = 40;
constexpr size_t KIB = 1024;

// CPU memory kept as it is; the rest below $4020 are mirrors.
struct Span {
    uint16_t begin, end;
};
constexpr Span CPU_KEPT[] = {{0x0000, 0x0800}, {0x2000, 0x2008}, {0x4000, 0x4020}};
// $4020-$7FFF: cartridge RAM when the board has some, and plain memory the
// CPU may write anyway; mostly zero without RAM.
constexpr Span CPU_PIECES[] = {
    {0x4020, 0x4400}, {0x4400, 0x4800}, {0x4800, 0x4C00}, {0x4C00, 0x5000},
    {0x5000, 0x5400}, {0x5400, 0x5800}, {0x5800, 0x5C00}, {0x5C00, 0x6000},
    {0x6000, 0x6400}, {0x6400, 0x6800}, {0x6800, 0x6C00}, {0x6C00, 0x7000},
    {0x7000, 0x7400}, {0x7400, 0x7800}, {0x7800, 0x7C00}, {0x7C00, 0x8000}};
// PPU memory kept as it is: the nametables and the palette ($3000-$3EFF and
// $3F20-$3FFF fold onto them), and the four attribute bytes a board that
// delivers background tiles leaves the PPU's attribute fetch pointing at
// (PPU::DELIVERED_PALETTES, which no address folds onto).
constexpr Span PPU_KEPT[] = {
    {0x2000, 0x3000}, {NES::PPU::DELIVERED_PALETTES, 0x3F00}, {0x3F00, 0x3F20}};

// The samples of the block being filled: the block goes to the host as the
// sample after its last is taken, so a count at a block's end still holds
// the whole block; before the first sample the first hand-over sends the
// block as it is, so all of it counts.
size_t pending_samples(int64_t sample_count) {
    if (sample_count <= 0) return NES::BUFFER_LEN;
    return size_t((sample_count - 1) % NES::BUFFER_LEN) + 1;
}

// The rows of the picture the frame in progress has drawn (the one being
// drawn included): all of them must come along for the frame to end as the
// original's. From the end of the drawn part to the next frame's first
// line the picture is the last frame's, which the next frame draws anew.
size_t drawn_rows(const NES::PPU &p) {
    return !p.post_render && p.scanline >= 0 && p.scanline < 240 ? size_t(p.scanline) + 1 : 0;
}

// The full snapshot's fields less its large blocks (written in the pieces
// after them).
template <class IO> struct Fields {
    IO &io;
    const void *left_out[6];
    template <class T> void operator()(T &field) { io(field); }
    void bytes(void *data, size_t n) {
        for (const void *block : left_out)
            if (block == data) return;
        io.bytes(data, n);
    }
};

// The chips' fields are visited with a copy of `io` held in the function,
// everything inlined (flatten), so that its position stays in a register;
// the board's, through its virtual visit, with `io` itself.
template <class IO>
__attribute__((flatten)) void visit_chip_fields(IO &io, NES::CPU &c, NES::PPU &p, NES::APU &a) {
    IO local = io;
    Fields<IO> fields{local, {c.memory, p.memory, p.frame_indices, p.frame, a.samples, a.output}};
    c.visit_state(fields);
    p.visit_state(fields);
    a.visit_state(fields);
    io = local;
}

template <class IO>
void visit_fields(IO &io, NES::CPU &c, NES::PPU &p, NES::APU &a, NES::Mapper *board) {
    visit_chip_fields(io, c, p, a);
    visit_board(io, board);
}

// The 1 KiB banks of the cartridge's PRG or CHR data.
struct Banks {
    const NES::ROM *rom;
    bool prg;
    uint32_t count() const { return uint32_t((prg ? rom->prg_size : rom->chr_size) / 1024); }
    const uint8_t *bank(uint32_t b) const {
        return prg ? rom->get_prg_bank(int(b)) : rom->get_chr_bank(int(b));
    }
};

// The pieces after the fields, walked the same way for sizing, writing,
// checking and reading: `io.span(pointer, size)` for bytes kept as they
// are, `io.piece(pointer, size)` for a maybe-zero piece, `io.window(note,
// pointer, banks)` for a bank window and its note.
template <class IO> void visit_pieces(IO &io, NES::CPU &c, NES::PPU &p, NES::APU &a) {
    for (const Span &s : CPU_KEPT)
        io.span(c.memory + s.begin, size_t(s.end - s.begin));
    for (const Span &s : CPU_PIECES)
        io.piece(c.memory + s.begin, size_t(s.end - s.begin));
    const Banks prg{c.rom, true}, chr{c.rom, false};
    for (int w = 0; w < 32; w++)
        io.window(c.prg_windows[w], c.memory + 0x8000 + w * KIB, prg);
    if (c.rom->chr_size > 0)
        for (int w = 0; w < 8; w++)
            io.window(p.chr_windows[w], p.memory + w * KIB, chr);
    else
        io.span(p.memory, 0x2000);
    for (const Span &s : PPU_KEPT)
        io.span(p.memory + s.begin, size_t(s.end - s.begin));
    const size_t rows = drawn_rows(p);
    io.span(p.frame_indices, rows * sizeof p.frame_indices[0]);
    io.span(p.frame, rows * sizeof p.frame[0]);
    io.span(a.samples, sizeof(int16_t) * pending_samples(a.sample_count));
    if (a.ready) io.span(a.output, sizeof(int16_t) * NES::BUFFER_LEN);
}

// Sizes the pieces, and notes which of the maybe-zero ones (pieces and
// unknown windows, in their order) are zero, for the writer.
struct PieceSizer {
    size_t size = 0;
    bool zero[sizeof CPU_PIECES / sizeof CPU_PIECES[0] + 40] = {};
    int count = 0;
    void span(const void *, size_t n) { size += n; }
    void piece(const uint8_t *p, size_t n) {
        zero[count] = all_zero(p, n);
        size += 1 + (zero[count++] ? 0 : n);
    }
    void window(uint32_t note, const uint8_t *p, const Banks &) {
        size += 4;
        if (note != NES::WINDOW_UNKNOWN) return;
        zero[count] = all_zero(p, KIB);
        size += zero[count++] ? 0 : KIB;
    }
};

struct PieceWriter {
    uint8_t *out;
    const bool *zero;
    void span(const void *data, size_t n) {
        std::memcpy(out, data, n);
        out += n;
    }
    void piece(const uint8_t *p, size_t n) {
        const bool empty = *zero++;
        *out++ = empty ? 0 : 1;
        if (!empty) span(p, n);
    }
    void window(uint32_t note, const uint8_t *p, const Banks &) {
        if (note == NES::WINDOW_UNKNOWN && *zero++) note = NES::WINDOW_ZERO;
        put32(out, note);
        out += 4;
        if (note == NES::WINDOW_UNKNOWN) span(p, KIB);
    }
};

// Walks the pieces of a payload without taking them: they must fill it
// exactly and name only banks the cartridge has.
struct PieceChecker {
    const uint8_t *in, *end;
    void need(size_t n) {
        if (size_t(end - in) < n) refuse("the compact snapshot is cut short");
    }
    void span(const void *, size_t n) {
        need(n);
        in += n;
    }
    void piece(const uint8_t *, size_t n) {
        need(1);
        const uint8_t kind = *in++;
        if (kind > 1) refuse("the compact snapshot is damaged");
        if (kind == 1) span(nullptr, n);
    }
    void window(uint32_t, const uint8_t *, const Banks &banks) {
        need(4);
        const uint32_t note = get32(in);
        in += 4;
        if (note == NES::WINDOW_UNKNOWN)
            span(nullptr, KIB);
        else if (note != NES::WINDOW_ZERO && note >= banks.count())
            refuse("the compact snapshot names a bank the cartridge does not have");
    }
};

// Takes the pieces of a checked payload. A window already holding the bank
// named, or already zero, is left as it is.
struct PieceReader {
    const uint8_t *in;
    void span(void *data, size_t n) {
        std::memcpy(data, in, n);
        in += n;
    }
    void piece(uint8_t *p, size_t n) {
        if (*in++ == 1)
            span(p, n);
        else if (!all_zero(p, n))
            std::memset(p, 0, n);
    }
    void window(uint32_t &note, uint8_t *p, const Banks &banks) {
        const uint32_t next = get32(in);
        in += 4;
        if (next == NES::WINDOW_UNKNOWN)
            span(p, KIB);
        else if (next == NES::WINDOW_ZERO && note != next)
            std::memset(p, 0, KIB);
        else if (next != note)
            std::memcpy(p, banks.bank(next), KIB);
        note = next;
    }
};

// Which bank a window's bytes are, by its note first, then by every bank.
uint32_t identify(uint32_t note, const uint8_t *window, const Banks &banks) {
    const uint32_t count = banks.count();
    if (note < count && std::memcmp(window, banks.bank(note), KIB) == 0) return note;
    if (all_zero(window, KIB)) return NES::WINDOW_ZERO;
    for (uint32_t b = 0; b < count; b++)
        if (std::memcmp(window, banks.bank(b), KIB) == 0) return b;
    return NES::WINDOW_UNKNOWN;
}

} // namespace

bool NESUnit::is_compact_snapshot(const uint8_t *data) { return std::memcmp(data, MAGIC, 8) == 0; }

// After a full snapshot or a state file brought the windows' bytes: the note
// of each window again, from its bytes. A window that matches its note, as
// after a restore of the unit's own snapshot, costs one comparison.
void NESUnit::identify_windows() {
    if (rom->prg_size >= int32_t(KIB)) {
        const Banks prg{rom, true};
        for (int w = 0; w < 32; w++)
            cpu->prg_windows[w] =
                identify(cpu->prg_windows[w], cpu->memory + 0x8000 + w * KIB, prg);
    } else {
        for (uint32_t &note : cpu->prg_windows)
            note = NES::WINDOW_UNKNOWN;
    }
    if (rom->chr_size >= int32_t(KIB)) {
        const Banks chr{rom, false};
        for (int w = 0; w < 8; w++)
            ppu->chr_windows[w] = identify(ppu->chr_windows[w], ppu->memory + w * KIB, chr);
    }
    windows_unverified = false;
}

void NESUnit::snapshot_compact(uint8_t *(*buffer)(void *context, size_t size), void *context) {
    require_not_stepped("snapshot");
    if (windows_unverified) identify_windows();
    std::lock_guard<std::mutex> lock(apu->output_mutex); // `ready` and `output`
    Sizer fields;
    visit_fields(fields, *cpu, *ppu, *apu, rom->mapper);
    PieceSizer pieces;
    visit_pieces(pieces, *cpu, *ppu, *apu);
    const size_t payload = fields.size + pieces.size;
    uint8_t *out = buffer(context, HEADER_SIZE + payload);
    Writer writer{out + HEADER_SIZE};
    visit_fields(writer, *cpu, *ppu, *apu, rom->mapper);
    PieceWriter piece_writer{writer.out, pieces.zero};
    visit_pieces(piece_writer, *cpu, *ppu, *apu);
    put_snapshot_header(out, MAGIC, VERSION, payload);
    put64(out + 32, block_checksum(out + HEADER_SIZE, payload));
}

std::vector<uint8_t> NESUnit::snapshot_compact() {
    std::vector<uint8_t> bytes;
    snapshot_compact(
        [](void *into, size_t size) {
            auto *v = static_cast<std::vector<uint8_t> *>(into);
            v->resize(size);
            return v->data();
        },
        &bytes);
    return bytes;
}

// The fields are taken into the chips first (what they held is kept aside)
// and checked there, with the pieces' walk that depends on them; a refusal
// puts the kept fields back, and only a snapshot that passes every check
// has its pieces taken.
void NESUnit::restore_compact(const uint8_t *data, size_t size) {
    check_snapshot_header(data, VERSION);
    const size_t payload_size = get32(data + 12);
    if (size != HEADER_SIZE + size_t(payload_size))
        refuse("the compact snapshot is " + std::to_string(size) + " bytes long, its header says " +
               std::to_string(HEADER_SIZE + size_t(payload_size)));
    const uint8_t *payload = data + HEADER_SIZE;
    if (block_checksum(payload, payload_size) != get64(data + 32))
        refuse("the compact snapshot is damaged");
    Sizer sizer;
    visit_fields(sizer, *cpu, *ppu, *apu, rom->mapper);
    if (payload_size < sizer.size) refuse("the compact snapshot is cut short");
    if (windows_unverified) identify_windows();

    std::lock_guard<std::mutex> lock(apu->output_mutex);
    compact_kept.resize(sizer.size);
    Writer keep{compact_kept.data()};
    visit_fields(keep, *cpu, *ppu, *apu, rom->mapper);
    Reader take{payload};
    visit_fields(take, *cpu, *ppu, *apu, rom->mapper);
    try {
        check_ranges(Live{}, *cpu, *ppu, *apu);
        if (rom->mapper != nullptr)
            if (const char *problem = rom->mapper->state_problem()) refuse(problem);
        PieceChecker checker{take.in, payload + payload_size};
        visit_pieces(checker, *cpu, *ppu, *apu);
        if (checker.in != checker.end) refuse("the compact snapshot has bytes past its end");
    } catch (...) {
        Reader back{compact_kept.data()};
        visit_fields(back, *cpu, *ppu, *apu, rom->mapper);
        throw;
    }
    PieceReader pieces{take.in};
    visit_pieces(pieces, *cpu, *ppu, *apu);
    // Rows of the picture came from another unit, painted under emphasis
    // this one does not know: the next frame paints every line whole.
    ppu->forget_line_emphasis();
}
