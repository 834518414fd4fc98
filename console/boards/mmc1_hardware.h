// The MMC1 of the hardware profile: the MMC1, except that its serial port
// ignores a write that comes on the CPU cycle right after another write to
// it. A read-modify-write instruction writes twice on consecutive cycles
// (the old value, then the new one), so only its first write counts; games
// reset the MMC1 with an INC of a ROM byte holding $FF, whose first write
// ($FF, bit 7 set) resets the port and whose second ($00) must not be
// shifted in.
#pragma once

#include "console/boards/mmc1.h"

namespace NES {

class MMC1Hardware : public MMC1 {
  public:
    // `serial_cycle` before the first write: no cycle follows it.
    static constexpr uint64_t NEVER = ~uint64_t(0) - 1;

    uint64_t serial_cycle = NEVER; // CPU cycle of the last write to $8000-$FFFF

    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    // The MMC1's registers, then the cycle of the last write (snapshots only:
    // a state file keeps no cycle count to compare it with).
    void fields(BoardFields &io) override {
        MMC1::fields(io);
        io(serial_cycle, Kept::snapshot_only);
    }
};

} // namespace NES
