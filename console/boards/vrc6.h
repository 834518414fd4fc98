// Konami VRC6 (mappers 24 and 26): registers in groups of four at $8000,
// $9000, ... $F000, register bits 0 and 1 from CPU A0 and A1 (VRC6a, 24) or
// A1 and A0 (VRC6b, 26: the two lines swapped).
//
//   $8000        16 KiB PRG bank at $8000 (bits 0-3)
//   $C000        8 KiB PRG bank at $C000 (bits 0-4); the last 8 KiB at $E000
//   $D000-$E003  eight 1 KiB CHR banks
//   $B003        bits 2-3 mirroring: 0 vertical, 1 horizontal, 2 and 3 one
//                screen of the first or second nametable; bit 7 the RAM
//                at $6000 enabled (writes are lost while it is not). (The
//                bits that choose the other CHR and nametable layouts are
//                not modelled: the layout is always eight 1 KiB banks.)
//   $F000        IRQ latch; $F001 control; $F002 acknowledge (the VRC IRQ
//                counter of vrc_irq.h)
//   $9000-$B002  the sound (vrc6_sound.h)
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/vrc6_sound.h"
#include "console/boards/vrc_irq.h"

namespace NES {

class VRC6 : public Mapper {
  public:
    uint8_t prg16 = 0, prg8 = 0; // $8000, $C000
    uint8_t control = 0;         // $B003
    uint8_t screen = 0;          // the physical nametable kept at $2000
    // Power-on: the banks the pattern tables hold then (the first 8 KiB),
    // so that a state file's load, which places the banks named, keeps them.
    std::array<uint8_t, 8> chr{0, 1, 2, 3, 4, 5, 6, 7}; // $D000-$E003
    VrcIrq irq;                                         // $F000-$F002
    VRC6Sound chip;                                     // $9000-$B002

    void power_on(CPU *cpu) override { place_prg(cpu); }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override { count_dots(context.cpu, 1); }
    void count_dots(CPU *cpu, uint32_t dots) override { irq.count_dots(cpu, dots); }
    uint64_t dots_to_irq() const override { return irq.dots_to_irq(); }
    ExpansionSound *sound() override { return &chip; }
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;

  protected:
    // The hardware profile holds the IRQ line until acknowledged.
    VRC6(int32_t number, bool swapped, bool holds_line)
        : Mapper(number, Clock::dots, true), irq(holds_line), swapped(swapped) {}

  private:
    const bool swapped;
    int register_of(uint16_t address) const;
    void place_prg(CPU *cpu);
    void write_sound(MapperContext &context, int channel, int reg, uint8_t value);
};

class VRC6a : public VRC6 {
  public:
    VRC6a() : VRC6a(false) {}

  protected:
    explicit VRC6a(bool hold) : VRC6(24, false, hold) {}
};

class VRC6b : public VRC6 {
  public:
    VRC6b() : VRC6b(false) {}

  protected:
    explicit VRC6b(bool hold) : VRC6(26, true, hold) {}
};

} // namespace NES
