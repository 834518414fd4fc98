// What the boards share: the bank copies and the state file's board block.
#include "console/boards/board.h"

#include <cstring>

#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

// A window is a run of 1 KiB banks; each wraps within the PRG data on its
// own, so a window larger than the image repeats it instead of reading past.
// The bank index is advanced in unsigned arithmetic: a bank number restored
// from a save file may be anything, and must not overflow.
void copy_prg(CPU *cpu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memcpy(cpu->memory + dest + k * 1024,
                    cpu->rom->get_prg_bank(int(unsigned(bank_1k) + unsigned(k))), 1024);
}

// CHR RAM boards resolve banks into the pattern memory itself, so source and
// destination may overlap.
void copy_chr(PPU *ppu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memmove(ppu->memory + dest + k * 1024,
                     ppu->rom->get_chr_bank(int(unsigned(bank_1k) + unsigned(k))), 1024);
}

// On images smaller than 16 KiB the window wraps: it starts where its last
// 1 KiB is the image's last 1 KiB, so the vectors still come from the end of
// the data.
int last_16k_bank(const CPU *cpu) {
    int banks = cpu->rom->prg_size / 1024;
    return ((banks - 16) % banks + banks) % banks;
}

// Through a fixed buffer, 8 KiB at a time.
void exchange(uint8_t *a, uint8_t *b, size_t size) {
    uint8_t buffer[0x2000];
    for (size_t done = 0; done < size; done += sizeof buffer) {
        size_t n = size - done < sizeof buffer ? size - done : sizeof buffer;
        std::memcpy(buffer, a + done, n);
        std::memcpy(a + done, b + done, n);
        std::memcpy(b + done, buffer, n);
    }
}

// The console holds two physical nametables. The PPU folds the address space
// onto $2000 and $2800 under horizontal arrangement and onto $2000 and $2400
// under vertical; under one-screen only $2000 is seen. A board that switches
// the arrangement keeps the second table at $2800 whenever the arrangement is
// not vertical, and moves it between $2400 and $2800 when entering or leaving
// vertical, so that its contents survive every change (one-screen included).
void arrange_nametables(PPU *ppu, int32_t next) {
    const int32_t now = ppu->mirroring;
    if (next == 1 && (now == 0 || now == 3))
        std::memcpy(ppu->memory + 0x2400, ppu->memory + 0x2800, 0x400);
    else if (now == 1 && (next == 0 || next == 3))
        std::memcpy(ppu->memory + 0x2800, ppu->memory + 0x2400, 0x400);
    ppu->mirroring = next;
}

uint16_t data_write_address(const PPU *ppu) {
    const unsigned step = (*ppu->registers[0] & 0x04) ? 32 : 1;
    return uint16_t((ppu->v - step) & 0x3FFF);
}

namespace {

// The board block of a state file: the `Kept::file` registers, packed
// little-endian; the other registers are skipped. Nothing goes past the
// block's end.
class BlockWriter final : public BoardFields {
  public:
    explicit BlockWriter(uint8_t *block) : block(block) {}
    void operator()(uint8_t &field, Kept kept) override { put(field, 1, kept); }
    void operator()(uint16_t &field, Kept kept) override { put(field, 2, kept); }
    void operator()(int32_t &field, Kept kept) override { put(uint32_t(field), 4, kept); }
    void operator()(bool &field, Kept kept) override { put(field ? 1 : 0, 1, kept); }

  private:
    uint8_t *block;
    int used = 0;
    void put(uint32_t value, int size, Kept kept) {
        if (kept != Kept::file || used + size > MAPPER_BLOCK) return;
        for (int i = 0; i < size; i++)
            block[used++] = uint8_t(value >> (8 * i));
    }
};

// A bool takes any non-zero byte as true.
class BlockReader final : public BoardFields {
  public:
    explicit BlockReader(const uint8_t *block) : block(block) {}
    void operator()(uint8_t &field, Kept kept) override {
        if (take(1, kept)) field = uint8_t(value);
    }
    void operator()(uint16_t &field, Kept kept) override {
        if (take(2, kept)) field = uint16_t(value);
    }
    void operator()(int32_t &field, Kept kept) override {
        if (take(4, kept)) field = int32_t(value);
    }
    void operator()(bool &field, Kept kept) override {
        if (take(1, kept)) field = value != 0;
    }

  private:
    const uint8_t *block;
    int used = 0;
    uint32_t value = 0;
    bool take(int size, Kept kept) {
        if (kept != Kept::file || used + size > MAPPER_BLOCK) return false;
        value = 0;
        for (int i = 0; i < size; i++)
            value |= uint32_t(block[used++]) << (8 * i);
        return true;
    }
};

} // namespace

void Mapper::serialize(MapperContext &, uint8_t *block) {
    BlockWriter writer(block);
    fields(writer);
}

void Mapper::deserialize(MapperContext &context, const uint8_t *block) {
    BlockReader reader(block);
    fields(reader);
    loaded(context);
}

} // namespace NES
