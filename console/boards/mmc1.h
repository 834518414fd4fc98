// MMC1 (mapper 1, SxROM boards): registers loaded one bit per write, PRG and
// CHR bank modes, and the nametable arrangement.
#pragma once

#include "console/boards/board.h"

namespace NES {

class MMC1 : public Mapper {
  public:
    uint8_t prg_mode = 3;          // control bits 2-3: 0-1 32 KiB, 2 fixed $8000, 3 fixed $C000
    uint8_t chr_mode = 0;          // control bit 4: 0 one 8 KiB window, 1 two 4 KiB
    uint8_t shift_register = 0x10; // bit 4 alone: empty
    uint8_t register_value = 0;    // the last 5-bit value delivered

    MMC1() : Mapper(1, Clock::never, true) {}

    void power_on(CPU *cpu) override;
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void control(CPU *cpu, PPU *ppu, uint8_t v); // a 5-bit value to the control register

    // A state file keeps none of them: after loading one they stay as they
    // were, while the windows come back with the memory arrays.
    void fields(BoardFields &io) override {
        io(prg_mode, Kept::snapshot_only), io(chr_mode, Kept::snapshot_only);
        io(shift_register, Kept::snapshot_only), io(register_value, Kept::snapshot_only);
    }
};

} // namespace NES
