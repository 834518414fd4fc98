// Bank layouts, by bit 6 (PRG, 8 KiB windows) and bit 7 (CHR) of the select
// byte; "2nd-last" and "last" are the 8 KiB banks at the end of the PRG data:
//
//   window  bit 6 = 0  bit 6 = 1       register  bit 7 = 0      bit 7 = 1
//   $8000   R6         2nd-last        R0 (2K)   $0000-$07FF    $1000-$17FF
//   $A000   R7         R7              R1 (2K)   $0800-$0FFF    $1800-$1FFF
//   $C000   2nd-last   R6              R2-R5     $1000-$1FFF    $0000-$0FFF
//   $E000   last       last                      (1K each, in order)
#include "console/boards/mmc3.h"

#include "console/cpu.h"
#include "console/ppu.h"

namespace NES {

// The last 16 KiB at $C000; $8000-$BFFF stay zero until R6 and R7 are
// loaded.
void MMC3::power_on(CPU *cpu) { copy_prg(cpu, 0xC000, last_16k_bank(cpu), 16); }

void MMC3::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    PPU *ppu = context.ppu;
    if (address < 0x8000) {
        // Write-protected cartridge RAM: the CPU stores back what is there.
        if (prg_ram_protect && address >= 0x6000) value = cpu->memory[address];
        return;
    }
    bool odd = address & 1;
    switch (address & 0xE000) {
    case 0x8000:
        if (!odd) {
            // A layout change moves what is already mapped: the R6 window
            // trades places with the fixed second-to-last bank, and the 2 KiB
            // pair of CHR windows with the four 1 KiB ones.
            bank_select = value;
            uint8_t changed = applied_select ^ value;
            if (changed & 0x40) exchange_prg(cpu, 0x8000, 0xC000, 0x2000);
            if (changed & 0x80) exchange_chr(ppu, 0x0000, 0x1000, 0x1000);
            applied_select = value;
        } else {
            int r = bank_select & 7;
            uint16_t chr_flip = (applied_select & 0x80) ? 0x1000 : 0;
            if (r <= 1) {
                copy_chr(ppu, uint16_t((r * 0x800) ^ chr_flip), value & 0xFE, 2);
            } else if (r <= 5) {
                copy_chr(ppu, uint16_t((0x1000 + (r - 2) * 0x400) ^ chr_flip), value, 1);
            } else if (r == 6) {
                copy_prg(cpu, (applied_select & 0x40) ? 0xC000 : 0x8000, (value & 0x3F) * 8, 8);
            } else {
                copy_prg(cpu, 0xA000, (value & 0x3F) * 8, 8);
            }
        }
        break;
    case 0xA000:
        if (!odd) {
            // Four screens (from the header) have no arrangement to change.
            if (ppu->mirroring != 2) arrange_nametables(ppu, (value & 1) ? 0 : 1);
        } else {
            prg_ram_protect = (value >> 6) & 1;
            prg_ram_enable = value >> 7;
        }
        break;
    case 0xC000:
        if (!odd)
            irq_latch = value;
        else
            irq_counter = -1; // reload on the next step, without an IRQ
        break;
    default: // $E000
        irq_enable = odd;
        break;
    }
}

// Called after every dot: the counter's dot is the only one that counts.
void MMC3::clock(MapperContext &context) {
    if (context.ppu->dot == COUNTER_DOT) line_clock(context);
}

// The counter steps once per rendered scanline, at dot 256 outside vertical
// blank with the background or sprites enabled.
void MMC3::line_clock(MapperContext &context) {
    if (context.ppu->in_vblank || !(context.cpu->memory[0x2001] & 0x18)) return;
    scanline_clock(context.cpu);
}

// One counter step: an IRQ when the count reaches 0, a reload from the latch
// at 0 and whenever it falls below (a $C001 write sets it to -1).
void MMC3::scanline_clock(CPU *cpu) {
    irq_counter -= 1;
    if (irq_counter == 0) {
        if (irq_enable) cpu->irq_pending = true;
        irq_counter = irq_latch;
    } else if (irq_counter < 0) {
        irq_counter = irq_latch;
    }
}

// All of them in a state file, 14 bytes; the windows come back with the
// memory arrays.
void MMC3::fields(BoardFields &io) {
    io(bank_select, Kept::file), io(applied_select, Kept::file);
    io(prg_ram_protect, Kept::file), io(prg_ram_enable, Kept::file);
    io(irq_enable, Kept::file), io(spare0, Kept::file), io(irq_counter, Kept::file);
    io(irq_latch, Kept::file), io(spare1, Kept::file), io(spare2, Kept::file);
}

// Running, the counter stays between -1 (reload at the next step) and its
// 8-bit latch.
const char *MMC3::state_problem() const {
    if (irq_counter < -1 || irq_counter > 255) return "the MMC3 IRQ counter is out of range";
    return nullptr;
}

// A negative counter from a state file behaves as -1 (the next step reloads
// without an IRQ), so it is kept at -1 and never underflows.
void MMC3::loaded(MapperContext &) {
    if (irq_counter < 0) irq_counter = -1;
}

} // namespace NES
