// MMC5 (mapper 5, ExROM boards): registers at $5100-$5206, 1 KiB of
// internal RAM (ExRAM) at $5C00-$5FFF.
//
//   $5100      PRG mode: 0 one 32 KiB window, 1 two of 16 KiB, 2 16 + 8 + 8,
//              3 four of 8 KiB
//   $5101      CHR mode: 0 8 KiB windows, 1 4 KiB, 2 2 KiB, 3 1 KiB
//   $5102/3    cartridge RAM writable while they hold %10 and %01 (bits 0-1)
//   $5104      ExRAM mode: 0 nametable, 1 extended attributes, 2 RAM,
//              3 read-only RAM
//   $5105      the nametable at each of the four windows $2000-$2C00, two
//              bits each from bit 0: 0 and 1 the console's two tables, 2
//              ExRAM, 3 the fill (tile $5106, palette $5107 bits 0-1)
//   $5113      the 8 KiB RAM bank at $6000
//   $5114-7    the 8 KiB PRG banks of $8000, $A000, $C000, $E000: bit 7 ROM
//              (1) or RAM (0) for the first three, $5117 always ROM; a 16 KiB
//              window takes its bank from $5115 ($8000) or $5117 ($C000)
//              without bit 0, the 32 KiB window from $5117 without bits 0-1
//   $5120-7    sprite CHR banks (set A); $5128-B background CHR banks (set B,
//              8x16 sprites only; otherwise the set written last serves both);
//              $5130 bits 0-1 the banks' bits 8-9 for the next bank write
//   $5200-2    vertical split: control, scroll, 4 KiB CHR bank
//   $5203      scanline IRQ line; $5204 write bit 7 IRQs on, read bit 7 IRQ
//              pending (the read acknowledges it), bit 6 in frame
//   $5205/6    unsigned 8x8 multiplier: write the factors, read the product
//   $5000-$5015  the sound (mmc5_sound.h)
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/mmc5_sound.h"

namespace NES {

class MMC5 : public Mapper {
  public:
    // The line counter steps as the PPU's dot becomes 3: the line's first
    // nametable fetch (dots 1-2) was the third of a row at one address.
    static constexpr int16_t LINE_DOT = 3;

    uint8_t prg_mode = 3, chr_mode = 0;
    uint8_t ram_protect[2] = {0, 0}; // $5102, $5103
    uint8_t exram_mode = 0;          // $5104
    uint8_t nametables = 0;          // $5105
    uint8_t fill_tile = 0, fill_attribute = 0;
    uint8_t prg[5] = {0, 0xFF, 0xFF, 0xFF, 0xFF}; // $5113-$5117
    uint16_t chr[12] = {};                        // $5120-$512B, 10 bits each
    uint8_t chr_high = 0;                         // $5130
    bool set_b_last = false;                      // the last bank write was to $5128-$512B
    bool tall_sprites = false;                    // PPUCTRL bit 5 as the banks were placed
    uint8_t split_control = 0, split_scroll = 0, split_bank = 0;
    uint8_t irq_line = 0;     // $5203
    bool irq_enabled = false; // $5204 bit 7
    bool irq_pending = false;
    bool in_frame = false;
    uint8_t line_counter = 0;
    uint8_t factors[2] = {0xFF, 0xFF}; // $5205, $5206
    MMC5Sound chip;                    // $5000-$5015

    // What the windows show, kept beside their copies: the console's two
    // nametables, ExRAM and the cartridge RAM (up to 64 KiB).
    std::array<uint8_t, 0x800> ciram{};
    std::array<uint8_t, 0x400> exram{};
    std::array<uint8_t, 0x10000> ram{};

    MMC5() : MMC5(false) {}
    void power_on(CPU *cpu) override;
    // The battery keeps every RAM bank (after the $6000 window, which
    // power-on places again from them).
    Memory battery_memory() override { return {ram.data(), size_t(ram_banks) * 0x2000}; }
    // The PPU runs with four screens whatever the header says: the board
    // fills each window ($2000-$2FFF all the PPU's own) from its choice.
    int32_t arrangement(int32_t) const override { return 2; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &context, uint16_t address) override;
    void clock(MapperContext &context) override;
    void line_clock(MapperContext &context) override;
    void background_tile(MapperContext &context, uint16_t address, int column) override;
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;
    ExpansionSound *sound() override { return &chip; }

  protected:
    // The hardware profile holds the IRQ line low while the request is
    // pending and enabled; the standard one makes a request the CPU takes.
    explicit MMC5(bool holds_line);

  private:
    const bool holds_line;
    int ram_banks = 8; // 8 KiB banks of cartridge RAM

    // Program windows (mmc5.cpp).
    struct Source {
        bool ram;
        int bank; // 8 KiB bank of ROM or RAM
    };
    Source window_source(int window) const; // 0: $6000, 1-4: $8000-$E000
    void place_window(CPU *cpu, int window);
    void place_prg_windows(CPU *cpu);
    bool ram_writable() const { return (ram_protect[0] & 3) == 2 && (ram_protect[1] & 3) == 1; }
    void write_ram(CPU *cpu, uint16_t address, uint8_t &value);
    // Pattern windows.
    void write_chr_bank(PPU *ppu, int index, uint8_t value);
    void place_chr_windows(PPU *ppu);
    void place_chr_set(PPU *ppu, bool set_b);
    int chr_bank_1k(bool set_b, int window) const; // the 1 KiB bank at window * $400
    // The background's tiles (mmc5_tiles.cpp).
    // The PPU runs in spans, its tiles its own, unless the background
    // needs the board: ExRAM's extended attributes, the split, or set B
    // under 8x16 sprites.
    void choose_clock();
    bool in_split(int column) const;
    void deliver_split_tile(PPU *ppu, int column);
    void deliver_pattern(PPU *ppu, int bank_1k, int offset);
    // Nametables and ExRAM (mmc5_screen.cpp).
    void place_nametables(PPU *ppu);
    void place_nametable(PPU *ppu, int window);
    void nametable_written(PPU *ppu);
    void write_exram(MapperContext &context, uint16_t address, uint8_t &value);
    void show_exram_to_cpu(CPU *cpu);
    // The scanline IRQ.
    void update_irq(CPU *cpu);
    uint8_t irq_status() const;
    static bool fetching(const PPU *ppu);
    void set_multiplier(CPU *cpu);
    void write_sound(MapperContext &context, uint16_t address, uint8_t value);
    void read_sound(MapperContext &context, uint16_t address);
};

class MMC5Hardware : public MMC5 {
  public:
    MMC5Hardware() : MMC5(true) {}
};

} // namespace NES
