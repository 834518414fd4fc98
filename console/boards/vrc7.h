// Konami VRC7 (mapper 85). Registers sit in pairs at $8000, $9000, ...
// $F000; the second of a pair is selected by CPU address line A4 on the
// VRC7a board and A3 on the VRC7b (NES 2.0 submappers 2 and 1); an image
// without a submapper may hold either, so both lines are taken (OR-ed).
//
//   $8000, $8010  8 KiB PRG banks at $8000 and $A000 (six bits)
//   $9000         8 KiB PRG bank at $C000; the last 8 KiB stay at $E000
//   $9010, $9030  the FM sound chip's address and data ports (its sound
//                 is not modelled: the writes are taken and dropped)
//   $A000-$D010   eight 1 KiB CHR banks, in order
//   $E000         bits 0-1 mirroring (0 vertical, 1 horizontal, 2 and 3
//                 one screen of the first or second nametable), bit 6 the
//                 sound's reset, bit 7 the 8 KiB PRG RAM at $6000 enabled
//   $E010         IRQ latch
//   $F000, $F010  IRQ control and acknowledge (vrc_irq.h)
//
// The RAM, with a battery on the board that has it, keeps its bytes while
// disabled and ignores writes then (reads are not refused).
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/vrc_irq.h"

namespace NES {

class VRC7 : public Mapper {
  public:
    std::array<uint8_t, 3> prg{}; // $8000, $8010, $9000
    // Power-on: the banks the pattern tables hold then (the first 8 KiB),
    // so that a state file's load, which places the banks named, keeps them.
    std::array<uint8_t, 8> chr{0, 1, 2, 3, 4, 5, 6, 7}; // $A000-$D010
    uint8_t control = 0;                                // $E000
    uint8_t screen = 0;                                 // the physical nametable kept at $2000
    VrcIrq irq;

    VRC7() : VRC7(false) {}
    void power_on(CPU *cpu) override { place_prg(cpu); }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override { count_dots(context.cpu, 1); }
    void count_dots(CPU *cpu, uint32_t dots) override { irq.count_dots(cpu, dots); }
    uint64_t dots_to_irq() const override { return irq.dots_to_irq(); }
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;

  protected:
    explicit VRC7(bool holds_line) : Mapper(85, Clock::dots, true), irq(holds_line) {}

  private:
    void place_prg(CPU *cpu);
};

class VRC7Hardware : public VRC7 {
  public:
    VRC7Hardware() : VRC7(true) {}
};

} // namespace NES
