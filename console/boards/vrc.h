// Konami VRC2 and VRC4 (mappers 21, 22, 23, 25). Registers sit in groups of
// four at $8000, $9000, ... $F000; which CPU address lines pick one of the
// four differs by board, and an image without a submapper may hold either
// board of its number, so both boards' lines are taken (OR-ed):
//
//   mapper  boards              register bit 0   register bit 1
//   21      VRC4a, VRC4c        A1 or A6         A2 or A7
//   22      VRC2a               A1               A0
//   23      VRC2b, VRC4f, 4e    A0 or A2         A1 or A3
//   25      VRC4b, VRC4d, 2c    A1 or A3         A0 or A2
//
//   $8000        PRG bank (8 KiB) at $8000, or at $C000 in swap mode
//   $A000        PRG bank at $A000; the last 8 KiB stay at $E000 and the
//                second-to-last at $C000 (at $8000 in swap mode)
//   $9000, 9001  mirroring: 0 vertical, 1 horizontal; VRC4 also 2 and 3,
//                one screen of the first or second nametable
//   $9002, 9003  VRC4: bit 1 the swap mode
//   $B000-$E003  eight 1 KiB CHR banks, the low nibble of bank 2n at
//                $B000 + n * $1000 (register 0), its high bits at register 1,
//                bank 2n + 1 at registers 2 and 3. VRC2a wires CHR from A11 on:
//                the bank number is shifted right once.
//   $F000-$F003  VRC4 IRQ (vrc_irq.h): latch low and high nibbles,
//                control, acknowledge
#pragma once

#include <array>

#include "console/boards/board.h"
#include "console/boards/vrc_irq.h"

namespace NES {

class KonamiVRC : public Mapper {
  public:
    uint8_t prg0 = 0, prg1 = 0;    // $8000, $A000
    uint8_t swap = 0;              // $9002 bit 1
    uint8_t screen = 0;            // the physical nametable kept at $2000
    std::array<uint16_t, 8> chr{}; // the CHR bank numbers, as written
    VrcIrq irq;                    // VRC4: $F000-$F003

    void power_on(CPU *cpu) override { place_prg(cpu); }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void clock(MapperContext &context) override { count_dots(context.cpu, 1); }
    void count_dots(CPU *cpu, uint32_t dots) override { irq.count_dots(cpu, dots); }
    uint64_t dots_to_irq() const override { return irq.dots_to_irq(); }
    void fields(BoardFields &io) override;
    void loaded(MapperContext &context) override;

  protected:
    // Where the register bits come from (address bit numbers, two boards'
    // each), and whether the board is a VRC2a.
    struct Wiring {
        uint8_t bit0[2], bit1[2];
        bool vrc2a;
    };
    // The CHR registers power on naming the banks the pattern tables hold
    // then (the first 8 KiB), so that a state file's load, which places the
    // banks they name, shows what the program saw.
    KonamiVRC(int32_t number, Wiring wiring, bool holds_line)
        : Mapper(number, wiring.vrc2a ? Clock::never : Clock::dots, true), irq(holds_line),
          wiring(wiring) {
        for (size_t bank = 0; bank < chr.size(); bank++)
            chr[bank] = uint16_t(wiring.vrc2a ? 2 * bank : bank);
    }

  private:
    const Wiring wiring;
    int register_of(uint16_t address) const;
    void place_prg(CPU *cpu);
    void place_chr(PPU *ppu, int bank);
    void write_irq(CPU *cpu, int reg, uint8_t value);
};

class VRC4ac : public KonamiVRC {
  public:
    VRC4ac() : VRC4ac(false) {}

  protected:
    explicit VRC4ac(bool hold) : KonamiVRC(21, {{1, 6}, {2, 7}, false}, hold) {}
};

class VRC2a : public KonamiVRC {
  public:
    VRC2a() : KonamiVRC(22, {{1, 1}, {0, 0}, true}, false) {}
};

class VRC4ef : public KonamiVRC {
  public:
    VRC4ef() : VRC4ef(false) {}

  protected:
    explicit VRC4ef(bool hold) : KonamiVRC(23, {{0, 2}, {1, 3}, false}, hold) {}
};

class VRC4bd : public KonamiVRC {
  public:
    VRC4bd() : VRC4bd(false) {}

  protected:
    explicit VRC4bd(bool hold) : KonamiVRC(25, {{1, 3}, {0, 2}, false}, hold) {}
};

template <class Board> class VRCHardware : public Board {
  public:
    VRCHardware() : Board(true) {}
};

} // namespace NES
