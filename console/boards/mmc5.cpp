// MMC5: the register port, the program and pattern windows, the scanline
// IRQ and the multiplier. The nametables and ExRAM are in mmc5_screen.cpp.
#include "console/boards/mmc5.h"

#include <cstring>

#include "console/apu.h"
#include "console/boards/discrete.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace NES {

namespace {

constexpr uint16_t WINDOW_BASE[5] = {0x6000, 0x8000, 0xA000, 0xC000, 0xE000};

// The PPU and the board's line counter as lock-step has them at the start
// of the CPU's instruction, before a register of the board is read or
// written: the CPU lets the PPU fall behind and catches it up only for the
// accesses it knows reach it. (The hardware profile's bus syncs the PPU
// itself before a cartridge access at $5000-$5FFF.)
void catch_up_ppu(CPU *cpu) {
    if (cpu->catch_up == nullptr) return;
    cpu->catch_up(cpu->catch_up_owner, cpu->cycles, CPU::CATCH_UP_PPU);
    cpu->touched = true;
}

} // namespace

MMC5::MMC5(bool holds_line) : Mapper(5, Clock::scanline, false, LINE_DOT), holds_line(holds_line) {
    answers_from = 0x5000;
    choose_clock();
}

// RAM size from an NES 2.0 header (volatile and battery-backed together,
// 64 << n bytes each), else the largest the board takes, 64 KiB. ROM
// windows all show the last bank ($5114-$5117 hold $FF), all four
// nametable windows the console's first table.
void MMC5::power_on(CPU *cpu) {
    const ROM *rom = cpu->rom;
    if (rom->nes2) {
        int bytes = 0;
        for (int shift : {rom->header[10] & 15, rom->header[10] >> 4})
            if (shift) bytes += 64 << shift;
        ram_banks = bytes >= 0x2000 ? (bytes >= 0x10000 ? 8 : bytes / 0x2000) : 1;
    }
    place_prg_windows(cpu);
    set_multiplier(cpu);
    if (cpu->ppu != nullptr) place_nametables(cpu->ppu);
}

// ---------------------------------------------------------------------------
// Program windows

// Window 0 is $6000 (always RAM), 1-4 are $8000-$E000 ($E000 always ROM).
MMC5::Source MMC5::window_source(int window) const {
    if (window == 0) return {true, prg[0] & 7};
    const int slot = window - 1; // 0-3
    uint8_t reg;
    int offset = 0, keep = 0xFF;
    switch (prg_mode & 3) {
    case 0: // one 32 KiB window from $5117
        reg = prg[4], offset = slot, keep = 0xFC;
        break;
    case 1: // $5115 at $8000, $5117 at $C000, 16 KiB each
        reg = slot < 2 ? prg[2] : prg[4], offset = slot & 1, keep = 0xFE;
        break;
    case 2: // $5115 16 KiB at $8000, then $5116 and $5117
        if (slot < 2)
            reg = prg[2], offset = slot, keep = 0xFE;
        else
            reg = prg[slot + 1];
        break;
    default: // four 8 KiB windows
        reg = prg[slot + 1];
        break;
    }
    const bool rom = slot == 3 || (prg_mode & 3) == 0 || (reg & 0x80);
    if (rom) return {false, ((reg & keep) & 0x7F) + offset};
    return {true, ((reg & keep) & 7) + offset};
}

void MMC5::place_window(CPU *cpu, int window) {
    const Source source = window_source(window);
    uint8_t *to = cpu->memory + WINDOW_BASE[window];
    if (source.ram)
        std::memcpy(to, ram.data() + (source.bank % ram_banks) * 0x2000, 0x2000);
    else
        place_prg(cpu, WINDOW_BASE[window], unsigned(source.bank), 8);
}

void MMC5::place_prg_windows(CPU *cpu) {
    for (int window = 0; window < 5; window++)
        place_window(cpu, window);
}

// A write into a RAM window, while $5102/$5103 allow it, reaches the RAM and
// every window showing the same bank; otherwise the byte stays as it was.
void MMC5::write_ram(CPU *cpu, uint16_t address, uint8_t &value) {
    const int window = address < 0x8000 ? 0 : 1 + ((address - 0x8000) >> 13);
    const Source target = window_source(window);
    if (!target.ram || !ram_writable()) {
        value = cpu->memory[address];
        return;
    }
    const int bank = target.bank % ram_banks;
    const int offset = address & 0x1FFF;
    ram[size_t(bank * 0x2000 + offset)] = value;
    for (int w = 0; w < 4; w++) {
        const Source shown = window_source(w);
        if (shown.ram && shown.bank % ram_banks == bank)
            cpu->memory[WINDOW_BASE[w] + offset] = value;
    }
}

// ---------------------------------------------------------------------------
// Pattern windows

