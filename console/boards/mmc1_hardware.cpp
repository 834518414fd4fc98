#include "console/boards/mmc1_hardware.h"

#include "console/cpu.h"

namespace NES {

namespace {

void copy_registers(MMC1 &to, const MMC1 &from) {
    to.prg_mode = from.prg_mode;
    to.chr_mode = from.chr_mode;
    to.shift_register = from.shift_register;
    to.register_value = from.register_value;
}

} // namespace

Mapper *MMC1::variant(Accuracy accuracy) const {
    if (accuracy != Accuracy::hardware) return nullptr;
    auto *board = new MMC1Hardware();
    copy_registers(*board, *this);
    return board;
}

Mapper *MMC1Hardware::variant(Accuracy accuracy) const {
    if (accuracy != Accuracy::standard) return nullptr;
    auto *board = new MMC1();
    copy_registers(*board, *this);
    return board;
}

// The port sees every write to $8000-$FFFF; one on the cycle after the
// previous one is dropped whole (a reset with bit 7 included), and the next
// write is measured from it.
void MMC1Hardware::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address >= 0x8000) {
        const uint64_t now = context.cpu->cycles;
        const bool follows = now == serial_cycle + 1;
        serial_cycle = now;
        if (follows) return;
    }
    MMC1::map_write(context, address, value);
}

} // namespace NES
