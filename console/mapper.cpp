// Cartridge boards beyond NROM: UxROM, CNROM, MMC1, MMC3 and NTDEC2722.
//
// No board keeps bank numbers for its windows: a bank switch copies the bank
// into the CPU's or PPU's memory array at once, and that copy is the only
// record of it (save states carry it along with the arrays).
#include "console/mapper.h"

#include <cstring>

#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

// A window is a run of 1 KiB banks; each wraps within the PRG data on its
// own, so a window larger than the image repeats it instead of reading past.
// The bank index is advanced in unsigned arithmetic: a bank number restored
// from a save file may be anything, and must not overflow.
void copy_prg(CPU *cpu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memcpy(cpu->memory + dest + k * 1024,
                    cpu->rom->get_prg_bank(int(unsigned(bank_1k) + unsigned(k))), 1024);
}

// CHR RAM boards resolve banks into the pattern memory itself, so source and
// destination may overlap.
void copy_chr(PPU *ppu, uint16_t dest, int bank_1k, int size_kib) {
    for (int k = 0; k < size_kib; k++)
        std::memmove(ppu->memory + dest + k * 1024,
                     ppu->rom->get_chr_bank(int(unsigned(bank_1k) + unsigned(k))), 1024);
}

namespace {

// 1 KiB index of the last 16 KiB of the PRG data. On images smaller than
// 16 KiB the window wraps: it starts where its last 1 KiB is the image's last
// 1 KiB, so the vectors still come from the end of the data.
int last_16k_bank(const ROM *rom) {
    int banks = rom->prg_size / 1024;
    return ((banks - 16) % banks + banks) % banks;
}

void put32(uint8_t *block, int32_t value) {
    uint32_t u = uint32_t(value);
    for (int i = 0; i < 4; i++) block[i] = uint8_t(u >> (8 * i));
}

int32_t get32(const uint8_t *block) {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= uint32_t(block[i]) << (8 * i);
    return int32_t(u);
}

// Swaps two equally large, non-overlapping areas through a fixed buffer.
void exchange(uint8_t *a, uint8_t *b, size_t size) {
    uint8_t buffer[0x2000];
    for (size_t done = 0; done < size; done += sizeof buffer) {
        size_t n = size - done < sizeof buffer ? size - done : sizeof buffer;
        std::memcpy(buffer, a + done, n);
        std::memcpy(a + done, b + done, n);
        std::memcpy(b + done, buffer, n);
    }
}

// The console holds two physical nametables. The PPU folds the address space
// onto $2000 and $2800 under horizontal arrangement and onto $2000 and $2400
// under vertical; under one-screen only $2000 is seen. A board that switches
// the arrangement keeps the second table at $2800 whenever the arrangement is
// not vertical, and moves it between $2400 and $2800 when entering or leaving
// vertical, so that its contents survive every change (one-screen included).
void arrange_nametables(PPU *ppu, int32_t next) {
    const int32_t now = ppu->mirroring;
    if (next == 1 && (now == 0 || now == 3))
        std::memcpy(ppu->memory + 0x2400, ppu->memory + 0x2800, 0x400);
    else if (now == 1 && (next == 0 || next == 3))
        std::memcpy(ppu->memory + 0x2800, ppu->memory + 0x2400, 0x400);
    ppu->mirroring = next;
}

} // namespace

// ---------------------------------------------------------------- UxROM ---

// Any write to $8000-$FFFF selects the 16 KiB bank at $8000 from the low four
// bits of the byte; the last bank stays at $C000.
void UxROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    bank = int32_t(uint8_t(value * 16));
    place(context);
}

void UxROM::place(MapperContext &context) {
    context.cpu->prg_bank = bank;
    copy_prg(context.cpu, 0x8000, bank, 16);
}

void UxROM::serialize(MapperContext &, uint8_t *block) { put32(block, bank); }

// The bank comes back as stored; whatever it holds, the copy wraps per 1 KiB
// bank inside the PRG data.
void UxROM::deserialize(MapperContext &context, const uint8_t *block) {
    bank = get32(block);
    place(context);
}

// ---------------------------------------------------------------- CNROM ---

// Any write to $8000-$FFFF selects the 8 KiB CHR bank; the PPU's loadRom
// copies it to the pattern tables. An image with less than one 8 KiB bank of
// CHR ROM has nothing to select, so the write is ignored.
void CNROM::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    int banks = context.ppu->rom->chr_size / 8192;
    if (banks == 0) return;
    bank = int32_t(value % banks) * 8;
    PPU *ppu = context.ppu;
    ppu->chr_bank = bank;
    ppu->loadRom(ppu->rom);
}

void CNROM::serialize(MapperContext &, uint8_t *block) { put32(block, bank); }

// A bank written by map_write is always a multiple of 8 below the CHR size and
// comes back unchanged. Anything else in the file (a negative, misaligned or
// oversized number) is brought into range so that the 8 KiB copy stays inside
// the CHR data; with no 8 KiB bank at all the selection is 0.
void CNROM::deserialize(MapperContext &context, const uint8_t *block) {
    PPU *ppu = context.ppu;
    unsigned banks = unsigned(ppu->rom->chr_size / 8192);
    int32_t stored = get32(block);
    if (banks == 0) bank = 0;
    else if (stored >= 0 && stored % 8 == 0 && unsigned(stored / 8) < banks) bank = stored;
    else bank = int32_t(unsigned(stored) / 8 % banks * 8);
    ppu->chr_bank = bank;
    ppu->loadRom(ppu->rom);
}