void MMC5::write_chr_bank(PPU *ppu, int index, uint8_t value) {
    chr[index] = uint16_t(value | (chr_high & 3) << 8);
    set_b_last = index >= 8;
    place_chr_windows(ppu);
}

// 8x16 sprites take their patterns from set A and the background from set
// B; with 8x8 sprites the set written last serves both. The copy holds set
// A whenever sprites are 8x16.
void MMC5::place_chr_windows(PPU *ppu) { place_chr_set(ppu, !tall_sprites && set_b_last); }

// Set A: eight registers, of which each mode uses the last of every window.
// Set B: four registers for 4 KiB, shown in both pattern tables (the 8 KiB
// mode's one window takes 8 KiB).
int MMC5::chr_bank_1k(bool set_b, int window) const {
    const int kib = 8 >> (chr_mode & 3); // 8, 4, 2, 1
    const int at = window - window % kib;
    // $5127; $5123, $5127; ... or $512B; $512B; $5129, $512B; ...
    const int reg = set_b ? 8 + ((at + kib - 1) & 3) : at + kib - 1;
    return chr[reg] * kib + window % kib;
}

void MMC5::place_chr_set(PPU *ppu, bool set_b) {
    for (int window = 0; window < 8; window++)
        place_chr(ppu, uint16_t(window * 0x400), unsigned(chr_bank_1k(set_b, window)), 1);
}

// ---------------------------------------------------------------------------
// The register port

void MMC5::map_write(MapperContext &context, uint16_t address, uint8_t &value) {
    CPU *cpu = context.cpu;
    PPU *ppu = context.ppu;
    if (address >= 0x6000) {
        if (address < 0xE000) write_ram(cpu, address, value);
        return;
    }
    if (address == 0x2000) {
        const bool tall = value & 0x20;
        if (tall != tall_sprites) {
            tall_sprites = tall;
            place_chr_windows(ppu);
            choose_clock();
        }
        return;
    }
    if (address == 0x2007) {
        nametable_written(ppu);
        return;
    }
    if (address < 0x5000) return;
    if (address <= 0x5015) {
        write_sound(context, address, value);
        return;
    }
    catch_up_ppu(cpu);
    if (address >= 0x5C00) {
        write_exram(context, address, value);
        return;
    }
    if (address >= 0x5113 && address <= 0x5117) {
        const int reg = address - 0x5113;
        prg[reg] = value;
        for (int window = 0; window < 5; window++)
            place_window(cpu, window);
        return;
    }
    if (address >= 0x5120 && address <= 0x512B) {
        write_chr_bank(ppu, address - 0x5120, value);
        return;
    }
    switch (address) {
    case 0x5100:
        prg_mode = value & 3;
        place_prg_windows(cpu);
        break;
    case 0x5101:
        chr_mode = value & 3;
        place_chr_windows(ppu);
        break;
    case 0x5102:
    case 0x5103:
        ram_protect[address - 0x5102] = value & 3;
        break;
    case 0x5104:
        exram_mode = value & 3;
        show_exram_to_cpu(cpu);
        place_nametables(ppu);
        choose_clock();
        break;
    case 0x5105:
        nametables = value;
        place_nametables(ppu);
        break;
    case 0x5106:
        fill_tile = value;
        place_nametables(ppu);
        break;
    case 0x5107:
        fill_attribute = value & 3;
        place_nametables(ppu);
        break;
    case 0x5130:
        chr_high = value & 3;
        break;
    case 0x5200:
        split_control = value;
        choose_clock();
        break;
    case 0x5201:
        split_scroll = value;
        break;
    case 0x5202:
        split_bank = value;
        break;
    case 0x5203:
        irq_line = value;
        break;
    case 0x5204:
        irq_enabled = value & 0x80;
        update_irq(cpu);
        value = irq_status(); // what a read would see, until it does
        break;
    case 0x5205:
    case 0x5206:
        factors[address - 0x5205] = value;
        set_multiplier(cpu);
        value = cpu->memory[address];
        break;
    default:
        break;
    }
}

// The status read acknowledges the IRQ; the CPU takes the byte after this.
// (Every CPU read comes here: one comparison passes over all but the few
// between the sound's $5010 and $5204.)
void MMC5::map_read(MapperContext &context, uint16_t address) {
    if (unsigned(address) - 0x5010u > 0x5204u - 0x5010u) return;
    if (address <= 0x5015) {
        read_sound(context, address);
        return;
    }
    if (address != 0x5204) return;
    CPU *cpu = context.cpu;
    catch_up_ppu(cpu);
    // The real chip ends the frame a few cycles after the fetches stop (the
    // drawn lines are over, or rendering was switched off), not at the next
    // line's start as the standard profile's line step does.
    if (holds_line && !fetching(context.ppu)) in_frame = false;
    cpu->memory[0x5204] = irq_status();
    irq_pending = false;
    update_irq(cpu);
}

