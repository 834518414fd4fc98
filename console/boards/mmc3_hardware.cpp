#include "console/boards/mmc3_hardware.h"

#include "console/cpu.h"

namespace NES {

// $C000-$FFFF are the IRQ registers; the rest is the MMC3's.
void MMC3Hardware::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0xC000) {
        MMC3::map_write(context, address, value);
        return;
    }
    const bool odd = address & 1;
    if (address < 0xE000) {
        if (!odd) {
            irq_latch = value; // used at the next reload, the count goes on
        } else {
            irq_counter = 0; // cleared at once, reloaded at the next clock
            irq_reload = true;
        }
    } else if (!odd) {
        // $E000: IRQs off, and a pending one acknowledged (the line is let go).
        irq_enable = false;
        context.cpu->irq_lines &= uint8_t(~CPU::IRQ_BOARD);
    } else {
        irq_enable = true; // $E001
    }
}

void MMC3Hardware::count(CPU *cpu) {
    if (irq_counter == 0 || irq_reload) {
        irq_counter = irq_latch;
        irq_reload = false;
    } else {
        irq_counter--;
    }
    if (irq_counter == 0 && irq_enable) cpu->irq_lines |= CPU::IRQ_BOARD;
}

// A rise counts when A12 was low for A12_LOW_DOTS dots or more before it:
// the gaps of four dots between two pattern fetches of a line are too short.
void MMC3Hardware::ppu_a12(MapperContext &context, bool high, uint64_t at) {
    if (high == a12_high) return;
    a12_high = high;
    if (!high) {
        a12_fell = at;
        return;
    }
    if (at - a12_fell >= A12_LOW_DOTS) count(context.cpu);
}

// The bank select reaches the pattern tables when it flips their halves,
// the bank data when it maps a pattern bank (R0-R5); the arrangement is the
// nametables'; the RAM protection and the program banks reach nothing the
// PPU uses, the IRQ registers only the counter. A write that leaves the IRQ
// registers as they are reaches nothing: the latch written with its own
// value, $E001 with IRQs on, and $E000 with IRQs off (while they are off no
// rise can raise the line, so the rises the PPU has yet to run come out the
// same before or after it; a line raised before it was turned off was let
// go by the $E000 that turned it off).
Mapper::Reach MMC3Hardware::write_reach(uint16_t address, uint8_t value) const {
    const bool odd = address & 1;
    switch (address & 0xE000) {
    case 0x8000:
        if (!odd) return ((value ^ applied_select) & 0x80) ? Reach::fetches : Reach::nothing;
        return (bank_select & 7) <= 5 ? Reach::fetches : Reach::nothing;
    case 0xA000:
        return odd ? Reach::nothing : Reach::fetches;
    case 0xC000:
        return !odd && value == irq_latch ? Reach::nothing : Reach::a12_counter;
    default:
        return irq_enable == odd ? Reach::nothing : Reach::a12_counter;
    }
}

// A clock that reloads (counter 0 or a reload asked for) leaves the latch,
// and the counter reaches 0 after that many more; otherwise after as many
// clocks as it holds.
uint64_t MMC3Hardware::a12_rises_to_irq() const {
    if (!irq_enable) return NO_IRQ;
    if (irq_counter == 0 || irq_reload) return uint64_t(irq_latch) + 1;
    return uint64_t(irq_counter);
}

// The MMC3's registers, then the reload request (also in a state file, 15
// bytes there) and the A12 filter (snapshots only: a state file keeps no
// PPU position to measure from).
void MMC3Hardware::fields(BoardFields &io) {
    MMC3::fields(io);
    io(irq_reload, Kept::file);
    io(a12_high, Kept::snapshot_only), io(a12_fell, Kept::snapshot_only);
}

// The counter holds a latch value or less: 0-255.
const char *MMC3Hardware::state_problem() const {
    if (irq_counter < 0 || irq_counter > 255) return "the MMC3 IRQ counter is out of range";
    return nullptr;
}

// A counter from a state file keeps its low eight bits, as the chip's.
void MMC3Hardware::loaded(MapperContext &) { irq_counter &= 0xFF; }

} // namespace NES