// ----------------------------------------------------------------- MMC1 ---

// Serial port: bit 0 of five writes to $8000-$FFFF, the first in bit 0; the
// fifth write's address picks the register. A write with bit 7 set empties
// the shift register and restores PRG mode 3.
void MMC1::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    if (address < 0x8000) return;
    CPU *cpu = context.cpu;
    PPU *ppu = context.ppu;
    if (value & 0x80) {
        shift_register = 0x10;
        control(cpu, ppu, 0x0C);
        return;
    }
    bool full = shift_register & 1; // the marker bit reached bit 0
    shift_register = uint8_t((shift_register >> 1) | ((value & 1) << 4));
    if (!full) return;

    uint8_t v = shift_register;
    register_value = v;
    switch (address & 0xE000) {
    case 0x8000: control(cpu, ppu, v); break;
    case 0xA000:
        if (chr_mode == 0) copy_chr(ppu, 0x0000, (v & 0x1E) * 4, 8);
        else copy_chr(ppu, 0x0000, v * 4, 4);
        break;
    case 0xC000:
        if (chr_mode == 1) copy_chr(ppu, 0x1000, v * 4, 4);
        break;
    default: // $E000: PRG bank
        if (prg_mode <= 1) {
            copy_prg(cpu, 0x8000, (v & 0x1E) * 16, 32);
        } else if (prg_mode == 2) {
            copy_prg(cpu, 0x8000, 0, 16);
            copy_prg(cpu, 0xC000, v * 16, 16);
        } else {
            copy_prg(cpu, 0x8000, v * 16, 16);
            copy_prg(cpu, 0xC000, last_16k_bank(cpu->rom), 16);
        }
        break;
    }
    shift_register = 0x10;
}

void MMC1::control(CPU *cpu, PPU *ppu, uint8_t v) {
    static const int32_t arrangement[4] = {3, 3, 1, 0};
    arrange_nametables(ppu, arrangement[v & 3]);

    chr_mode = (v >> 4) & 1;
    prg_mode = (v >> 2) & 3;
    if (prg_mode == 2) copy_prg(cpu, 0x8000, 0, 16);
    else if (prg_mode == 3) copy_prg(cpu, 0xC000, last_16k_bank(cpu->rom), 16);
}

// ----------------------------------------------------------------- MMC3 ---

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
            if (changed & 0x40) exchange(cpu->memory + 0x8000, cpu->memory + 0xC000, 0x2000);
            if (changed & 0x80) exchange(ppu->memory, ppu->memory + 0x1000, 0x1000);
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
        if (!odd) irq_latch = value;
        else irq_counter = -1; // reload on the next step, without an IRQ
        break;
    default: // $E000
        irq_enable = odd;
        break;
    }
}

// The counter steps once per rendered scanline, at dot 256 outside vertical
// blank with the background or sprites enabled. Called after every dot, so the
// dot test comes first.
void MMC3::clock(MapperContext &context) {
    PPU *ppu = context.ppu;
    if (ppu->dot != 256) return;
    if (!(context.cpu->memory[0x2001] & 0x18)) return;
    if (ppu->in_vblank) return;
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

void MMC3::serialize(MapperContext &, uint8_t *block) {
    block[0] = bank_select;
    block[1] = applied_select;
    block[2] = prg_ram_protect;
    block[3] = prg_ram_enable;
    block[4] = irq_enable ? 1 : 0;
    block[5] = uint8_t(spare0);
    block[6] = uint8_t(spare0 >> 8);
    put32(block + 7, irq_counter);
    block[11] = irq_latch;
    block[12] = spare1;
    block[13] = spare2;
}

// Fields only; the windows come back with the memory arrays. A negative
// counter behaves as -1 (the next step reloads without an IRQ), so any
// negative number from the file is kept at -1 and never underflows.
void MMC3::deserialize(MapperContext &, const uint8_t *block) {
    bank_select = block[0];
    applied_select = block[1];
    prg_ram_protect = block[2];
    prg_ram_enable = block[3];
    irq_enable = block[4] != 0;
    spare0 = uint16_t(block[5] | (block[6] << 8));
    irq_counter = get32(block + 7);
    if (irq_counter < 0) irq_counter = -1;
    irq_latch = block[11];
    spare1 = block[12];
    spare2 = block[13];
}

// ------------------------------------------------------------ NTDEC2722 ---

void NTDEC2722::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    switch (address & 0xE000) {
    case 0x8000: // stop and rearm the timer
        irq_enable = false;
        irq_counter = 0x3000;
        break;
    case 0xA000: // start it from where it stands
        irq_enable = true;
        break;
    case 0xE000:
        copy_prg(context.cpu, 0xC000, value * 8, 8);
        break;
    default: // $C000 and everything below $8000
        break;
    }
}

// A request every $3000 dots (4096 CPU cycles) while the timer runs.
void NTDEC2722::clock(MapperContext &context) {
    if (!irq_enable) return;
    if (--irq_counter == 0) {
        context.cpu->irq_pending = true;
        irq_counter = 0x3000;
    }
}

} // namespace NES