// The chip runs up to the access first (the samples before a write hear
// the old registers; a status read sees the length counters as they are).
void MMC5::write_sound(MapperContext &context, uint16_t address, uint8_t value) {
    if (context.apu == nullptr) return;
    context.apu->catch_up_expansion();
    chip.write(*context.apu, address - 0x5000, value);
}

// $5010 reads the PCM IRQ (never raised: no read mode), $5015 the length
// counters; the other sound registers are not readable.
void MMC5::read_sound(MapperContext &context, uint16_t address) {
    if (address == 0x5010) {
        context.cpu->memory[0x5010] = 0;
    } else if (address == 0x5015) {
        if (context.apu != nullptr) context.apu->catch_up_expansion();
        context.cpu->memory[0x5015] = chip.status();
    }
}

// The product, little-endian, where the CPU reads it.
void MMC5::set_multiplier(CPU *cpu) {
    const unsigned product = unsigned(factors[0]) * factors[1];
    cpu->memory[0x5205] = uint8_t(product);
    cpu->memory[0x5206] = uint8_t(product >> 8);
}

// ---------------------------------------------------------------------------
// The scanline IRQ
//
// The board sees the PPU fetch the same nametable byte three times in a row
// at the start of every line it draws (the two unused fetches at the end of
// the line before, then the line's first). The first such line after a
// pause in the fetches (vertical blank, rendering off) starts a frame: the
// in-frame flag rises and the counter starts at 0; every further line
// counts one, and reaching the value of $5203 makes the IRQ pending. When
// the fetches stop the frame ends.

void MMC5::clock(MapperContext &context) {
    if (context.ppu->dot == LINE_DOT) line_clock(context);
}

// Whether the PPU fetches from the nametables on its present line.
bool MMC5::fetching(const PPU *ppu) {
    return (ppu->scanline < 240 || ppu->scanline == 261) && (ppu->cpu->memory[0x2001] & 0x18);
}

void MMC5::line_clock(MapperContext &context) {
    // The pre-render line fetches too, but the line before it did not.
    if (context.ppu->scanline >= 240 || !fetching(context.ppu)) {
        in_frame = false;
        return;
    }
    if (!in_frame) {
        in_frame = true;
        line_counter = 0;
        return;
    }
    line_counter = uint8_t(line_counter + 1);
    if (line_counter == irq_line) {
        irq_pending = true;
        update_irq(context.cpu);
    }
}

uint8_t MMC5::irq_status() const {
    return uint8_t((irq_pending ? 0x80 : 0) | (in_frame ? 0x40 : 0));
}

// The IRQ output is low while a pending IRQ is enabled.
void MMC5::update_irq(CPU *cpu) {
    const bool line = irq_pending && irq_enabled;
    if (holds_line) {
        cpu->irq_lines = line ? uint8_t(cpu->irq_lines | CPU::IRQ_BOARD)
                              : uint8_t(cpu->irq_lines & ~CPU::IRQ_BOARD);
    } else if (line) {
        cpu->irq_pending = true;
    }
}

// ---------------------------------------------------------------------------
// State

// The registers in a state file; the memories behind the windows in
// snapshots only (they are larger than the board block).
void MMC5::fields(BoardFields &io) {
    io(prg_mode, Kept::file), io(chr_mode, Kept::file);
    io(ram_protect[0], Kept::file), io(ram_protect[1], Kept::file);
    io(exram_mode, Kept::file), io(nametables, Kept::file);
    io(fill_tile, Kept::file), io(fill_attribute, Kept::file);
    for (uint8_t &reg : prg)
        io(reg, Kept::file);
    for (uint16_t &reg : chr)
        io(reg, Kept::file);
    io(chr_high, Kept::file), io(set_b_last, Kept::file), io(tall_sprites, Kept::file);
    io(split_control, Kept::file), io(split_scroll, Kept::file), io(split_bank, Kept::file);
    io(irq_line, Kept::file), io(irq_enabled, Kept::file), io(irq_pending, Kept::file);
    io(in_frame, Kept::file), io(line_counter, Kept::file);
    io(factors[0], Kept::file), io(factors[1], Kept::file);
    chip.fields(io);
    for (uint8_t &byte : ciram)
        io(byte, Kept::snapshot_only);
    for (uint8_t &byte : exram)
        io(byte, Kept::snapshot_only);
    for (uint8_t &byte : ram)
        io(byte, Kept::snapshot_only);
    choose_clock(); // follows from the registers, as a restore leaves them
}

// A state file holds the registers and the windows' copies (with the CPU
// and PPU memories), not the memories behind the windows, which it leaves
// as they are. Every use of a register takes only its bits, so any value
// read back is safe.
void MMC5::loaded(MapperContext &context) {
    context.ppu->mirroring = 2;
    choose_clock();
}

} // namespace NES
