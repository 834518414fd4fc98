// Namco 163 (mapper 19). Registers by address range:
//
//   $4800-$4FFF  data port: the chip's RAM byte at the port's address
//                (reads and writes), which then steps on if auto-increment
//   $5000-$57FF  IRQ counter bits 0-7 } writing either acknowledges the IRQ;
//   $5800-$5FFF  bits 8-14, bit 7 on  } reading gives the counter (the
//                standard profile's as last counted: its reads there do
//                not catch the PPU up)
//   $8000-$BFFF  eight 1 KiB CHR banks, one register each $800
//   $C000-$DFFF  the four nametables, one register each $800: $E0-$FF the
//                console's nametable RAM, page (value & 1)
//   $E000        8 KiB PRG bank at $8000 (bits 0-5); bit 6 silences the sound
//   $E800        PRG bank at $A000 (bits 0-5)
//   $F000        PRG bank at $C000 (bits 0-5); the last 8 KiB at $E000
//   $F800        the data port's address (bits 0-6), bit 7 auto-increment
//
// The 15-bit IRQ counter counts up every CPU cycle while on, up to $7FFF,
// where it requests an IRQ and stops. The board counts the PPU's dots,
// three to a CPU cycle.
//
// Not modelled: pattern windows and nametables that show the other memory
// (a CHR value of $E0 or above in a pattern window, a nametable value below
// $E0: CHR ROM as a nametable; the four nametable pages are taken as the
// nearest of the four arrangements), and $F800's write protection of the
// cartridge RAM. The chip's RAM is kept in snapshots and state files, and
// by the battery after the cartridge RAM.
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/namco163_sound.h"

namespace NES {

class Namco163 : public Mapper {
  public:
    std::array<uint8_t, 3> prg{}; // $E000 (with bit 6), $E800, $F000
    // Power-on: the banks the pattern tables hold then (the first 8 KiB),
    // so that a state file's load, which places the banks named, keeps them.
    std::array<uint8_t, 8> chr{0, 1, 2, 3, 4, 5, 6, 7}; // $8000-$B800
    std::array<uint8_t, 4> nt{};                        // $C000-$D800
    uint8_t port = 0;                                   // $F800
    uint16_t irq_counter = 0;                           // bits 0-14, bit 15 on
    uint8_t dot_phase = 0;                              // dots counted towards the next CPU cycle
    uint8_t screen = 0;                                 // the physical nametable kept at $2000
    Namco163Sound chip;                                 // its RAM, its sound

    Namco163() : Namco163(false) {}
    void power_on(CPU *cpu) override { place_prg(cpu); }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &context, uint16_t address) override;
    void clock(MapperContext &context) override { count_dots(context.cpu, 1); }
    void count_dots(CPU *cpu, uint32_t dots) override;
    uint64_t dots_to_irq() const override;
    ExpansionSound *sound() override { return &chip; }
    // The chip's RAM is kept by the battery (a 163 with one keeps it).
    Memory battery_memory() override { return {chip.ram, sizeof chip.ram}; }
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;

  protected:
    // The hardware profile holds the IRQ line until acknowledged.
    explicit Namco163(bool holds_line) : Mapper(19, Clock::dots, false), holds_line(holds_line) {
        answers_from = 0x4800; // the data port and the IRQ counter
    }

  private:
    const bool holds_line;
    void place_prg(CPU *cpu);
    void place_nametables(PPU *ppu);
    void write_port(MapperContext &context, uint8_t value);
    uint8_t port_address() const { return port & 0x7F; }
};

class Namco163Hardware : public Namco163 {
  public:
    Namco163Hardware() : Namco163(true) {}
};

} // namespace NES
